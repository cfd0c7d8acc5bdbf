#include "platform/ui/icons.h"

#include "platform/ui/desktop_formats.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>

// The resource file is registered here, once, before the first look-up.
static void initIconResources() { Q_INIT_RESOURCE(ov_icons); }

namespace ov::ui {

namespace {

// Our icons with an obvious counterpart in the freedesktop icon naming.
constexpr std::pair<std::string_view, const char*> kThemeNames[] = {
    {"save", "document-save"}, {"disk", "document-save"}, {"open", "document-open"},
    {"help", "help-browser"},  {"up", "go-up"},           {"down", "go-down"},
    {"top", "go-top"},         {"bottom", "go-bottom"},   {"qvmoveup", "go-up"},
    {"qvmovedn", "go-down"},   {"qvmovebg", "go-top"},    {"qvmovend", "go-bottom"},
    {"exit", "application-exit"},
};

// Each drawing is made once and handed out again. An icon draws itself into the toolkit's shared
// pixmap cache under a key of its own: one made anew for each window shown (a reminder, a box) or
// each step of the working icon's turn put fresh pictures of the same drawing there every time,
// until the cache was full (several megabytes). The set is no larger than the drawings built in;
// never destroyed, as icons outliving the application object are not let go safely.
using Made = std::map<std::string, QIcon, std::less<>>;
Made& iconsMade() {
  static auto* made = new Made;
  return *made;
}
Made& picturesMade() {
  static auto* made = new Made;
  return *made;
}
template <class Make>
QIcon kept(Made& made, const std::string& stem, Make make) {
  if (auto it = made.find(stem); it != made.end()) return it->second;
  QIcon icon = make();
  if (!icon.isNull()) made.emplace(stem, icon);  // a name with no drawing is not kept
  return icon;
}

}  // namespace

std::string programIconName(std::string_view name) {
  std::string n(name);
  n.erase(0, n.find_first_not_of('~'));
  if (auto slash = n.find_last_of("/\\"); slash != std::string::npos) n.erase(0, slash + 1);
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view end : {".ico", "_ico", ".svg", ".png"})
    if (n.size() > end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0) {
      n.erase(n.size() - end.size());
      break;
    }
  return n;
}

QIcon programIcon(std::string_view name) {
  static const bool registered = (initIconResources(), true);
  (void)registered;
  const std::string stem = programIconName(name);
  if (stem.empty()) return {};
  return kept(iconsMade(), stem, [&]() -> QIcon {
    const QString path = QStringLiteral(":/icons/") + QString::fromStdString(stem) + QStringLiteral(".svg");
    if (!QFile::exists(path)) return {};
    QIcon ours(path);
    for (const auto& [key, theme] : kThemeNames)
      if (stem == key) return QIcon::fromTheme(QString::fromLatin1(theme), ours);
    return ours;
  });
}

QIcon programPicture(std::string_view name) {
  std::string n = programIconName(name);
  for (std::string_view end : {".jpg", ".jpeg", ".bmp", ".gif"})
    if (n.size() > end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0) {
      n.erase(n.size() - end.size());
      break;
    }
  // Only our own drawing: the desktop's theme has no counterpart of a wizard's picture.
  static const bool registered = (initIconResources(), true);
  (void)registered;
  if (n.empty()) return {};
  return kept(picturesMade(), n, [&] {
    const QString path = QStringLiteral(":/icons/") + QString::fromStdString(n) + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
  });
}

QIcon applicationIcon() { return programIcon("orvane"); }

namespace {

// As a program's application object comes up: its windows get the application icon (the desktop
// entry "orvane.desktop" names the same), and dates follow the desktop's locale.
void atApplicationStart() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::setWindowIcon(applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
  }
  useDesktopDateFormats();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(atApplicationStart)

}  // namespace ov::ui
