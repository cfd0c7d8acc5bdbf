/*
 * Turns records from queues, files and views into one flat list of rows that stands for a tree.
 * Load starts the sections without a parent; each section hands its records to addRow, which
 * inserts the row and lets settleRow load or probe its children at once, so loading recurses
 * through loadChildren. The insertion point, parent position, depth and probe flag are shared by
 * all levels, so loadChildren saves and restores them. A negative level marks a collapsed row that
 * can be expanded, and m_nodes remembers expanded rows by section and position. Sections must be
 * added through AddSection first, which links them to the engine.
 */
#include "winclasses/tree_sections.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rt/text.h"
#include "platform/ui/binding.h"
#include "platform/ui/event.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"

#include <stdexcept>

namespace ov::winclasses {

namespace {

constexpr size_t kPositionSize = 512;

// Makes names and values comparable without regard to case or trailing spaces: "Work  " and "work"
// both become "WORK".
std::string folded(std::string_view s) { return rt::UPPER(rt::CLIP(s)); }

const rt::FieldDesc* fieldNamed(const rt::RecordDesc& record, std::string_view name) {
  for (const rt::FieldDesc& f : record.fields)
    if (folded(f.name) == folded(name)) return &f;
  return nullptr;
}

// Text that does not start with a number gives 0. The copy is needed because strtoll wants a
// terminating zero, which a string_view need not have.
int64_t positionOf(std::string_view text) { return std::strtoll(std::string(text).c_str(), nullptr, 10); }

}  // namespace

// ---- sections -----------------------------------------------------------------------------------

uint8_t TreeSection::LoadSection(uint16_t level, long flags) {
  // The flags are bits: 1 asks only whether there is a row, 2 asks for the second order that a
  // recursive section uses for its own sub-levels. A probe of such a sub-level passes 3.
  P_Reset((flags & 2) ? 1 : 0);
  bool added = false;
  for (;;) {
    const uint8_t status = P_Next();
    if (status == kTreeEndOfRange) break;
    // Rows added before the failure stay in the list.
    if (status != kTreeOk) return status;
    if (flags & 1) return kTreeOk;  // there is a row: that is all a probe asks
    TM->addRow(*this, level, rowText(), P_Position());
    added = true;
  }
  return added ? kTreeOk : kTreeNoRecords;
}

uint8_t TreeSection::P_SyncTreeSection(uint16_t row, uint8_t /*flag*/) {
  if (!TM || row >= TM->Rows.size()) return kTreeNoRecords;
  // The rows from the top of the row's branch down to the row itself, each made current.
  std::vector<size_t> chain{row};
  // Walks upwards and takes a row only when it is less deep than the last one taken. With levels
  // 1, 2, 2, 3 and row 3 asked for, it takes rows 3, 2 and 0 and passes over row 1, which is a
  // sibling of row 2.
  int depth = std::abs(TM->Rows[row].Level);
  for (size_t i = row; i-- > 0 && depth > 1;) {
    if (std::abs(TM->Rows[i].Level) < depth) {
      chain.push_back(i);
      depth = std::abs(TM->Rows[i].Level);
    }
  }
  uint8_t status = kTreeOk;
  // The chain is run backwards so that parents are read before children. The row itself comes
  // last, and its status is the one returned.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TreeRow& r = TM->Rows[*it];
    if (TreeSection* s = TM->section(r.Section)) status = s->P_TryReget(r.Position, 0);
  }
  return status;
}

uint8_t HeaderSection::LoadSection(uint16_t level, long flags) {
  // A header always has its one row, so a probe succeeds without adding anything.
  if (flags & 1) return kTreeOk;
  // The header passes on its parent's position as its own, so the sections under it number their
  // rows as if the header were not there.
  TM->addRow(*this, level, rowText(), TM->parentPosition());
  return kTreeOk;
}

uint8_t FooterSection::LoadSection(uint16_t level, long flags) {
  if (flags & 1) return kTreeOk;
  TM->addRow(*this, level, rowText(), TM->parentPosition());
  return kTreeOk;
}

