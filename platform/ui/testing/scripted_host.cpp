/*
 * Stands in for the user in tests by answering the program's prompts from a queue of expectations.
 * The expect calls append to that queue; a prompt records its request where the host keeps one,
 * then goes through take, which removes the front entry or fails the test. Boxes left open leave
 * the queue for a second list, where their callbacks wait for answerOpen or the destructor. One
 * mutex guards this state, because the script thread and the GUI thread both use it. It is not
 * recursive, so it is released before take or a callback runs.
 */
#include "platform/ui/testing/scripted_host.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ov::ui::test {
namespace {

// The index is the numeric value of Kind, so the names must stay in the enum's order and a new
// kind needs its name at the same place.
const char* kindName(int k) {
  static const char* names[] = {"message box", "file dialog", "folder dialog", "font dialog", "popup menu",
                                "text prompt"};
  return names[k];
}

// Only the menu's text is stripped, not the expected text: an item "&Change" is matched by
// "Change", so scripts write the name without the ampersand.
std::string withoutAmpersand(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '&') out += c;
  return out;
}

// The id of the first item (depth first) whose text matches.
std::string findItem(const std::vector<PopupItem>& items, const std::string& text) {
  for (const PopupItem& i : items) {
    // Only an enabled item without children can be chosen. A disabled match ends the search at its
    // own level with an empty id; if that level is a submenu, the caller goes on to its next item.
    if (!i.separator && i.children.empty() && withoutAmpersand(i.text) == text) return i.enabled ? i.id : "";
    std::string sub = findItem(i.children, text);
    if (!sub.empty()) return sub;
  }
  return {};
}

// Unlike findItem, this also accepts disabled items and items that open a submenu, so popup can
// tell a text that is absent from one that cannot be chosen.
bool hasItem(const std::vector<PopupItem>& items, const std::string& text) {
  for (const PopupItem& i : items) {
    if (!i.separator && withoutAmpersand(i.text) == text) return true;
    if (hasItem(i.children, text)) return true;
  }
  return false;
}

// What a box answers when the user closes it: the last button, or Cancel, No, OK... in that order.
int closedAnswer(const MessageRequest& r) {
  if (!r.custom.empty()) return static_cast<int>(r.custom.size());
  // The order decides, not the buttons' place on the box: with Yes and No the answer is No, as No
  // is tried before Yes. Custom buttons, handled above, answer by count, so three of them give 3.
  for (int bit : {BUTTON::Cancel, BUTTON::No, BUTTON::Ok, BUTTON::Ignore, BUTTON::Abort, BUTTON::Retry, BUTTON::Yes})
    if (r.buttons & bit) return bit;
  return BUTTON::Ok;
}

}  // namespace

// Fields not set here keep their defaults, no paths and no text or font, which the dialogs report
// as cancelled.
ScriptedHost::Expect ScriptedHost::make(Kind kind, std::string match, int answer) {
  Expect e;
  e.kind = kind;
  e.match = std::move(match);
  e.answer = answer;
  return e;
}

ScriptedHost::ScriptedHost() {
  // The current host must be read before setHost replaces it, or the destructor would have nothing
  // to put back.
  m_previous = &host();
  setHost(this);
}

ScriptedHost::~ScriptedHost() {
  // The boxes still open are closed, as the program's end closes them.
  std::vector<OpenBox> open;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    open.swap(m_open);
  }
  // The callbacks run without the lock, since one may call back into this host, and before the
  // previous host is restored, so a prompt raised by a callback still comes here.
  for (OpenBox& b : open)
    if (b.answered) b.answered(closedAnswer(b.request));
  setHost(m_previous == &qtHost() ? nullptr : m_previous);
  for (const Expect& e : m_expect)
    ADD_FAILURE() << "expected " << kindName(static_cast<int>(e.kind)) << " \"" << e.match << "\" never came";
}

ScriptedHost& ScriptedHost::expectMessage(std::string contains, int answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_expect.push_back(make(Kind::Message, std::move(contains), answer));
  return *this;
}

ScriptedHost& ScriptedHost::expectMessageLeftOpen(std::string contains) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The answer stays 0 and is never handed out: both message and messageLater test leftOpen before
  // they use it.
  Expect e = make(Kind::Message, std::move(contains));
  e.leftOpen = true;
  m_expect.push_back(std::move(e));
  return *this;
}

