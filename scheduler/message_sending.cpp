#include "scheduler/message_sending.h"

#include <QCoreApplication>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/files.h"
#include "datalib/globals.h"
#include "datalib/records.h"
#include "datalib/script_exchange.h"
#include "platform/files/file.h"
#include "platform/libs/smtp/mime.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "platform/ui/runtime.h"
#include "scheduler/event_log.h"
#include "scheduler/news_post.h"
#include "scheduler/schedule_data.h"
#include "scheduler/smtp_mail.h"
#include "scheduler/variables.h"

namespace ov::scheduler {

rt::String<20> EmailState;

namespace {

using files::M_;
using rt::Err;

constexpr std::string_view kMapiSender = "TESSEL.EXE";
constexpr std::string_view kDebugIni = ".\\DEBUG.INI";
constexpr size_t kLongestFileName = 4096;

// Long waits run off the frame's thread while its window keeps being drawn.
void runOffFrame(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread())
    ui::waitForWorker(work);
  else
    work();
}

class MessagesOpen {
 public:
  MessagesOpen() : m_ok(files::Access_MESSAGES.TryOpen() == Err::None) {}
  ~MessagesOpen() {
    if (m_ok) (void)files::Access_MESSAGES.Close();
  }
  bool ok() const { return m_ok; }