uint8_t FileSection::LoadSection(uint16_t level, long flags) {
  P_Reset((flags & 2) ? 1 : 0);
  // A recursive section loads its sub-levels through this same object from inside addRow, which
  // overwrites the members; these copies belong to this level.
  const std::vector<std::string> values = m_values;
  const db::Key readKey = m_readKey;
  bool added = false;
  for (;;) {
    const uint8_t status = P_Next();
    if (status == kTreeEndOfRange) break;
    if (status != kTreeOk) return status;
    if (flags & 1) return kTreeOk;  // there is a row: that is all a probe asks
    // Taken before addRow, because reading the children moves the file to other records.
    const int64_t position = m_file.file().position();
    // P_Reset raises the counter, so a different number after addRow tells that another level was
    // started in between.
    const int resets = m_resets;
    TM->addRow(*this, level, rowText(), std::to_string(position));
    added = true;
    if (m_resets != resets) {
      // The row's own sub-levels were read from this file: back to this level's read.
      m_values = values;
      m_readKey = readKey;
      resumeAfter(position);
    }
  }
  return added ? kTreeOk : kTreeNoRecords;
}

// Puts the file back to where the next read gives the record after this one. Reading the record
// itself first also fills the buffer with the key values that setFrom starts from.
void FileSection::resumeAfter(int64_t position) {
  db::File& f = m_file.file();
  if (f.getPosition(position) != rt::Err::None) return;  // gone: the next read ends the level
  if (!m_readKey.isValid()) {
    // The read fetches the same record once more, so that the following one is next.
    if (f.setPosition(position) == rt::Err::None) (void)f.next();
    return;
  }
  if (f.setFrom(m_readKey) != rt::Err::None) return;
  // Several records may share the key's values, so the position decides. When 7 and 9 have equal
  // keys and 9 was the last row, 7 is read and passed over, and the loop stops at 9.
  while (f.next() == rt::Err::None)
    if (f.position() == position) return;
}

void FileSection::P_Reset(uint8_t secondOrder) {
  ++m_resets;
  m_readKey = secondOrder && RecurKey.isValid() ? RecurKey : m_key;
  db::File& f = m_file.file();
  m_values.clear();
  // All link values are fetched before the buffer is cleared: in a recursive section they come
  // from the parent record in this very buffer.
  for (const TreeLink& link : Links) m_values.push_back(link.parentValue ? link.parentValue() : std::string());
  // Key fields that no link fills must be blank, so that reading starts ahead of all the parent's
  // records. With Group set to "Home" and Name blank, it starts before "Dishes".
  f.clear();
  for (size_t i = 0; i < Links.size(); ++i)
    if (const rt::FieldDesc* field = fieldNamed(f.record(), Links[i].childField))
      ui::Binding(f.buffer(), *field).setText(m_values[i]);
  if (m_readKey.isValid())
    (void)f.setFrom(m_readKey);  // a failure shows on the first read
  else
    (void)f.set();
}

bool FileSection::linked() const {
  const db::File& f = m_file.file();
  // Linking values compare as the key they are read through orders them: with case ignored only
  // where that key ignores it ("work" is no row of "Work" under a key where case counts).
  const bool caseless = m_readKey.isValid() && !m_readKey.decl().caseSensitive;
  for (size_t i = 0; i < Links.size(); ++i) {
    const rt::FieldDesc* field = fieldNamed(f.record(), Links[i].childField);
    // P_Reset passes over a link whose field the record does not have; here it means that no
    // record belongs to the parent.
    if (!field) return false;
    const std::string have = ui::Binding(f.buffer(), *field).text();
    // Trailing spaces never count, whichever way case is treated.
    if (caseless ? folded(have) != folded(m_values[i]) : rt::CLIP(have) != rt::CLIP(m_values[i])) return false;
  }
  return true;
}

uint8_t FileSection::P_Next() {
  // Without a key, records of other parents may lie in between, so the loop reads past them up to
  // the end of the file. With a key the level ends at the first one, which needs the linked fields
  // to lead the key.
  for (;;) {
    const rt::Err err = m_file.file().next();
    if (err == rt::Err::NotAvailable) return kTreeEndOfRange;
    // Other errors are passed on as the status, and loadLevel shows the number to the user.
    if (err != rt::Err::None) return static_cast<uint8_t>(err);
    if (linked()) return kTreeOk;
    // In key order the parent's records lie together: the first other one ends them.
    if (m_readKey.isValid()) return kTreeEndOfRange;
  }
}

std::string FileSection::P_Position() { return std::to_string(m_file.file().position()); }

uint8_t FileSection::P_TryReget(std::string_view position, uint8_t /*watch*/) {
  // Success also leaves the record in the file's buffer, which is what P_SyncTreeSection calls
  // this for. Any failure counts as a record that is gone.
  return m_file.file().getPosition(positionOf(position)) == rt::Err::None ? kTreeOk : kTreeNoRecords;
}

std::string FileSection::sourceName() const { return m_file.file().label(); }

