// A script made in the item form, step by step as a user makes it, then opened with Edit as Text
// and OK pressed with nothing changed: the task holds the same records as before, and they run as
// they did (a Files loop starting a program with each file, a service stopped by its name).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "datalib/files.h"
#include "datalib/script_status.h"
#include "dialogs/tests/fixture.h"
#include "editors/script_item_list.h"
#include "editors/script_items.h"
#include "editors/script_text.h"
#include "platform/rt/date_time.h"
#include "platform/rt/paths.h"
#include "platform/rt/process.h"
#include "platform/ui/testing/list_driver.h"
#include "scheduler/script_queue.h"
#include "scheduler/services.h"

using namespace ov;
using files::SCH;
using files::SCR;
using files::ScriptingRec;
using rt::Err;
using ui::test::Driver;
using ui::test::ListDriver;
using ui::test::ScriptedHost;
using ui::test::WindowDriver;

namespace {

namespace fs = std::filesystem;

// Puts one task, number 40, into the data folder for the steps to belong to. Commands that go
// through runNoWait are noted in started and not carried out, so a test can run a service step
// without touching the machine's services.
class ScriptRoundTrip : public dialogs::testing::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    // Both are namespace-level variables that outlive a test, so they are set back here and not
    // left as an earlier test had them.
    editors::NewScriptItemOwner = 0;
    editors::ScriptTemplateMode = 0;
    scheduler::services().runNoWait = [this](std::string_view command) {
      started.push_back(std::string(command));
      return 0;
    };
    ASSERT_EQ(files::Access_SCHEDULE.Open(), Err::None);
    // The record buffer is shared by everything that uses the file. Clearing it first keeps values
    // of a record read earlier out of the fields not assigned below.
    files::SCHEDULE.clear();
    SCH.ID = kTask;
    SCH.TaskType = "Run Program";
    SCH.Category = "General";
    SCH.Description = "Round trip";
    SCH.Command = "N/A";
    ASSERT_EQ(files::SCHEDULE.add(), Err::None);
    (void)files::Access_SCHEDULE.Close();
  }
  void TearDown() override {
    // Scripts are stopped while the folder they belong to is still there; the base class takes its
    // set-up down afterwards.
    scheduler::StopScripts();
    DataFolder::TearDown();
  }

  // Reads the task's steps from the file itself, so what is compared is what the windows saved and
  // not what they showed. The checks are EXPECT because a function that returns a value cannot use
  // ASSERT; after a failure the caller gets what was read and finds the wrong size.
  std::vector<ScriptingRec> stored() {
    std::vector<ScriptingRec> v;
    EXPECT_EQ(files::Access_SCRIPTING.Open(), Err::None);
    EXPECT_EQ(editors::ReadScriptItems(kTask, v), Err::None);
    (void)files::Access_SCRIPTING.Close();
    return v;
  }

  // Runs `steps` through the script interpreter until they are done (at most 20 s of real time,
  // for the programs they start).
  static void runSteps(const std::vector<ScriptingRec>& steps) {
    for (const ScriptingRec& r : steps) {
      // The queue's buffer is emptied for each entry, so nothing set for the entry before travels
      // along with the next one.
      scheduler::ActiveScriptQueue.buf = {};
      scheduler::ActiveScriptQueue.buf.RECORD = r;
      // Dated yesterday, so no entry lies in the future, whatever the time of day the test runs
      // at.
      scheduler::ActiveScriptQueue.buf.DATE = rt::TODAY() - 1;
      scheduler::ActiveScriptQueue.ADD();
    }
    // The end marker goes in as an entry of its own behind the last step. It needs a cleared
    // buffer too, or it would carry that step's fields.
    scheduler::ActiveScriptQueue.buf = {};
    scheduler::ActiveScriptQueue.buf.RECORD.Action = scheduler::kEndMarker;
    scheduler::ActiveScriptQueue.buf.DATE = rt::TODAY() - 1;
    scheduler::ActiveScriptQueue.ADD();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Running out of time is not reported here: the loop just ends with entries left in the queue.
    // The caller has to check that RECORDS() is 0 to tell a finished script from a stuck one.
    while (scheduler::ActiveScriptQueue.RECORDS() > 0 && std::chrono::steady_clock::now() < deadline) {
      scheduler::ScriptStep();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static constexpr int32_t kTask = 40;
  std::vector<std::string> started;
};

// The fields a step of its action reads when it runs, by name. The form leaves values in fields
// its step does not read (every new item is primed with a day's seconds in TimeElapsed, a window
// condition and a time condition); the text form carries only what the step reads.
std::vector<std::pair<std::string, std::string>> usedFields(const ScriptingRec& r) {
  std::vector<std::pair<std::string, std::string>> v;
  // Numbers and text end up as strings under their field's name, so that one vector comparison
  // covers a whole step and a failure prints which field differs.
  auto add = [&](const char* name, const auto& value) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>)
      v.emplace_back(name, std::to_string(value));
    else
      v.emplace_back(name, std::string(value.view()));
  };
  add("ID", r.ID);
  add("Sequence", r.Sequence);
  add("Action", r.Action);
  // The kind matters just to Start Loop below, where it decides which other fields count.
  const std::string action = r.Action.str(), kind = r.DDEType.str();
  if (action == "Display Message") {
    add("DDEApplicationName", r.DDEApplicationName); add("DDEApplicationTopic", r.DDEApplicationTopic);
    add("SecondsToWait", r.SecondsToWait); add("FocusOnWindow", r.FocusOnWindow);
  } else if (action == "Close Program" || action == "Start Script") {
    add("Command", r.Command); add("Path", r.Path);
  } else if (action == "Start Program") {
    add("Command", r.Command); add("Path", r.Path); add("DDEApplicationName", r.DDEApplicationName);
    add("DDEApplicationTopic", r.DDEApplicationTopic);
    // DDEApplicationName holds the start options as one character per place. Place 0 is the wait
    // flag, and without it the seconds in TimeElapsed mean nothing; place 4 says to run as another
    // user, and without it DDECommand means nothing. In "13H11" both are on, in "02110" neither
    // is. The field must be at least five characters long for these lookups.
    if (r.DDEApplicationName.view()[0] == '1') add("TimeElapsed", r.TimeElapsed);
    if (r.DDEApplicationName.view()[4] == '1') add("DDECommand", r.DDECommand);
  } else if (action == "Send Keys") {
    add("Keystrokes", r.Keystrokes);
  } else if (action == "Set Focus") {
    add("FocusOnWindow", r.FocusOnWindow); add("WaitForWindow", r.WaitForWindow);
  } else if (action == "System") {
    add("DDEType", r.DDEType); add("Command", r.Command); add("DDECommand", r.DDECommand);
  } else if (action == "Set Value" || action == "File Actions" || action == "If File Exists...") {
    add("DDEType", r.DDEType); add("Command", r.Command); add("Path", r.Path);
    add("DDEApplicationName", r.DDEApplicationName); add("DDEApplicationTopic", r.DDEApplicationTopic);
    // The three actions share the other fields, but the condition belongs to the file test alone.
    if (action == "If File Exists...") add("WindowExistance", r.WindowExistance);
  } else if (action == "Wait") {
    add("SecondsToWait", r.SecondsToWait); add("WaitForWindow", r.WaitForWindow);
    add("FocusOnWindow", r.FocusOnWindow); add("DDEApplicationName", r.DDEApplicationName);
  } else if (action == "If Window...") {
    add("WindowTitleToCheckFor", r.WindowTitleToCheckFor); add("FocusOnWindow", r.FocusOnWindow);
    add("WindowExistance", r.WindowExistance);
  } else if (action == "If Time Elapsed...") {
    add("TimeElapsed", r.TimeElapsed); add("IfTimeElapsed", r.IfTimeElapsed);
  } else if (action == "If Value...") {
    add("Command", r.Command); add("WindowTitleToCheckFor", r.WindowTitleToCheckFor);
    add("WaitForWindow", r.WaitForWindow);
  } else if (action == "Start Loop") {
    add("DDEType", r.DDEType);
    // Count reads a number, Files a file pattern, While and Until a value, a comparison and a
    // second value. Forever matches none of these and is compared by its kind alone.
    if (kind == "Count") add("SecondsToWait", r.SecondsToWait);
    if (kind == "Files" || kind == "While" || kind == "Until") add("Command", r.Command);
    if (kind == "While" || kind == "Until") {
      add("WindowTitleToCheckFor", r.WindowTitleToCheckFor); add("WaitForWindow", r.WaitForWindow);
    }
  } else if (action == "Get Email") {
    add("Command", r.Command); add("Path", r.Path); add("DDECommand", r.DDECommand);
    add("DDEApplicationName", r.DDEApplicationName); add("DDEApplicationTopic", r.DDEApplicationTopic);
    add("WindowTitleToCheckFor", r.WindowTitleToCheckFor); add("EmailID", r.EmailID);
  } else if (action == "Comment") {
    add("Command", r.Command);
  }
  return v;
}

