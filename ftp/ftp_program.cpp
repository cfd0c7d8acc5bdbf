#include "ftp/ftp_program.h"

#include "ftp/ftp_log.h"
#include "ftp/ftp_loop_host.h"
#include "ftp/ftp_operation.h"
#include "ftp/ftp_session.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/picture.h"
#include "platform/rt/secret_file.h"
#include "platform/rt/text.h"

namespace ov::ftp {

FtpStart ReadFtpCommandLine(const std::vector<std::string>& valuesIn, const std::string& programFolder) {
  FtpStart start;
  // "/AUTO" and "PASSWORDFILE=" may stand anywhere; the other values keep their places.
  std::vector<std::string> values;
  std::string passwordFile;
  for (const std::string& v : valuesIn) {
    if (rt::UPPER(v) == "/AUTO")
      start.quiet = true;
    else if (rt::UPPER(v.substr(0, 13)) == "PASSWORDFILE=")
      passwordFile = v.substr(13);
    else
      values.push_back(v);
  }
  std::string password;
  if (!passwordFile.empty()) {
    std::string error;
    if (!rt::takeSecretFile(passwordFile, password, &error)) {
      start.refusal = "Password";
      start.text = "No password: " + error;
      start.title = "FTP";
      return start;
    }
  }
  if (!parseFtpCommand(values, overridesFile(programFolder), start.command)) {
    start.refusal = "Syntax";
    start.text = kSyntax;
    start.title = "Syntax";
    start.more = kSyntaxPaths;
    return start;
  }
  if (!passwordFile.empty()) start.command.password = password;
  return start;
}

int RefuseFtpRun(const FtpStart& start, FtpProgramFace* face) {
  // Nobody answers a message box of a run that a task started, nor one without a window.
  if (start.quiet || !face) {
    (void)rt::putIniValues("FTPStatus", {{"Time", rt::FORMAT(rt::TODAY(), "@d17") + " " + rt::FORMAT(rt::CLOCK(), "@t7")},
                                         {"Errorcode", start.refusal}, {"Errormessage", start.text}},
                           ftpLogFolder() + "/" + kFtpLog);  // best effort: the exit code says it
  } else {
    face->message(start.more.empty() ? start.text : start.text + "\n\n" + start.more, start.title);
  }
  return -1;
}

int RunFtpProgram(const std::vector<std::string>& values, const std::string& programFolder, FtpProgramFace* face) {
  FtpStart start = ReadFtpCommandLine(values, programFolder);
  if (!start.ok()) return RefuseFtpRun(start, face);
  if (face) return face->run(std::move(start.command), ftpLogFolder());
  FtpSession session;
  // Nobody can cancel a run without a window: the calls that wait on the server wait on this
  // thread, with no thread to start and hand over to for each.
  FtpLoopHost host(true);
  session.Init(host, false);
  FtpOperation operation(std::move(start.command), ftpLogFolder(), session, [] {});
  host.run(operation, session);
  session.Disconnect();
  session.Kill();
  return operation.result();
}

}  // namespace ov::ftp