void ViewSection::P_Reset(uint8_t /*secondOrder*/) {
  // The ranges of the parent before must go first, or they would add up from one parent to the
  // next.
  m_view.ClearRanges();
  for (const TreeLink& link : Links) m_view.AddRange(link.childField, link.parentValue ? link.parentValue() : "");
  (void)m_view.Open();  // a failure shows as no rows
  m_view.Reset();
}

uint8_t ViewSection::P_Next() {
  const rt::Err err = m_view.Next();
  if (err == rt::Err::None) return kTreeOk;
  if (err == rt::Err::NotAvailable) return kTreeEndOfRange;
  return static_cast<uint8_t>(err);
}

std::string ViewSection::P_Position() { return std::to_string(m_view.Primary.file().position()); }

uint8_t ViewSection::P_TryReget(std::string_view position, uint8_t /*watch*/) {
  return m_view.Primary.file().getPosition(positionOf(position)) == rt::Err::None ? kTreeOk : kTreeNoRecords;
}

std::string ViewSection::sourceName() const { return m_view.Primary.file().label(); }

uint8_t QueueSection::LoadSection(uint16_t level, long flags) {
  if (!MyQ || MyQ->empty()) return kTreeNoRecords;
  if (flags & 1) return kTreeOk;
  // The entries are taken out before any row is added, because addRow may load a lower level that
  // fills the same queue again.
  const std::vector<std::string> entries = std::move(*MyQ);
  MyQ->clear();
  const std::string parent = rt::CLIP(TM->parentPosition());
  for (size_t i = 0; i < entries.size(); ++i) {
    QPtr = static_cast<uint16_t>(i + 1);
    // The second entry under parent "1" gets "12"; on the first level, where the parent is empty,
    // it gets "2".
    TM->addRow(*this, level, entries[i], parent + std::to_string(i + 1));
  }
  return kTreeOk;
}

// The queue was emptied by the load, so there is no record to bring back and nothing that can
// fail.
uint8_t QueueSection::P_TryReget(std::string_view /*position*/, uint8_t /*watch*/) { return kTreeOk; }

// ---- the engine ---------------------------------------------------------------------------------

void TreeEngine::AddSection(TreeSection& section, TreeSection* parent) {
  m_sections.push_back(&section);
  // Numbers start at 1, so section() finds a section at its number less one and 0 stands for none.
  // The engine keeps only the pointer: the section has to live as long as the tree uses it.
  section.SectionID = static_cast<uint16_t>(m_sections.size());
  section.MyParent = parent;
  section.TM = this;
}

TreeSection* TreeEngine::section(uint16_t id) const {
  return id >= 1 && id <= m_sections.size() ? m_sections[id - 1] : nullptr;
}

size_t TreeEngine::subtreeEnd(size_t row) const {
  // Gives the row after the last one under this row, ignoring whether rows are collapsed. With
  // levels 1, 2, 3, 2, 1 the branch of row 1 ends at 3 and that of row 0 at 4.
  const int depth = std::abs(Rows[row].Level);
  size_t end = row + 1;
  while (end < Rows.size() && std::abs(Rows[end].Level) > depth) ++end;
  return end;
}

uint8_t TreeEngine::loadLevel(TreeSection& s, int level, long flags) {
  const uint8_t status = s.LoadSection(static_cast<uint16_t>(level + s.NodeOffset), flags);
  // An empty level is a normal result and gets no message.
  if (status != kTreeOk && status != kTreeNoRecords)
    (void)ui::MESSAGE("Status " + std::to_string(status) + " attempting to load " + s.sourceName(), "Tree",
                      ui::Icon::Exclamation);
  return status;
}

template <class F>
auto TreeEngine::guarded(F&& load, decltype(load()) failed) -> decltype(load()) {
  // Runs a load that may throw and gives back the rows and nodes as they were before it. Only the
  // outermost call goes through here; inner loads let the exception pass.
  const std::vector<TreeRow> before = Rows;
  const auto nodes = m_nodes;
  try {
    return load();
  } catch (const std::exception&) {
    Rows = before;
    m_nodes = nodes;
    // The exception skipped the places where loadChildren puts these back, so they are set to
    // their resting values.
    m_insertAt = 0;
    m_parentPosition.clear();
    m_probe = m_probeFound = false;
    m_depth = 0;
    (void)ui::MESSAGE("Closing active window due to unrecoverable error", "Tree", ui::Icon::Hand);
    ui::POST(ui::EVENT::CloseWindow);
    return failed;
  }
}

