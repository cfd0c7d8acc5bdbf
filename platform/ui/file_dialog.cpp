#include "platform/ui/file_dialog.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTreeView>

#include <map>
#include <mutex>

#include "platform/rt/text.h"

namespace ov::ui {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Icons and type names from the name alone: Qt's own provider asks the MIME database, which
// reads a file whose name does not tell its type. Each icon is made once: the style makes a
// standard icon by decoding its pictures anew, which the dialog asked for each name it lists.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override {
    QStyle* style = QApplication::style();
    if (!style) return {};
    QStyle::StandardPixmap which = QStyle::SP_FileIcon;
    switch (type) {
      case Folder: which = QStyle::SP_DirIcon; break;
      case Drive: which = QStyle::SP_DriveHDIcon; break;
      case Computer: which = QStyle::SP_ComputerIcon; break;
      case Network: which = QStyle::SP_DriveNetIcon; break;
      default: break;
    }
    // The model's gatherer thread asks too.
    std::lock_guard lock(m_mutex);
    if (style != m_style) {  // a style set since gives its own icons
      m_icons.clear();
      m_style = style;
    }
    auto it = m_icons.find(which);
    if (it == m_icons.end()) it = m_icons.emplace(which, style->standardIcon(which)).first;
    return it->second;
  }
  QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
  }

 private:
  mutable std::mutex m_mutex;
  mutable const QStyle* m_style = nullptr;
  mutable std::map<QStyle::StandardPixmap, QIcon> m_icons;
};

NameOnlyIconProvider& iconProvider() {
  static auto* p = new NameOnlyIconProvider;  // dialogs keep a pointer to it
  return *p;
}

// Leaves the data files out of the list.
class HideDataFiles : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!model) return true;
    QModelIndex index = model->index(row, 0, parent);
    return model->isDir(index) || !isDataFileName(model->fileName(index).toStdString());
  }
};

std::map<std::string, QString, std::less<>>& lastFolders() {
  static auto* m = new std::map<std::string, QString, std::less<>>;
  return *m;
}

// Where a dialog starts, and the file name it offers.
void startingPoint(std::string_view purpose, std::string_view given, QString& folder, QString& name) {
  QString path = q(given);
  path.replace('\\', '/');
  if (path.contains('/')) {
    QFileInfo info(path);
    if (info.isDir()) {
      folder = info.absoluteFilePath();
      return;
    }
    if (info.dir().exists()) {
      folder = info.absolutePath();
      name = info.fileName();
      return;
    }
    path = info.fileName();
  }
  name = path;
  auto it = lastFolders().find(purpose);
  folder = it != lastFolders().end() && QFileInfo(it->second).isDir() ? it->second : QDir::homePath();
}

void setUp(QFileDialog& d) {
  d.setOption(QFileDialog::DontUseNativeDialog);  // only Qt's own dialog takes our icon provider
  d.setOption(QFileDialog::DontUseCustomDirectoryIcons);
  d.setIconProvider(&iconProvider());
}

