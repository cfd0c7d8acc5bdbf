// The small windows of ExploreClass: a numeric attribute, the header text, the column colours,
// the user filter and the graph preferences. Each runs modally inside the event handler that
// opened it and applies its changes to the list as they are made.
#include <QCursor>
#include <cstdlib>
#include <functional>

#include "platform/rt/fixed_string.h"
#include "platform/rt/picture.h"
#include "platform/rt/queue.h"
#include "platform/rt/record.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/list_control.h"
#include "platform/ui/runtime.h"
#include "platform/ui/window.h"
#include "winclasses/explore_class.h"
#include "winclasses/explore_preferences.h"
#include "winclasses/record_window.h"

namespace ov::winclasses {

namespace {

// Returns its own copy, so the result stays valid after the padded source string changes. The
// windows use it wherever text is compared or tested for emptiness.
std::string clip(std::string_view s) { return std::string(rt::clipView(s)); }

// A window with one spin field whose every change is applied at once.
class AttributeWindow : public ui::WindowManager {
 public:
  // The current value comes in by copy and changes go out through apply. The window itself knows
  // nothing of lists or columns, so SpinColAttribute can use it for widths, offsets and list
  // geometry alike.
  AttributeWindow(std::string caption, std::string prompt, int32_t value, std::function<void(int32_t)> apply)
      : WindowManager("ExploreAttribute"), m_caption(std::move(caption)), m_prompt(std::move(prompt)),
        m_value(value), m_apply(std::move(apply)) {}
  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(m_caption);
    w.at(-1, -1, 130, 44);
    w.prompt("?Attribute:Prompt", m_prompt).at(6, 8, 50, 10);
    // The spin edits m_value directly. The range limits what can reach the apply function to 0
    // through 9999, so the callbacks do no range check of their own.
    m_spin = w.spin("?Attribute:Value", "@n5").range(0, 9999).at(60, 6, 50, 12).use(m_value).feq();
    m_ok = w.button("?Attribute:OK", "&OK").at(40, 26, 50, 14).feq();
    Open();
    return ui::Level::Benign;
  }
  ui::Level TakeAccepted() override {
    // OK only closes. The spin's value has already been applied by its own events, so there is
    // nothing left to store and no way back to the opening value.
    if (ui::ACCEPTED() == m_ok) {
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    if (ui::ACCEPTED() == m_spin) applyValue();
    return WindowManager::TakeAccepted();
  }
  // A spin reports a step of its arrows as a new selection and a finished entry as accepted. Both
  // routes end in applyValue, which is what makes the list follow while the user is still
  // spinning.
  ui::Level TakeNewSelection() override {
    if (ui::FIELD() == m_spin) applyValue();
    return WindowManager::TakeNewSelection();
  }

 private:
  // The UPDATE must come first: it brings the number on the screen into m_value, which the
  // callback then receives. Without it a new selection would apply the value from before the step.
  void applyValue() {
    (void)ui::UPDATE(m_spin);
    if (m_apply) m_apply(m_value);
  }
  std::string m_caption, m_prompt;
  int32_t m_value;
  std::function<void(int32_t)> m_apply;
  int m_spin = 0, m_ok = 0;
};

// The header text window: the entry's text becomes the header when accepted.
class HeaderTextWindow : public ui::WindowManager {
 public:
  // fill decides two things: whether the entry starts with the present header or empty, and
  // whether an accepted text is handed to apply at all.
  HeaderTextWindow(std::string caption, std::string text, bool fill, std::function<void(const std::string&)> apply)
      : WindowManager("ExploreAttribute"), m_caption(std::move(caption)), m_text(std::move(text)), m_fill(fill),
        m_apply(std::move(apply)) {}
  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(m_caption);
    w.at(-1, -1, 160, 44);
    w.prompt("?Attribute:Prompt", "Header Text:").at(6, 8, 50, 10);
    if (!m_fill) m_text.clear();
    m_entry = w.entry("?Attribute:Header", "@s25").at(60, 6, 94, 12).use(m_text).feq();
    m_ok = w.button("?Attribute:OK", "&OK").at(55, 26, 50, 14).feq();
    Open();
    return ui::Level::Benign;
  }
  ui::Level TakeAccepted() override {
    if (ui::ACCEPTED() == m_ok) {
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    // The callback runs on the entry's own acceptance, not on OK, so the header in the list
    // changes while this window is still open.
    if (ui::ACCEPTED() == m_entry && m_fill && m_apply) m_apply(m_text);
    return WindowManager::TakeAccepted();
  }

 private:
  std::string m_caption, m_text;
  bool m_fill;
  std::function<void(const std::string&)> m_apply;
  int m_entry = 0, m_ok = 0;
};

// Builds the choices of a drop list in table order, with a bar between names and none in front:
// two names A and B give "A|B".
std::string colorNames() {
  std::string s;
  for (const ColorName& c : kExploreColors) s += (s.empty() ? "" : "|") + std::string(c.name);
  return s;
}

// The first table entry with the value wins, so two names for one colour show as the earlier one.
// A value outside the table gives an empty name, and the drop list then starts blank.
std::string colorNameOf(int32_t value) {
  for (const ColorName& c : kExploreColors)
    if (c.value == value) return c.name;
  return {};
}

// The column colours window: four drop lists of colour names.
class ColorWindow : public ui::WindowManager {
 public:
  // The four colours are normal text, normal background, selected text and selected background.
  // The same index 0 to 3 picks the prompt, the drop list, the name and the property that
  // ColorColAttribute sets, so the order must agree in all of them.
  ColorWindow(std::string caption, std::array<int32_t, 4> colours, std::function<void(int, int32_t)> apply)
      : WindowManager("ExploreColumnColors"), m_caption(std::move(caption)), m_apply(std::move(apply)) {
    for (int i = 0; i < 4; ++i) m_names[i] = colorNameOf(colours[static_cast<size_t>(i)]);
  }
  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(m_caption);
    w.at(-1, -1, 170, 100);
    static const char* const kPrompts[] = {"Normal Text:", "Normal Background:", "Selected Text:",
                                           "Selected Background:"};
    for (int i = 0; i < 4; ++i) {
      w.prompt("?Colors:Prompt" + std::to_string(i + 1), kPrompts[i]).at(6, 8 + i * 16, 70, 10);
      // Each list is bound to its element of m_names, a member array, so the bound strings stay in
      // place for the life of the window.
      m_lists[i] = w.dropList("?Colors:Color" + std::to_string(i + 1), colorNames())
                       .at(80, 6 + i * 16, 80, 12)
                       .use(m_names[i])
                       .feq();
    }
    m_reset = w.button("?Colors:Reset", "&Reset").at(30, 76, 50, 14).feq();
    m_ok = w.button("?Colors:OK", "&OK").at(90, 76, 50, 14).feq();
    Open();
    return ui::Level::Benign;
  }
  ui::Level TakeAccepted() override {
    int f = ui::ACCEPTED();
    if (f == m_ok) {
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    if (f == m_reset) {
      // The names are assigned by code, so each list has to be displayed again to show "None". The
      // value -1 means no colour of its own, the same value ColorColAttribute uses for an empty
      // property.
      for (int i = 0; i < 4; ++i) {
        m_names[i] = "None";
        window().display(m_lists[i]);
        m_apply(i, -1);
      }
      return ui::Level::Notify;
    }
    for (int i = 0; i < 4; ++i)
      if (f == m_lists[i]) {
        (void)ui::UPDATE(f);
        int32_t v = 0;
        // The name is clipped before the lookup so that trailing blanks do not spoil the match. A
        // name that gives no colour leaves the column as it is; v is used only when the lookup
        // succeeds.
        if (ExploreClass::ColorStringToLong(clip(m_names[i]), v)) m_apply(i, v);
      }
    return WindowManager::TakeAccepted();
  }
  // Applies a colour as soon as the highlight moves in a list, so the user sees it on the column
  // before leaving the field. Acceptance may then apply the same colour again, which changes
  // nothing.
  ui::Level TakeNewSelection() override {
    for (int i = 0; i < 4; ++i)
      if (ui::FIELD() == m_lists[i]) {
        (void)ui::UPDATE(m_lists[i]);
        int32_t v = 0;
        if (ExploreClass::ColorStringToLong(clip(m_names[i]), v)) m_apply(i, v);
      }
    return WindowManager::TakeNewSelection();
  }

 private:
  std::string m_caption;
  std::string m_names[4];
  std::function<void(int, int32_t)> m_apply;
  int m_lists[4] = {};
  int m_reset = 0, m_ok = 0;
};

// The user filter window: an operator and a value.
class FilterWindow : public ui::WindowManager {
 public:
  // Symbol and value refer to the caller's strings, which must outlive the window. The operator is
  // edited in place, so a changed choice can remain after Escape; the value goes through m_typed
  // and is written back only by Search.
  FilterWindow(std::string caption, std::string& symbol, std::string& value)
      : WindowManager("ExploreFilter"), m_caption(std::move(caption)), m_symbol(symbol), m_value(value) {}
  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle(m_caption);
    w.at(-1, -1, 190, 80);
    int opt = w.option("?Filter:Symbol", "Operator").at(6, 4, 178, 28).use(m_symbol).feq();
    // The first text of each pair is the radio's stored value and must match a symbol in
    // UserFilter's table. The second is only the label.
    static const char* const kOps[][2] = {{"EQ", "="},  {"LT", "<"},  {"GT", ">"},       {"LE", "<="},
                                          {"GE", ">="}, {"NE", "<>"}, {"CT", "Contains"}};
    int x = 10;
    for (const auto& o : kOps) {
      w.radio(std::string("?Filter:") + o[0], o[1], opt).value(o[0]).at(x, 14, 22, 10);
      // Radios stand 22 units apart, with 26 after NE: EQ starts at 10, NE at 120 and CT at 146.
      // The string_view makes this a comparison of text, not of pointers.
      x += o[0] == std::string_view("NE") ? 26 : 22;
    }
    w.prompt("?Filter:ValuePrompt", "Value").at(6, 40, 30, 10);
    // The previous filter value is offered as the starting text, but edits stay in m_typed until
    // Search.
    m_typed = m_value;
    m_entry = w.entry("?Filter:Value", "@s31").at(40, 38, 144, 12).use(m_typed).feq();
    m_search = w.button("?Filter:Search", "Search").setDefault().at(70, 58, 50, 14).feq();
    w.alert(ui::Key::Esc);
    Open();
    return ui::Level::Benign;
  }
  ui::Level TakeAccepted() override {
    if (ui::ACCEPTED() == m_search) {
      (void)ui::UPDATE();
      // m_searched must be set before the window closes, because Kill empties the value otherwise.
      // The UPDATE above comes before the copy, since Search is the default button and can be
      // pressed while the entry still holds text not yet stored.
      m_searched = true;
      m_value = m_typed;
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    return WindowManager::TakeAccepted();
  }
  // The alerted Escape can arrive as a field event or as a window event, so both handlers test for
  // it and go the same way.
  ui::Level TakeFieldEvent() override {
    if (ui::EVENT() == ui::EVENT::AlertKey && ui::KEYCODE() == ui::Key::Esc) return escape();
    return WindowManager::TakeFieldEvent();
  }
  ui::Level TakeWindowEvent() override {
    if (ui::EVENT() == ui::EVENT::AlertKey && ui::KEYCODE() == ui::Key::Esc) return escape();
    return WindowManager::TakeWindowEvent();
  }
  // Only "Search" keeps the value: Escape, or closing the window otherwise, forgets it.
  ui::Level Kill() override {
    if (!m_searched) m_value.clear();
    return WindowManager::Kill();
  }

 private:
  // An empty value is how the caller learns of a cancel: UserFilter returns without touching the
  // filter when the value is blank.
  ui::Level escape() {
    m_searched = false;
    m_value.clear();
    ui::POST(ui::EVENT::CloseWindow);
    return ui::Level::Notify;
  }
  std::string m_caption;
  std::string& m_symbol;
  std::string& m_value;
  std::string m_typed;  // the entry's text; the filter value only once "Search" is pressed
  int m_entry = 0, m_search = 0;
  bool m_searched = false;
};

// A row of the preferences' colour list: the name, and a sample cell in that colour.
struct ColourRow {
  // The four colours follow Sample in the order text, background, selected text, selected
  // background. The star in the list format marks Sample as a coloured column, so this order and
  // the one in kColourRow belong together with that format. The value -1 stands for no colour.
  rt::String<20> Name;
  rt::String<20> Sample;
  int32_t SampleText = -1, SampleBack = -1, SampleSelectedText = -1, SampleSelectedBack = -1;
};
const RowDesc<ColourRow> kColourRow("ColourRow", {
    {"Name", &ColourRow::Name},
    {"Sample", &ColourRow::Sample},
    {"SampleText", &ColourRow::SampleText},
    {"SampleBack", &ColourRow::SampleBack},
    {"SampleSelectedText", &ColourRow::SampleSelectedText},
    {"SampleSelectedBack", &ColourRow::SampleSelectedBack},
});

// The preferences window: the colour order and the legend font.
class PreferencesWindow : public ui::WindowManager {
 public:
  // Edits go to m_working, a copy, while m_data keeps what was read from the INI file. result()
  // needs both to decide what is kept. The data object is held by reference and must outlive the
  // window.
  PreferencesWindow(ExplorePreferencesData& data, int lowestMovable)
      : WindowManager("ExplorePreferences"), m_data(data), m_working(data), m_lowest(lowestMovable) {}
  bool okPressed() const { return m_okPressed; }
  const ExplorePreferencesData& working() const { return m_working; }
  ui::Level Init() override {
    ui::Window& w = window();
    w.setTitle("Preferences");
    w.at(-1, -1, 200, 232);
    int sheet = w.sheet("?Preferences:Sheet").at(4, 4, 192, 204).feq();
    int colours = w.tab("?Preferences:Colors", "&Colors", sheet).feq();
    int font = w.tab("?Preferences:Font", "Font", sheet).feq();
    w.string("?Preferences:ColorsTitle", "Graph Colors").on(colours).at(10, 20, 100, 10);
    // All sixteen rows at once, each with its sample; the selection is the row the buttons move.
    fillRows();
    m_list = w.add<ui::ListControl>(0, "?Preferences:List")
                 .from(m_rows, kColourRow)
                 .format("60L(2)@s20@54L(2)*@s20@")
                 .at(10, 32, 116, 156)
                 .on(colours)
                 .feq();
    w.setProp(m_list, ui::Prop::VScroll, 0);
    w.setProp(m_list, ui::Prop::Selected, 1);
    m_up = w.button("?Preferences:Up", "Up").on(colours).at(134, 32, 50, 14).feq();
    m_down = w.button("?Preferences:Down", "Down").on(colours).at(134, 50, 50, 14).feq();
    m_reset = w.button("?Preferences:Reset", "&Reset").on(colours).at(134, 68, 50, 14).feq();
    w.string("?Preferences:Note", "Note: Only the top 8 colors will be used for graphing").on(colours).at(10, 192, 180, 10);
    m_sample = w.string("?Preferences:Sample", sampleText()).on(font).at(10, 30, 170, 20).feq();
    m_font = w.button("?Preferences:Font", "Change &Font").on(font).at(10, 60, 60, 14).feq();
    m_ok = w.button("?Preferences:OK", "&OK").at(140, 214, 50, 14).feq();
    Open();
    return ui::Level::Benign;
  }
  ui::Level TakeAccepted() override {
    int f = ui::ACCEPTED();
    if (f == m_ok) {
      m_okPressed = true;
      ui::POST(ui::EVENT::CloseWindow);
      return ui::Level::Notify;
    }
    if (f == m_up || f == m_down) {
      int row = window().choice(m_list);
      // Rows count from 1, and 0 means that nothing is selected. The test on row comes first, so
      // the move functions are not called without a selection; a refused move and a missing
      // selection both end in the beep.
      bool moved = row >= 1 && (f == m_up ? m_working.moveUp(row, m_lowest) : m_working.moveDown(row, m_lowest));
      if (!moved) {
        ui::BEEP();
      } else {
        // The selection follows the moved colour, so the button can be pressed repeatedly: moving
        // row 3 up selects row 2, and the next press moves the same colour again.
        refreshList(f == m_up ? row - 1 : row + 1);
      }
      return ui::Level::Notify;
    }
    if (f == m_reset) {
      m_working.reset();
      // Remembered separately because a reset counts even when the window is closed without OK;
      // see result().
      m_wasReset = true;
      refreshList(1);
      return ui::Level::Notify;
    }
    if (f == m_font) {
      // The dialog works directly on the font fields of the working copy. The sample text is
      // rebuilt only when it reports a choice.
      if (ui::FONTDIALOG("Select font for vertical legend on graphs", m_working.fontName, m_working.fontSize,
                         m_working.fontColor, m_working.fontStyle))
        window().setProp(m_sample, ui::Prop::Text, sampleText());
      return ui::Level::Notify;
    }
    return WindowManager::TakeAccepted();
  }
  // What closing writes: the order only when closed by OK; the defaults after Reset.
  ExplorePreferencesData result() const {
    // Starts from the data as read, so a colour order edited but not confirmed is dropped. OK
    // takes the working order, including moves made after a Reset; without OK a Reset still brings
    // the defaults.
    ExplorePreferencesData r = m_data;
    if (m_okPressed)
      r.colors = m_working.colors;
    else if (m_wasReset)
      r.reset();
    // The font is taken from the working copy however the window was closed. Changing the font and
    // moving a colour, then closing without OK, keeps the new font and the old order.
    r.fontName = m_working.fontName;
    r.fontSize = m_working.fontSize;
    r.fontColor = m_working.fontColor;
    r.fontStyle = m_working.fontStyle;
    return r;
  }