std::vector<TreeSection*> TreeEngine::childSections(const TreeSection& own) const {
  std::vector<TreeSection*> children;
  // A recursive section's own rows come ahead of those of its other child sections.
  if (own.Recursive) children.push_back(const_cast<TreeSection*>(&own));
  for (TreeSection* s : m_sections)
    if (s->MyParent == &own && s != &own) children.push_back(s);
  return children;
}

// Tells whether the same record of the same section already stands above the row on its branch.
// Such a row gets no children, which is what ends a loop in the data.
bool TreeEngine::repeatsAncestor(size_t row) const {
  int depth = std::abs(Rows[row].Level);
  for (size_t i = row; i-- > 0 && depth > 1;) {
    const int d = std::abs(Rows[i].Level);
    if (d >= depth) continue;
    depth = d;
    if (Rows[i].Section == Rows[row].Section && Rows[i].Position == Rows[row].Position) return true;
  }
  return false;
}

void TreeEngine::Load() {
  guarded([this] {
    // m_nodes is left alone, so rows that were expanded are loaded expanded again.
    Rows.clear();
    m_insertAt = 0;
    m_parentPosition.clear();
    m_depth = 1;
    for (TreeSection* s : m_sections)
      if (!s->MyParent) (void)loadLevel(*s, 1, 0);  // a failure is reported; the other sections load
    return 0;
  }, 0);
}

void TreeEngine::addRow(TreeSection& section, int level, std::string text, std::string position) {
  // While probing, a row is only noted and never enters the list.
  if (m_probe) {
    m_probeFound = true;
    return;
  }
  if (position.size() > kPositionSize) position.resize(kPositionSize);
  const size_t at = std::min(m_insertAt, Rows.size());
  Rows.insert(Rows.begin() + static_cast<std::ptrdiff_t>(at), TreeRow{std::move(text), level, section.SectionID, position});
  const std::string parent = m_parentPosition;
  const int depth = m_depth;
  // May insert any number of rows below this one, so the end of the branch can be worked out only
  // afterwards.
  const bool keep = settleRow(at, section);
  m_parentPosition = parent;
  m_depth = depth;
  const size_t end = subtreeEnd(at);
  if (!keep) {
    Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(at), Rows.begin() + static_cast<std::ptrdiff_t>(end));
    m_insertAt = at;
  } else {
    // The next sibling goes behind the whole branch: a row put in at 3 that gained two children
    // leaves 6 here.
    m_insertAt = end;
  }
}

// Decides whether a new row is shown expanded, collapsed or plain, and returns false when it has
// to be left out for want of children.
bool TreeEngine::settleRow(size_t row, TreeSection& section) {
  const bool hasChildSections = !childSections(section).empty() && !repeatsAncestor(row);
  const int depth = std::abs(Rows[row].Level);
  if (!hasChildSections) {
    Rows[row].Level = depth;
    return !section.ExcludeChildless;
  }
  const NodeKey key{section.SectionID, Rows[row].Position};
  const auto node = m_nodes.find(key);
  const bool wasExpanded = node != m_nodes.end() && node->second.expanded;
  // With a PreloadDepth of 2, rows on level 1 load their children at once and rows on level 2 are
  // only probed, unless they were expanded before.
  if (LoadAll || depth < PreloadDepth || wasExpanded) {
    const int found = loadChildren(row, false);
    if (found == 0 && section.ExcludeChildless) return false;
    Rows[row].Level = depth;
    m_nodes[key].expanded = found != 0;
    return true;
  }
  const int found = section.AssumeChildren ? -1 : loadChildren(row, true);
  if (found == 0 && section.ExcludeChildless) return false;
  Rows[row].Level = found != 0 ? -depth : depth;
  return true;
}

// The entry for callers outside a running load; inside one, loadChildren is called directly so
// that a failure ends the whole load.
int TreeEngine::LoadChildren(size_t row, bool probe) {
  return guarded([&] { return loadChildren(row, probe); }, 0);
}

