#include "platform/files/view_manager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "platform/files/changes.h"
#include "platform/files/detail/key_codec.h"
#include "platform/files/detail/txn.h"
#include "platform/files/outer_scan.h"
#include "platform/rt/expr.h"
#include "platform/rt/c_number.h"
#include "platform/rt/text.h"

namespace ov::db {

using rt::Err;

struct ViewManager::Element {
  rt::Expression expr;
  bool descending = false;
};

struct FilterExpr {
  rt::Expression expr;
};

// Where a paged view's reading stands: the file's sequence between two readings, and the records
// selected so far (a record whose key changed meanwhile is not selected twice).
struct ViewScan {
  detail::CursorState cursor;
  std::unordered_set<int64_t> seen;
  // Where the reading from the first record starts: the key bounds' start, when there is one.
  detail::CursorState start;
  bool hasStartKey = false;
  std::string startKey;
  // Where the reading back stands, once the view was placed in the middle.
  detail::CursorState back;
  // An order of elements read a value of its first element at a time: the records of the value
  // being read (their element keys and positions), read backwards in the key when `backward`.
  bool grouped = false, backward = false;
  std::string groupValue;
  std::vector<std::pair<std::string, int64_t>> group;
  // An order of fields that no key leads: the driver sorts the file by `columns` and hands over
  // the row ids of a batch at a time after the last one it gave (cursor.anchor), or before the
  // last one it gave reading back (back.anchor); the batches grow as the reading goes on. The
  // ids not taken yet wait in `ahead` and `behind`; drained: the driver has given the last.
  bool sorted = false;
  std::vector<detail::Backend::SortColumn> columns;
  detail::Backend::KeyRange within;  // the records the ranges and the filter bound it to in a key
  int batch = 0, backBatch = 0;
  std::deque<int64_t> ahead, behind;
  bool aheadDrained = false, behindDrained = false;
};

// The driver's sorted readings of an order no key leads, kept while the file does not change:
// reading a list again (a refresh, the same order chosen again) then sorts nothing again. Each
// batch answers the same start and direction for as many rows as it holds (fewer when the driver
// gave it all there was); the oldest go once more than kKeptRows rows are kept.
struct ViewManager::SortedReadings {
  static constexpr size_t kKeptRows = 1 << 18;
  uint64_t stamp = 0, opening = 0;
  std::string columns;  // the order they were read in (see signature)
  struct Batch {
    int kind;
    std::string key;
    int64_t rid;
    bool forward;
    int limit;
    std::vector<detail::Row> rows;
  };
  std::deque<Batch> batches;
  size_t rows = 0;
  struct Place {
    int64_t rid;
    std::string key;
    int64_t before;
  };
  std::deque<Place> places;

