// Required fields on a small form: found by Init with their prompts, checked in order by
// Incomplete (numbers, dates and times of 0, text boxes of line breaks, tabs not shown), the message
// template, AddField and RemoveField, and the message of a missing Init.
#include <gtest/gtest.h>

#include "platform/ui/host.h"
#include "platform/ui/testing/scripted_host.h"
#include "winclasses/req_fld_class.h"
#include "winclasses/tests/support.h"

using namespace ov;
using namespace ov::winclasses;
using namespace ov::winclasses::test;
using ui::test::Driver;
using ui::test::runScript;
using ui::test::ScriptedHost;
using ui::test::WindowDriver;

namespace {

// Declares a form whose controls are bound to the fixture's variables, with every one empty at the
// start. The control numbers are filled in by declare and are valid once open returns.
class RequiredFields : public ::testing::Test {
 protected:
  void SetUp() override { ui::test::application(); }
  ReqFldClass req;
  TestWindow* win = nullptr;
  int32_t date = 0, count = 0, time = 0;
  rt::String<20> name, onTab2, optional;
  std::string notes;
  int dateFeq = 0, countFeq = 0, timeFeq = 0, nameFeq = 0, notesFeq = 0, tab2Feq = 0, optionalFeq = 0;

  WindowDriver open(Driver& d, std::string_view text) {
    // Copied, because the closures below keep the text by value and a string_view would not own
    // its characters.
    std::string t(text);
    return openTestWindow(d, win, [this, t](TestWindow& tw) {
      tw.declare = [this](ui::Window& w) {
        // A prompt is declared just before its field, and Init pairs them by that order. The text
        // is kept without the ampersand and the closing colon: "&Next date:" becomes "Next date".
        w.prompt("?Prompt:Date", "&Next date:").at(4, 4, 40, 10);
        dateFeq = w.entry("?Date", "@d2").at(50, 4, 60, 12).use(date).required().msg("When it runs next").feq();
        w.prompt("?Prompt:Count", "&Count:").at(4, 20, 40, 10);
        countFeq = w.entry("?Count", "@n5").at(50, 20, 60, 12).use(count).required().tip("How many").feq();
        w.prompt("?Prompt:Time", "&At:").at(4, 28, 40, 10);
        timeFeq = w.entry("?Time", "@t1").at(50, 28, 60, 12).use(time).required().feq();
        w.prompt("?Prompt:Name", "N&ame").at(4, 36, 40, 10);
        nameFeq = w.entry("?Name", "@s20").at(50, 36, 60, 12).use(name).required().feq();
        // There is no prompt of its own in front of this text box, so the one for the name still
        // applies to it.
        notesFeq = w.textBox("?Notes").at(50, 52, 60, 24).use(notes).required().feq();
        optionalFeq = w.entry("?Optional", "@s20").at(50, 80, 60, 12).use(optional).feq();
        int sheet = w.sheet("?Sheet").at(120, 4, 150, 100).feq();
        int tab1 = w.tab("?Tab1", "One", sheet).feq();
        int tab2 = w.tab("?Tab2", "Two", sheet).feq();
        w.string("?Label", "On tab one").at(130, 30, 60, 10).on(tab1);
        // Required like the others but on the second tab, which is not shown when the window
        // opens.
        tab2Feq = w.entry("?OnTab2", "@s20").at(130, 30, 60, 12).use(onTab2).required().on(tab2).feq();
      };
      // Init looks through the controls of the open window, so it can run only after they have
      // been declared.
      tw.afterOpen = [this, t] { req.Init("Missing", t, false); };
    });
  }
};

TEST_F(RequiredFields, TheFirstEmptyFieldGetsTheFocusAndItsMessage) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    // The tokens are in mixed case on purpose. Each is filled from the field's own texts, and a
    // missing one leaves nothing: the date has a message but no tip, which gives "When it runs
    // next//" and then the field's name in quotes.
    WindowDriver w = open(d, "@PROMPT must be entered. (@msg/@Tip/@FIELD)");
    // The six are date, count, time, name, notes and the field on the second tab. ?Optional is not
    // marked as required and so is not registered.
    ASSERT_EQ(req.REQFLDQ->size(), 6u);
    EXPECT_EQ(req.REQFLDQ->at(dateFeq).PROMPT, "Next date");

    // The steps build on one another: each fill completes the field the step before stopped at and
    // leaves the next one empty. A result of 0 means that nothing is missing, and then no message
    // is expected.
    struct Step { const char* name; std::function<void()> fill; int want; const char* message; };
    const Step steps[] = {
        {"no date", [] {}, dateFeq, "Next date must be entered. (When it runs next//\"Date\")"},
        {"a count of 0", [&] { w.type("?Date", "3/15/2026"); }, countFeq, "Count must be entered. (/How many/\"Count\")"},
        // An emptied time field holds 0, as no time.
        {"a time of 0", [&] { w.type("?Count", "5"); w.type("?Time", ""); }, timeFeq, "At must be entered. (//\"Time\")"},
        {"a blank name", [&] { w.type("?Time", "10:30"); w.type("?Name", "   "); }, nameFeq, "Name must be entered."},
        // The prompt before the name is still the current one at the text box.
        {"notes of line breaks only", [&] { w.type("?Name", "Ann"); w.type("?Notes", "\r\n \n"); }, notesFeq,
         "Name must be entered. (//\"Notes\")"},
        {"all filled on the tab shown", [&] { w.type("?Notes", "x"); }, 0, nullptr},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      s.fill();
      // Queued before the call, since Incomplete shows its message and needs the answer before it
      // can return.
      if (s.message) host.expectMessage(s.message, 1);
      // Starts at a value that is neither a control number nor 0, so a call that never ran would
      // fail the check.
      int32_t got = -1;
      d.gui([&] { got = req.Incomplete(true); });
      d.settle();
      EXPECT_EQ(got, s.want);
      if (s.want) {
        EXPECT_EQ(w.focus(), s.want);
      }
    }
    EXPECT_EQ(notes, "x");
    // Five messages for six steps, because the last one finds everything on the shown tab filled
    // in.
    auto shown = host.messages();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, "Next date must be entered. (When it runs next//\"Date\")");
    EXPECT_EQ(shown[0].title, "Missing");
    EXPECT_EQ(shown[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(shown[0].custom, std::vector<std::string>{"&OK"});

    // The field on the tab that is not shown counts once every field is asked for.
    host.expectMessage("must be entered", 1);
    int32_t got = -1;
    // With true the same form was complete a moment ago. Passing false adds the fields on tabs
    // that are not shown, and the one on the second tab is still empty.
    d.gui([&] { got = req.Incomplete(false); });
    EXPECT_EQ(got, tab2Feq);
    w.close();
  });
}

