/*
 * Keeps the outcome of a run in two INI files and turns it back into text. The writers copy the
 * session's error, message and counters, with the command's values, into keys; FtpFailureText
 * reads the [FTPStatus] keys back, and ReportFtpFailure prints what it returns. Write results are
 * discarded, so a failed write never reaches the caller. Nothing is held in memory between calls:
 * passing the same folder is what ties a read to an earlier write.
 */
#include "ftp/ftp_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "ftp/ftp_command.h"
#include "ftp/ftp_session.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"

namespace ov::ftp {
namespace {

std::string now() { return rt::FORMAT(rt::TODAY(), "@d17") + " " + rt::FORMAT(rt::CLOCK(), "@t7"); }

// An empty folder gives the bare name, relative to the current folder; "/a" and "/a/" both give
// "/a/" plus the name.
std::string file(const std::string& folder, const char* name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string ftpLogFolder() {
  const std::string folder = rt::configFolder();
  (void)rt::makeFolders(folder);  // a folder that cannot be made fails at the log's write
  return folder;
}

std::string FtpFailureText(const std::string& folder) {
  const std::string log = file(folder, kFtpLog);
  if (!rt::ownFileExists(log)) return {};  // the program's own log, found as GETINI finds it
  std::string message = rt::CLIP(rt::GETINI("FTPStatus", "Errormessage", "", log));
  const std::string code = rt::CLIP(rt::GETINI("FTPStatus", "Errorcode", "", log));
  // Without a message the code stands alone. Code "550" with "No such file" gives "550: No such
  // file", while "550 No such file" already holds the code and stays as it is.
  if (message.empty()) message = code;
  else if (!code.empty() && code != "No error" && message.find(code) == std::string::npos) message = code + ": " + message;
  std::replace(message.begin(), message.end(), '\n', ' ');
  return message;
}

void ReportFtpFailure(const std::string& folder) {
  std::string why = FtpFailureText(folder);
  // FtpFailureText returns "" for a missing log and for one with neither key filled; the line
  // printed still carries a text then.
  if (why.empty()) why = "the operation failed (no FTPLOG.INI in " + folder + ")";
  std::fprintf(stderr, "ovftp: %s\n", why.c_str());
}

std::string maskPassword(const std::string& password) {
  size_t characters = 0;
  // A UTF-8 continuation byte has 10 as its top bits and is passed over: "né" is the bytes 6E C3
  // A9, of which A9 is not counted, so two stars result.
  for (unsigned char c : password)
    if ((c & 0xC0) != 0x80) ++characters;  // one per UTF-8 character
  return std::string(std::min<size_t>(characters, 255), '*');
}

// May run more than once in a run: from FtpOperation::fail(), and from startTransfer() when the
// error text is not "No error". The counters are those of the moment of the call.
void WriteFtpLog(const std::string& folder, const FtpSession& session, const FtpCommand& command,
                 const FtpLogValues& values) {
  const std::string log = file(folder, kFtpLog);
  // Best effort: the log is for a reader after the run; the exit code carries the outcome.
  (void)rt::putIniValues("FTPStatus",
                         {{"Time", now()}, {"Errorcode", session.ErrorText()}, {"Errormessage", session.STATUSMSG}},
                         log);
  (void)rt::putIniValues("OperationSpec",
                         {{"LocalFilespec", values.localFilespec},
                          {"RemoteFilespec", values.remoteFilespec},
                          {"Param1 Op", command.operation},
                          {"Param2 From", command.from},
                          {"Param3 To", command.to},
                          {"Param4 Host", command.host},
                          {"LoginUser", values.loginUser},
                          {"LoginPassword", maskPassword(values.loginPassword)},
                          {"Overwrite", command.overwrite},
                          {"Passive", command.passive},
                          {"Port", std::to_string(command.port)},
                          {"Bytes", std::to_string(session.BYTES)},
                          {"BytesCopied", std::to_string(session.BYTESCOPIED)},
                          {"State", session.STATE == 1 ? "Writing" : "Reading"},
                          {"Status", std::to_string(session.STATUS)}},
                         log);
}

// Written as each transfer starts: not flushed to the disk, which would hold the transfer up.
void WriteDebugStatus(const std::string& folder, const FtpSession& session) {
  (void)rt::putIniValues("FTPStatus",
                         {{"Errorcode", rt::CLIP(session.ErrorText())}, {"Errormessage", rt::CLIP(session.STATUSMSG)}},
                         file(folder, kDebugIni), rt::IniFlush::Unflushed);  // best effort
}

// Start() removes only FTPLOG.INI, so an entry written here can outlast its run.
void WriteLoginError(const std::string& folder, const FtpSession& session) {
  (void)rt::PUTINI("FTP", "LoginError", session.STATUSMSG, file(folder, kDebugIni));  // best effort
}

}  // namespace ov::ftp