 private:
  bool m_ok;
};

bool fetchMessage(int32_t id) {
  MessagesOpen file;
  if (!file.ok()) return false;
  M_.EmailID = id;
  return files::MESSAGES.get(files::M_KeyEmailID) == Err::None;
}

void stampSent(int32_t id) {
  MessagesOpen file;
  M_.EmailID = id;
  if (!file.ok() || files::MESSAGES.get(files::M_KeyEmailID) != Err::None) return;
  M_.LastDateSent = rt::TODAY();
  if (files::Access_MESSAGES.TryUpdate() != Err::None)
    WriteLog("Error updating message " + std::to_string(id) + " : " + rt::ERROR(), "Script");
}

// A file the user named (a body, a merge or script file, an attachment): exactly that Linux path,
// "/" between folders (":" and "\" are letters of a name). Another file whose name differs only
// in case is not it.
std::string asNamed(std::string_view name) { return std::string(rt::clipView(name)); }

bool existsAsNamed(std::string_view name) {
  std::error_code ec;
  const std::string path = asNamed(name);
  return !path.empty() && std::filesystem::exists(path, ec);
}

// The absolute name of a file as the user named it, so that a later change of the current folder
// cannot redirect it.
std::string absoluteName(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(asNamed(name), ec);
  return ec ? asNamed(name) : p.string();
}

bool isExistingFile(std::string_view name) {
  if (name.empty() || name.size() > kLongestFileName || name.find_first_of("\r\n") != std::string_view::npos)
    return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(asNamed(name), ec);
}

// A regular file that opens for reading (a pipe is not looked into: opening it would wait).
bool isReadableFile(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The lines of a text file, each followed by CR LF; `clipLines` drops their trailing blanks.
std::string fileLines(std::string_view name, bool clipLines) {
  std::ifstream in(asNamed(name), std::ios::binary);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (clipLines) line = std::string(rt::clipView(line));
    out += line + "\r\n";
  }
  return out;
}

// The patterns of an attachment field (";" or line breaks between them), trimmed.
std::vector<std::string> attachmentPatterns(std::string_view spec) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find_first_of(";\r\n", start);
    if (end == std::string_view::npos) end = spec.size();
    std::string name(rt::clipView(spec.substr(start, end - start)));
    name.erase(0, std::min(name.size(), name.find_first_not_of(' ')));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

// The names and patterns of an attachment field that find no file: the mail script leaves
// such a line unsent.
std::vector<std::string> missingAttachments(std::string_view spec) {
  std::vector<std::string> missing;
  for (const std::string& pattern : attachmentPatterns(spec)) {
    std::vector<std::string> found;
    files::GETFILEQ(pattern, found, true, false, true);  // the names the user gave, exactly
    if (found.empty()) missing.push_back(pattern);
  }
  return missing;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Who a message goes to, for the event log: the To list, or when it has none the Cc and Bcc.
std::string recipientsForLog() {
  const std::string to = M_.EmailTo.str();
  if (!to.empty() && to != "N/A") return to;
  std::string out = M_.CC.str();
  if (!M_.BCC.isBlank()) out += (out.empty() ? "" : ", ") + M_.BCC.str();
  return out.empty() ? to : out;
}

int attendedSends = 0;  // AttendedSend objects alive

int32_t sendThroughMapi(int32_t id) {
  // The sender's name is the program's own: its file in the current folder may differ in case
  // ("tessel"), and is named as it is found.
  std::string here;
  for (std::string_view name : {kMapiSender, std::string_view("tessel")})
    if (here.empty() && rt::ownFileExists(name)) here = rt::PATH() + "/" + rt::resolveOwnPath(name);
  // Named by its full path, so the program start cannot take the one of the other folder instead
  // (a name without a folder is looked up in the program's own folder first). Unless the user
  // watches, no window of the sender waits for an answer.
  const std::string program = here.empty() ? rt::programFolder() + "/" + std::string(kMapiSender) : here;
  const std::string command =
      rt::programArgument(program) + " " + std::to_string(id) + (AttendedSend::active() ? "" : " /AUTO");
  int exitCode = 0;
  int startError = 0;
  runOffFrame([&] { startError = rt::runProgram(command, exitCode); });
  if (startError != 0) {
    const std::string text = "Could not start " + command + " (error " + std::to_string(startError) + ")";
    WriteLog(text, "Mail Error");
    SetVariable("Error", "Mail");
    SetVariable(text, "MailError");
    return startError;
  }
  return exitCode;
}

// One message per addressee: each pair (display name, address list) becomes the message's only
// recipient in turn. A failed send does not stop the others; the result is the first failure's
// code, and 0 only when every addressee was sent to. The message buffer is left as it was.
int32_t sendToEach(const std::vector<std::pair<std::string, std::string>>& addressees, std::string_view nobody) {
  if (addressees.empty()) {
    WriteLog(std::string(nobody), M_.MailType.str());
    SetVariable("Error", "Mail");
    SetVariable(std::string(nobody), "MailError");
    return -1;
  }
  const files::MessageRec stored = M_;
  int32_t first = 0;
  size_t failed = 0;
  std::string lastError;
  for (const auto& [name, address] : addressees) {
    M_.EmailToName = name;
    M_.EmailTo = address;
    M_.CC.clear();
    M_.BCC.clear();
    if (const int32_t result = SendSmtpMessage(); result != 0) {
      if (first == 0) first = result;
      ++failed;
      lastError = TranslateVariable("MailError");
    }
    M_ = stored;  // the next addressee starts from the message as stored
  }
  if (failed > 0) {
    SetVariable("Error", "Mail");
    SetVariable(std::to_string(failed) + " of " + std::to_string(addressees.size()) + " not sent, " + lastError,
                "MailError");
  }
  return first;
}

// A "News" message goes to its news server as an article of the groups it is addressed to.
int32_t postNews(int32_t id) {
  NewsArticle a;
  a.server = M_.News_Server.isBlank() ? files::NEWS.HOST.str() : M_.News_Server.str();
  a.user = M_.News_User.isBlank() ? files::NEWS.USER.str() : M_.News_User.str();
  a.password = M_.News_Password.isBlank() ? files::NEWS.PASSWORD.str() : M_.News_Password.str();
  std::string address = files::NEWS.SENDER.isBlank() ? files::EMAIL.SENDER.str() : files::NEWS.SENDER.str();
  if (!M_.Sender.isBlank()) address = M_.Sender.str();
  std::string name = files::NEWS.SENDERNAME.isBlank() ? files::EMAIL.SENDERNAME.str() : files::NEWS.SENDERNAME.str();
  if (!M_.SenderName.isBlank()) name = M_.SenderName.str();
  a.from = smtp::mailbox(name, address);
  a.newsgroups = M_.EmailTo.str();
  a.subject = M_.Subject.isBlank() ? std::string() : ExpandVariables(M_.Subject.str());
  a.organization = files::NEWS.ORGANIZATION.isBlank() ? files::EMAIL.ORGANIZATION.str() : files::NEWS.ORGANIZATION.str();
  a.body = ExpandVariables(M_.Message);
  std::string why;
  if (a.server.empty() || address.empty() || a.newsgroups.empty() || a.newsgroups == "N/A") {
    why = "News is not set up: the message needs a news server, a sender and the groups to post to";
  } else {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
      ui::waitForWorker([&] { why = PostNewsArticle(a); });
    else
      why = PostNewsArticle(a);
  }
  if (why.empty()) {
    WriteLog("Article posted to " + a.newsgroups + " on " + a.server, "News");
    return 0;
  }
  const std::string text = "Message " + std::to_string(id) + " was not posted: " + why + ".";
  WriteLog(text, "Mail Error");
  SetVariable("Error", "Mail");
  SetVariable(text, "MailError");
  return 1;
}

}  // namespace

AttendedSend::AttendedSend() { ++attendedSends; }
AttendedSend::~AttendedSend() { --attendedSends; }
bool AttendedSend::active() { return attendedSends > 0; }

int32_t SendMessageRecord(int32_t message, uint8_t storedAlready, uint8_t reRead) {
  // Whether a transaction held the data files before the mail went out (see the stamp below).
  const bool changeOpenBefore = db::isLoggedOut();
  const bool readHere = reRead || !storedAlready;
  if (readHere && !fetchMessage(message)) {
    WriteLog("Error sending message", "Script");
    return 1;
  }
  const int32_t id = M_.EmailID;
  int32_t result = 0;
  if (files::EMAIL.USEMAPI) {
    result = sendThroughMapi(id);
  } else {
    const std::string kind = M_.MailType.str();
    if (kind != "News" && (files::EMAIL.HOST.isBlank() || files::EMAIL.SENDER.isBlank())) {
      (void)ui::MESSAGE("E-mail not setup.  Select File > Options..., E-mail tab, and fill in the required information.",
                        "Error!");
      return 1;
    }
    if (kind == "Mail Script") {
      result = SendMailScript();
    } else if (kind == "Mass Mailing") {
      result = SendMassMailing();
    } else if (kind == "Mail Merge") {
      result = SendMailMerge();
    } else if (kind == "News") {
      result = postNews(id);
    } else {
      result = SendSmtpMessage();
    }
  }
  if (result == 0 && readHere) {
    // A change another window began while the mail went out (Reschedule All in slices) would take
    // the stamp into its transaction, and undo it with it: stamped once that change has ended.
    waitForOthersChange(changeOpenBefore);
    stampSent(id);
  }
  return result;
}

int32_t SendMailScript() {
  files::GLO.EXPORTNAME = M_.MergeFile.clipped();
  const std::string name = M_.MergeFile.str();
  if (!existsAsNamed(name)) {
    WriteLog(name + " not found.", "Mail Script");
    return -1;
  }
  // The whole file is read before the first line goes out: a malformed line sends nothing.
  std::vector<files::ExportRec> lines;
  std::string problem;
  if (files::readExchangeFile(asNamed(name), lines, &problem) != Err::None) {
    WriteLog("Error opening " + name + ": " + problem, "Mail Script");
    return -1;
  }
  int unsent = 0;
  std::string lastProblem;
  for (size_t i = 0; i < lines.size(); ++i) {
    const files::ExportRec& line = lines[i];
    // A field the line leaves blank keeps the value of the line before (or of the message).
    M_.EmailToName = line.Type.clipped();
    M_.EmailTo = rt::LEFT(line.Field1.view());
    if (!line.Field2.isBlank() || M_.Subject.isBlank()) M_.Subject = line.Field2.clipped();
    if (!line.Field3.isBlank() || rt::clipView(M_.Message).empty()) M_.Message = line.Field3.str();
    if (isExistingFile(rt::clipView(M_.Message))) M_.Message = fileLines(rt::clipView(M_.Message), false);
    if (!line.Field4.isBlank() || M_.Attachment.isBlank()) M_.Attachment = line.Field4.clipped();
    // A line whose attachment is missing is not sent; the others still are, and the script as a
    // whole is then not reported as sent.
    if (const std::vector<std::string> missing = missingAttachments(ExpandVariables(M_.Attachment.str()));
        !missing.empty()) {
      ++unsent;
      lastProblem = "line " + std::to_string(i + 1) + " not sent to " + M_.EmailTo.str() + ": " + joined(missing) +
                    " not found.";
      WriteLog(lastProblem, "Mail Script");
      continue;
    }
    if (const int32_t result = SendSmtpMessage(); result != 0) return result;
  }
  if (unsent > 0) {
    SetVariable("Error", "Mail");
    SetVariable(std::to_string(unsent) + " of " + std::to_string(lines.size()) + " lines not sent, " + lastProblem,
                "MailError");
    return -1;
  }
  return 0;
}

int32_t SendMassMailing() {
  std::vector<std::pair<std::string, std::string>> addressees;
  if (M_.EmailToGroup.isBlank()) {
    if (!M_.EmailTo.isBlank()) addressees.emplace_back(M_.EmailToName.str(), M_.EmailTo.str());
    return sendToEach(addressees, "Mass mailing without a contact category or an addressee; nothing was sent.");
  }
  const std::string group = M_.EmailToGroup.str();
  if (files::Access_CONTACT.TryOpen() != Err::None) {
    const std::string text = "Error retrieving contact information " + rt::ERROR();
    WriteLog(text, "Mail Error");
    SetVariable("Error", "Mail");
    SetVariable(text, "MailError");
    return -1;
  }
  files::CONTACT.clear();
  files::C_.ContactCategory = group;
  Err err = files::CONTACT.setFrom(files::C_KeyCategory);
  while (err == Err::None && (err = files::CONTACT.next()) == Err::None) {
    const files::ContactRec& c = files::C_;
    if (rt::UPPER(c.ContactCategory.clipped()) != rt::UPPER(group)) break;
    const std::string name = std::string(rt::clipView(rt::LEFT(c.FirstName.str() + " " + c.LastName.str())));
    if (c.Email.isBlank()) {
      WriteLog("No e-mail address for " + name + "; not sent", "Mass Mailing");  // nobody to send to
      continue;
    }
    addressees.emplace_back(name, c.Email.str());
  }
  (void)files::Access_CONTACT.Close();  // read only
  return sendToEach(addressees, "No contact of the category " + group + " has an e-mail address; nothing was sent.");
}

int32_t SendMailMerge() {
  files::GLO.EXPORTNAME = M_.MergeFile.clipped();
  const std::string name = M_.MergeFile.str();
  std::vector<files::ExportRec> lines;
  std::string problem;
  if (!existsAsNamed(name))
    problem = name + " not found.";
  else if (files::readExchangeFile(asNamed(name), lines, &problem) != Err::None)
    problem = "Error opening " + name + ": " + problem;
  if (!problem.empty()) {
    WriteLog(problem, "Mail Merge");
    SetVariable("Error", "Mail");
    SetVariable(problem, "MailError");
    return -1;
  }
  std::vector<std::pair<std::string, std::string>> addressees;
  for (const files::ExportRec& line : lines) {
    if (!line.Field1.isBlank())
      addressees.emplace_back(line.Type.str(), std::string(rt::LEFT(line.Field1.view())));
    else if (!line.Type.isBlank())
      WriteLog("No e-mail address for " + line.Type.str() + "; not sent", "Mail Merge");
  }
  return sendToEach(addressees, "The merge file " + name + " names no addressee; nothing was sent.");
}

int32_t SendSmtpMessage() {
  EmailMessageClass mail;
  mail.Init();
  mail.SetOptionFlag(1);
  mail.SetLogFile("inmail.log");

  const std::string server = M_.Mail_Server.isBlank() ? files::EMAIL.HOST.str() : M_.Mail_Server.str();
  mail.SetServer(server);
  SetVariable(server, "EmailHost");

  const std::string address = M_.Sender.isBlank() ? files::EMAIL.SENDER.str() : M_.Sender.str();
  const std::string name = M_.SenderName.isBlank() ? files::EMAIL.SENDERNAME.str() : M_.SenderName.str();
  // Without an address there is no From line to write: the name alone would be no sender.
  if (!address.empty()) mail.SetFrom(smtp::mailbox(name, address), "", true);
  SetVariable(name, "EmailSenderName");
  if (!address.empty()) mail.SetReturnPath(address);
  SetVariable(address, "EmailReturnPath");

  if (!files::EMAIL.ORGANIZATION.isBlank()) mail.SetOrganization(files::EMAIL.ORGANIZATION.str());
  mail.SetMailer(files::PRODUCTNAME.str());
  const std::string subject = M_.Subject.isBlank() ? std::string() : ExpandVariables(M_.Subject.str());
  if (!subject.empty()) mail.SetSubject(subject);

  const std::string to = M_.EmailTo.str();
  if (!to.empty() && to != "N/A") mail.AddTo(to, M_.EmailToName.str());
  if (!M_.CC.isBlank()) mail.AddCc(M_.CC.str(), M_.CC.str());
  if (!M_.BCC.isBlank()) mail.AddBcc(M_.BCC.str());

  std::string body = ExpandVariables(M_.Message);
  if (rt::clipView(body).empty()) body = subject;
  if (rt::clipView(body).empty()) body = "|No message|";
  if (!files::EMAIL.SMTPNAME.isBlank())
    mail.SetAuthentication(files::EMAIL.SMTPNAME.str(), files::EMAIL.SMTPPASSWORD.str());

  const std::string format = M_.MailFormat.str();
  const std::string file = M_.HTMLFile.str();
  if (format == "HTML") {
    mail.SetBody(body, smtp::kHtmlText);
  } else if (format == "Text file") {
    if (isExistingFile(file)) {
      M_.Message = fileLines(file, true);
      mail.SetBody(M_.Message, smtp::kPlainText);
    } else {
      mail.SetBody(body, smtp::kPlainText);
    }
  } else if (format == "HTML file") {
    // The library reads the file by its absolute name, so images beside it keep their folder.
    if (!file.empty() && existsAsNamed(file))
      mail.SetBody(absoluteName(file), smtp::kHtmlFile);
    else
      mail.SetBody("HTML file not found:  " + file, smtp::kPlainText);
  } else if (format == "Binary") {
    mail.SetBody(absoluteName(file), smtp::kFileBody);
  } else {
    mail.SetBody(body, smtp::kPlainText);
  }

  // Every attachment asked for must be there and readable, or the message is not sent: sent
  // without it, it would reach its recipients incomplete with the task reported as done.
  std::string refused;
  if (!M_.Attachment.isBlank()) {
    const std::string spec = ExpandVariables(M_.Attachment.str());
    const std::string today = rt::FORMAT(double(rt::TODAY()), "@d17");
    std::vector<std::string> found, missing, unreadable;
    for (const std::string& pattern : attachmentPatterns(spec)) {
      std::vector<std::string> files;
      files::GETFILEQ(pattern, files, true, false, true);
      if (files.empty()) missing.push_back(pattern);
      for (std::string& f : files)
        if (std::find(found.begin(), found.end(), f) == found.end()) found.push_back(std::move(f));
    }
    for (const std::string& f : found)
      if (!isReadableFile(absoluteName(f))) unreadable.push_back(f);
    for (size_t i = 0; i < found.size(); ++i) {
      mail.AddAttachment(absoluteName(found[i]), smtp::kFileBody);
      (void)rt::PUTINI("E-mail", "Attachment " + today + " " + std::to_string(i + 1), found[i], kDebugIni);  // a note only
    }
    std::vector<std::string> problems;
    if (!missing.empty()) problems.push_back(joined(missing) + " not found");
    if (!unreadable.empty()) problems.push_back(joined(unreadable) + " cannot be read");
    if (!problems.empty()) {
      const std::string what = joined(problems);
      (void)rt::PUTINI("E-mail error", subject + " " + today, what + ".", kDebugIni);  // a note only
      WriteLog(what + ".", "E-mail error");
      refused = "Attachment " + what + "; the message was not sent";
    }
  }

  int32_t result = smtp::code::CannotReadFile;
  if (refused.empty()) {
    EmailState = "Sending Email...";
    result = mail.SendEmailMessage();
    EmailState.clear();
  }

  if (result == 0) {
    WriteLogWhole("Sent " + recipientsForLog(), M_.MailType.str());
    SetVariable("Sent", "Mail");
    SetVariable("None", "MailError");
  } else {
    std::string text = refused.empty() ? mail.EmailResultText(result) : refused;
    // A file the library could not read is named in the result, so the task's outcome names it.
    if (refused.empty() && result == smtp::code::CannotReadFile && !mail.serverReply().empty())
      text += " (" + mail.serverReply() + ")";
    // Once and whole: a server's refusal or the library's reason often says at its end what to do.
    WriteLogWhole("Error:  " + text, "Mail Error");
    // What the library found wrong (an address, the connection), unless the text has it.
    if (const std::string reply = rt::CLIP(mail.serverReply());
        refused.empty() && !reply.empty() && text.find(reply) == std::string::npos)
      WriteLogWhole(reply, "Mail Error");
    WriteLogWhole("Could not send " + recipientsForLog(), "Mail Error");
    SetVariable("Error", "Mail");
    SetVariable(text, "MailError");
  }
  mail.Kill();
  return result;
}

}  // namespace ov::scheduler
