/*
 * Changes the captions and icons of buttons by rules that are looked up by caption. Init reads the
 * rules from a file, or CopyQ takes them from another list; both store them through add, which
 * keeps them sorted for the binary search in find. CheckButtons and CheckButton look up a rule and
 * pass it to Assign, which changes the button on the current window. Until Init or CopyQ has run,
 * and again after Kill, the two checks do nothing.
 */
#include "winclasses/qv_btn_icn_mgr_class.h"

#include <algorithm>
#include <filesystem>

#include "platform/files/file.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/record.h"
#include "platform/rt/text.h"
#include "platform/ui/control.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"

namespace ov::winclasses {

namespace {

// A line of the button file.
struct BtnRecord {
  rt::String<256> BTNTEXT;
  rt::String<256> ICON;
  rt::String<256> NEWBTNTEXT;
};
// The fields lie at 0, 256 and 512 of the record, which makes 768 in all. A changed length moves
// the positions after it and the total, and must match BtnRecord.
const rt::FieldDesc kBtnFields[] = {
    {"BTN:BTNTEXT", rt::FieldType::String, 256, 0, offsetof(BtnRecord, BTNTEXT)},
    {"BTN:ICON", rt::FieldType::String, 256, 256, offsetof(BtnRecord, ICON)},
    {"BTN:NEWBTNTEXT", rt::FieldType::String, 256, 512, offsetof(BtnRecord, NEWBTNTEXT)},
};
const rt::RecordDesc kBtnRecord{"BTN", kBtnFields, 768};

std::string clip(std::string_view s) { return std::string(rt::clipView(s)); }
// The error code form makes a path that cannot be examined count as missing instead of throwing. A
// folder is not a regular file and answers false.
bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}
// An icon is a file (or a linked icon) named as Linux names files: "A.ICO" beside "a.ico" is
// another icon.
bool sameIcon(std::string_view a, std::string_view b) {
  // A leading "~" is left out of the comparison, so "~save.ico" and "save.ico" are the same icon.
  auto bare = [](std::string_view s) { return clip(s.substr(s.starts_with("~") ? 1 : 0)); };
  return bare(a) == bare(b);
}

}  // namespace

std::string QVBtnIcnMgrClass::StandardIcon(std::string_view name) { return ui::standardIconCode(name); }

// Inserting after equal captions keeps their order, and find answers the first of them: of two
// lines for "Print", the earlier one counts.
void QVBtnIcnMgrClass::add(BtnEntry e) {
  auto at = std::upper_bound(BTNQ->begin(), BTNQ->end(), e.BTNTEXT,
                             [](const std::string& t, const BtnEntry& x) { return t < x.BTNTEXT; });
  BTNQ->insert(at, std::move(e));
}

const BtnEntry* QVBtnIcnMgrClass::find(std::string_view caption) const {
  if (!BTNQ) return nullptr;
  std::string key = clip(caption);
  auto at = std::lower_bound(BTNQ->begin(), BTNQ->end(), key,
                             [](const BtnEntry& x, const std::string& t) { return x.BTNTEXT < t; });
  return at != BTNQ->end() && at->BTNTEXT == key ? &*at : nullptr;
}

