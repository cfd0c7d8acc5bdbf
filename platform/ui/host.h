// The interaction host: everything modal or outside the windows goes through it (message boxes,
// file, folder and font dialogs, popup menus, a line of text to ask for, the beep, the clipboard,
// the busy cursor). The program uses the Qt host; tests install a scripted host that expects each
// prompt and answers it, and fails the test with the prompt's text when one comes unexpected.
//
// Threading: GUI thread only. A prompt counts in the modal depth of the current logical thread
// while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QImage;

namespace ov::ui {

// Buttons of a message box; the answer is one of them.
namespace BUTTON {
constexpr int Ok = 1;
constexpr int Yes = 2;
constexpr int No = 4;
constexpr int Abort = 8;
constexpr int Retry = 16;
constexpr int Ignore = 32;
constexpr int Cancel = 64;
constexpr int Help = 128;
}  // namespace BUTTON

enum class Icon { None, Information, Exclamation, Question, Hand };

// Flags of FILEDIALOG.
namespace FILE_ {
constexpr int Save = 1;
constexpr int KeepDir = 2;
constexpr int NoError = 4;
constexpr int Multi = 8;
constexpr int LongName = 16;
constexpr int Directory = 32;
}  // namespace FILE_

struct MessageRequest {
  std::string text;    // lines separated by "\n" ("|" in MESSAGE's text is a line break)
  std::string title;
  Icon icon = Icon::None;
  int buttons = BUTTON::Ok;              // an OR of BUTTON values, unless custom buttons are given
  std::vector<std::string> custom;       // custom button captions ("&Retry"); answer = position
  int defaultButton = 0;
  // A box that comes up over the user's work (a reminder): above every window, of this program's
  // or another's, as it shows, and not taking the keys the user types into another window; it
  // then stays above the frame, and what the user opens or clicks afterwards comes in front of it.
  bool topmost = false;
  // With topmost: a question the program cannot go on without (a data file replaced from
  // outside). Unlike a reminder it stays in front of the user's boxes and dialogs open as it
  // comes, and of the windows the user opens after it, until it is answered; only a box the
  // user opens after it (a message box, a file dialog) comes in front of it.
  bool inFrontUntilAnswered = false;
};

struct FileRequest {
  std::string title;
  std::string file;      // the starting name or path
  std::vector<std::pair<std::string, std::string>> filters;  // description, patterns ("*.txt *.log")
  bool save = false;
  bool multi = false;
};

struct FolderRequest {
  std::string title;
  std::string start;
  std::string note = {};  // a sentence shown under the folders: what the folder is for
};

struct FontChoice {
  std::string face;
  int size = 0;
  int32_t color = 0;     // COLORREF 0xBBGGRR
  int style = 400;       // weight + 4096 italic + 8192 underline + 16384 strike-out
};

struct PopupItem {
  std::string id;        // what the popup answers when the item is chosen
  std::string text;      // "&" marks the access letter
  bool separator = false;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  std::vector<PopupItem> children;  // a submenu when not empty
};

struct PopupRequest {
  std::vector<PopupItem> items;
  int x = -1, y = -1;    // screen pixels; -1 = at the mouse
};

class InteractionHost {
 public:
  virtual ~InteractionHost() = default;
  // The button chosen: a BUTTON value, or the position (1-based) of a custom button.
  virtual int message(const MessageRequest& request) = 0;
  // Chosen paths, or nothing when cancelled.
  virtual std::optional<std::vector<std::string>> fileDialog(const FileRequest& request) = 0;
  virtual std::optional<std::string> folderDialog(const FolderRequest& request) = 0;
  virtual std::optional<FontChoice> fontDialog(std::string_view title, const FontChoice& start) = 0;
  // The id of the chosen item, "" when none was chosen.
  virtual std::string popup(const PopupRequest& request) = 0;
  virtual std::optional<std::string> askText(std::string_view title, std::string_view prompt,
                                             std::string_view initial) = 0;
  // askText whose entry also offers texts to pick (an editable list): the text typed or picked.
  virtual std::optional<std::string> askTextOffering(std::string_view title, std::string_view prompt,
                                                     std::string_view initial, const std::vector<std::string>& offered) {
    (void)offered;
    return askText(title, prompt, initial);
  }
  // A box that holds nothing: it comes up as a window of its own, in front (above every window,
  // without the keys, when the request says topmost), and the call returns at once; `answered`
  // gets the button (as message() would answer it) once the user has answered, from the event
  // loop and outside any window's handler: it notes the answer or posts, and touches no record
  // buffer. A host that cannot leave a box open answers it at once, before returning.
  virtual void messageLater(const MessageRequest& request, std::function<void(int)> answered) {
    const int answer = message(request);
    if (answered) answered(answer);
  }
  virtual void beep(int kind) = 0;
  virtual std::string clipboardText() = 0;
  virtual void setClipboardText(std::string_view text) = 0;
  // False when the clipboard holds no image.
  virtual bool clipboardImage(QImage& image) = 0;
  virtual void setClipboardImage(const QImage& image) = 0;
  virtual void setBusy(bool busy) = 0;
};

// The host in use; the Qt host unless a test installed another.
InteractionHost& host();
// Installs a host (nullptr: back to the Qt host). The caller keeps ownership.
void setHost(InteractionHost* h);
// The Qt host of the program.
InteractionHost& qtHost();

// The runtime's statements over the host.

// MESSAGE(text, title, icon, buttons, default): "|" in the text breaks the line.
int MESSAGE(std::string_view text, std::string_view title = {}, Icon icon = Icon::None,
            int buttons = BUTTON::Ok, int defaultButton = 0);
// With custom buttons "&Retry|&Cancel": answers the position of the chosen one.
int MESSAGE(std::string_view text, std::string_view title, Icon icon, std::string_view buttons,
            int defaultButton = 0);

// A box that comes up over the user's work, above every window as it shows, without taking the
// keys from the window the user types in (a reminder shown as a plain box, a question about a due
// task): a key meant for another program cannot answer it. It stays above the frame; a window
// the user opens or clicks afterwards comes in front of it. Within an AboveUserWork (runtime.h), MESSAGE
// shows its boxes so as well.
int TOPMOSTMESSAGE(std::string_view text, std::string_view title, Icon icon = Icon::None, int buttons = BUTTON::Ok,
                   int defaultButton = 0);

// The box MESSAGE shows, shown as a window of its own that holds nothing (messageLater): the call
// returns at once and `answered` (may be empty) gets the button when the user answers. Within an
// AboveUserWork it comes up over the user's work.
void MESSAGELATER(std::string_view text, std::string_view title, Icon icon, int buttons, int defaultButton,
                  std::function<void(int)> answered);
void MESSAGELATER(std::string_view text, std::string_view title, Icon icon, std::string_view buttons,
                  int defaultButton, std::function<void(int)> answered);
// How many boxes shown so (by the Qt host) are open still: notices the user has not answered yet,
// which nothing else remembers.
int openLaterBoxes();

// Shows a box as MESSAGE does: within a BoxesHoldNothing (runtime.h), a box with one answer only
// (an OK) is shown with messageLater and its answer given at once. For callers that build their
// request themselves (the error manager's boxes).
int SHOWMESSAGE(const MessageRequest& request);

// FILEDIALOG(title, file, filter, flags). The filter is "Description|patterns|..." with patterns
// separated by ";". Answers false when cancelled (file unchanged). With FILE_::Multi and several
// files chosen, file becomes "folder|name1|name2..."; with one, its full path. FILE_::Directory
// asks for a folder.
bool FILEDIALOG(std::string_view title, std::string& file, std::string_view filter = {}, int flags = 0);
// The same, for callers that take the chosen files one by one: `files` becomes each chosen file's
// whole path (one for a single choice or a folder). A Linux name may hold "|", which the one-text
// answer above uses between names; here every name stays whole. Answers false when cancelled
// (`files` unchanged).
bool FILEDIALOG(std::string_view title, std::vector<std::string>& files, std::string_view filter = {}, int flags = 0);

// FONTDIALOG: false when cancelled (values unchanged).
bool FONTDIALOG(std::string_view title, std::string& face, int& size, int32_t& color, int& style);

// POPUP("a|b|-|c{d|e}"): the position of the chosen item counting every item that can be chosen
// in the order written (separators and submenu titles do not count), 0 when none. "~" before an
// item disables it, "+" checks it, "-" alone is a separator, "{...}" after an item is its submenu.
int POPUP(std::string_view menu, int x = -1, int y = -1);

void BEEP(int kind = 0);
std::string CLIPBOARD();
void SETCLIPBOARD(std::string_view text);

// Shows the busy cursor while it lives (nests).
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace ov::ui
