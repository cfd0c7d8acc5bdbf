/*
 * Checks how script steps that need a companion program become Start Program steps with a complete
 * command line. PREPARESCRIPTRECORD rewrites the record in place and returns 0; when the line
 * cannot be used it turns the step into a comment, logs the reason and returns 1. Every test
 * builds a Fixture first, for the companions, settings and hooks. Passwords travel in files that
 * are deleted on reading, so counting the files left shows whether one was forgotten.
 */
#include "datalib/prepare_script_record.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "datalib/globals.h"
#include "datalib/program_hooks.h"
#include "datalib/script_status.h"
#include "platform/rt/date_time.h"
#include "platform/rt/process.h"
#include "platform/rt/secret_file.h"

using namespace ov::files;
using Args = std::vector<std::string>;

namespace {

// Owns a folder for as long as it lives and removes it with all its contents at the end.
struct TempDir {
  std::string path;
  explicit TempDir(const char* tmplName = "/tmp/ov_prepare_XXXXXX") {
    // mkdtemp replaces the closing XXXXXX in the text it is given, so it needs a writable copy.
    std::string tmpl = tmplName;
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // The file gets no execute permission; looking a companion up needs only its presence, and a
  // test that really starts one sets the permission itself.
  void touch(const std::string& name) const { std::ofstream(path + "/" + name) << "#!/bin/sh\n"; }
};

// The program's own folder holding the companions (one of them in upper case), the settings and
// hooks as a test needs them, all restored afterwards.
struct Fixture {
  TempDir exe;
  TempDir runtime{"/tmp/ov_runtime_XXXXXX"};  // where the password files go
  std::string oldRuntime;
  std::vector<std::pair<std::string, std::string>> log;
  bool hidden = false;
  EventLogWriter oldWriter;
  WindowHiddenProbe oldProbe;

  Fixture() {
    // An unset variable and an empty one both leave oldRuntime empty, and the destructor then
    // unsets the variable.
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) oldRuntime = r;
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    // The spellings differ on purpose of the lookup: some names have no extension, one is in upper
    // case and one ends in ".exe".
    for (const char* name : {"ov_pop", "OVFTP", "qmtback", "tessel", "httpget.exe"}) exe.touch(name);
    EXEPATH = exe.path + "/";
    // With 1 a Send Email step goes to the tessel companion; with 0 the step is left unchanged.
    EMAIL.USEMAPI = 1;
    // Setting a writer returns the one before it, which the destructor needs. This writer and the
    // probe below hold a pointer to the fixture, so both must be replaced before it goes.
    oldWriter = setEventLogWriter([this](std::string_view text, std::string_view label) {
      log.emplace_back(std::string(text), std::string(label));
    });
    // The flag is read at each call, so a test can change it after the fixture is built.
    oldProbe = setWindowHiddenProbe([this] { return hidden; });
  }
  ~Fixture() {
    if (oldRuntime.empty()) ::unsetenv("XDG_RUNTIME_DIR");
    else ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    EXEPATH.clear();
    EMAIL.USEMAPI = 0;
    setEventLogWriter(std::move(oldWriter));
    setWindowHiddenProbe(std::move(oldProbe));
  }
  std::string dir() const { return exe.path + "/"; }
  // The password files waiting to be read.
  size_t secretFiles() const {
    // If the folder was never created, the error code makes the iterator empty and the count 0.
    std::error_code ec;
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(runtime.path + "/orvane", ec)) ++n;
    return n;
  }
};

// The words of a prepared command line, each "PASSWORDFILE=<file>" read (as the companion reads
// it, deleting the file) and shown as "<password: ...>".
Args withPasswords(Args words) {
  for (std::string& w : words) {
    if (!w.starts_with("PASSWORDFILE=")) continue;
    std::string secret, error;
    // 13 is the length of "PASSWORDFILE=". Since reading deletes the file, the words of one
    // command can be converted only once.
    EXPECT_TRUE(ov::rt::takeSecretFile(w.substr(13), secret, &error)) << error;
    w = "<password: " + secret + ">";
  }
  return words;
}
Args wordsWithPasswords(std::string_view command) { return withPasswords(ov::rt::splitCommandLine(command)); }