  static std::string signature(const std::vector<detail::Backend::SortColumn>& columns,
                               const detail::Backend::KeyRange& within) {
    std::string out;
    for (const auto& c : columns) {
      out += std::to_string(reinterpret_cast<uintptr_t>(c.field)) + c.computedName +
             std::to_string(reinterpret_cast<uintptr_t>(c.computed.get()));
      out += c.byLocale ? 'l' : c.caseless ? 'u' : 'c';
      out += c.descending ? '-' : '+';
    }
    // The records they were read among (another day's, another key's).
    out += '|' + std::to_string(within.key) + '|' + std::to_string(within.low.size()) + '|' + within.low + within.high;
    return out;
  }
  // Forgets every reading when the file or the order is another than they were made for.
  void check(File& f, const std::string& order) {
    const uint64_t now = changeStamp(f), open = openingOf(f);
    if (now == stamp && open == opening && open != 0 && order == columns) return;
    stamp = now;
    opening = open;
    columns = order;
    batches.clear();
    places.clear();
    rows = 0;
  }
  void keep(Batch b) {
    rows += b.rows.size();
    batches.push_back(std::move(b));
    while (rows > kKeptRows && batches.size() > 1) {
      rows -= batches.front().rows.size();
      batches.pop_front();
    }
  }
};

// Bounds of the first component of a paged view's key: `field` null when there are none.
struct ViewManager::Bounds {
  const rt::FieldDesc* field = nullptr;
  bool descending = false;
  bool text = false;
  bool hasLow = false, hasHigh = false;
  double low = 0, high = 0;             // numbers
  std::string lowText, highText;        // texts as given
  std::string lowKey, highKey;          // texts encoded as a caseless key compares them
  bool empty = false;                   // no value lies between them
};

namespace {

// The names a view's expressions see: the thread's, then the file's fields and memos, then the
// view's computed texts.
struct ViewNames {
  template <class Computed>
  ViewNames(FileManager& fm, Computed& computed) : names(rt::threadBindings()) {
    names.push();
    names.bindRecord(fm.file().record(), fm.file().buffer());
    fm.BindFields([&](std::string_view name, const rt::FieldDesc& f, const void* base) { names.bindField(name, f, base); });
    for (auto& c : computed) names.bind(c.name, c.value);
  }
  rt::Bindings names;
};

std::string trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

bool isTextField(const rt::FieldDesc& f) {
  return f.type == rt::FieldType::String || f.type == rt::FieldType::CString;
}

bool isNumberField(const rt::FieldDesc& f) {
  return !isTextField(f) && f.type != rt::FieldType::Memo && f.type != rt::FieldType::Blob;
}

// One element of a list's order: a field's name, or UPPER of a text field, after an optional sign.
struct OrderElement {
  std::string name;
  bool descending = false, upper = false;
};

std::vector<OrderElement> orderElements(std::string_view text) {
  std::vector<OrderElement> out;
  for (std::string_view raw : splitOuter(text)) {
    OrderElement e{trimmed(raw)};
    if (e.name.empty()) continue;
    if (e.name[0] == '-' || e.name[0] == '+') {
      e.descending = e.name[0] == '-';
      e.name = trimmed(std::string_view(e.name).substr(1));
    }
    if (e.name.size() > 7 && rt::UPPER(std::string_view(e.name).substr(0, 6)) == "UPPER(" && e.name.back() == ')') {
      e.upper = true;
      e.name = trimmed(std::string_view(e.name).substr(6, e.name.size() - 7));
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string caselessKey(std::string_view text) {
  std::string out;
  detail::encodeText(text, false, false, out);
  return out;
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }

// The words of `text` outside quotes at parenthesis depth 0, with where each starts, and whether
// the text's parentheses and quotes are balanced.
struct TopWord {
  size_t at;
  std::string upper;
};
bool topWords(std::string_view text, std::vector<TopWord>& out) {
  OuterScan s(text);
  while (s.next()) {
    const size_t i = s.at();
    if (s.depth() == 0 && isNameChar(s.ch()) && (i == 0 || !isNameChar(text[i - 1]))) {
      size_t j = i;
      while (j < text.size() && isNameChar(text[j])) ++j;
      out.push_back({i, rt::UPPER(text.substr(i, j - i))});
    }
  }
  return s.balanced();
}

// Whether `text` is wrapped whole in one pair of parentheses.
bool wrapped(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  for (OuterScan s(text); s.next();)
    if (s.ch() == ')' && s.depth() == 0 && s.at() + 1 < text.size()) return false;
  return true;
}

// The terms of a filter that must all hold: its parts joined by AND at the outer level, taken
// apart again where a part is itself such a conjunction in parentheses. A level that joins with
// OR or XOR too is one term (it bounds nothing).
void conjuncts(std::string_view text, std::vector<std::string>& out) {
  std::string t = trimmed(text);
  while (wrapped(t)) t = trimmed(std::string_view(t).substr(1, t.size() - 2));
  std::vector<TopWord> words;
  if (!topWords(t, words)) return;  // unbalanced: nothing is taken from it
  std::vector<size_t> ands;
  for (const TopWord& w : words) {
    if (w.upper == "OR" || w.upper == "XOR") {
      out.push_back(t);
      return;
    }
    if (w.upper == "AND") ands.push_back(w.at);
  }
  if (ands.empty()) {
    out.push_back(t);
    return;
  }
  size_t from = 0;
  for (size_t at : ands) {
    conjuncts(std::string_view(t).substr(from, at - from), out);
    from = at + 3;
  }
  conjuncts(std::string_view(t).substr(from), out);
}

// A term "name op value": the comparison found at the outer level, outside quotes.
enum class Cmp { None, Eq, Lt, Le, Gt, Ge };
bool splitComparison(std::string_view term, std::string& name, Cmp& op, std::string& value) {
  for (OuterScan s(term); s.next();) {
    const char c = s.ch();
    if (s.depth() != 0 || (c != '=' && c != '<' && c != '>' && c != '~')) continue;
    const size_t i = s.at();
    char next = i + 1 < term.size() ? term[i + 1] : '\0';
    size_t len = 1;
    op = Cmp::None;
    switch (c) {
      case '=': op = next == '<' ? Cmp::Le : next == '>' ? Cmp::Ge : Cmp::Eq; len = next == '<' || next == '>' ? 2 : 1; break;
      case '<': op = next == '>' ? Cmp::None : next == '=' ? Cmp::Le : Cmp::Lt; len = next == '>' || next == '=' ? 2 : 1; break;
      case '>': op = next == '=' ? Cmp::Ge : Cmp::Gt; len = next == '=' ? 2 : 1; break;
      case '~': op = next == '<' ? Cmp::Ge : next == '>' ? Cmp::Le : Cmp::None; len = 2; break;
    }
    if (op == Cmp::None) return false;  // not equal, or a negation
    name = trimmed(term.substr(0, i));
    value = trimmed(term.substr(i + len));
    // The value must be one operand: no further comparison, negation or logic in it, at any depth.
    for (OuterScan v(value); v.next();)
      if (v.ch() == '=' || v.ch() == '<' || v.ch() == '>' || v.ch() == '~') return false;
    std::vector<TopWord> words;
    if (value.empty() || !topWords(value, words)) return false;
    for (const TopWord& w : words)
      if (w.upper == "AND" || w.upper == "OR" || w.upper == "XOR" || w.upper == "NOT") return false;
    return true;
  }
  return false;
}

Err exprError(const rt::ExprError& e) {
  rt::setError(e.code, {}, e.message);
  return e.code;
}

}  // namespace

int compareByLocale(std::string_view a, std::string_view b) {
  std::string ka, kb;
  detail::encodeCollated(a, false, ka);
  detail::encodeCollated(b, false, kb);
  return ka.compare(kb);
}

ViewManager::ViewManager(FileManager& primary) : Primary(primary) {}
ViewManager::~ViewManager() = default;

void ViewManager::SetOrder(Key key) {
  if (NamesByLocale && key.isValid() && !key.decl().caseSensitive) {
    std::string fields;
    bool text = false;
    for (const auto& part : key.decl().parts) {
      const rt::FieldDesc* f = Primary.file().record().find(part.field);
      text = text || (f && isTextField(*f));
      fields += (fields.empty() ? "" : ", ") + std::string(part.descending ? "-" : "") + part.field;
    }
    if (text && SetOrder(std::string_view(fields)) == Err::None) return;
  }
  m_orderKey = key;
  m_elements.clear();
  m_heldElements.clear();
  m_orderText = key.isValid() ? key.decl().name : "";
}

Err ViewManager::parseOrder(std::string_view text, std::vector<Element>& out) {
  ViewNames n(Primary, m_computed);
  for (std::string_view raw : splitOuter(text)) {
    std::string element = trimmed(raw);
    if (element.empty()) continue;
    Element e;
    if (element[0] == '-' || element[0] == '+') {
      e.descending = element[0] == '-';
      element = trimmed(element.substr(1));
    }
    rt::ExprError error;
    if (!e.expr.parse(element, n.names, &error)) return exprError(error);
    out.push_back(std::move(e));
  }
  return Err::None;
}

Err ViewManager::SetOrder(std::string_view order) {
  // A key named by itself is that key's order.
  std::string name = trimmed(order);
  if (Key k = Primary.file().key(name); k.isValid() && name.find_first_of("(),+-") == std::string::npos) {
    SetOrder(k);
    return Err::None;
  }
  std::vector<Element> parsed;
  if (Err err = parseOrder(order, parsed); err != Err::None) return err;
  m_orderKey = Key();
  m_elements = std::move(parsed);
  m_heldElements.clear();
  m_orderText = std::string(order);
  return Err::None;
}

Err ViewManager::parseFilter(std::string_view text) {
  if (trimmed(text).empty()) {
    m_filter.reset();
    return Err::None;
  }
  ViewNames n(Primary, m_computed);
  auto f = std::make_unique<FilterExpr>();
  rt::ExprError error;
  if (!f->expr.parse(text, n.names, &error)) return exprError(error);
  m_filter = std::move(f);
  return Err::None;
}

Err ViewManager::SetFilter(std::string_view expression) {
  if (Err err = parseFilter(expression); err != Err::None) return err;
  m_filterText = std::string(expression);
  return Err::None;
}

void ViewManager::AddComputed(std::string_view name, std::function<std::string()> make) {
  auto shared = std::make_shared<const std::function<std::string()>>(std::move(make));
  for (Computed& c : m_computed)
    if (rt::UPPER(c.name) == rt::UPPER(name)) {
      c.make = std::move(shared);
      return;
    }
  m_computed.push_back({std::string(name), std::move(shared), {}});
}

void ViewManager::computeValues() {
  for (Computed& c : m_computed) {
    try {
      c.value = (*c.make)();
    } catch (...) {
      c.value.clear();  // no exception leaves the table layer
    }
  }
}

void ViewManager::AddRange(std::string_view field, std::string_view low, std::string_view high) {
  if (const rt::FieldDesc* f = Primary.file().record().find(field)) m_ranges.push_back({f, std::string(low), std::string(high)});
}

bool ViewManager::passes() {
  const void* base = Primary.file().buffer();
  if (!m_computed.empty()) computeValues();  // the filter and the order may name them
  for (const Range& r : m_ranges) {
    bool text = r.field->type == rt::FieldType::String || r.field->type == rt::FieldType::CString ||
                r.field->type == rt::FieldType::Memo;
    if (text) {
      std::string v, lo, hi;
      detail::encodeText(rt::fieldText(base, *r.field), false, false, v);
      detail::encodeText(r.low, false, false, lo);
      detail::encodeText(r.high, false, false, hi);
      if (v < lo || v > hi) return false;
    } else {
      double v = rt::fieldNumber(base, *r.field);
      if (v < rt::strtodC(r.low.c_str(), nullptr) || v > rt::strtodC(r.high.c_str(), nullptr)) return false;
    }
  }
  if (m_filter && !m_filter->expr.isTrue()) return false;
  return !m_hook || m_hook();
}

Err ViewManager::Open() {
  File& f = Primary.file();
  m_rows.clear();
  m_base = 0;
  m_backPending = false;
  m_pos = -1;
  if (!f.isOpen()) {
    rt::setError(Err::NotOpen, f.name());
    return Err::NotOpen;
  }
  if (!m_heldElements.empty()) {  // read in a key's order last time: the elements are the order
    m_elements = std::move(m_heldElements);
    m_heldElements.clear();
    m_orderKey = Key();
  }
  // Names may have been bound anew since SetFilter: parse against the present ones.
  if (Err err = parseFilter(m_filterText); err != Err::None) return err;
  if (!m_elements.empty()) {
    std::vector<Element> again;
    if (Err err = parseOrder(m_orderText, again); err != Err::None) return err;
    m_elements = std::move(again);
  }
  m_pending = false;
  m_estimate = -1;
  m_scan.reset();
  m_narrowest = Narrowest{};
  if (m_paged && !m_elements.empty() && openKeyed()) return openPaged();
  if (m_paged && m_elements.empty()) return openPaged();
  // A paged view reads only a few bounded records itself: the driver sorts more of them reading
  // the sorted columns alone, several times faster than the records are read whole (a day list
  // of thousands of tasks sorted by time is read again after every change of the file).
  const int64_t readAtOpen = m_paged ? std::min(boundedRead, kDriverSortsAbove) : boundedRead;
  if (!m_elements.empty() && openBounded(readAtOpen)) return Err::None;
  // Bounded in a key to more records than are read at Open (a day's tasks of a large schedule):
  // the driver sorts those alone. A reading a value of the first element at a time would read them
  // a record at a time, all of them when they share that value (the day list sorted by date).
  const bool sortStretch = m_narrowest.key >= 0 && m_narrowest.count <= kSortedStretch;
  if (m_paged && sortStretch && openSorted()) return Err::None;
  // Elements the driver cannot sort (an expression): the bounded records are read here after all.
  if (readAtOpen < boundedRead && m_narrowest.key >= 0 && m_narrowest.count <= boundedRead) {
    m_narrowest = Narrowest{};
    if (openBounded(boundedRead)) return Err::None;
  }
  if (m_paged && (openGrouped(false) || openSorted() || openGrouped(true))) return Err::None;
  RecordImage saved = f.saveBuffer();
  detail::CursorState cursor = detail::saveCursor(f);
  std::vector<std::pair<std::string, int64_t>> sorted;
  Err err = m_orderKey.isValid() ? f.set(m_orderKey) : f.set();
  while (err == Err::None && (err = f.next()) == Err::None) {
    if (!passes()) continue;
    if (m_elements.empty()) {
      m_rows.push_back(f.position());
      continue;
    }
    sorted.emplace_back(elementKey(), f.position());
  }
  f.restoreBuffer(saved);
  detail::restoreCursor(f, cursor);
  if (err != Err::NotAvailable) {
    m_rows.clear();
    return err;
  }
  if (!m_elements.empty()) {
    std::sort(sorted.begin(), sorted.end());  // equal keys: by position, which is file order
    for (auto& [key, pos] : sorted) m_rows.push_back(pos);
  }
  rt::clearError();
  return Err::None;
}

std::string ViewManager::elementKey(size_t* firstLength) {
  std::string key;
  for (const Element& e : m_elements) {
    if (e.expr.isTextResult() && NamesByLocale) detail::encodeCollated(e.expr.text(), e.descending, key);
    else if (e.expr.isTextResult()) detail::encodeText(e.expr.text(), true, e.descending, key);
    else detail::encodeNumber(e.expr.number(), e.descending, key);
    if (firstLength && &e == &m_elements.front()) *firstLength = key.size();
  }
  return key;
}

// The lexicographic successor of every string that starts with `prefix`, or "" when none exists.
static std::string successorOf(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

int64_t ViewManager::firstRun(Key key, bool backward) {
  File& f = Primary.file();
  RecordImage saved = f.saveBuffer();
  detail::CursorState cursor = detail::saveCursor(f);
  int64_t n = 0;
  if (f.set(key) == Err::None && (backward ? f.previous() : f.next()) == Err::None) {
    const std::string low = detail::encodeKeyPrefixOf(f, key, f.buffer(), 1);
    const std::string high = successorOf(low);
    if (detail::countKeyRange(f, key, &low, high.empty() ? nullptr : &high, n) != Err::None) n = 0;
  }
  f.restoreBuffer(saved);
  detail::restoreCursor(f, cursor);
  rt::clearError();
  return n;
}

bool ViewManager::openGrouped(bool longRuns) {
  if (NamesByLocale) return false;  // a key reads its texts in their stored order
  // The first element: a field, or UPPER of a text field.
  const std::vector<OrderElement> order = orderElements(m_orderText);
  if (order.empty()) return false;
  const bool descending = order.front().descending, upper = order.front().upper;
  File& f = Primary.file();
  const rt::FieldDesc* field = f.record().find(order.front().name);
  if (!field || field->dim > 1) return false;
  if (isTextField(*field) ? false : (upper || !isNumberField(*field))) return false;
  for (int k = 0; k < f.keyCount(); ++k) {
    const KeyDecl& decl = f.key(k).decl();
    if (decl.parts.empty() || f.record().find(decl.parts.front().field) != field) continue;
    if (isTextField(*field) && upper == decl.caseSensitive) continue;  // the key compares texts otherwise
    const bool backward = descending != decl.parts.front().descending;
    if (!longRuns) {
      // A value most records share (one category for every task) would be read whole for the
      // first page: a tenth of the file or more is left to the file's own sorting.
      const int64_t run = firstRun(f.key(k), backward);
      if (run > kLongRun && run > f.records() / 10) return false;
    }
    m_bounds = std::make_unique<Bounds>();  // none: the filter alone selects
    m_scan = std::make_unique<ViewScan>();
    m_scan->grouped = true;
    m_scan->backward = backward;
    m_scan->start = detail::CursorState{k, detail::Anchor{}, 0};
    m_scan->cursor = m_scan->start;
    m_pending = true;
    rt::clearError();
    return true;
  }
  return false;
}

bool ViewManager::keyBounds(int k, Bounds& b, std::string& first, std::string& end, int64_t& n) {
  File& f = Primary.file();
  // The bounds the ranges and the filter set on the key's first component (findBounds reads
  // them for the order key).
  const Key order = m_orderKey;
  m_orderKey = f.key(k);
  findBounds(b);
  m_orderKey = order;
  if (!b.field || !b.hasLow || !b.hasHigh) return false;
  // Both bounds as the key encodes them; a bound the field cannot hold as it is (a fraction in
  // a LONG) is passed over.
  RecordImage saved = f.saveBuffer();
  void* base = f.buffer();
  auto encoded = [&](bool high, std::string& out) {
    if (b.text) {
      rt::setFieldText(base, *b.field, high ? b.highText : b.lowText);
      if (caselessKey(rt::fieldText(base, *b.field)) != (high ? b.highKey : b.lowKey)) return false;
    } else {
      rt::setFieldNumber(base, *b.field, high ? b.high : b.low);
      if (rt::fieldNumber(base, *b.field) != (high ? b.high : b.low)) return false;
    }
    out = detail::encodeKeyPrefixOf(f, f.key(k), base, 1);
    return true;
  };
  std::string last;
  const bool held = b.empty || (encoded(false, first) && encoded(true, last));
  f.restoreBuffer(saved);
  if (!held) return false;
  n = 0;
  if (b.empty) return true;
  if (b.descending) std::swap(first, last);
  end = successorOf(last);
  if (detail::countKeyRange(f, f.key(k), &first, end.empty() ? nullptr : &end, n) != Err::None) {
    rt::clearError();
    return false;
  }
  return true;
}

bool ViewManager::openKeyed() {
  File& f = Primary.file();
  std::vector<std::pair<const rt::FieldDesc*, bool>> columns;  // each number field, descending
  for (const OrderElement& e : orderElements(m_orderText)) {
    const rt::FieldDesc* field = e.upper ? nullptr : f.record().find(e.name);
    if (!field || field->dim > 1 || !isNumberField(*field)) return false;
    columns.emplace_back(field, e.descending);
  }
  if (columns.empty()) return false;
  for (int k = 0; k < f.keyCount(); ++k) {
    const KeyDecl& decl = f.key(k).decl();
    if (decl.parts.size() != columns.size() + 1) continue;
    bool same = true;
    for (size_t i = 0; i < columns.size() && same; ++i)
      same = f.record().find(decl.parts[i + 1].field) == columns[i].first &&
             decl.parts[i + 1].descending == columns[i].second;
    if (!same) continue;
    // The key's first field held to one value (or none).
    Bounds b;
    const Key order = m_orderKey;
    m_orderKey = f.key(k);
    findBounds(b);
    m_orderKey = order;
    rt::clearError();
    if (!b.field || !b.hasLow || !b.hasHigh || !(b.empty || (b.text ? b.lowKey == b.highKey : b.low == b.high)))
      continue;
    m_heldElements = std::move(m_elements);
    m_elements.clear();
    m_orderKey = f.key(k);
    return true;
  }
  return false;
}

bool ViewManager::openBounded(int64_t most) {
  File& f = Primary.file();
  for (int k = 0; k < f.keyCount(); ++k) {
    auto b = std::make_unique<Bounds>();
    std::string first, end;
    int64_t n = 0;
    if (!keyBounds(k, *b, first, end, n)) continue;
    if (n > most) {
      // Too many to read here: a sort of the file by columns no key leads takes these only.
      if (m_narrowest.key < 0 || n < m_narrowest.count) m_narrowest = Narrowest{k, first, end, n};
      continue;
    }
    // Few enough: read them in the key's order, check each and sort them by the elements.
    m_bounds = std::move(b);
    std::vector<std::pair<std::string, int64_t>> sorted;
    Err err = Err::NotAvailable;
    if (!m_bounds->empty) {
      RecordImage saved = f.saveBuffer();
      detail::CursorState user = detail::saveCursor(f);
      detail::restoreCursor(f, detail::CursorState{k, detail::Anchor{detail::Anchor::Value, first, 0}, 0});
      while ((err = f.next()) == Err::None && !pastBounds())
        if (passes()) sorted.emplace_back(elementKey(), f.position());
      if (err == Err::None) err = Err::NotAvailable;  // past the upper bound
      f.restoreBuffer(saved);
      detail::restoreCursor(f, user);
    }
    if (err != Err::NotAvailable) {
      m_bounds.reset();
      continue;  // read in full as before, which reports the failure
    }
    std::sort(sorted.begin(), sorted.end());  // equal keys: by position, which is file order
    for (auto& [key, pos] : sorted) m_rows.push_back(pos);
    rt::clearError();
    return true;
  }
  return false;
}

bool ViewManager::openSorted() {
  // Every element a field, or UPPER of a text field.
  File& f = Primary.file();
  std::vector<detail::Backend::SortColumn> columns;
  for (const auto& [name, descending, upper] : orderElements(m_orderText)) {
    const rt::FieldDesc* field = f.record().find(name);
    if (!field) {
      // A computed text, which the driver makes per record.
      const Computed* computed = nullptr;
      for (const Computed& c : m_computed)
        if (rt::UPPER(c.name) == rt::UPPER(name)) computed = &c;
      if (!computed) return false;
      columns.push_back({nullptr, upper, descending, computed->make, rt::UPPER(computed->name), NamesByLocale});
      continue;
    }
    if (field->dim > 1) return false;
    if (isTextField(*field) ? false : (upper || !isNumberField(*field))) return false;
    columns.push_back({field, upper, descending, {}, {}, NamesByLocale && isTextField(*field)});
  }
  // Whether the driver orders by columns at all: asked for no records, it reads none.
  std::vector<detail::Row> none;
  if (columns.empty() || detail::sortedRows(f, columns, {}, detail::Anchor{}, true, 0, none) != Err::None) {
    rt::clearError();
    return false;
  }
  m_bounds = std::make_unique<Bounds>();  // none: the filter alone selects
  m_scan = std::make_unique<ViewScan>();
  m_scan->sorted = true;
  m_scan->columns = std::move(columns);
  // Bounded in a key (a day's tasks): the driver finds those records in the key and sorts them
  // alone, not the file.
  m_scan->within = detail::Backend::KeyRange{m_narrowest.key, m_narrowest.low, m_narrowest.end};
  m_pending = true;
  rt::clearError();
  return true;
}

Err ViewManager::sortedRows(const detail::Anchor& from, bool forward, int limit, std::vector<detail::Row>& out) {
  File& f = Primary.file();
  if (!m_sortedReadings) m_sortedReadings = std::make_unique<SortedReadings>();
  SortedReadings& kept = *m_sortedReadings;
  kept.check(f, SortedReadings::signature(m_scan->columns, m_scan->within));
  for (const SortedReadings::Batch& b : kept.batches) {
    if (b.kind != from.kind || b.forward != forward || b.rid != from.rid || b.key != from.key) continue;
    const bool all = b.rows.size() < static_cast<size_t>(b.limit);  // the driver had no more
    if (limit > b.limit && !all) continue;
    out.assign(b.rows.begin(), b.rows.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(b.rows.size(), limit)));
    return Err::None;
  }
  ++m_driverSorts;
  const uint64_t before = kept.stamp;
  Err err = detail::sortedRows(f, m_scan->columns, m_scan->within, from, forward, limit, out);
  if (err == Err::None && changeStamp(f) == before)
    kept.keep(SortedReadings::Batch{from.kind, from.key, from.rid, forward, limit, out});
  return err;
}

Err ViewManager::sortedPlace(int64_t rid, std::string& key, int64_t& before) {
  File& f = Primary.file();
  if (!m_sortedReadings) m_sortedReadings = std::make_unique<SortedReadings>();
  SortedReadings& kept = *m_sortedReadings;
  kept.check(f, SortedReadings::signature(m_scan->columns, m_scan->within));
  for (const SortedReadings::Place& p : kept.places) {
    if (p.rid != rid) continue;
    key = p.key;
    before = p.before;
    return Err::None;
  }
  ++m_driverSorts;
  const uint64_t stamp = kept.stamp;
  Err err = detail::sortedPlace(f, m_scan->columns, m_scan->within, rid, key, before);
  if (err == Err::None && changeStamp(f) == stamp) {
    kept.places.push_back(SortedReadings::Place{rid, key, before});
    if (kept.places.size() > 64) kept.places.pop_front();
  }
  return err;
}

Err ViewManager::sortedAround(int64_t rid, std::string& key, int64_t& before) {
  File& f = Primary.file();
  if (!m_sortedReadings) m_sortedReadings = std::make_unique<SortedReadings>();
  SortedReadings& kept = *m_sortedReadings;
  kept.check(f, SortedReadings::signature(m_scan->columns, m_scan->within));
  for (const SortedReadings::Place& p : kept.places)
    if (p.rid == rid) return sortedPlace(rid, key, before);  // kept: no sorting
  // The place and the first batch on either side of it, which the reading from the place takes
  // first, in one sorting of the file.
  const uint64_t stamp = kept.stamp;
  std::vector<detail::Row> ahead, behind;
  Err err = detail::sortedAround(f, m_scan->columns, m_scan->within, rid, kFirstBatch, key, before, ahead, behind);
  if (err == Err::NotSupported) {
    rt::clearError();
    return sortedPlace(rid, key, before);
  }
  ++m_driverSorts;
  if (err == Err::None && changeStamp(f) == stamp) {
    kept.places.push_back(SortedReadings::Place{rid, key, before});
    if (kept.places.size() > 64) kept.places.pop_front();
    kept.keep(SortedReadings::Batch{detail::Anchor::Row, key, rid, true, kFirstBatch, std::move(ahead)});
    kept.keep(SortedReadings::Batch{detail::Anchor::Row, key, rid, false, kFirstBatch, std::move(behind)});
  }
  return err;
}

void ViewManager::readSorted(bool forward, int64_t want) {
  File& f = Primary.file();
  detail::Anchor& at = forward ? m_scan->cursor.anchor : m_scan->back.anchor;
  int& batch = forward ? m_scan->batch : m_scan->backBatch;
  std::deque<int64_t>& fetched = forward ? m_scan->ahead : m_scan->behind;
  bool& drained = forward ? m_scan->aheadDrained : m_scan->behindDrained;
  // Without a filter every record is selected: the records themselves are not read.
  const bool check = m_filter || !m_ranges.empty() || m_hook;
  RecordImage saved;
  if (check) saved = f.saveBuffer();
  std::vector<detail::Row> rows;
  std::vector<int64_t> rids;
  Err err = Err::None;
  for (int64_t got = 0; got < want;) {
    if (fetched.empty()) {
      if (drained) break;
      int64_t size = std::max<int64_t>(2 * static_cast<int64_t>(batch), want - got);
      // A stretch of a key few enough to be read at Open: after its first batch the rest comes
      // in one sorting, not in doubling batches that each sort it again (a filter that passes
      // few of a busy day's tasks has them all checked).
      if (batch > 0 && m_scan->within.key >= 0 && m_narrowest.count <= boundedRead)
        size = std::max<int64_t>(size, m_narrowest.count + 1);
      batch = static_cast<int>(std::clamp<int64_t>(size, kFirstBatch, kLargestBatch));
      if ((err = sortedRows(at, forward, batch, rows)) != Err::None) break;
      drained = rows.size() < static_cast<size_t>(batch);
      if (!rows.empty()) at = detail::Anchor{detail::Anchor::Row, std::move(rows.back().key), rows.back().rid};
      for (const detail::Row& r : rows) fetched.push_back(r.rid);
      continue;
    }
    // The next ones in the order, their records read together (about as many as still wanted).
    const size_t n = check ? std::min<size_t>(fetched.size(), static_cast<size_t>(std::clamp<int64_t>(want - got, 64, 512)))
                           : fetched.size();
    rids.assign(fetched.begin(), fetched.begin() + static_cast<std::ptrdiff_t>(n));
    fetched.erase(fetched.begin(), fetched.begin() + static_cast<std::ptrdiff_t>(n));
    if (check) {
      if ((err = detail::readRows(f, rids, rows)) != Err::None) break;
      std::sort(rows.begin(), rows.end(), [](const detail::Row& a, const detail::Row& b) { return a.rid < b.rid; });
    }
    for (int64_t rid : rids) {
      if (check) {
        auto it = std::lower_bound(rows.begin(), rows.end(), rid,
                                   [](const detail::Row& r, int64_t v) { return r.rid < v; });
        if (it == rows.end() || it->rid != rid) continue;  // deleted meanwhile
        f.restoreBuffer(it->image);
        if (!passes()) continue;
      }
      if (!m_scan->seen.insert(rid).second) continue;
      if (forward) {
        m_rows.push_back(rid);
      } else {
        m_rows.push_front(rid);
        --m_base;
      }
      ++got;
    }
  }
  if (check) f.restoreBuffer(saved);
  if (err == Err::None && !(fetched.empty() && drained)) return;
  // The end (or the first record); or a failure, which stays in ERRORCODE().
  if (forward) {
    m_pending = false;
  } else {
    m_backPending = false;
    if (err == Err::None) rebase(0);  // from here on the indexes are exact
  }
  if (err == Err::None) rt::clearError();
}

void ViewManager::flushGroup() {
  auto& g = m_scan->group;
  std::sort(g.begin(), g.end());  // equal keys: by position, which is file order
  for (auto& [key, at] : g) m_rows.push_back(at);
  g.clear();
}

void ViewManager::Close() {
  m_rows.clear();
  m_base = 0;
  m_pos = -1;
  m_pending = false;
  m_backPending = false;
  m_scan.reset();
}

void ViewManager::findBounds(Bounds& b) {
  if (!m_orderKey.isValid()) return;
  const KeyDecl& k = m_orderKey.decl();
  if (k.parts.empty()) return;
  const rt::FieldDesc* field = Primary.file().record().find(k.parts.front().field);
  if (!field || !(isNumberField(*field) || (isTextField(*field) && !k.caseSensitive))) return;
  b.field = field;
  b.descending = k.parts.front().descending;
  b.text = isTextField(*field);
  auto lowAt = [&](double v) {
    if (!b.hasLow || v > b.low) b.low = v;
    b.hasLow = true;
  };
  auto highAt = [&](double v) {
    if (!b.hasHigh || v < b.high) b.high = v;
    b.hasHigh = true;
  };
  auto lowText = [&](const std::string& v) {
    std::string key = caselessKey(v);
    if (!b.hasLow || key > b.lowKey) b.lowKey = key, b.lowText = v;
    b.hasLow = true;
  };
  auto highText = [&](const std::string& v) {
    std::string key = caselessKey(v);
    if (!b.hasHigh || key < b.highKey) b.highKey = key, b.highText = v;
    b.hasHigh = true;
  };
  for (const Range& r : m_ranges) {
    if (r.field != field) continue;
    if (b.text) {
      lowText(r.low);
      highText(r.high);
    } else {
      lowAt(rt::strtodC(r.low.c_str(), nullptr));
      highAt(rt::strtodC(r.high.c_str(), nullptr));
    }
  }
  // Terms of the filter that compare the field with a value the record does not change.
  std::vector<std::string> terms;
  conjuncts(m_filterText, terms);
  const std::string fieldName = rt::UPPER(field->name);
  const std::string prefix = rt::UPPER(std::string(Primary.file().decl().prefix ? Primary.file().decl().prefix : "")) + ":";
  std::unique_ptr<ViewNames> names;
  for (const std::string& term : terms) {
    std::string name, value;
    Cmp op = Cmp::None;
    if (!splitComparison(term, name, op, value) || rt::UPPER(name) != fieldName) continue;
    if (prefix.size() > 1 && rt::UPPER(value).find(prefix) != std::string::npos) continue;  // names a field
    bool perRecord = false;  // names a text made from the record
    for (const Computed& c : m_computed) perRecord = perRecord || rt::UPPER(value).find(rt::UPPER(c.name)) != std::string::npos;
    if (perRecord) continue;
    if (!names) names = std::make_unique<ViewNames>(Primary, m_computed);
    rt::Expression e;
    if (!e.parse(value, names->names)) continue;
    if (b.text) {
      if (op != Cmp::Eq || !e.isTextResult()) continue;  // the key's order ignores case; only equality is safe
      std::string v = e.text();
      lowText(v);
      highText(v);
      continue;
    }
    if (e.isTextResult()) continue;
    double v = e.number();
    if (!std::isfinite(v)) continue;
    if (op == Cmp::Eq || op == Cmp::Ge || op == Cmp::Gt) lowAt(v);
    if (op == Cmp::Eq || op == Cmp::Le || op == Cmp::Lt) highAt(v);
  }
  if (b.hasLow && b.hasHigh) b.empty = b.text ? b.lowKey > b.highKey : b.low > b.high;
}

bool ViewManager::pastBounds() const {
  const Bounds& b = *m_bounds;
  if (!b.field || !(b.descending ? b.hasLow : b.hasHigh)) return false;
  const void* base = Primary.file().buffer();
  if (b.text) {
    std::string key = caselessKey(rt::fieldText(base, *b.field));
    return b.descending ? key < b.lowKey : key > b.highKey;
  }
  double v = rt::fieldNumber(base, *b.field);
  return b.descending ? v < b.low : v > b.high;
}

Err ViewManager::openPaged() {
  File& f = Primary.file();
  m_bounds = std::make_unique<Bounds>();
  findBounds(*m_bounds);
  rt::clearError();
  if (m_bounds->empty) return Err::None;
  m_scan = std::make_unique<ViewScan>();
  const int order = m_orderKey.isValid() ? m_orderKey.index() : -1;
  detail::Anchor start;
  const Bounds& b = *m_bounds;
  if (b.field && (b.descending ? b.hasHigh : b.hasLow)) {
    // The reading starts in the key at the first component's bound: the buffer holds the bound
    // for the encoding, unless the field cannot hold it without moving past it.
    RecordImage saved = f.saveBuffer();
    void* base = f.buffer();
    bool fits;
    if (b.text) {
      rt::setFieldText(base, *b.field, b.descending ? b.highText : b.lowText);
      std::string held = caselessKey(rt::fieldText(base, *b.field));
      fits = b.descending ? held >= b.highKey : held <= b.lowKey;
    } else {
      rt::setFieldNumber(base, *b.field, b.descending ? b.high : b.low);
      double held = rt::fieldNumber(base, *b.field);
      fits = b.descending ? held >= b.high : held <= b.low;
    }
    if (fits) {
      start = detail::Anchor{detail::Anchor::Value, detail::encodeKeyPrefixOf(f, m_orderKey, base, 1), 0};
      m_scan->hasStartKey = true;
      m_scan->startKey = start.key;
    }
    f.restoreBuffer(saved);
  }
  m_scan->start = detail::CursorState{order, start, 0};
  m_scan->cursor = m_scan->start;
  m_pending = true;
  return Err::None;
}

int64_t ViewManager::ensure(int64_t count) {
  if (!m_pending || known() >= count) return known();
  File& f = Primary.file();
  if (!f.isOpen()) {
    m_pending = false;
    return known();
  }
  if (m_scan->sorted) {
    readSorted(true, count - known());
    return known();
  }
  RecordImage saved = f.saveBuffer();
  detail::CursorState user = detail::saveCursor(f);
  detail::restoreCursor(f, m_scan->cursor);
  Err err = Err::None;
  while (known() < count) {
    if ((err = m_scan->backward ? f.previous() : f.next()) != Err::None) break;
    if (pastBounds()) {
      err = Err::NotAvailable;
      break;
    }
    if (!passes()) continue;
    const int64_t at = f.position();
    if (!m_scan->seen.insert(at).second) continue;
    if (!m_scan->grouped) {
      m_rows.push_back(at);
      continue;
    }
    // A value of the first element is complete when the next one begins.
    size_t length = 0;
    std::string key = elementKey(&length);
    if (!m_scan->group.empty() && key.compare(0, length, m_scan->groupValue) != 0) flushGroup();
    if (m_scan->group.empty()) m_scan->groupValue = key.substr(0, length);
    m_scan->group.emplace_back(std::move(key), at);
  }
  if (err != Err::None && m_scan->grouped) flushGroup();
  m_scan->cursor = detail::saveCursor(f);
  f.restoreBuffer(saved);
  detail::restoreCursor(f, user);
  if (err != Err::None) {
    m_pending = false;  // the end; or a failure, which stays in ERRORCODE()
    if (err == Err::NotAvailable) rt::clearError();
  }
  return known();
}

bool ViewManager::beforeBounds() const {
  const Bounds& b = *m_bounds;
  if (!b.field || !(b.descending ? b.hasHigh : b.hasLow)) return false;
  const void* base = Primary.file().buffer();
  if (b.text) {
    std::string key = caselessKey(rt::fieldText(base, *b.field));
    return b.descending ? key > b.highKey : key < b.lowKey;
  }
  double v = rt::fieldNumber(base, *b.field);
  return b.descending ? v > b.high : v < b.low;
}

void ViewManager::rebase(int64_t base) {
  const int64_t delta = base - m_base;
  m_base = base;
  m_shift += delta;
  if (m_pos >= 0) m_pos += delta;
}

void ViewManager::restartAt(int64_t before, bool pending) {
  m_rows.clear();
  m_pos = -1;
  m_scan->seen.clear();
  m_base = before;
  m_backPending = before > 0;
  m_pending = pending;
}

void ViewManager::restartAtHead() {
  restartAt(0, true);
  m_scan->cursor = m_scan->start;
  m_scan->batch = 0;
  m_scan->ahead.clear();
  m_scan->aheadDrained = false;
}

void ViewManager::readBack(int64_t count) {
  File& f = Primary.file();
  if (!m_backPending || !f.isOpen()) return;
  if (m_scan->sorted) {
    readSorted(false, count);
    return;
  }
  RecordImage saved = f.saveBuffer();
  detail::CursorState user = detail::saveCursor(f);
  detail::restoreCursor(f, m_scan->back);
  Err err = Err::None;
  for (int64_t got = 0; got < count;) {
    if ((err = f.previous()) != Err::None) break;
    if (beforeBounds()) {
      err = Err::NotAvailable;
      break;
    }
    if (pastBounds() || !passes()) continue;  // past the far bound only before a view's end
    const int64_t at = f.position();
    if (!m_scan->seen.insert(at).second) continue;
    m_rows.push_front(at);
    --m_base;
    ++got;
  }
  m_scan->back = detail::saveCursor(f);
  f.restoreBuffer(saved);
  detail::restoreCursor(f, user);
  if (err != Err::None) {
    // The first record: from here on the indexes are exact.
    m_backPending = false;
    rebase(0);
    if (err == Err::NotAvailable) rt::clearError();
  }
}

int64_t ViewManager::reachBack(int64_t index) {
  if (!m_backPending || index >= m_base) return index;
  if (index < m_base - index) {
    // Nearer the first record than where the view stands: read from there.
    restartAtHead();
    return index;
  }
  const int64_t shiftBefore = m_shift;
  readBack(m_base - index);  // stops at index > 0: index 0 is read from the first record
  return index + (m_shift - shiftBefore);
}

int64_t ViewManager::seekKey(const std::string& target) {
  File& f = Primary.file();
  std::string start = target;
  if (m_scan->hasStartKey && start < m_scan->startKey) start = m_scan->startKey;
  int64_t before = 0;
  if (detail::countKeyRange(f, m_orderKey, m_scan->hasStartKey ? &m_scan->startKey : nullptr, &start, before) !=
      Err::None) {
    rt::clearError();
    return -1;
  }
  const int order = m_orderKey.index();
  restartAt(before, true);
  m_scan->cursor = detail::CursorState{order, detail::Anchor{detail::Anchor::Value, start, 0}, 0};
  m_scan->back = m_scan->cursor;
  return m_base;
}

int64_t ViewManager::SeekKey(size_t parts) {
  if (!m_paged || !m_elements.empty() || !m_orderKey.isValid() || !m_scan || !Primary.file().isOpen()) return -1;
  const int64_t index = seekKey(detail::encodeKeyPrefixOf(Primary.file(), m_orderKey, Primary.file().buffer(), parts));
  if (index >= 0) ensure(index + 1);
  return index;
}

int64_t ViewManager::SeekEnd() {
  File& f = Primary.file();
  if (!m_pending) return known();
  if (m_scan && m_scan->sorted && f.isOpen()) {
    // Read back from the last record; the index past it starts as the count of the file's
    // records, not below the true one (see readBack).
    const int64_t count = f.records();
    if (count < 0) {
      rt::clearError();
      return -1;
    }
    restartAt(count, false);
    m_scan->back.anchor = detail::Anchor{};
    m_scan->backBatch = 0;
    m_scan->behind.clear();
    m_scan->behindDrained = false;
    return m_base;
  }
  if (!m_paged || !m_elements.empty() || !m_orderKey.isValid() || !m_scan || !f.isOpen()) return -1;
  const Bounds& b = *m_bounds;
  if (b.field && (b.descending ? b.hasLow : b.hasHigh)) return -1;  // ends at a bound: read up to it
  int64_t count = 0;
  if (detail::countKeyRange(f, m_orderKey, m_scan->hasStartKey ? &m_scan->startKey : nullptr, nullptr, count) !=
      Err::None) {
    rt::clearError();
    return -1;
  }
  restartAt(count, false);
  m_scan->back = detail::CursorState{m_orderKey.index(), detail::Anchor{detail::Anchor::End, {}, 0}, 0};
  return m_base;
}

bool ViewManager::SeekPosition(int64_t position, int64_t& index) {
  index = -1;
  File& f = Primary.file();
  if (m_paged && m_scan && m_scan->sorted && f.isOpen()) {
    // Placed at the record: the reading goes on after it and back before it, the records the
    // file holds before it counted as before it (not below the true index).
    RecordImage saved = f.saveBuffer();
    detail::CursorState user = detail::saveCursor(f);
    const bool selected = f.getPosition(position) == Err::None && passes();
    f.restoreBuffer(saved);
    detail::restoreCursor(f, user);
    rt::clearError();
    if (!selected) return true;
    std::string key;
    int64_t before = 0;
    if (sortedAround(position, key, before) != Err::None) {
      rt::clearError();
      return false;
    }
    restartAt(before, true);
    m_scan->cursor.anchor = m_scan->back.anchor = detail::Anchor{detail::Anchor::Row, key, position};
    m_scan->batch = m_scan->backBatch = 0;
    m_scan->ahead.assign(1, position);
    m_scan->behind.clear();
    m_scan->aheadDrained = m_scan->behindDrained = false;
    ensure(m_base + 1);
    index = indexOf(position, m_base + 1);
    return true;
  }
  if (!m_paged || !m_elements.empty() || !m_orderKey.isValid() || !m_scan || !f.isOpen()) return false;
  RecordImage saved = f.saveBuffer();
  detail::CursorState user = detail::saveCursor(f);
  bool selected = f.getPosition(position) == Err::None && !beforeBounds() && !pastBounds() && passes();
  std::string key = selected ? detail::encodeKeyOf(f, m_orderKey, f.buffer()) : std::string();
  f.restoreBuffer(saved);
  detail::restoreCursor(f, user);
  rt::clearError();
  if (!selected) return true;
  if (seekKey(key) < 0) return false;
  // The record comes among those of its key value, which the reading starts with.
  index = indexOf(position);
  return true;
}

int64_t ViewManager::records() {
  ensure(std::numeric_limits<int64_t>::max());
  readBack(std::numeric_limits<int64_t>::max());
  return known();
}

int64_t ViewManager::estimate() {
  if (!m_pending) return known();
  // The records of the file, or of the stretch of a key the driver sorts (a day's tasks).
  if (m_estimate < 0)
    m_estimate = m_scan && m_scan->sorted && m_scan->within.key >= 0 ? m_narrowest.count : Primary.file().estimatedRecords();
  return std::max(known() + 1, m_estimate);
}

Err ViewManager::step(int direction) {
  File& f = Primary.file();
  for (;;) {
    int64_t next = m_pos + direction;
    if (next >= 0 && next < m_base) next = reachBack(next);
    if (next >= 0) ensure(next + 1);
    if (next < m_base || next >= known()) {
      m_pos = next < m_base ? -1 : known();
      rt::setError(Err::NotAvailable, f.name());
      return Err::NotAvailable;
    }
    m_pos = next;
    Err err = f.getPosition(m_rows[static_cast<size_t>(m_pos - m_base)]);
    if (err != Err::NotFound) return err;  // a record deleted since Open is passed over
  }
}

Err ViewManager::Next() { return step(1); }
Err ViewManager::Previous() { return step(-1); }

size_t ViewManager::ReadPage(size_t first, size_t count, const std::function<void()>& each) {
  File& f = Primary.file();
  size_t read = 0;
  int64_t from = reachBack(static_cast<int64_t>(std::min<size_t>(first, std::numeric_limits<int64_t>::max())));
  from = std::max(from, m_base);  // before the first record, once the indexes became exact
  ensure(static_cast<int64_t>(std::min<size_t>(static_cast<size_t>(from) + count, std::numeric_limits<int64_t>::max())));
  for (int64_t i = from; i < known() && read < count; ++i) {
    if (f.getPosition(m_rows[static_cast<size_t>(i - m_base)]) != Err::None) continue;
    ++read;
    each();
  }
  return read;
}

int64_t ViewManager::positionAt(size_t index) {
  int64_t at = reachBack(static_cast<int64_t>(index));
  ensure(at + 1);
  return at >= m_base && at < known() ? m_rows[static_cast<size_t>(at - m_base)] : 0;
}

int64_t ViewManager::indexOf(int64_t position, int64_t limit) {
  size_t from = 0;
  for (;;) {
    auto it = std::find(m_rows.begin() + static_cast<std::ptrdiff_t>(from), m_rows.end(), position);
    if (it != m_rows.end()) return m_base + static_cast<int64_t>(it - m_rows.begin());
    if (limit >= 0 && known() >= limit) return -1;
    if (!m_pending) break;
    from = m_rows.size();
    int64_t want = known() + static_cast<int64_t>(m_rows.size()) + 64;  // the run read so far, doubled
    // An order the driver sorts costs the file once a batch whatever its size: up to the limit at once.
    if (limit >= 0 && m_scan && m_scan->sorted) want = limit;
    ensure(limit >= 0 ? std::min(limit, want) : want);
  }
  if (limit >= 0 || !m_backPending) return -1;
  // A placed view: the record may lie before the place.
  const size_t had = m_rows.size();
  readBack(std::numeric_limits<int64_t>::max());
  const auto end = m_rows.begin() + static_cast<std::ptrdiff_t>(m_rows.size() - had);
  const auto it = std::find(m_rows.begin(), end, position);
  return it != end ? m_base + static_cast<int64_t>(it - m_rows.begin()) : -1;
}

}  // namespace ov::db