// The detail list's size, type and date show whole ("183 bytes", not "183...tes"); the name takes
// the room that is left. After the dialog's model is set: a new model resets the columns.
void fitColumns(QFileDialog& d) {
  if (auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
}

// The name typed, taken whole: Qt's dialog reads a double quote in it as the start of a list of
// names ("a" "b"), so that `my"q".csv` would be the file "q" of the folder the dialog was in last.
// On Linux a quote is a letter of a name: a name holding one is taken as typed, relative to the
// folder shown; a list of names in quotes stays one where the dialog picks several existing files
// and no file has the whole text as its name.
class WholeNameDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    QLineEdit* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit ? edit->text() : QString();
    setProperty(kWholeName, QVariant());
    if (!text.contains(u'"')) return QFileDialog::accept();
    QString path = text;
    if (path == u'~' || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    if (!QDir::isAbsolutePath(path)) path = directory().absoluteFilePath(path);
    path = QDir::cleanPath(path);
    QFileInfo info(path);
    switch (fileMode()) {
      case ExistingFiles:
        if (!info.exists()) return QFileDialog::accept();  // "a" "b": names in quotes
        [[fallthrough]];
      case ExistingFile:
        if (!info.exists() || info.isDir()) {
          if (info.isDir()) return setDirectory(path);
          QMessageBox::warning(this, windowTitle(), tr("%1\nFile not found.\nPlease verify the correct file name was given.").arg(text));
          return;
        }
        break;
      case Directory:
        if (!info.isDir()) {
          QMessageBox::warning(this, windowTitle(),
                               tr("%1\nFolder not found.\nPlease verify the correct folder name was given.").arg(text));
          return;
        }
        break;
      case AnyFile:
      default:
        if (info.isDir()) return setDirectory(path);
        if (!defaultSuffix().isEmpty() && !info.fileName().contains(u'.')) {
          path += u'.' + defaultSuffix();
          info = QFileInfo(path);
        }
        if (info.exists() && acceptMode() == AcceptSave && !testOption(DontConfirmOverwrite) &&
            QMessageBox::warning(this, windowTitle(), tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
          return;
        break;
    }
    setProperty(kWholeName, path);
    QDialog::accept();
  }

  static constexpr const char* kWholeName = "ovWholeName";
};

}  // namespace

bool isDataFileName(std::string_view name) {
  std::string n = rt::UPPER(name);
  for (std::string_view journal : {"-WAL", "-SHM", "-JOURNAL"}) {
    if (n.size() > journal.size() && n.ends_with(journal)) {
      n.resize(n.size() - journal.size());
      break;
    }
  }
  return n == "RO97.ZEZ" || n == "OVTPL" || n == "OVACTN" || n == "MSGLINK" || (n.size() > 4 && n.ends_with(".TPS"));
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileRequest& r, QWidget* parent) {
  auto d = std::make_unique<WholeNameDialog>(parent, q(r.title));
  setUp(*d);
  d->setProxyModel(new HideDataFiles(d.get()));
  // The filters read as names are written here: "*.*" is "*", which also matches names without a
  // dot, and patterns show in lower case ("WAV Files (*.wav)"). Names match them whatever their
  // letter case, as the model is not asked to compare case.
  QStringList filters;
  for (const auto& [desc, patterns] : r.filters) {
    QStringList shown;
    for (const QString& p : q(patterns).split(' ', Qt::SkipEmptyParts)) shown << (p == "*.*" ? QString("*") : p.toLower());
    filters << q(desc) + " (" + shown.join(' ') + ")";
  }
  if (!filters.isEmpty()) d->setNameFilters(filters);
  d->setFilter(d->filter() & ~QDir::CaseSensitive);
  d->setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (r.save) {
    // A type the user picks gives a name typed without an extension its extension ("*.exe": .exe).
    QFileDialog* dialog = d.get();
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
      const QString patterns = filter.section('(', -1).section(')', 0, 0);
      const QString first = patterns.section(' ', 0, 0);
      const QString suffix = first.startsWith("*.") ? first.mid(2) : QString();
      dialog->setDefaultSuffix(suffix.contains('*') || suffix.contains('?') ? QString() : suffix);
    });
  }
  d->setFileMode(r.save ? QFileDialog::AnyFile : r.multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  QString folder, name;
  startingPoint(r.title, r.file, folder, name);
  d->setDirectory(folder);
  if (!name.isEmpty()) d->selectFile(name);
  fitColumns(*d);
  return d;
}

std::unique_ptr<QFileDialog> makeFolderDialog(const FolderRequest& r, QWidget* parent) {
  auto d = std::make_unique<WholeNameDialog>(parent, q(r.title));
  setUp(*d);
  d->setFileMode(QFileDialog::Directory);
  d->setOption(QFileDialog::ShowDirsOnly);
  QString folder, name;
  startingPoint(r.title, r.start.empty() || r.start.ends_with('/') ? r.start : r.start + "/", folder, name);
  d->setDirectory(folder);
  fitColumns(*d);
  if (!r.note.empty()) {
    if (auto* grid = qobject_cast<QGridLayout*>(d->layout())) {
      auto* note = new QLabel(q(r.note), d.get());
      note->setObjectName(QStringLiteral("folderNote"));
      note->setWordWrap(true);
      grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  return d;
}

QStringList chosenFiles(const QFileDialog& d) {
  const QVariant whole = d.property(WholeNameDialog::kWholeName);
  if (whole.isValid() && !whole.toString().isEmpty()) return {whole.toString()};
  return d.selectedFiles();
}

void rememberFolder(std::string_view purpose, const QString& folder) {
  if (!folder.isEmpty()) lastFolders()[std::string(purpose)] = folder;
}

}  // namespace ov::ui