// Fields that fill does not set keep the values of a new record; without fill only the action is
// set.
ScriptingRec step(std::string_view action, const std::function<void(ScriptingRec&)>& fill = {}) {
  ScriptingRec r;
  r.Action = action;
  if (fill) fill(r);
  return r;
}

// The topic field carries two values at fixed places: the user from byte 0 and the password from
// byte 128, padded with blanks. "bob" takes bytes 0 to 2. A user longer than 128 bytes would be
// overwritten by the password.
void setTopicHalves(ScriptingRec& r, std::string_view user, std::string_view password) {
  std::string topic(255, ' ');
  topic.replace(0, user.size(), user);
  topic.replace(128, password.size(), password);
  r.DDEApplicationTopic = topic;
}

// Goes through the field descriptions rather than named members, so a field added to them is
// compared too, and a failure names the field.
void expectSameStep(const ScriptingRec& got, const ScriptingRec& want) {
  for (const ov::rt::FieldDesc& f : Desc_SCRIPTING.fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(ov::rt::fieldText(&got, f), ov::rt::fieldText(&want, f));
  }
}

// The mode is "12800" unless the window is hidden, which gives "12700".
void expectStartProgram(const ScriptingRec& r, std::string_view mode = "12800") {
  EXPECT_EQ(r.Action.clipped(), "Start Program");
  EXPECT_EQ(r.DDEApplicationName.clipped(), mode);
  EXPECT_EQ(r.TimeElapsed, 360000);
  // The topic held the user and password of an FTP step, so it must be blank once the step is
  // rewritten.
  EXPECT_TRUE(r.DDEApplicationTopic.isBlank());
  EXPECT_TRUE(r.Path.isBlank()) << "the step's value taken for the program's folder: " << r.Path.clipped();
}

}  // namespace

