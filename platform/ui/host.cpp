#include "platform/ui/host.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QMessageBox>
#include <QFontMetrics>
#include <QSpacerItem>
#include <QScreen>
#include <QGridLayout>
#include <QMimeData>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/popup_class.h"
#include "platform/ui/runtime.h"

namespace ov::ui {
namespace {

// OV_UNATTENDED set (the test suite sets it): nobody is there to answer, so a prompt ends the
// program with its text on stderr rather than wait for ever.
void refuseWhenUnattended(std::string_view kind, std::string_view title, std::string_view text = {}) {
  const char* unattended = std::getenv("OV_UNATTENDED");
  if (unattended == nullptr || *unattended == '\0') return;
  std::fprintf(stderr, "OV_UNATTENDED: a %.*s would wait for an answer: \"%.*s\" %.*s\n", int(kind.size()),
               kind.data(), int(title.size()), title.data(), int(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The window that asks: the current window, when it can be seen. A window that never shows (a
// thread that works behind the scenes) asks with a box of its own, centred on the screen.
// Whatever asks, the layer's watch over the keys is on before the prompt shows: a program may ask
// before any window of its own has opened (a companion's first file dialog), and the popups of
// such a dialog (its list of matching file names) must leave the keys in it as any window's do.
QWidget* dialogParent() {
  if (haveGui()) detail::installInputFilter();
  Window* w = currentWindow();
  QWidget* v = w ? w->view() : nullptr;
  return v && v->window()->isVisible() ? v : nullptr;
}

// Whether the program shows a window besides `d` that a dialog can stand over: a window or dialog
// on the screen (not a popup, a tip, the tray icon's window or one minimised).
bool showsOtherWindow(const QWidget* d) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = top->windowType();
    if (top == d || !top->isVisible() || top->isMinimized() ||
        (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) ||
        (top->windowFlags() & Qt::BypassWindowManagerHint))
      continue;
    return true;
  }
  return false;
}

// A dialog holds the window that asked (and the windows under it), as the asking thread waits for
// it; the windows of other threads, a reminder that falls due meanwhile among them, stay usable
// and may come in front of it.
// Asked by no window while the program shows none (a companion's file dialog asked before its
// window opens), a dialog is a window of its own, with its own entry in the task bar. As a dialog
// the window manager would be told that it serves the program's other windows (transient for the
// program's group, through a window that is never mapped): with none of them on the screen, a
// window manager keeps it over nothing and lists it nowhere, and once the user had clicked into
// another program's window it lay behind that one with no way back while the program waited.
void holdOnlyAsker(QDialog& d, QWidget* asker) {
  if (asker)
    d.setWindowModality(Qt::WindowModal);
  else if (!showsOtherWindow(&d))
    d.setWindowFlags((d.windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
}

// Once a file or folder dialog is answered, the window that asked is the active one again. An MDI
// child opened just before its dialog (the event log viewer asks for its file) would otherwise lie
// behind the child that was active before: the frame, active again, gives the focus back to the
// widget that had it. The focus is moved into the asking child first, where the frame finds it.
void giveBackTo(const QPointer<QWidget>& asker) {
  if (!asker || !asker->isVisible()) return;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(asker.data()); sub && sub->mdiArea()) {
    sub->mdiArea()->setActiveSubWindow(sub);
    sub->raise();
    if (QWidget* inside = sub->widget(); inside && !inside->isAncestorOf(sub->window()->focusWidget())) {
      QWidget* first = inside;
      for (QWidget* w = inside->nextInFocusChain(); w && w != inside; w = w->nextInFocusChain()) {
        if (inside->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
          first = w;
          break;
        }
      }
      first->setFocus(Qt::OtherFocusReason);
    }
  } else {
    asker->raise();
  }
  asker->window()->activateWindow();
}

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s8(const QString& s) { return s.toUtf8().toStdString(); }

// A program without a GUI application object (a command-line tool, a test of the engine alone) has no
// clipboard and no cursor: Qt would abort on them, so they read empty and writes are dropped.
QClipboard* clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}
void buildMenu(QMenu& menu, const std::vector<PopupItem>& items, std::map<QAction*, std::string>& ids) {
  for (const PopupItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    if (!item.children.empty()) {
      QMenu* sub = menu.addMenu(q(item.text));
      sub->setEnabled(item.enabled);
      buildMenu(*sub, item.children, ids);
      continue;
    }
    QAction* a = menu.addAction(q(item.text));
    a->setEnabled(item.enabled);
    a->setCheckable(item.checkable);
    a->setChecked(item.checked);
    ids[a] = item.id;
  }
}

// A box with a short text is narrow, and the window manager cuts its title to fit ("P..." for a
// reminder's title): the box is made as wide as its title and the title bar's buttons need, as
// far as its screen allows.
void widenForTitle(QMessageBox& box) {
  const QString title = box.windowTitle();
  if (title.isEmpty()) return;
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);  // title bars are often drawn in bold: the wider of the two
  int need = QFontMetrics(font).horizontalAdvance(title) + 160;  // the icon and three buttons
  if (QScreen* screen = box.screen()) need = std::min(need, screen->availableGeometry().width() * 2 / 3);
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// Fills a box from the request: its title, text, icon and buttons; returns each button with the
// answer it gives.
std::vector<std::pair<QAbstractButton*, int>> fillBox(QMessageBox& box, const MessageRequest& r) {
  box.setWindowTitle(q(r.title));
  box.setText(q(r.text));
  switch (r.icon) {
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Hand: box.setIcon(QMessageBox::Critical); break;
    case Icon::None: break;
  }
  std::vector<std::pair<QAbstractButton*, int>> answers;
  if (!r.custom.empty()) {
    for (size_t i = 0; i < r.custom.size(); ++i) {
      QPushButton* b = box.addButton(q(r.custom[i]), QMessageBox::AcceptRole);
      answers.emplace_back(b, static_cast<int>(i + 1));
      if (r.defaultButton == static_cast<int>(i + 1)) box.setDefaultButton(b);
    }
  } else {
    static const std::pair<int, QMessageBox::StandardButton> kButtons[] = {
        {BUTTON::Ok, QMessageBox::Ok},       {BUTTON::Yes, QMessageBox::Yes},
        {BUTTON::No, QMessageBox::No},       {BUTTON::Abort, QMessageBox::Abort},
        {BUTTON::Retry, QMessageBox::Retry}, {BUTTON::Ignore, QMessageBox::Ignore},
        {BUTTON::Cancel, QMessageBox::Cancel}, {BUTTON::Help, QMessageBox::Help}};
    int buttons = r.buttons ? r.buttons : BUTTON::Ok;
    for (auto [bit, std] : kButtons) {
      if (!(buttons & bit)) continue;
      QAbstractButton* b = box.addButton(std);
      answers.emplace_back(b, bit);
      if (r.defaultButton == bit) box.setDefaultButton(static_cast<QPushButton*>(b));
    }
  }
  widenForTitle(box);
  return answers;
}

// The answer of a box once closed: its clicked button's; closed by its title bar, the runtime
// answers the last button (Cancel, No or the only one).
int answerOf(const QMessageBox& box, const std::vector<std::pair<QAbstractButton*, int>>& answers) {
  for (auto [b, answer] : answers)
    if (box.clickedButton() == b) return answer;
  return answers.empty() ? 0 : answers.back().second;
}

// The boxes messageLater has shown that are still open (GUI thread).
int g_openLaterBoxes = 0;

class QtHost : public InteractionHost {
 public:
  int message(const MessageRequest& r) override {
    refuseWhenUnattended("message box", r.title, r.text);
    QWidget* parent = dialogParent();
    QMessageBox box(parent);
    if (!r.topmost)
      holdOnlyAsker(box, parent);
    else if (parent)  // a box over the user's work stands as showOverUserWork has it
      box.setWindowModality(Qt::WindowModal);
    const auto answers = fillBox(box, r);
    // Asked by no window (a reminder on a thread of its own), a box over the user's work holds no
    // window: the program's other windows stay usable while it waits for its answer. A box is
    // modal to the whole program unless told; told after its flags, it would lose them.
    const bool holdsNothing = r.topmost && !parent;
    if (holdsNothing) box.setWindowModality(Qt::NonModal);
    if (r.topmost) detail::showOverUserWork(&box);
    {
      ModalScope modal;
      if (holdsNothing) {
        QEventLoop answered;
        QObject::connect(&box, &QDialog::finished, &answered, &QEventLoop::quit);
        box.show();
        answered.exec();
      } else {
        box.exec();
      }
    }
    return answerOf(box, answers);
  }

  void messageLater(const MessageRequest& r, std::function<void(int)> answered) override {
    refuseWhenUnattended("message box", r.title, r.text);
    if (!haveGui()) {
      if (answered) answered(r.custom.empty() ? (r.buttons ? r.buttons : BUTTON::Ok) : 1);
      return;
    }
    detail::installInputFilter();
    // A window of its own: no window is its parent, so it holds none, and it lives until answered.
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto answers = fillBox(*box, r);
    box->setWindowModality(Qt::NonModal);
    ++g_openLaterBoxes;
    QObject::connect(box, &QObject::destroyed, [] { --g_openLaterBoxes; });
    if (r.topmost && r.inFrontUntilAnswered)
      detail::showInFrontUntilAnswered(box);
    else if (r.topmost)
      detail::showOverUserWork(box);
    QObject::connect(box, &QDialog::finished, box, [box, answers = std::move(answers), answered = std::move(answered)] {
      if (answered) answered(answerOf(*box, answers));
    });
    box->show();
    if (!r.topmost) {
      box->raise();
      box->activateWindow();
    }
  }

  std::optional<std::vector<std::string>> fileDialog(const FileRequest& r) override {
    refuseWhenUnattended("file dialog", r.title);
    QStringList chosen;
    QWidget* parent = dialogParent();  // the asking window, taken before the modal scope hides it
    QPointer<QWidget> asker(parent);
    {
      ModalScope modal;
      std::unique_ptr<QFileDialog> d = makeFileDialog(r, parent);
      holdOnlyAsker(*d, parent);
      if (d->exec() == QDialog::Accepted) {
        chosen = chosenFiles(*d);
        rememberFolder(r.title, d->directory().absolutePath());
      }
    }
    giveBackTo(asker);
    if (chosen.isEmpty()) return std::nullopt;
    std::vector<std::string> out;
    for (const QString& f : chosen) out.push_back(s8(f));
    return out;
  }

  std::optional<std::string> folderDialog(const FolderRequest& r) override {
    refuseWhenUnattended("folder dialog", r.title);
    QString d;
    QWidget* parent = dialogParent();
    QPointer<QWidget> asker(parent);
    {
      ModalScope modal;
      std::unique_ptr<QFileDialog> dialog = makeFolderDialog(r, parent);
      holdOnlyAsker(*dialog, parent);
      if (dialog->exec() == QDialog::Accepted && !chosenFiles(*dialog).isEmpty()) {
        d = chosenFiles(*dialog).front();
        rememberFolder(r.title, d);
      }
    }
    giveBackTo(asker);
    if (d.isEmpty()) return std::nullopt;
    return s8(d);
  }

  std::optional<FontChoice> fontDialog(std::string_view title, const FontChoice& start) override {
    refuseWhenUnattended("font dialog", title);
    QFont f(q(start.face), start.size > 0 ? start.size : 10);
    f.setWeight(static_cast<QFont::Weight>(start.style % 1000 ? start.style % 1000 : 400));
    f.setItalic(start.style & 4096);
    f.setUnderline(start.style & 8192);
    f.setStrikeOut(start.style & 16384);
    bool ok = false;
    QFont chosen;
    QWidget* parent = dialogParent();
    {
      ModalScope modal;
      QFontDialog d(f, parent);
      d.setWindowTitle(q(title));
      holdOnlyAsker(d, parent);
      ok = d.exec() == QDialog::Accepted;
      if (ok) chosen = d.selectedFont();
    }
    if (!ok) return std::nullopt;
    FontChoice c = start;
    c.face = s8(chosen.family());
    c.size = chosen.pointSize();
    c.style = chosen.weight() + (chosen.italic() ? 4096 : 0) + (chosen.underline() ? 8192 : 0) +
              (chosen.strikeOut() ? 16384 : 0);
    return c;
  }

  std::string popup(const PopupRequest& r) override {
    refuseWhenUnattended("popup menu", {});
    QMenu menu(dialogParent());
    std::map<QAction*, std::string> ids;
    buildMenu(menu, r.items, ids);
    // The chosen action is read from triggered(): exec()'s own answer is not reliable offscreen.
    std::string chosen;
    QObject::connect(&menu, &QMenu::triggered, &menu, [&](QAction* a) {
      auto it = ids.find(a);
      if (it != ids.end()) chosen = it->second;
    });
    QPoint at = r.x < 0 || r.y < 0 ? QCursor::pos() : QPoint(r.x, r.y);
    {
      ModalScope modal;
      menu.exec(at);
    }
    return chosen;
  }

  std::optional<std::string> askText(std::string_view title, std::string_view prompt,
                                     std::string_view initial) override {
    refuseWhenUnattended("text prompt", title, prompt);
    bool ok = false;
    QString t;
    QWidget* parent = dialogParent();
    {
      ModalScope modal;
      QInputDialog d(parent);
      d.setWindowTitle(q(title));
      d.setLabelText(q(prompt));
      d.setTextValue(q(initial));
      holdOnlyAsker(d, parent);
      ok = d.exec() == QDialog::Accepted;
      if (ok) t = d.textValue();
    }
    if (!ok) return std::nullopt;
    return s8(t);
  }

  std::optional<std::string> askTextOffering(std::string_view title, std::string_view prompt, std::string_view initial,
                                             const std::vector<std::string>& offered) override {
    refuseWhenUnattended("text prompt", title, prompt);
    QStringList items;
    items << q(initial);
    for (const std::string& o : offered)
      if (o != initial) items << q(o);
    bool ok = false;
    QString t;
    QWidget* parent = dialogParent();
    {
      ModalScope modal;
      QInputDialog d(parent);
      d.setWindowTitle(q(title));
      d.setLabelText(q(prompt));
      d.setComboBoxItems(items);
      d.setComboBoxEditable(true);
      d.setTextValue(q(initial));
      holdOnlyAsker(d, parent);
      ok = d.exec() == QDialog::Accepted;
      if (ok) t = d.textValue();
    }
    if (!ok) return std::nullopt;
    return s8(t);
  }

  void beep(int) override {
    if (haveGui()) QApplication::beep();
  }

  std::string clipboardText() override {
    QClipboard* c = clipboard();
    return c ? s8(c->text()) : std::string();
  }
  void setClipboardText(std::string_view text) override {
    if (QClipboard* c = clipboard()) c->setText(q(text));
  }

  bool clipboardImage(QImage& image) override {
    QClipboard* c = clipboard();
    const QMimeData* data = c ? c->mimeData() : nullptr;
    if (!data || !data->hasImage()) return false;
    image = c->image();
    return !image.isNull();
  }
  void setClipboardImage(const QImage& image) override {
    if (QClipboard* c = clipboard()) c->setImage(image);
  }

  void setBusy(bool busy) override {
    if (!haveGui()) return;
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
};

InteractionHost* g_host = nullptr;

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::string messageText(std::string_view text) {
  std::string t(text);
  for (char& c : t)
    if (c == '|') c = '\n';
  return t;
}

MessageRequest messageRequest(std::string_view text, std::string_view title, Icon icon, int buttons,
                              int defaultButton) {
  MessageRequest r;
  r.topmost = AboveUserWork::active();
  r.text = messageText(text);
  r.title = title;
  r.icon = icon;
  r.buttons = buttons ? buttons : BUTTON::Ok;
  r.defaultButton = defaultButton;
  return r;
}

MessageRequest messageRequest(std::string_view text, std::string_view title, Icon icon, std::string_view buttons,
                              int defaultButton) {
  MessageRequest r = messageRequest(text, title, icon, BUTTON::Ok, defaultButton);
  r.custom = split(buttons, '|');
  return r;
}

// The only answer a box can give, 0 when it offers more than one.
int onlyAnswer(const MessageRequest& r) {
  if (!r.custom.empty()) return r.custom.size() == 1 ? 1 : 0;
  const int buttons = r.buttons ? r.buttons : BUTTON::Ok;
  return (buttons & (buttons - 1)) == 0 ? buttons : 0;
}

}  // namespace

InteractionHost& qtHost() {
  static QtHost h;
  return h;
}

InteractionHost& host() { return g_host ? *g_host : qtHost(); }
int openLaterBoxes() { return g_openLaterBoxes; }
void setHost(InteractionHost* h) { g_host = h; }

int SHOWMESSAGE(const MessageRequest& r) {
  if (const int only = onlyAnswer(r); only != 0 && BoxesHoldNothing::active()) {
    // The same notice still open says it already: a failure met again on each tick while nobody
    // answers shows one box, not one a tick.
    static std::set<std::string> open;
    const std::string key = r.title + '\n' + r.text;
    if (open.insert(key).second) host().messageLater(r, [key](int) { open.erase(key); });
    return only;
  }
  return host().message(r);
}

int MESSAGE(std::string_view text, std::string_view title, Icon icon, int buttons, int defaultButton) {
  return SHOWMESSAGE(messageRequest(text, title, icon, buttons, defaultButton));
}

int MESSAGE(std::string_view text, std::string_view title, Icon icon, std::string_view buttons,
            int defaultButton) {
  return SHOWMESSAGE(messageRequest(text, title, icon, buttons, defaultButton));
}

int TOPMOSTMESSAGE(std::string_view text, std::string_view title, Icon icon, int buttons, int defaultButton) {
  MessageRequest r = messageRequest(text, title, icon, buttons, defaultButton);
  r.buttons = buttons;
  r.topmost = true;
  return SHOWMESSAGE(r);
}

void MESSAGELATER(std::string_view text, std::string_view title, Icon icon, int buttons, int defaultButton,
                  std::function<void(int)> answered) {
  host().messageLater(messageRequest(text, title, icon, buttons, defaultButton), std::move(answered));
}

void MESSAGELATER(std::string_view text, std::string_view title, Icon icon, std::string_view buttons,
                  int defaultButton, std::function<void(int)> answered) {
  host().messageLater(messageRequest(text, title, icon, buttons, defaultButton), std::move(answered));
}

namespace {

// The chosen files' whole paths (a folder's with FILE_::Directory); nothing when cancelled.
std::optional<std::vector<std::string>> askForFiles(std::string_view title, const std::string& file,
                                                    std::string_view filter, int flags) {
  namespace fs = std::filesystem;
  if (flags & FILE_::Directory) {
    auto d = host().folderDialog(FolderRequest{std::string(title), file});
    if (!d) return std::nullopt;
    return std::vector<std::string>{*d};
  }
  FileRequest r;
  r.title = title;
  r.file = file;
  r.save = flags & FILE_::Save;
  r.multi = flags & FILE_::Multi;
  if (!filter.empty()) {
    std::vector<std::string> parts = split(filter, '|');
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      std::string patterns = parts[i + 1];
      for (char& c : patterns)
        if (c == ';') c = ' ';
      r.filters.emplace_back(parts[i], patterns);
    }
  }
  std::error_code ec;
  fs::path before = fs::current_path(ec);
  auto chosen = host().fileDialog(r);
  if (flags & FILE_::KeepDir) {
    std::error_code ignored;
    if (!before.empty()) fs::current_path(before, ignored);  // best effort: keep the current folder
  }
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen;
}

}  // namespace

bool FILEDIALOG(std::string_view title, std::string& file, std::string_view filter, int flags) {
  namespace fs = std::filesystem;
  const auto chosen = askForFiles(title, file, filter, flags);
  if (!chosen) return false;
  if (chosen->size() == 1) {
    file = chosen->front();
    return true;
  }
  std::string joined = fs::path(chosen->front()).parent_path().string();
  for (const std::string& f : *chosen) joined += "|" + fs::path(f).filename().string();
  file = joined;
  return true;
}

bool FILEDIALOG(std::string_view title, std::vector<std::string>& files, std::string_view filter, int flags) {
  auto chosen = askForFiles(title, files.size() == 1 ? files.front() : std::string(), filter, flags);
  if (!chosen) return false;
  files = std::move(*chosen);
  return true;
}

bool FONTDIALOG(std::string_view title, std::string& face, int& size, int32_t& color, int& style) {
  auto c = host().fontDialog(title, FontChoice{face, size, color, style});
  if (!c) return false;
  face = c->face;
  size = c->size;
  color = c->color;
  style = c->style;
  return true;
}

int POPUP(std::string_view menu, int x, int y) {
  PopupRequest r;
  r.items = parsePopupMenu(menu);
  r.x = x;
  r.y = y;
  std::string id = host().popup(r);
  return id.empty() ? 0 : std::atoi(id.c_str());
}

void BEEP(int kind) { host().beep(kind); }
std::string CLIPBOARD() { return host().clipboardText(); }
void SETCLIPBOARD(std::string_view text) { host().setClipboardText(text); }

BusyCursor::BusyCursor() { host().setBusy(true); }
BusyCursor::~BusyCursor() { host().setBusy(false); }

}  // namespace ov::ui
