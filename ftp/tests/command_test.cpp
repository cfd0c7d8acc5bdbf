// The command line, its overrides and the masked password of the log.
#include <gtest/gtest.h>

#include "ftp/ftp_command.h"
#include "ftp/ftp_log.h"
#include "platform/libs/ftp/tests/ftp_server.h"

namespace ov::ftp {
namespace {

using ftplib::test::TempFolder;

// One operation word and what the parser makes of it. The operation and the type are checked for
// refused words too, so a refusal must still fill them in.
struct OperationCase {
  const char* name;
  const char* word;
  bool accepted;
  const char* operation;
  int type;
};

const OperationCase kOperations[] = {
    {"download", "D", true, "D", 2},
    {"text download", "AD", true, "D", 0},
    {"lower case upload", "u", true, "U", 2},
    {"blocking upload in text", "ap", true, "P", 0},
    {"blocking download", "G", true, "G", 2},
    {"remote delete", "RM", true, "RM", 2},
    {"make folder", "md", true, "MD", 2},
    {"remove folder", "RD", true, "RD", 2},
    {"A alone", "A", false, "A", 2},
    {"unknown letter", "X", false, "X", 2},
    {"two letters not a command", "DU", false, "DU", 2},
    {"nothing", "", false, "", 2},
};

// An A before a known letter is taken off and gives transfer type 0, so "AD" becomes D with 0;
// without it the type is 2. "A" alone has nothing behind it and stays a refused word with type 2.
// The overrides file is not written here, so the words alone decide.
TEST(FtpCommandLine, OperationsAndTransferTypes) {
  TempFolder folder;
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.name);
    FtpCommand cmd;
    EXPECT_EQ(parseFtpCommand({c.word, "a", "b", "host"}, folder.file("OVFTP.INI"), cmd), c.accepted);
    EXPECT_EQ(cmd.operation, c.operation);
    EXPECT_EQ(cmd.transferType, c.type);
  }
}

TEST(FtpCommandLine, ValuesByPositionAndOverridesWhenNotEmpty) {
  TempFolder folder;
  FtpCommand cmd;
  // As the script steps give it: six values, no port, no modes.
  ASSERT_TRUE(parseFtpCommand({"D", "in/a.txt", "/tmp/x", "ftp.example.org", "me", "secret"}, folder.file("OVFTP.INI"), cmd));
  EXPECT_EQ(cmd.from, "in/a.txt");
  EXPECT_EQ(cmd.to, "/tmp/x");
  EXPECT_EQ(cmd.host, "ftp.example.org");
  EXPECT_EQ(cmd.user, "me");
  EXPECT_EQ(cmd.password, "secret");
  EXPECT_EQ(cmd.overwrite, "");
  EXPECT_EQ(cmd.passive, "");
  EXPECT_EQ(cmd.port, 0);

  // The same cmd is parsed into again, so the new values must replace those of the first call.
  // "yes" and "no" come out as the capitals Y and N.
  ASSERT_TRUE(parseFtpCommand({"U", "a", "b", "h", "u", "p", "yes", "no", "2121"}, folder.file("OVFTP.INI"), cmd));
  EXPECT_EQ(cmd.overwrite, "Y");
  EXPECT_EQ(cmd.passive, "N");
  EXPECT_EQ(cmd.port, 2121);

  // A key present but empty leaves the command line's value; a value replaces it.
  folder.write("OVFTP.INI", "[Overrides]\nOverwrite=\nPassive=y\nPort=990\n");
  // The file's small y becomes Y like a typed value, and 990 takes the place of 2121.
  ASSERT_TRUE(parseFtpCommand({"U", "a", "b", "h", "u", "p", "yes", "no", "2121"}, overridesFile(folder.path()), cmd));
  EXPECT_EQ(cmd.overwrite, "Y");
  EXPECT_EQ(cmd.passive, "Y");
  EXPECT_EQ(cmd.port, 990);
}

// A port is split off the host where one colon is followed by digits. More colons, as in "::1", or
// a colon without a number leave the host whole and the port 0. With "4021" given as well, ":2121"
// still comes off the host but its number is not used.
TEST(FtpCommandLine, PortInTheHostValue) {
  TempFolder folder;
  struct Case {
    const char *host, *port;
    const char* wantHost;
    int wantPort;
  };
  const Case cases[] = {
      {"127.0.0.1:2121", "", "127.0.0.1", 2121},
      {"ftp.example.org:21", "", "ftp.example.org", 21},
      {"ftp.example.org:2121", "4021", "ftp.example.org", 4021},  // the port value wins
      {"ftp.example.org", "", "ftp.example.org", 0},
      {"::1", "", "::1", 0},                                      // an IPv6 address stays whole
      {"fe80::1:21", "", "fe80::1:21", 0},
      {"host:", "", "host:", 0},
      {"host:ftp", "", "host:ftp", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    FtpCommand cmd;
    ASSERT_TRUE(parseFtpCommand({"U", "a", "b", c.host, "u", "p", "", "", c.port}, folder.file("OVFTP.INI"), cmd));
    EXPECT_EQ(cmd.host, c.wantHost);
    EXPECT_EQ(cmd.port, c.wantPort);
  }
}

// The file is written in small letters and overridesFile gets just the folder, so it has to find
// the name itself.
TEST(FtpCommandLine, OverridesFileIsFoundIgnoringCase) {
  TempFolder folder;
  folder.write("ovftp.ini", "[Overrides]\nPort=4021\n");
  FtpCommand cmd;
  ASSERT_TRUE(parseFtpCommand({"D", "a", "b", "h"}, overridesFile(folder.path()), cmd));
  EXPECT_EQ(cmd.port, 4021);
}

// Characters count, not bytes: "pässwörd" is 10 bytes in UTF-8 and gives 8 stars. Blanks at the
// end count too, and 300 characters stop at 255 stars.
TEST(FtpLog, PasswordIsOneStarPerCharacter) {
  const std::pair<std::string, std::string> kCases[] = {
      {"abc", "***"}, {"", ""}, {"pw  ", "****"}, {"pässwörd", "********"}, {std::string(300, 'x'), std::string(255, '*')}};
  for (const auto& [password, masked] : kCases) {
    SCOPED_TRACE(password);
    EXPECT_EQ(maskPassword(password), masked);
  }
}

}  // namespace
}  // namespace ov::ftp