std::vector<std::string> ScriptedHost::openBoxes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> titles;
  for (const OpenBox& b : m_open) titles.push_back(b.request.title);
  return titles;
}

void ScriptedHost::answerOpen(const std::string& contains, int answer) {
  std::function<void(int)> answered;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Boxes are searched in the order they were opened, so when several contain the text the
    // oldest is answered.
    auto it = std::find_if(m_open.begin(), m_open.end(), [&](const OpenBox& b) {
      return (b.request.title + "\n" + b.request.text).find(contains) != std::string::npos;
    });
    if (it == m_open.end()) {
      ADD_FAILURE() << "no box \"" << contains << "\" is open to answer";
      return;
    }
    // The callback is moved out and the box erased before the call, so the callback finds the box
    // already gone and the mutex free. It runs on the thread that called answerOpen.
    answered = std::move(it->answered);
    m_open.erase(it);
  }
  if (answered) answered(answer);
}

ScriptedHost& ScriptedHost::expectFile(std::string title, std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Expect e = make(Kind::File, std::move(title));
  e.paths = std::move(paths);
  m_expect.push_back(std::move(e));
  return *this;
}

ScriptedHost& ScriptedHost::expectFolder(std::string title, std::optional<std::string> folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Expect e = make(Kind::Folder, std::move(title));
  e.text = std::move(folder);
  m_expect.push_back(std::move(e));
  return *this;
}

ScriptedHost& ScriptedHost::expectFont(std::string title, std::optional<FontChoice> font) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Expect e = make(Kind::Font, std::move(title));
  e.font = std::move(font);
  m_expect.push_back(std::move(e));
  return *this;
}

ScriptedHost& ScriptedHost::expectPopup(std::string item) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_expect.push_back(make(Kind::Popup, std::move(item)));
  return *this;
}

ScriptedHost& ScriptedHost::expectAsk(std::string prompt, std::optional<std::string> answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Expect e = make(Kind::Ask, std::move(prompt));
  e.text = std::move(answer);
  m_expect.push_back(std::move(e));
  return *this;
}

// Returns a copy made under the lock, so the script can look through it while the GUI thread
// records more.
std::vector<MessageRequest> ScriptedHost::messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

std::vector<PopupRequest> ScriptedHost::popups() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_popups;
}

int ScriptedHost::beeps() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_beeps;
}

int ScriptedHost::busyDepth() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_busy;
}

bool ScriptedHost::pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_expect.empty();
}

std::optional<ScriptedHost::Expect> ScriptedHost::take(Kind kind, const std::string& what,
                                                        const std::string& haystack) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_expect.empty()) {
    ADD_FAILURE() << "unexpected " << kindName(static_cast<int>(kind)) << ": " << what;
    return std::nullopt;
  }
  // Only the front entry is considered, and a mismatch leaves it there. With A and B expected, a B
  // that comes first fails the test; a following A is then matched, and B remains to be reported
  // by the destructor.
  Expect e = m_expect.front();
  // For a popup, match names the item to choose and not a title, so the kind alone decides here
  // and popup looks for the item afterwards.
  bool matches = e.kind == kind && (kind == Kind::Popup || haystack.find(e.match) != std::string::npos);
  if (!matches) {
    ADD_FAILURE() << "unexpected " << kindName(static_cast<int>(kind)) << ": " << what << " (expected "
                  << kindName(static_cast<int>(e.kind)) << " \"" << e.match << "\")";
    return std::nullopt;
  }
  m_expect.erase(m_expect.begin());
  return e;
}

int ScriptedHost::message(const MessageRequest& r) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before matching, so messages also lists boxes nobody expected.
    m_messages.push_back(r);
  }
  auto e = take(Kind::Message, "\"" + r.title + "\": \"" + r.text + "\"", r.title + "\n" + r.text);
  if (e && e->leftOpen)
    ADD_FAILURE() << "the box \"" << r.title << "\": \"" << r.text
                  << "\" waits for its answer, holding its caller, where it was to be left open";
  // A box that was to be left open cannot be held here, because the caller needs a return value;
  // it fails the test and is answered as if closed.
  if (e && !e->leftOpen) return e->answer;
  return closedAnswer(r);
}