// Returns 0 when there are no children, 1 when some were loaded and -1 when a probe found some.
int TreeEngine::loadChildren(size_t row, bool probe) {
  if (row >= Rows.size()) return 0;
  TreeSection* own = section(Rows[row].Section);
  if (!own) return 0;
  const std::vector<TreeSection*> children = repeatsAncestor(row) ? std::vector<TreeSection*>{} : childSections(*own);
  if (children.empty()) return 0;
  const int depth = std::abs(Rows[row].Level) + 1;
  if (depth > kMaxDepth) throw std::runtime_error("tree branch too deep");
  // A recursive load reads the files of the levels again: their records come back afterwards.
  std::vector<std::pair<db::File*, db::RecordImage>> saved;
  if (own->Recursive) {
    for (TreeSection* s : m_sections) {
      db::File* f = s->sourceFile();
      if (!f) continue;
      // Several sections may read one file; its buffer is saved once.
      bool seen = false;
      for (const auto& [file, image] : saved) seen |= file == f;
      if (!seen) saved.emplace_back(f, f->saveBuffer());
    }
  }
  const size_t keepInsert = m_insertAt;
  const std::string keepParent = m_parentPosition;
  const int keepDepth = m_depth;
  const bool keepProbe = m_probe, keepFound = m_probeFound;
  // The row's record and its parents' records are current while its children are read.
  (void)own->P_SyncTreeSection(static_cast<uint16_t>(row), 0);
  m_parentPosition = Rows[row].Position;
  m_depth = depth;
  int result = 0;
  if (probe) {
    m_probe = true;
    m_probeFound = false;
    for (TreeSection* child : children) {
      // The first child section with a row settles the answer, and one that assumes children is
      // not read at all.
      if (child->AssumeChildren || loadLevel(*child, depth, child == own ? 3 : 1) == kTreeOk) {
        result = -1;
        break;
      }
    }
  } else {
    const size_t end = subtreeEnd(row);
    // Rows from an earlier load go first, or the children would appear twice.
    Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(row + 1), Rows.begin() + static_cast<std::ptrdiff_t>(end));
    m_insertAt = row + 1;
    m_probe = false;
    for (TreeSection* child : children) {
      const uint8_t status = loadLevel(*child, depth, child == own ? 2 : 0);
      if (status != kTreeOk && status != kTreeNoRecords) break;  // reported; the rows read stay
    }
    // The children as loaded now; when they are other records than before, their sub-rows start
    // collapsed.
    std::vector<std::string> now;
    const size_t newEnd = subtreeEnd(row);
    for (size_t i = row + 1; i < newEnd; ++i)
      if (std::abs(Rows[i].Level) == depth) now.push_back(Rows[i].Position);
    Node& node = m_nodes[NodeKey{own->SectionID, Rows[row].Position}];
    // An empty list means that no children were recorded before, so there is nothing to compare
    // and the rows stay as loaded.
    if (!node.children.empty() && node.children != now) {
      for (size_t i = row + 1; i < subtreeEnd(row); ++i) {
        // Only direct children with rows showing under them need collapsing; deeper, collapsed and
        // childless rows are passed over.
        if (std::abs(Rows[i].Level) != depth || Rows[i].Level < 0 || subtreeEnd(i) == i + 1) continue;
        m_nodes[NodeKey{Rows[i].Section, Rows[i].Position}].expanded = false;
        Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(i + 1), Rows.begin() + static_cast<std::ptrdiff_t>(subtreeEnd(i)));
        Rows[i].Level = -depth;
      }
    }
    node.children = now;
    result = now.empty() ? 0 : 1;
  }
  m_insertAt = keepInsert;
  m_parentPosition = keepParent;
  m_depth = keepDepth;
  m_probe = keepProbe;
  m_probeFound = keepFound;
  for (const auto& [file, image] : saved) file->restoreBuffer(image);
  return result;
}

void TreeEngine::Expand(size_t row) {
  // A positive level is a row that is already expanded or has nothing to expand.
  if (row >= Rows.size() || Rows[row].Level > 0) return;
  TreeSection* own = section(Rows[row].Section);
  if (!own) return;
  guarded([&] {
    const int depth = std::abs(Rows[row].Level);
    Rows[row].Level = depth;
    const int found = loadChildren(row, false);
    // When nothing was found the level stays positive, so the row no longer offers to expand.
    m_nodes[NodeKey{own->SectionID, Rows[row].Position}].expanded = found != 0;
    return 0;
  }, 0);
}

void TreeEngine::Contract(size_t row) {
  if (row >= Rows.size() || Rows[row].Level < 0) return;
  const size_t end = subtreeEnd(row);
  if (end == row + 1) return;  // nothing under it
  Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(row + 1), Rows.begin() + static_cast<std::ptrdiff_t>(end));
  Rows[row].Level = -Rows[row].Level;
  // Only this row is marked. Rows below it keep their own mark and open again with it, as long as
  // its children are the same.
  m_nodes[NodeKey{Rows[row].Section, Rows[row].Position}].expanded = false;
}

}  // namespace ov::winclasses