TEST_F(RequiredFields, TheTextBoxOfLineBreaksIsEmptied) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, "@PROMPT");
    w.type("?Date", "1/2/2026");
    w.type("?Count", "1");
    w.type("?Name", "x");
    w.type("?Notes", "\r\n\n");
    host.expectMessage("Name", 1);
    int32_t got = 0;
    d.gui([&] { got = req.Incomplete(true); });
    d.settle();
    EXPECT_EQ(got, notesFeq);
    // The check does more than report: it clears the bound variable and the control too, so the
    // user starts again in an empty box and no stray line breaks are stored.
    EXPECT_EQ(notes, "");
    EXPECT_EQ(w.text("?Notes"), "");
    w.close();
  });
}

TEST_F(RequiredFields, AddFieldAndRemoveField) {
  ScriptedHost host;
  runScript([&](Driver& d) {
    WindowDriver w = open(d, "@PROMPT is needed");
    d.gui([&] {
      // With false as the last argument a field that Init did not find is left out, so this call
      // changes nothing. The next one uses the same form on a registered field and does replace
      // its texts.
      req.AddField(optionalFeq, "Optional", "tip", "msg", "Other:", false);
      EXPECT_EQ(req.REQFLDQ->count(optionalFeq), 0u) << "not found by Init, not replaced: unregistered";
      req.AddField(countFeq, "COUNT", "", "", "&Number:", false);
      EXPECT_EQ(req.REQFLDQ->at(countFeq).PROMPT, "Number") << "a registered field takes the new texts";
      // The short form registers the field whether or not Init found it, with a title and a
      // complete message of its own in place of the template.
      req.AddField(optionalFeq, "Own title", "Please fill in the optional field.");
      // These fields are still empty, but once removed they no longer stop the check. Count is
      // therefore the first one reported below.
      req.RemoveField(dateFeq);
      req.RemoveField(nameFeq);
      req.RemoveField(notesFeq);
    });
    host.expectMessage("Number is needed", 1);
    int32_t got = 0;
    d.gui([&] { got = req.Incomplete(true); });
    EXPECT_EQ(got, countFeq);
    w.type("?Count", "3");
    // These words are the title; the text of this message is the one given to AddField.
    host.expectMessage("Own title", 1);
    d.gui([&] { got = req.Incomplete(true); });
    EXPECT_EQ(got, optionalFeq);
    EXPECT_EQ(host.messages().back().text, "Please fill in the optional field.");
    w.close();
  });
}

TEST(RequiredFieldsAlone, CallsBeforeInitAreRefusedWithAMessage) {
  ui::test::application();
  ScriptedHost host;
  // One expected message for each of the two calls below. Neither needs a window, as both are
  // refused before they look at a control.
  host.expectMessage("ReqFldClass not initialized.", ui::BUTTON::Ok);
  host.expectMessage("ReqFldClass not initialized.", ui::BUTTON::Ok);
  ReqFldClass req;
  req.AddField(5, "t", "x");
  req.RemoveField(5);
  EXPECT_FALSE(req.REQFLDQ);
  EXPECT_EQ(host.messages().at(0).title, "Error");
}

TEST(RequiredFieldsAlone, TokensAreReplacedInAnyCaseAndNeverAgainInTheValue) {
  struct Case { const char* name; const char* text; const char* token; const char* value; const char* want; };
  const Case cases[] = {
      {"every occurrence", "@P and @p", "@P", "x", "x and x"},
      {"a value holding its token", "@PROMPT!", "@PROMPT", "\"@PROMPT\"", "\"@PROMPT\"!"},
      {"no token", "plain", "@MSG", "x", "plain"},
      {"an empty value", "a@MSGb", "@msg", "", "ab"},
      {"after letters whose capitals are of another length", "\u0131\u0131 @P \u0250 @p", "@P", "x", "\u0131\u0131 x \u0250 x"},
  };
  // The letters in the last case change length in UTF-8 when capitalised: the two dotless letters
  // take four bytes, their capitals two. The first token starts at byte 5 of the text but at byte
  // 3 of a capitalised copy, so a position found in such a copy would cut the text in the wrong
  // place. The case with a value holding its token needs the search to go on behind the inserted
  // value, or it would not end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReqFldClass::ReplaceToken(c.text, c.token, c.value), c.want);
  }
  // 1020 letters and a value of 6 would make 1026, and the result is cut to 1024.
  EXPECT_EQ(ReqFldClass::ReplaceToken(std::string(1020, 'a') + "@X", "@X", "bcdefg").size(), 1024u);
}

}  // namespace
