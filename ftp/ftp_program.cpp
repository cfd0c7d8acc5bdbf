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

int RunFtpProgram(const std::vector<std::string>& valuesIn, const std::string& programFolder, FtpProgramFace* face) {
  // "/AUTO" and "PASSWORDFILE=" may stand anywhere; the other values keep their places.
  std::vector<std::string> values;
  bool quiet = false;
  std::string passwordFile;
  for (const std::string& v : valuesIn) {
    if (rt::UPPER(v) == "/AUTO")
      quiet = true;
    else if (rt::UPPER(v.substr(0, 13)) == "PASSWORDFILE=")
      passwordFile = v.substr(13);
    else
      values.push_back(v);
  }
  // Nobody answers a message box of a run that a task started, nor one without a window.
  if (!face) quiet = true;
  auto refuse = [&](const std::string& code, const std::string& text, const char* title,
                    const std::string& more = {}) {
    if (quiet) {
      (void)rt::putIniValues("FTPStatus", {{"Time", rt::FORMAT(rt::TODAY(), "@d17") + " " + rt::FORMAT(rt::CLOCK(), "@t7")},
                                           {"Errorcode", code}, {"Errormessage", text}},
                             programFolder + "/" + kFtpLog);  // best effort: the exit code says it
    } else {
      face->message(more.empty() ? text : text + "\n\n" + more, title);
    }
    return -1;
  };
  std::string password;
  if (!passwordFile.empty()) {
    std::string error;
    if (!rt::takeSecretFile(passwordFile, password, &error)) return refuse("Password", "No password: " + error, "FTP");
  }
  FtpCommand command;
  if (!parseFtpCommand(values, overridesFile(programFolder), command)) return refuse("Syntax", kSyntax, "Syntax", kSyntaxPaths);
  if (!passwordFile.empty()) command.password = password;
  if (face) return face->run(std::move(command), programFolder);
  FtpSession session;
  FtpLoopHost host;
  session.Init(host, false);
  FtpOperation operation(std::move(command), programFolder, session, [] {});
  host.run(operation, session);
  session.Disconnect();
  session.Kill();
  return operation.result();
}

}  // namespace ov::ftp
