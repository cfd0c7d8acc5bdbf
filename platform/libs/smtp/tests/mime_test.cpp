// Pieces of message composition that need no server: base64, header texts, addresses.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/libs/smtp/mime.h"
#include "platform/libs/smtp/send_mail.h"

namespace ov::smtp {
namespace {

TEST(Mime, Base64MatchesTheStandardsVectors) {
  const std::pair<const char*, const char*> kVectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
  };
  for (const auto& [in, want] : kVectors) {
    SCOPED_TRACE(in);
    EXPECT_EQ(base64(in), want);
  }
}

TEST(Mime, LineBreaksCannotStartHeadersOfTheirOwn) {
  EXPECT_EQ(headerText("Hello\r\nBcc: victim@example.com"), "Hello  Bcc: victim@example.com");
  EXPECT_EQ(formatRecipient({"Eve\nX-Evil: 1", "eve@example.com"}), "\"Eve X-Evil: 1\" <eve@example.com>");
  EXPECT_EQ(formatFrom("\"Me\" <me@example.com>\r\nBcc: x@y"), "\"Me\" <me@example.com>  Bcc: x@y");
}

TEST(Mime, EncodedWordsStayShortAndKeepCharactersWhole) {
  // 30 two-byte characters: the 39-byte chunks must cut between characters.
  std::string text;
  for (int i = 0; i < 30; ++i) text += "\xc3\xa9";
  const std::string h = headerText(text);
  size_t words = 0;
  for (size_t at = 0; (at = h.find("=?UTF-8?B?", at)) != std::string::npos; ++at) {
    const size_t end = h.find("?=", at + 10);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - at, 75u);
    ++words;
  }
  EXPECT_EQ(words, 2u);  // 60 bytes: 38 + 22
  // The first word holds 19 characters (python3: base64.b64encode(("\u00e9" * 19).encode())).
  EXPECT_EQ(h.substr(0, h.find("?=") + 2), "=?UTF-8?B?w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6k=?=");
}

TEST(Mime, RecipientsAsHeadersShowThem) {
  const std::pair<Recipient, const char*> kCases[] = {
      {{"", "a@example.com"}, "a@example.com"},
      {{"a@example.com", "a@example.com"}, "a@example.com"},
      {{"Ann Lee", "a@example.com"}, "Ann Lee <a@example.com>"},
      {{"Lee, Ann", "a@example.com"}, "\"Lee, Ann\" <a@example.com>"},
      {{"Say \"hi\"", "a@example.com"}, "\"Say \\\"hi\\\"\" <a@example.com>"},
  };
  for (const auto& [r, want] : kCases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(formatRecipient(r), want);
  }
}

TEST(Mime, SenderNamesAreQuotedOnceAndEncodedWhole) {
  struct Case {
    const char* name;
    const char* sender;
    const char* address;
    const char* mailbox;  // the From text built for the sender
    const char* header;   // what the From line then carries
  };
  const Case kCases[] = {
      {"plain name", "Ann Lee", "a@example.com", "Ann Lee <a@example.com>", "Ann Lee <a@example.com>"},
      // python3: base64.b64encode('Jörg'.encode())
      {"non-ASCII name", "J\xc3\xb6rg", "a@example.com", "J\xc3\xb6rg <a@example.com>", "=?UTF-8?B?SsO2cmc=?= <a@example.com>"},
      {"quotes in the name", "Pat \"PJ\" O'Neil", "a@example.com", "\"Pat \\\"PJ\\\" O'Neil\" <a@example.com>",
       "\"Pat \\\"PJ\\\" O'Neil\" <a@example.com>"},
      {"a backslash", "C:\\Users", "a@example.com", "\"C:\\\\Users\" <a@example.com>", "\"C:\\\\Users\" <a@example.com>"},
      {"comma and angle", "Lee, Ann <boss>", "a@example.com", "\"Lee, Ann <boss>\" <a@example.com>",
       "\"Lee, Ann <boss>\" <a@example.com>"},
      // python3: base64.b64encode('Jörg "J"'.encode())
      {"quotes beside a non-ASCII letter", "J\xc3\xb6rg \"J\"", "a@example.com", "\"J\xc3\xb6rg \\\"J\\\"\" <a@example.com>",
       "=?UTF-8?B?SsO2cmcgIkoi?= <a@example.com>"},
      {"no name", "  ", "a@example.com", "a@example.com", "a@example.com"},
      {"the address as its name", "a@example.com", "a@example.com", "a@example.com", "a@example.com"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mailbox(c.sender, c.address), c.mailbox);
    EXPECT_EQ(formatFrom(mailbox(c.sender, c.address)), c.header);
  }
}

TEST(Mime, UsableAddresses) {
  const std::pair<const char*, bool> kCases[] = {
      {"a@example.com", true},   {"postmaster", true},     {"", false},
      {"a b@example.com", false}, {"a@example.com>", false}, {"a@x.com,b@y.com", false},
      {"a@x\r\n.com", false},
  };
  for (const auto& [a, want] : kCases) {
    SCOPED_TRACE(a);
    EXPECT_EQ(isUsableAddress(a), want);
  }
  EXPECT_EQ(addressOf("\"Me\" <me@example.com>"), "me@example.com");
  EXPECT_EQ(addressOf(" me@example.com "), "me@example.com");
}

TEST(Mime, BlocksAreReadEntryByEntry) {
  // A 240-byte address and a 300-byte path are read whole: no entry has a width of its own.
  const std::string longAddress = std::string(228, 'a') + "@example.com";
  const std::string deepPath = "/tmp/" + std::string(290, 'd') + "/x.pdf";
  std::vector<char> block;
  ASSERT_TRUE(appendRecipientEntry(block, "Ann", "ann@example.com"));
  ASSERT_TRUE(appendRecipientEntry(block, "", "bob@example.com  "));
  ASSERT_TRUE(appendRecipientEntry(block, "Long", longAddress));
  block.insert(block.end(), {'C', 'u', 't'});  // a name without its address: a short tail is ignored
  const std::vector<Recipient> r = readRecipients(block);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].name, "Ann");
  EXPECT_EQ(r[0].address, "ann@example.com");
  EXPECT_EQ(r[1].name, "");
  EXPECT_EQ(r[1].address, "bob@example.com");
  EXPECT_EQ(r[2].address, longAddress);

  std::vector<char> files;
  ASSERT_TRUE(appendAttachmentEntry(files, deepPath, kFileBody));
  ASSERT_TRUE(appendAttachmentEntry(files, "  ", kFileBody));  // blank: left out
  ASSERT_TRUE(appendAttachmentEntry(files, "/tmp/b.txt", kFileBody));
  EXPECT_EQ(readAttachments(files), (std::vector<std::string>{deepPath, "/tmp/b.txt"}));

  // A text with a zero byte in it cannot be an entry: nothing of it is added.
  const size_t before = block.size();
  EXPECT_FALSE(appendRecipientEntry(block, "Eve", std::string("eve@example.com\0x", 17)));
  EXPECT_FALSE(appendAttachmentEntry(files, std::string("/tmp/a\0b", 8), kFileBody));
  EXPECT_EQ(block.size(), before);
  EXPECT_EQ(readAttachments(files).size(), 2u);
}

}  // namespace
}  // namespace ov::smtp