// The object becomes active even without a file. Rules already loaded are dropped only once the
// new file is open, so a missing or unopenable file leaves them in place.
void QVBtnIcnMgrClass::Init(std::string_view fileName) {
  if (!ACTIVE) {
    BTNQ = std::make_unique<TBtnQ>();
    ACTIVE = 1;
  }
  std::string name(fileName);
  if (name.empty() || !exists(name)) return;
  // Declared ahead of BTNFILE, which holds a pointer to it, so that it outlives the file object.
  BtnRecord BTN;
  db::FileDecl decl;
  decl.label = "BTNFILE";
  decl.prefix = "BTN";
  decl.name = "BTNFILE";
  decl.nameFrom = [name] { return name; };
  decl.driver = db::Driver::Basic;
  decl.record = &kBtnRecord;
  decl.buffer = &BTN;
  decl.bufferSize = sizeof BTN;
  decl.errorLabel = "Button file [BtnFile]";
  db::File BTNFILE(decl);
  // Read only, others may write: reading needs no more, and a folder the user cannot write to works.
  if (BTNFILE.open(db::kReadOnly | db::kDenyNone) != rt::Err::None) return;
  BTNQ->clear();
  if (BTNFILE.set() == rt::Err::None) {
    while (BTNFILE.next() == rt::Err::None) {
      BtnEntry e{clip(BTN.BTNTEXT.str()), clip(BTN.ICON.str()), clip(BTN.NEWBTNTEXT.str())};
      // A standard name is replaced by its code here, once per load; a name without a code stays
      // as written.
      if (rt::UPPER(e.ICON).starts_with("ICON:"))
        if (std::string code = StandardIcon(e.ICON); !code.empty()) e.ICON = code;
      // Assign reads an empty new caption as "keep the present one".
      if (e.NEWBTNTEXT.starts_with("?")) e.NEWBTNTEXT.clear();
      add(std::move(e));
    }
  }
  (void)BTNFILE.close();
}

// The old rules are cleared before q is read, so q must not be this object's own BTNQ.
void QVBtnIcnMgrClass::CopyQ(const TBtnQ& q) {
  if (!BTNQ) BTNQ = std::make_unique<TBtnQ>();
  ACTIVE = 1;
  BTNQ->clear();
  for (const BtnEntry& e : q) add(e);
}

void QVBtnIcnMgrClass::CheckButtons() {
  ui::Window* w = ui::currentWindow();
  if (!ACTIVE || !w) return;
  // Each button is looked up by the caption it has now: once a rule has turned "&Save" into
  // "&Keep", a later run looks for "&Keep".
  for (int feq : w->allControls()) {
    ui::Control* c = w->control(feq);
    if (!c || c->kind() != ui::Kind::Button) continue;
    if (const BtnEntry* rule = find(c->textProp())) Assign(feq, *rule);
  }
}

void QVBtnIcnMgrClass::CheckButton(int32_t button, std::string_view caption) {
  if (!ACTIVE) return;
  if (const BtnEntry* rule = find(caption)) Assign(button, *rule);
}

void QVBtnIcnMgrClass::Assign(int32_t button, const BtnEntry& rule) {
  ui::Window* w = ui::currentWindow();
  if (!w || !w->control(button)) return;
  std::string caption = clip(rule.NEWBTNTEXT);
  if (rt::UPPER(caption) == "<BLANK>") {
    if (!w->prop(button, ui::Prop::Text).empty()) w->setProp(button, ui::Prop::Text, "");
  } else if (!caption.empty()) {
    w->setProp(button, ui::Prop::Text, caption);
  }
  std::string icon = clip(rule.ICON);
  if (icon.empty()) return;
  if (rt::UPPER(icon) == "<BLANK>") {
    w->setProp(button, ui::Prop::Icon, "");
    return;
  }
  // An icon the button already has is not set again.
  if (sameIcon(w->prop(button, ui::Prop::Icon), icon)) return;
  bool bare = !icon.starts_with("~") && icon.find('\\') == std::string::npos && icon.find('/') == std::string::npos &&
              !icon.starts_with("<");
  if (!clip(PATH).empty() && bare) {
    // With PATH "/icons", "save.ico" is tried as "/icons/save.ico" and then as "save.ico" alone;
    // if neither exists, the button keeps its icon. Names that are not bare, or any name when PATH
    // is empty, are set below without a look at the disk.
    std::filesystem::path inPath = std::filesystem::path(clip(PATH)) / icon;
    if (exists(inPath.string()))
      w->setProp(button, ui::Prop::Icon, inPath.string());
    else if (exists(icon))
      w->setProp(button, ui::Prop::Icon, icon);
    return;
  }
  w->setProp(button, ui::Prop::Icon, icon);
}

void QVBtnIcnMgrClass::Kill() {
  if (!ACTIVE) return;
  BTNQ.reset();
  ACTIVE = 0;
}

}  // namespace ov::winclasses