TEST(PrepareScriptRecord, CompanionCommandLinesSplitBackIntoTheirValues) {
  Fixture fx;
  const std::string d = fx.dir();
  struct Case { const char* name; ScriptingRec step; Args want; };
  const Case kCases[] = {
      {"get email, server and user only",
       step("Get Email", [](auto& r) { r.Command = "pop.x.org"; r.Path = "bob"; r.WindowTitleToCheckFor = "/F:x"; }),
       {d + "ov_pop", "SERVER=pop.x.org", "USER=bob", "/F:x"}},
      {"get email, every option",
       step("Get Email", [](auto& r) {
         // The blank and the double quote must survive quoting and splitting. The one topic value
         // is expected twice, as SAVETEXT and as SAVEHTML, and EmailID 1 becomes /DELETE.
         r.Command = "mail server"; r.Path = "bob"; r.DDECommand = "p\"w d"; r.DDEApplicationName = "/tmp/att";
         r.DDEApplicationTopic = "/tmp/My Text"; r.EmailID = 1;
       }),
       {d + "ov_pop", "SERVER=mail server", "USER=bob", "<password: p\"w d>", "SAVEATTACH=/tmp/att",
        "SAVETEXT=/tmp/My Text", "SAVEHTML=/tmp/My Text", "/DELETE"}},
      {"send email through the mail sender", step("Send Email", [](auto& r) { r.EmailID = 42; }),
       {d + "tessel", "42", "/AUTO"}},
      {"send e-mail", step("Send E-mail", [](auto& r) { r.EmailID = 7; }), {d + "tessel", "7", "/AUTO"}},
      {"ftp upload",
       step("File Actions", [](auto& r) {
         r.DDEType = "FTP Upload"; r.Command = "/remote/a b.txt"; r.Path = "/local/a.txt";
         // The password's own place in the line stays an empty word, and the password file follows
         // as an extra word.
         r.DDEApplicationName = "ftp.x.org"; setTopicHalves(r, "bob", "s3 cret");
       }),
       {d + "OVFTP", "U", "/remote/a b.txt", "/local/a.txt", "ftp.x.org", "bob", "", "<password: s3 cret>", "/AUTO"}},
      {"ftp download, empty user and password",
       step("File Actions", [](auto& r) {
         // Empty values still take their places as empty words, so the words after them do not
         // move up. Without a password no file is named.
         r.DDEType = "FTP Download"; r.Command = "pub/x"; r.Path = "C:\\In\\"; r.DDEApplicationName = "h";
       }),
       {d + "OVFTP", "D", "pub/x", "C:\\In\\", "h", "", "", "/AUTO"}},
      {"http download",
       step("File Actions", [](auto& r) {
         r.DDEType = "HTTP Download"; r.Command = "https://x.org/a?b=c d"; r.Path = "/tmp/a.html";
       }),
       {d + "httpget.exe", "https://x.org/a?b=c d", "/tmp/a.html", "/AUTO"}},
      {"zip, one quoted path split into folder and pattern",
       step("File Actions", [](auto& r) {
         // The quotes are dropped and the path is cut after its last separator, giving the pattern
         // "*.TPS" and the folder "/home/u/my data/". The topic is passed on as an option.
         r.DDEType = "Zip"; r.Command = "/backup/data.zip"; r.Path = "\"/home/u/my data/*.TPS\""; r.DDEApplicationTopic = "/S";
       }),
       {d + "qmtback", "BACKUP=/backup/data.zip", "FILES=*.TPS", "PATH=/home/u/my data/", "/S"}},
      {"zip, a drive path with backslashes",
       step("File Actions", [](auto& r) { r.DDEType = "Zip"; r.Command = "D:\\b.zip"; r.Path = "C:\\Data\\*.TPS"; }),
       {d + "qmtback", "BACKUP=D:\\b.zip", "FILES=*.TPS", "PATH=C:\\Data\\"}},
      {"zip with its own folder",
       step("File Actions", [](auto& r) {
         // When the step names a folder, Path is not split: it goes whole into FILES, and the
         // folder into PATH.
         r.DDEType = "Zip"; r.Command = "b.zip"; r.Path = "/x/*.txt"; r.DDEApplicationName = "/y";
       }),
       {d + "qmtback", "BACKUP=b.zip", "FILES=/x/*.txt", "PATH=/y"}},
      {"unzip",
       step("File Actions", [](auto& r) {
         r.DDEType = "Unzip"; r.Command = "/b/x.zip"; r.Path = "*.*"; r.DDEApplicationName = "/restore";
         // Unlike in the Zip case, this option does not appear in the expected command line.
         r.DDEApplicationTopic = "/S";
       }),
       {d + "qmtback", "RESTORE=/b/x.zip", "FILES=*.*", "PATH=/restore"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The call rewrites its record, so it works on a copy of the constant case.
    ScriptingRec r = c.step;
    EXPECT_EQ(PREPARESCRIPTRECORD(r, 100, 1), 0);
    expectStartProgram(r);
    // Comparing the split words rather than the raw text tests the values a companion receives,
    // however they were quoted.
    EXPECT_EQ(wordsWithPasswords(std::string(r.Command.clipped())), c.want) << r.Command.clipped();
  }
  EXPECT_TRUE(fx.log.empty());
  EXPECT_EQ(fx.secretFiles(), 0u);
}

TEST(PrepareScriptRecord, PlainValuesStayUnquoted) {
  Fixture fx;
  ScriptingRec r = step("Get Email", [](auto& s) { s.Command = "pop"; s.Path = "bob"; s.WindowTitleToCheckFor = "/F"; });
  PREPARESCRIPTRECORD(r, 100, 1);
  EXPECT_EQ(r.Command.clipped(), fx.dir() + "ov_pop SERVER=pop USER=bob /F");
  ScriptingRec z = step("File Actions", [](auto& s) { s.DDEType = "Zip"; s.Command = "b.zip"; s.Path = "C:\\D\\*.TPS"; });
  PREPARESCRIPTRECORD(z, 100, 1);
  // The path ends in a backslash, which is doubled before the closing quote; a single one would
  // escape the quote. The backslash inside the path stays single.
  EXPECT_EQ(z.Command.clipped(), fx.dir() + "qmtback BACKUP=b.zip FILES=*.TPS PATH=\"C:\\D\\\\\"");
}

TEST(PrepareScriptRecord, StepsWithoutCompanionStayAsTheyAre) {
  Fixture fx;
  fx.log.clear();
  // The last two steps are near misses: "Get Emails" has one letter too many, and "ftp upload"
  // differs from the known kind only in case.
  const std::pair<const char*, ScriptingRec> kSteps[] = {
      {"comment", step("Comment", [](auto& r) { r.Command = "x"; })},
      {"copy", step("File Actions", [](auto& r) { r.DDEType = "Copy"; r.Command = "a"; r.TimeElapsed = 5; })},
      {"send keys", step("Send Keys", [](auto& r) { r.Keystrokes = "mail"; })},
      {"get something else", step("Get Emails", [](auto& r) { r.Command = "pop"; })},
      {"kind in other case", step("File Actions", [](auto& r) { r.DDEType = "ftp upload"; r.Command = "a"; })},
  };
  for (const auto& [name, original] : kSteps) {
    SCOPED_TRACE(name);
    ScriptingRec r = original;
    EXPECT_EQ(PREPARESCRIPTRECORD(r, 100, 1), 0);
    expectSameStep(r, original);
  }
  EMAIL.USEMAPI = 0;  // the main program sends it itself
  ScriptingRec mail = step("Send Email", [](auto& r) { r.EmailID = 3; });
  ScriptingRec r = mail;
  PREPARESCRIPTRECORD(r, 100, 1);
  expectSameStep(r, mail);
}

TEST(PrepareScriptRecord, IfTimeGetsItsDueMoment) {
  Fixture fx;
  const int32_t day = ov::rt::DATE(3, 9, 2007);
  // Times count hundredths of a second from 1, so 23:59:00 is 86340 * 100 + 1 = 8634001. Adding 30
  // seconds gives 8637001, still the same day; adding 90 passes midnight.
  const int32_t at235900 = (23 * 3600 + 59 * 60) * 100 + 1;
  struct Case { const char* name; const char* action; int32_t seconds; int32_t wantDay, wantTime; };
  const Case kCases[] = {
      {"90 s at 23:59:00 is 00:00:30 the next day", "If Time Elapsed...", 90, day + 1, 30 * 100 + 1},
      {"30 s stays that day", "If Time...", 30, day, at235900 + 3000},
      {"two days later", "If Time Elapsed...", 2 * 86400, day + 2, at235900},
      // 2e9 s = 23148 days and 3:33:20; from 23:59:00 that ends at 03:32:20 one day later
      {"a long time without overflow", "If Time Elapsed...", 2000000000, day + 23149, 1274001},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptingRec r = step(c.action, [&](auto& s) { s.TimeElapsed = c.seconds; s.IfTimeElapsed = "Greater than"; });
    EXPECT_EQ(PREPARESCRIPTRECORD(r, day, at235900), 0);
    EXPECT_EQ(r.Action.clipped(), c.action);
    // The due day goes into SecondsToWait and the due time into TimeElapsed, replacing the wait in
    // seconds that stood there.
    EXPECT_EQ(r.SecondsToWait, c.wantDay);
    EXPECT_EQ(r.TimeElapsed, c.wantTime);
  }
}

TEST(PrepareScriptRecord, HiddenWindowGivesTheOtherWindowMode) {
  Fixture fx;
  fx.hidden = true;
  ScriptingRec r = step("Send Email", [](auto& s) { s.EmailID = 1; });
  PREPARESCRIPTRECORD(r, 100, 1);
  expectStartProgram(r, "12700");
}

TEST(PrepareScriptRecord, CompanionsComeFromTheProgramsOwnFolderOnly) {
  Fixture fx;
  // A program planted in the current (data) folder is never named: without a companion in the
  // program's folder the bare name goes to the program start, which searches that folder first.
  TempDir data;
  data.touch("tessel");
  // Leaves the data folder as the only place with a file of this name.
  std::filesystem::remove(fx.exe.path + "/tessel");
  std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(::chdir(data.path.c_str()), 0);
  // Goes back to the old folder even if an assertion ends the test early. Being declared after
  // data, it is destroyed first, so the folder is no longer the current one when it is removed.
  struct Back { std::string dir; ~Back() { (void)::chdir(dir.c_str()); } } back{cwd};
  // With no match, the result is the name in lower case without its extension; a match below gives
  // the full path spelled as on disk.
  EXPECT_EQ(companionProgram("TESSEL.EXE"), "tessel");
  EXPECT_EQ(companionProgram("OV_POP.EXE"), fx.dir() + "ov_pop");
  EXPECT_EQ(companionProgram("ovftp"), fx.dir() + "OVFTP");

  // A folder with a blank is quoted as a whole.
  TempDir spaced("/tmp/ov prepare XXXXXX");
  spaced.touch("ov_pop");
  // The separator must be added when the path is joined, as the expected command shows.
  EXEPATH = spaced.path;  // no closing "/"
  ScriptingRec r = step("Get Email", [](auto& s) { s.Command = "pop"; });
  PREPARESCRIPTRECORD(r, 100, 1);
  EXPECT_EQ(r.Command.clipped(), "\"" + spaced.path + "/ov_pop\" SERVER=pop");
  EXPECT_EQ(ov::rt::splitCommandLine(r.Command.clipped()), (Args{spaced.path + "/ov_pop", "SERVER=pop"}));
}

TEST(PrepareScriptRecord, TooLongCommandLineIsRefusedNotCut) {
  Fixture fx;
  ScriptingRec r = step("File Actions", [](auto& s) {
    // The two paths take 121 bytes each, 242 together. The command field holds 255, and the 13
    // left cannot fit the program's path, the server and the other words.
    s.DDEType = "FTP Upload"; s.Command = "/" + std::string(120, 'r'); s.Path = "/" + std::string(120, 'l');
    s.DDEApplicationName = "ftp.x.org"; setTopicHalves(s, "bob", "topsecret");
  });
  // No string is passed for the whole line, so the record's field is the only place for it, and a
  // cut line would start the program with wrong values.
  EXPECT_EQ(PREPARESCRIPTRECORD(r, 100, 1), 1);
  EXPECT_EQ(r.Action.clipped(), "Comment");
  EXPECT_TRUE(r.Command.clipped().starts_with("Not run: command line for OVFTP needs ")) << r.Command.clipped();
  ASSERT_EQ(fx.log.size(), 1u);
  EXPECT_EQ(fx.log[0].second, "Script");
  EXPECT_TRUE(fx.log[0].first.starts_with("Step not run: command line for OVFTP needs ")) << fx.log[0].first;
  // Neither the log entry nor the status text may show the password of the refused step.
  EXPECT_EQ(fx.log[0].first.find("topsecret"), std::string::npos);
  EXPECT_EQ(SCRIPTSTATUS(r).find("topsecret"), std::string::npos);
  EXPECT_EQ(fx.secretFiles(), 0u);  // the step does not run: its password file went with it
}

// A caller that carries the whole command line beside the record gets it whole, however long:
// every companion's line splits back into its values, and the record's command field shows its
// first 255 bytes, never half a letter. Nothing is refused and nothing is logged.
TEST(PrepareScriptRecord, LongCommandLineIsHandedOverWhole) {
  Fixture fx;
  const std::string d = fx.dir();
  // 232 bytes: 122 up to the second slash, 6 for the accented word and its blank (each accented
  // letter takes two bytes), then 100 and 4. It nearly fills the command field alone, and the
  // blank forces quoting.
  const std::string deep = "/" + std::string(120, 'r') + "/\xc3\xa9t\xc3\xa9 " + std::string(100, 'x') + ".txt";
  struct Case { const char* name; ScriptingRec step; Args want; };
  const Case kCases[] = {
      {"ftp upload",
       step("File Actions", [&](auto& r) {
         r.DDEType = "FTP Upload"; r.Command = deep; r.Path = "/in/a.txt"; r.DDEApplicationName = "ftp.x.org";
         setTopicHalves(r, "bob", "s3 cret");
       }),
       {d + "OVFTP", "U", deep, "/in/a.txt", "ftp.x.org", "bob", "", "<password: s3 cret>", "/AUTO"}},
      {"get email", step("Get Email", [&](auto& r) { r.Command = "pop"; r.Path = "bob"; r.DDEApplicationName = deep; }),
       {d + "ov_pop", "SERVER=pop", "USER=bob", "SAVEATTACH=" + deep}},
      {"http download",
       step("File Actions", [&](auto& r) { r.DDEType = "HTTP Download"; r.Command = "http://x.org/a"; r.Path = deep; }),
       {d + "httpget.exe", "http://x.org/a", deep, "/AUTO"}},
      {"zip", step("File Actions", [&](auto& r) { r.DDEType = "Zip"; r.Command = deep + ".zip"; r.Path = "*.TPS"; r.DDEApplicationName = "/data"; }),
       {d + "qmtback", "BACKUP=" + deep + ".zip", "FILES=*.TPS", "PATH=/data"}},
      {"unzip", step("File Actions", [&](auto& r) { r.DDEType = "Unzip"; r.Command = "/b.zip"; r.Path = "*.*"; r.DDEApplicationName = deep; }),
       {d + "qmtback", "RESTORE=/b.zip", "FILES=*.*", "PATH=" + deep}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptingRec r = c.step;
    // Filled beforehand to show that the call replaces the text instead of adding to it.
    std::string whole = "left from before";
    EXPECT_EQ(PREPARESCRIPTRECORD(r, 100, 1, &whole), 0);
    expectStartProgram(r);
    EXPECT_GT(whole.size(), 255u);
    EXPECT_EQ(wordsWithPasswords(whole), c.want) << whole;
    const size_t shown = r.Command.clipped().size();
    EXPECT_TRUE(whole.starts_with(r.Command.clipped())) << "the field shows the line's beginning";
    EXPECT_GE(shown, 240u);  // 255 bytes, less a letter that would not fit whole or blanks at the end
    // whole[shown] is the first byte left out. In UTF-8 the later bytes of a letter have the top
    // bits 10, so 0x80 after masking would mean a split letter: for C3 A9, A9 gives 0x80 and C3
    // gives 0xC0. Blanks clipped at the end do no harm, since a blank gives 0.
    EXPECT_NE(static_cast<unsigned char>(whole[shown]) & 0xC0, 0x80) << "not cut inside a letter";
  }
  EXPECT_TRUE(fx.log.empty());
  EXPECT_EQ(fx.secretFiles(), 0u);

  ScriptingRec plain = step("Comment", [](auto& r) { r.Command = "a note"; });
  std::string whole = "left from before";
  EXPECT_EQ(PREPARESCRIPTRECORD(plain, 100, 1, &whole), 0);
  // The string is emptied, so a caller cannot take the line of an earlier step for this one's.
  EXPECT_EQ(whole, "") << "a step that starts no companion has no command line of its own";
}

TEST(PrepareScriptRecord, PasswordThatCannotBeHandedOverStopsTheStep) {
  Fixture fx;
  // A runtime folder that others may enter is no place for a password.
  std::filesystem::create_directory(fx.runtime.path + "/orvane");
  // The folder is made in advance and opened to all users, so handing over the password fails and
  // the step ends as a comment.
  std::filesystem::permissions(fx.runtime.path + "/orvane", std::filesystem::perms::all);
  ScriptingRec r = step("Get Email", [](auto& s) { s.Command = "pop"; s.Path = "bob"; s.DDECommand = "hunter2"; });
  EXPECT_EQ(PREPARESCRIPTRECORD(r, 100, 1), 1);
  EXPECT_EQ(r.Action.clipped(), "Comment");
  EXPECT_TRUE(r.Command.clipped().starts_with("Not run: the password could not be handed over: ")) << r.Command.clipped();
  EXPECT_EQ(r.Command.clipped().find("hunter2"), std::string::npos);
  ASSERT_EQ(fx.log.size(), 1u);
  EXPECT_EQ(fx.log[0].first.find("hunter2"), std::string::npos);
}

TEST(PrepareScriptRecord, RewrittenMailStepShowsNoPassword) {
  Fixture fx;
  ScriptingRec r = step("Get Email", [](auto& s) { s.Command = "pop"; s.Path = "bob"; s.DDECommand = "hunter2"; });
  PREPARESCRIPTRECORD(r, 100, 1);
  // The status is the command and the step's folder field, which still holds the user name.
  EXPECT_EQ(SCRIPTSTATUS(r).find("hunter2"), std::string::npos) << SCRIPTSTATUS(r);
  EXPECT_TRUE(SCRIPTSTATUS(r).starts_with(fx.dir() + "ov_pop SERVER=pop USER=bob PASSWORDFILE=")) << SCRIPTSTATUS(r);
  // Word 0 is the program, 1 the server, 2 the user and 3 the password file. Reading it also
  // deletes the file.
  EXPECT_EQ(wordsWithPasswords(std::string(r.Command.clipped())).at(3), "<password: hunter2>");
}


TEST(PrepareScriptRecord, CompanionStartsWithExactlyItsArgumentsAndNoPasswordInSight) {
  Fixture fx;
  // Stand-in companions that write their command line as every local user sees it
  // (/proc/<pid>/cmdline, what ps shows), then each argument on a line of its own.
  const std::string out = fx.exe.path + "/args.txt", seen = fx.exe.path + "/cmdline.txt";
  for (const char* name : {"ov_pop", "OVFTP"}) {
    // $$ is the shell's own process number, so the script records its own command line. printf
    // with %s writes each argument unchanged, including backslashes.
    std::ofstream(fx.exe.path + "/" + name) << "#!/bin/sh\ncat /proc/$$/cmdline > '" << seen
                                            << "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
    // These files are really started, so they need execute permission.
    std::filesystem::permissions(fx.exe.path + "/" + name, std::filesystem::perms::owner_all);
  }
  struct Case {
    const char* name;
    ScriptingRec step;
    const char* password;
    Args want;
  };
  const Case kCases[] = {
      {"get email",
       step("Get Email", [](auto& s) {
         // The values hold a blank, a closing backslash and a double quote, the characters that
         // quoting could damage on the way to a real process.
         s.Command = "pop x.org"; s.Path = "C:\\Mail\\"; s.DDECommand = "a\"b c"; s.WindowTitleToCheckFor = "/F";
         s.EmailID = 1;
       }),
       "a\"b c", {"SERVER=pop x.org", "USER=C:\\Mail\\", "<password: a\"b c>", "/F", "/DELETE"}},
      {"ftp upload",
       step("File Actions", [](auto& s) {
         s.DDEType = "FTP Upload"; s.Command = "/r/a.txt"; s.Path = "/l/a.txt"; s.DDEApplicationName = "ftp.x.org";
         setTopicHalves(s, "bob", "s3 cret!");
       }),
       "s3 cret!", {"U", "/r/a.txt", "/l/a.txt", "ftp.x.org", "bob", "", "<password: s3 cret!>", "/AUTO"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptingRec r = c.step;
    ASSERT_EQ(PREPARESCRIPTRECORD(r, 100, 1), 0);
    int exitCode = -1;
    // The result tells whether the program could be run; its own exit code comes back separately,
    // and starts at -1 so that 0 must come from the run.
    ASSERT_EQ(ov::rt::runProgram(r.Command.clipped(), exitCode, {}, 10000), 0) << r.Command.clipped();
    EXPECT_EQ(exitCode, 0);
    std::ifstream in(out);
    Args got;
    // An empty argument arrives as an empty line and is kept, so the empty word of the FTP line is
    // checked too.
    for (std::string line; std::getline(in, line);) got.push_back(line);
    std::ifstream cmdline(seen, std::ios::binary);
    // The arguments in this file are separated by zero bytes, so it is read whole as binary.
    const std::string shown((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // Finding the first argument proves that the command line was captured; otherwise an empty
    // file would pass the password check that follows.
    EXPECT_NE(shown.find(c.want[0]), std::string::npos) << shown;
    EXPECT_EQ(shown.find(c.password), std::string::npos) << shown;
    // The scripts only print the file's name, so the password file is still there to be read, and
    // reading it here leaves none for the final count.
    EXPECT_EQ(withPasswords(got), c.want);
  }
  EXPECT_EQ(fx.secretFiles(), 0u);
}