void ScriptedHost::messageLater(const MessageRequest& r, std::function<void(int)> answered) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(r);
  }
  auto e = take(Kind::Message, "\"" + r.title + "\": \"" + r.text + "\"", r.title + "\n" + r.text);
  if (e && e->leftOpen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.push_back({r, std::move(answered)});
    return;
  }
  // Unless the box is left open, the callback runs before this function returns, so callers must
  // be ready for an immediate answer.
  if (answered) answered(e ? e->answer : closedAnswer(r));
}

std::optional<std::vector<std::string>> ScriptedHost::fileDialog(const FileRequest& r) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileRequests.push_back(r);
  }
  auto e = take(Kind::File, "\"" + r.title + "\" (" + r.file + ")", r.title);
  // A scripted cancel and an unexpected dialog look the same to the program; only the second has
  // failed the test, inside take.
  if (!e || e->paths.empty()) return std::nullopt;
  return e->paths;
}

std::optional<std::string> ScriptedHost::folderDialog(const FolderRequest& r) {
  auto e = take(Kind::Folder, "\"" + r.title + "\"", r.title);
  if (!e) return std::nullopt;
  return e->text;
}

std::optional<FontChoice> ScriptedHost::fontDialog(std::string_view title, const FontChoice&) {
  auto e = take(Kind::Font, "\"" + std::string(title) + "\"", std::string(title));
  if (!e) return std::nullopt;
  return e->font;
}

std::string ScriptedHost::popup(const PopupRequest& r) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_popups.push_back(r);
  }
  std::string items;
  // Lists the top level only, for the failure texts: an item, a separator and another item read
  // "&Insert|-|&Delete".
  for (const PopupItem& i : r.items) items += (items.empty() ? "" : "|") + (i.separator ? "-" : i.text);
  auto e = take(Kind::Popup, "[" + items + "]", items);
  if (!e || e->match.empty()) return {};
  // The expectation has already been used up here, so a missing or disabled item fails the test
  // once and is not reported again as never come.
  if (!hasItem(r.items, e->match)) {
    ADD_FAILURE() << "popup [" << items << "] has no item \"" << e->match << "\"";
    return {};
  }
  std::string id = findItem(r.items, e->match);
  if (id.empty()) ADD_FAILURE() << "popup item \"" << e->match << "\" is disabled";
  return id;
}

std::optional<std::string> ScriptedHost::askTextOffering(std::string_view title, std::string_view prompt,
                                                         std::string_view initial,
                                                         const std::vector<std::string>& offered) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept apart from the matching, so the offered texts are recorded even if the prompt was
    // unexpected; askText then takes the expectation as for a plain prompt.
    m_offers.push_back(offered);
  }
  return askText(title, prompt, initial);
}

std::vector<std::vector<std::string>> ScriptedHost::offers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_offers;
}

std::vector<FileRequest> ScriptedHost::fileRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fileRequests;
}

std::optional<std::string> ScriptedHost::askText(std::string_view title, std::string_view prompt,
                                                 std::string_view) {
  std::string what = "\"" + std::string(title) + "\": \"" + std::string(prompt) + "\"";
  // The expected text may be found in the title or the prompt. The initial text is ignored, so
  // accepting it unchanged must be scripted as an answer.
  auto e = take(Kind::Ask, what, std::string(title) + "\n" + std::string(prompt));
  if (!e) return std::nullopt;
  return e->text;
}

void ScriptedHost::beep(int) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_beeps;
}

std::string ScriptedHost::clipboardText() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clipText;
}

void ScriptedHost::setClipboardText(std::string_view text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clipText = text;
  // The clipboard holds either text or an image, so setting one drops the other.
  m_clipImage = QImage();
}

bool ScriptedHost::clipboardImage(QImage& image) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // With no image held, the caller's image is left untouched.
  if (m_clipImage.isNull()) return false;
  image = m_clipImage;
  return true;
}

void ScriptedHost::setClipboardImage(const QImage& image) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clipImage = image;
  m_clipText.clear();
}

void ScriptedHost::setBusy(bool busy) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counts nested calls: two with true and one with false leave a depth of 1, so a test can check
  // that busyDepth is back at 0.
  m_busy += busy ? 1 : -1;
}

}  // namespace ov::ui::test