// The sizes are compared first because the loop uses made's index in back as well. ID and Sequence
// are among the compared fields, so a step that moved to another place fails too.
void expectSameSteps(const std::vector<ScriptingRec>& made, const std::vector<ScriptingRec>& back) {
  ASSERT_EQ(made.size(), back.size());
  for (size_t i = 0; i < made.size(); ++i)
    EXPECT_EQ(usedFields(made[i]), usedFields(back[i])) << "step " << i + 1 << " " << made[i].Action.str() << " "
                                                        << made[i].DDEType.str();
}

// One step as the user makes it: the picker's choice, then what is typed into the form.
struct Made {
  // The wording of the picker, which can differ from the action that is stored;
  // ConvertPickedAction turns the one into the other.
  const char* picked;
  std::function<void(Driver&, WindowDriver&)> fill;  // empty: the step needs no values
};

// Works in four stages: the windows make the steps and the file is read into made; the text editor
// opens on them and is closed with OK; the file is read again into back and compared; the first
// four steps of back are run. The list also holds a Shutdown step, which is made and compared but
// must stay out of what is run.
TEST_F(ScriptRoundTrip, EveryStepMadeInTheFormReadsBackFromItsTextAndRunsAlike) {
  const fs::path in = dir() / "in";
  fs::create_directories(in);
  // The blank in "gamma one.txt" is there to show that a file name reaches the program as one
  // argument and is not split.
  for (const char* name : {"a.txt", "b.txt", "gamma one.txt"}) std::ofstream(in / name) << name;
  // The program notes its arguments, then runs until told to stop: a script that waits for it
  // would not get past its first pass. Its line goes out in one write: the programs the script
  // does not wait for run side by side, and a line written in pieces met another's pieces.
  const fs::path out = dir() / "args.txt", stop = dir() / "stop";
  // Each argument is followed by a bar, so one argument "a b" is noted as "a b|" and two as
  // "a|b|". The waiting loop also ends when the program's own file is gone, so a copy left behind
  // by a failed test stops once the data folder is removed.
  const fs::path prog = dir() / "note.sh";
  std::ofstream(prog) << "#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line$a|\"; done\nprintf '%s\\n' \"$line\" >> '"
                      << out.string() << "'\nwhile [ ! -e '" << stop.string() << "' ] && [ -e \"$0\""
                      << " ]; do sleep 0.05; done\n";
  ::chmod(prog.c_str(), 0755);
  // The service steps are offered where systemctl is installed.
  fs::create_directories(dir() / "bin");
  // An empty program is enough: it has to be found in the PATH but does nothing, and the command
  // for it is caught by runNoWait.
  std::ofstream(dir() / "bin" / "systemctl") << "#!/bin/sh\n";
  ::chmod((dir() / "bin" / "systemctl").c_str(), 0755);
  const char* path = std::getenv("PATH");
  // Copied into a string before setenv, because the pointer from getenv may not hold the old value
  // after the variable is changed.
  const std::string savedPath = path ? path : "";
  ::setenv("PATH", ((dir() / "bin").string() + ":" + savedPath).c_str(), 1);
  // A destructor puts PATH back even when an ASSERT leaves the test early; otherwise later tests
  // in the process would find the stub first.
  struct RestorePath {
    std::string path;
    ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
  } restorePath{savedPath};

  // These helpers return the function that fills the form later on. Its captures are copies, since
  // the helper's own parameters are gone by the time it is called.
  auto text = [](const char* control, std::string value) {
    return [control, value](Driver&, WindowDriver& form) { form.enter(control, value); };
  };
  auto system = [](const char* kind, const char* nameControl, std::string name) {
    return [=](Driver&, WindowDriver& form) {
      // The kind is chosen first because the control for the name depends on it: a service and a
      // desktop have one each. A null control means the kind takes no name, as for Shutdown.
      form.choose("?Sys:Action", kind);
      if (nameControl) form.enter(nameControl, name);
    };
  };
  // Fills the form and the options window behind its button. A null mode or priority leaves that
  // choice as the window opens with it, so the defaults go through the round trip as well.
  auto startProgram = [](std::string command, bool wait, const char* mode, const char* priority, bool translate) {
    return [=](Driver& d, WindowDriver& form) {
      form.enter("?Start:SCR:Command", command);
      form.enter("?Start:SCR:Path", "/tmp");
      form.press("?StartAdvanced");
      WindowDriver options = d.waitWindow("UpdateScripting:StartProgram:Advanced");
      if (mode) options.choose("?WindowMode", mode);
      if (priority) options.choose("?Priority", priority);
      options.check("?Translate", translate);
      options.selectTab("Wait");
      options.check("?WaitCheck", wait);
      // The limit is typed just when waiting is on. Without it TimeElapsed keeps what the form put
      // there, which usedFields leaves out.
      if (wait) options.enter("?StopWaiting", "30");
      // The options window has to be closed before the form gets its OK from the loop that makes
      // the steps.
      dialogs::testing::closeWith(d, options, "?Close");
    };
  };
  // The loop puts the current file in place of [FILENAME] on each pass.
  const std::string loopCommand = prog.string() + " [FILENAME]";
  // The first four entries are run by their index at the end of the test: the Files loop, its
  // program, the loop's end and the service to stop. A new step belongs after them. Entries that
  // capture by reference use folders declared above, which live as long as the test.
  const std::vector<Made> steps = {
      {"Start Loop", [&](Driver&, WindowDriver& form) {
         // The type comes first, as the controls below it go by type: Files has a pattern field of
         // its own, Count a number, While a comparison.
         form.choose("?Loop:Type", "Files");
         form.enter("?Loop:Files:SCR:Command", (in / "*.txt").string());
       }},
      {"Start Program", startProgram(loopCommand, false, nullptr, nullptr, true)},
      {"...End Loop", {}},
      {"System Command", system("Stop Service", "?Sys:Service:SCR:Command", "cups")},
      {"System Command", system("Desktop", "?Sys:Desktop:SCR:Command", "desktop 2")},
      {"System Command", system("Start Service", "?Sys:Service:SCR:Command", "cups-browsed")},
      {"System Command", system("Shutdown", nullptr, "")},
      {"Start Program", [](Driver&, WindowDriver& form) { form.enter("?Start:SCR:Command", "xterm"); }},
      {"Start Program", startProgram("/opt/My Tools/run [TIME]", true, "Start hidden", "High", true)},
      {"Start Program", startProgram("top", false, "Start minimized without focus", "Low", false)},
      {"Send Keys", text("?SCR:Keystrokes", "[Ctrl-a]hello, world")},
      {"Wait", [](Driver&, WindowDriver& form) {
         form.enter("?SCR:SecondsToWait", "5");
         form.enter("?SCR:WaitForWindow", "*Editor");
         form.choose("?WaitCombination", "Either");
       }},
      {"Set Focus", text("?SCR:FocusOnWindow", "Mail - Inbox")},
      {"If Window...", [](Driver&, WindowDriver& form) {
         form.choose("?IfWin:Condition", "Does not exist");
         form.enter("?SCR:WindowTitleToCheckFor", "Editor");
       }},
      {"...End If", {}},
      {"If Time Elapsed...", [](Driver&, WindowDriver& form) {
         form.choose("?IfTime:Condition", "Greater than");
         form.enter("?SCR:TimeElapsed", "90");
       }},
      {"...End If", {}},
      {"If File Exists...", text("?IfFile:SCR:Command", "/tmp/flag file")},
      {"...End If", {}},
      {"If Value...", [](Driver&, WindowDriver& form) {
         form.enter("?IfVar:SCR:Command", "COUNT");
         form.choose("?IfVar:Comparison", "<>");
         form.enter("?IfVar:SCR:WaitForWindow", "3");
       }},
      {"Exit Loop", {}},
      {"...End If", {}},
      {"Set Value", [](Driver&, WindowDriver& form) {
         form.enter("?SetVar:SCR:Path", "GREETING");
         form.enter("?SetVar:SCR:Command", "hello there");
       }},
      {"Set Value", [](Driver&, WindowDriver& form) {
         form.choose("?SetVar:Type", "Set value from INI");
         form.enter("?SetVar:SCR:Path", "COLOUR");
         form.enter("?SetVar:SCR:Command", "colour");
         form.enter("?SetVar:SCR:DDEApplicationName", "/tmp/app settings.ini");
         form.enter("?SetVar:SCR:DDEApplicationTopic", "Main");
       }},
      {"Start Loop", [](Driver&, WindowDriver& form) {
         form.choose("?Loop:Type", "Count");
         form.enter("?Loop:SCR:SecondsToWait", "3");
       }},
      {"...End Loop", {}},
      {"Start Loop", [](Driver&, WindowDriver& form) {
         form.choose("?Loop:Type", "While");
         form.enter("?Loop:SCR:Command", "[DONE]");
         form.choose("?Loop:Comparison", "=");
         form.enter("?Loop:SCR:WaitForWindow", "0");
       }},
      {"...End Loop", {}},
      {"Start Loop", [](Driver&, WindowDriver& form) { form.choose("?Loop:Type", "Forever"); }},
      {"...End Loop", {}},
      {"Start Script", [](Driver&, WindowDriver& form) {
         form.enter("?Script:SCR:Command", "/tmp/next part.ovs");
         form.choose("?Script:Method", "Append");
       }},
      {"Copy Files", [](Driver&, WindowDriver& form) {
         form.enter("?File:Row1", "/tmp/a b/*.txt");
         form.enter("?File:Row2", "/tmp/c");
         form.check("?File:Newer", true);
         form.check("?File:Include", true);
       }},
      {"Delete Files", text("?File:Row1", "/tmp/old.txt")},
      {"Zip Files", [](Driver&, WindowDriver& form) {
         form.enter("?File:Row1", "/tmp/x.zip");
         form.enter("?File:Row2", "*.txt");
         form.enter("?File:Row3", "/tmp/docs");
       }},
      {"FTP Upload", [](Driver&, WindowDriver& form) {
         form.enter("?File:Row1", "/tmp/a.txt");
         form.enter("?File:Row2", "/in/a.txt");
         form.enter("?File:Row3", "ftp.example.org");
         form.enter("?File:User", "anne");
         form.enter("?File:Password", "pass word");
       }},
      {"Download web page", [](Driver&, WindowDriver& form) {
         form.enter("?File:Row1", "http://example.org/x");
         form.enter("?File:Row2", "/tmp/x.html");
       }},
      {"Get Email", [](Driver&, WindowDriver& form) {
         form.enter("?Pop:Server", "pop.example.org");
         form.enter("?Pop:User", "anne");
         form.enter("?Pop:Password", "se cret");
         form.enter("?Pop:Attach", "/tmp/att");
         form.check("?Pop:Delete", true);
       }},
      {"Display Message", [](Driver&, WindowDriver& form) {
         form.enter("?Msg:Title", "Backup");
         form.enter("?Msg:Text", "Insert the disk, then press OK");
         form.check("?Msg:Dialog", true);
         form.enter("?Msg:Buttons", "OK|Later");
       }},
      {"Close Program", [](Driver&, WindowDriver& form) {
         form.enter("?Close:SCR:Command", "gedit");
         form.enter("?Close:SCR:Path", "notes.txt");
       }},
      {"Comment", text("?Comment:SCR:Command", "the end, nearly")},
      {"Exit Script", {}},
  };

  ScriptedHost host;
  std::vector<std::string> listed;
  runScript([&](Driver& d) {
    // The browse window is opened from a queued call, so this script can go on to wait for it and
    // drive it. The request is set inside that call, right before the window that reads it.
    d.later([] {
      files::GLOBALREQUEST = ui::ChangeRecord;
      (void)editors::BrowseScripting();
    });
    WindowDriver list = d.waitWindow("BrowseScripting");
    ListDriver rows(d, list, "?Browse:1");
    for (const Made& m : steps) {
      // Adds the picker's wording to any failure inside this pass; without it a failing control
      // could belong to any step.
      SCOPED_TRACE(m.picked);
      list.press("?Insert");
      WindowDriver picker = d.waitWindow("UpdateScripting:GetAction");
      picker.choose("?SCR:Action", m.picked);
      // For a step without values the picker's OK already completes it. No form opens, so waiting
      // for one would hang the script or fail it.
      if (!m.fill) {
        dialogs::testing::closeWith(d, picker, "?OK");
        d.settle();
        continue;
      }
      picker.press("?OK");
      WindowDriver form = d.waitWindow("UpdateScripting");
      m.fill(d, form);
      dialogs::testing::closeWith(d, form, "?OK");
      d.settle();
      // Collected after each step and not once at the end, because the list gives the rows it is
      // showing and earlier ones may have scrolled away. The same row can be gathered several
      // times, which a plain search does not mind.
      for (const std::string& t : rows.texts(2)) listed.push_back(t);  // the new step is in sight
    }
    dialogs::testing::closeWith(d, list, "?Close");
  });
  // Read after the windows are closed and before the text editor touches the task: this is the
  // state that the text has to reproduce.
  const std::vector<ScriptingRec> made = stored();
  ASSERT_EQ(made.size(), steps.size());
  // In the order they were made (a new step goes after the highlighted one, the last made).
  std::vector<std::string> actions, pickedActions;
  for (const ScriptingRec& r : made) actions.push_back(r.Action.str());
  for (const Made& m : steps) {
    // The expected action comes from the same conversion the picker's choice goes through, applied
    // to an otherwise empty record.
    ScriptingRec r;
    r.Action = m.picked;
    editors::ConvertPickedAction(r);
    pickedActions.push_back(r.Action.str());
  }
  ASSERT_EQ(actions, pickedActions);
  // The list shows which workspace a Desktop step goes to.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Desktop desktop 2"), listed.end()) << "the Details the list showed";

  std::string written;
  runScript([&](Driver& d) {
    d.later([] {
      files::GLOBALREQUEST = ui::ChangeRecord;
      (void)editors::BrowseScripting();
    });
    WindowDriver list = d.waitWindow("BrowseScripting");
    list.press("?AsText");
    WindowDriver text = d.waitWindow("Script:EditAsText");
    // Taken before OK closes the window. The text is not changed, so whatever differs afterwards
    // comes from writing and reading it.
    written = text.text("?Text");
    dialogs::testing::closeWith(d, text, "?OK");
    dialogs::testing::closeWith(d, list, "?Close");
  });
  EXPECT_FALSE(host.pending());
  const std::vector<ScriptingRec> back = stored();
  expectSameSteps(made, back);
  // Quotes appear where a value holds a blank: the desktop's name has one and its kind does not,
  // while for the service it is the other way round.
  EXPECT_NE(written.find("SYSTEM Desktop \"desktop 2\"\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("SYSTEM \"Stop Service\" cups\r\n"), std::string::npos) << written;

  // The steps as read back from the text run: each file once, as one argument, and the script
  // does not wait for the program it starts; the service is stopped by its name.
  runSteps({back[0], back[1], back[2], back[3]});
  // The started programs keep running until the stop file exists, and it does not exist yet. A
  // script that waited for one would still have entries here when runSteps gave up.
  EXPECT_EQ(scheduler::ActiveScriptQueue.RECORDS(), 0) << "the script waited for the program";
  // Reads the whole file anew on each call, so it can be used for polling. A file that is not
  // there yet gives an empty list.
  auto lines = [&] {
    std::vector<std::string> got;
    std::ifstream f(out);
    for (std::string l; std::getline(f, l);) got.push_back(l);
    std::sort(got.begin(), got.end());  // programs not waited for may note in any order
    return got;
  };
  // An empty queue means the programs were started, not that they have written their lines, so the
  // test allows them some time. It stops early once all three lines are there.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (lines().size() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Releases the copies still running. It must come after the check of the queue, because with
  // this file in place the programs would end at once and a waiting script would go unnoticed.
  std::ofstream(stop) << "stop";
  // One bar at the end and none inside shows that the path, blank included, arrived as a single
  // argument.
  auto file = [&](const char* name) { return rt::SHORTPATH((in / name).string()) + "|"; };
  EXPECT_EQ(lines(), (std::vector<std::string>{file("a.txt"), file("b.txt"), file("gamma one.txt")}));
  // The whole list is compared, so a second service command would fail, and so would a loop
  // program that came through runNoWait.
  EXPECT_EQ(started, (std::vector<std::string>{"systemctl --no-ask-password stop cups"}));
}

}  // namespace