 private:
  // The sample shows the name on its colour, in white on the dark ones (Maroon, Navy, Black...)
  // and black on the light ones; selected, it keeps its colour. A name that is no colour shows a
  // sample without one.
  void fillRows() {
    // Rebuilds all rows from the working order instead of swapping two, so moves and Reset share
    // one path. The list is not repainted here; refreshList does that.
    m_rows.FREE();
    for (const std::string& name : m_working.colors) {
      ColourRow& r = m_rows.buf;
      // The buffer is reused for each ADD. Clearing it puts the colours back to -1, otherwise a
      // name without a colour would inherit those of the row before.
      r = ColourRow{};
      r.Name = name;
      r.Sample = name;
      int32_t colour = -1;
      if (ExploreClass::ColorStringToLong(name, colour)) {
        r.SampleBack = r.SampleSelectedBack = colour;
        // Colour values hold red in the low byte, then green, then blue.
        const int red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
        // Weighted brightness in whole numbers: the weights add up to 1000, so the limit is half
        // of the 0 to 255 scale. Full red gives 299 * 255 = 76245, below 128000, and gets white
        // text; full green gives 587 * 255 = 149685 and gets black.
        const bool dark = 299 * red + 587 * green + 114 * blue < 128 * 1000;
        r.SampleText = r.SampleSelectedText = dark ? 0xFFFFFF : 0;
      }
      m_rows.ADD();
    }
  }
  std::string sampleText() const {
    std::string style = ExplorePreferencesData::styleName(m_working.fontStyle);
    // A style without a name leaves the last named one showing. That memory is why m_style is
    // mutable in a const function.
    if (!style.empty()) m_style = style;
    return m_working.fontName + " " + std::to_string(m_working.fontSize) + " pt " + m_style;
  }
  void refreshList(int row) {
    fillRows();
    window().display(m_list);
    // The selection is set last, after the rows have been replaced and displayed, and is never
    // less than 1.
    window().setProp(m_list, ui::Prop::Selected, std::max(1, row));
  }
  ExplorePreferencesData& m_data;
  ExplorePreferencesData m_working;
  int m_lowest;
  rt::Queue<ColourRow> m_rows;
  mutable std::string m_style;
  bool m_okPressed = false, m_wasReset = false;
  int m_list = 0, m_up = 0, m_down = 0, m_reset = 0, m_sample = 0, m_font = 0, m_ok = 0;
};

}  // namespace

// Chooses the caption, the starting value and the apply function from a three-letter code, then
// runs one AttributeWindow with them. WID, HOS and DOS concern a column; XPS, YPS, BWI, BHI and
// LHI concern the whole list. An unknown code opens nothing.
void ExploreClass::SpinColAttribute(std::string_view code) {
  ui::ListControl& l = list();
  // The list's column cursor, when it has one, overrides the column remembered from before.
  if (l.columnCursor() > 0) CurrentCol = l.columnCursor();
  // May be null when no column is current. The list attributes work without a column, so the test
  // is made in the column branches and not here.
  XPGQ* c = columnAt(CurrentCol);
  std::string header = c ? clip(c->Header) : std::string();
  // A copy for the callbacks, so that they keep addressing the column the window was opened for
  // even if CurrentCol changes meanwhile.
  int col = CurrentCol;
  auto listProp = [&](int prop) { return static_cast<int32_t>(std::atoi(l.prop(prop).c_str())); };
  std::string caption, prompt;
  int32_t value = 0;
  std::function<void(int32_t)> apply;
  if (code == "WID") {
    if (!c) return;
    caption = header, prompt = "Width:";
    value = std::atoi(l.propList(ui::PROPLIST::Width, col).c_str());
    apply = [&, col](int32_t v) { (void)l.setPropList(ui::PROPLIST::Width, col, std::to_string(v)); };
  } else if (code == "HOS" || code == "DOS") {
    if (!c) return;
    bool hdr = code == "HOS";
    caption = header, prompt = hdr ? "Header offset:" : "Data offset:";
    value = hdr ? c->HOffset : c->FOffset;
    // Looks the column up again at each change instead of keeping c: SQ is a vector, and a pointer
    // into it becomes invalid when the queue is rebuilt.
    apply = [this, hdr, col](int32_t v) {
      XPGQ* e = columnAt(col);
      if (!e) return;
      (hdr ? e->HOffset : e->FOffset) = v;
      if (hdr)
        NewColumnHJ();
      else
        NewColumnFJ();
    };
  } else if (code == "XPS" || code == "YPS" || code == "BWI" || code == "BHI" || code == "LHI") {
    static const struct {
      const char* code;
      const char* caption;
      int prop;
    } kList[] = {{"XPS", "X Pos", ui::Prop::Xpos},
                 {"YPS", "Y Pos", ui::Prop::Ypos},
                 {"BWI", "Width", ui::Prop::Width},
                 {"BHI", "Height", ui::Prop::Height},
                 {"LHI", "Line Height", ui::Prop::LineHeight}};
    for (const auto& k : kList)
      if (code == k.code) {
        caption = k.caption;
        prompt = std::string(k.caption) + ":";
        // The line height comes from the control's own function; the other four are read as
        // property text and converted to numbers.
        value = k.prop == ui::Prop::LineHeight ? l.lineHeight() : listProp(k.prop);
        int prop = k.prop;
        apply = [this, &l, prop](int32_t v) {
          l.setProp(prop, std::to_string(v));
          // Position and size changes are flagged so that "Reset to Defaults" knows to restore the
          // place. Line height is neither, so it leaves the flag alone.
          if (prop != ui::Prop::LineHeight) PlaceChanged = true;
        };
      }
  } else {
    return;
  }
  // The callbacks refer to the list and to this object. That holds because Run returns only when
  // the window has closed, so none of them is called after this function ends.
  AttributeWindow w(caption, prompt, value, apply);
  (void)w.Run();
  GetColumnInfo(false, true);
}

void ExploreClass::EntryColAttribute(std::string_view code) {
  ui::ListControl& l = list();
  if (l.columnCursor() > 0) CurrentCol = l.columnCursor();
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  int col = CurrentCol;
  // The text is read from the control, not from the queue entry, so the window starts with what
  // the list shows at this moment.
  std::string present = l.propList(ui::PROPLIST::Header, col);
  std::string caption = "Header Text: " + present.substr(0, 20);
  bool fill = code == "HDR";
  HeaderTextWindow w(caption, present, fill, [this, &l, col](const std::string& text) {
    // The cut to 25 characters matches the entry's picture. The control and the SQ entry both
    // receive the same text, otherwise a list format built from SQ later would bring the old
    // header back.
    std::string t = clip(text).substr(0, 25);
    (void)l.setPropList(ui::PROPLIST::Header, col, t);
    if (XPGQ* e = columnAt(col)) e->Header = t;
  });
  (void)w.Run();
}

void ExploreClass::ColorColAttribute() {
  ui::ListControl& l = list();
  if (l.columnCursor() > 0) CurrentCol = l.columnCursor();
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  int col = CurrentCol;
  // Same order as the prompts in ColorWindow. Being static, the array needs no capture in the
  // callback below.
  static const int kProps[] = {ui::PROPLIST::TextColor, ui::PROPLIST::BackColor, ui::PROPLIST::TextSelected,
                               ui::PROPLIST::BackSelected};
  std::array<int32_t, 4> now{};
  for (int i = 0; i < 4; ++i) {
    std::string v = l.propList(kProps[i], col);
    // An empty property means no colour. The text is read in 64 bits and then narrowed, so an
    // unsigned 4294967295 becomes -1 as well.
    now[static_cast<size_t>(i)] = v.empty() ? -1 : static_cast<int32_t>(std::atoll(v.c_str()));
  }
  ColorWindow w("Colors for Column: " + clip(c->Description), now, [&l, col](int which, int32_t value) {
    (void)l.setPropList(kProps[which], col, std::to_string(value));
  });
  (void)w.Run();
  GetColumnInfo(false, true);
}

// Adds one condition on the current column to the browse's query and rebuilds the browse. Works
// only for a browse (list type 1), since the limit is held by the query object.
void ExploreClass::UserFilter() {
  if (ListType != 1 || !QC || !BC) return;
  XPGQ* c = columnAt(CurrentCol);
  if (!c) return;
  FilterWindow w(clip(c->Description), Symbol, sValue);
  (void)w.Run();
  // Blank after a cancel, and also when Search was pressed with nothing typed; in both cases the
  // present filter stays as it is.
  if (clip(sValue).empty()) return;
  std::string picture = list().propList(ui::PROPLIST::Picture, CurrentCol);
  std::string value = clip(sValue);
  // The letter after the @ tells the kind of picture: "@s20" is text and the value is used as
  // typed, while "@n5" is not, so the typed text is turned back into the stored value by DEFORMAT.
  bool text = picture.size() > 1 && std::toupper(static_cast<unsigned char>(picture[1])) == 'S';
  if (!text && !picture.empty()) value = rt::DEFORMAT(value, picture);
  // Ignoring case has a meaning only for a value that is not a number, and only when the list is
  // set to Upper.
  bool caseless = !rt::NUMERIC(value) && Upper;
  std::string name = rt::UPPER(clip(c->Field));
  using Op = ui::QueryClass::Op;
  std::string sym = clip(Symbol);
  static const struct {
    const char* symbol;
    Op op;
  } kOps[] = {{"EQ", Op::Equal},    {"LT", Op::Less},        {"GT", Op::Greater}, {"LE", Op::LessEqual},
              {"GE", Op::GreaterEqual}, {"NE", Op::NotEqual}, {"CT", Op::Contains}};
  for (const auto& o : kOps)
    if (sym == o.symbol) (void)QC->SetLimit(name, o.op, value, caseless);
  // The limit is only recorded in the query until here; the reset makes the browse read its rows
  // again under it.
  BC->ResetSort(true);
}

void ExploreClass::Preferences() {
  // Clears the key or click that opened the window, so code that asks for the key code from here
  // on does not see it.
  ui::SETKEYCODE(0);
  ExplorePreferencesData data;
  data.read(IniFileName);
  // The first movable row is LHCol4Moving, so the colour list obeys the same lower bound that this
  // field holds. The window object must still exist after Run, because result() reads its working
  // copy.
  PreferencesWindow w(data, LHCol4Moving);
  (void)w.Run();
  (void)w.result().write(IniFileName);  // preferences that cannot be saved are only lost
}

}  // namespace ov::winclasses
