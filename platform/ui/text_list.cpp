#include "platform/ui/text_list.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

#include "platform/ui/detail/runtime_impl.h"
#include "platform/ui/detail/view_util.h"
#include "platform/ui/event.h"
#include "platform/ui/window.h"

namespace ov::ui {

namespace {
// Every line as wide as the widest one.
class WideLines : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {std::max(natural.width(), width), natural.height()};
  }
  int width = 0;
};

class LineView : public QListWidget {
 public:
  LineView(QWidget* parent, TextList* list) : QListWidget(parent), m_list(list), m_delegate(new WideLines(this)) {
    setItemDelegate(m_delegate);
  }

  // The view takes every line's size from one of them (uniform sizes, so that a long file opens
  // at once), and cut the lines wider than that one at its width. Every line is given the widest
  // line's width instead, so that each scrolls into view whole. Only the lines added since the
  // last call are measured, unless the font changed or the view was cleared.
  void fitWidestLine() {
    if (count() < m_measured || font() != m_measuredFont) {
      m_measured = 0;
      m_widest = 0;
      m_measuredFont = font();
    }
    const QFontMetrics fm(font());
    const int widestChar = std::max(1, fm.maxWidth());
    for (int i = m_measured; i < count(); ++i) {
      const QString text = item(i)->text();
      if (text.size() * widestChar > m_widest) m_widest = std::max(m_widest, fm.horizontalAdvance(text));
    }
    m_measured = count();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + fm.averageCharWidth();
    if (m_delegate->width == m_widest + margin) return;
    m_delegate->width = m_widest + margin;
    scheduleDelayedItemsLayout();
  }

 protected:
  // Getting the focus chooses no line by itself: only the user's choice makes a new selection.
  void focusInEvent(QFocusEvent* e) override {
    const QSignalBlocker quiet(this);
    const int before = currentRow();
    QListWidget::focusInEvent(e);
    if (currentRow() != before) setCurrentRow(before);
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      m_list->userAccept(Key::Enter);
      return;
    }
    QListWidget::keyPressEvent(e);
  }

 private:
  TextList* m_list;
  WideLines* m_delegate;
  int m_measured = 0;  // the lines measured into m_widest
  int m_widest = 0;    // pixels
  QFont m_measuredFont;
};
}  // namespace

void TextList::setLines(std::vector<std::string> lines) {
  m_lines = std::move(lines);
  if (m_selected > static_cast<int>(m_lines.size())) m_selected = 0;
  if (auto* v = static_cast<QListWidget*>(m_view)) v->clear();
  m_viewIsPrefix = false;
  changed();
}

void TextList::appendLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  m_lines.insert(m_lines.end(), lines.begin(), lines.end());
  changed();
}

int TextList::topLine() const {
  auto* v = static_cast<QListWidget*>(m_view);
  if (!v || v->count() == 0) return 1;
  QListWidgetItem* item = v->itemAt(2, 2);
  return item ? v->row(item) + 1 : 1;
}

void TextList::scrollTo(int line) {
  if (auto* v = static_cast<QListWidget*>(m_view); v && line >= 1 && line <= v->count())
    v->scrollToItem(v->item(line - 1), QAbstractItemView::PositionAtTop);
}

std::string TextList::prop(int p) const {
  if (p == Prop::Selected) return std::to_string(m_selected);
  return Control::prop(p);
}

bool TextList::setProp(int p, std::string_view v) {
  if (p == Prop::Selected) {
    int n = static_cast<int>(detail::toInt(v));
    m_selected = n >= 1 && n <= static_cast<int>(m_lines.size()) ? n : 0;
    changed();
    return true;
  }
  return Control::setProp(p, v);
}

std::string TextList::screenText() const {
  return m_selected ? m_lines[static_cast<size_t>(m_selected) - 1] : std::string();
}

void TextList::userSelect(int line) {
  detail::ThreadScope onThread(m_window ? m_window->thread() : kFrameThread);
  if (line == m_selected || line < 1 || line > static_cast<int>(m_lines.size())) return;
  m_selected = line;
  postEvent(EVENT::NewSelection);
}

void TextList::userAccept(int keycode) { postEvent(EVENT::Accepted, keycode); }

QWidget* TextList::createView(QWidget* parent) {
  auto* v = new LineView(parent, this);
  v->setUniformItemSizes(true);
  QObject::connect(v, &QListWidget::currentRowChanged, v, [this](int row) {
    if (!m_syncing) userSelect(row + 1);
  });
  QObject::connect(v, &QListWidget::itemDoubleClicked, v, [this] { userAccept(Key::MouseLeft2); });
  m_view = v;
  return v;
}

void TextList::syncView() {
  if (!m_view) return;
  Control::syncView();
  auto* v = static_cast<QListWidget*>(m_view);
  m_syncing = true;
  if (v->count() != static_cast<int>(m_lines.size())) {
    const bool grown = m_viewIsPrefix && v->count() < static_cast<int>(m_lines.size());
    if (!grown) v->clear();
    QStringList items;
    for (size_t i = static_cast<size_t>(v->count()); i < m_lines.size(); ++i) items << detail::q(m_lines[i]);
    v->addItems(items);
  }
  static_cast<LineView*>(v)->fitWidestLine();
  m_viewIsPrefix = true;
  v->setCurrentRow(m_selected - 1);
  m_syncing = false;
}

}  // namespace ov::ui
