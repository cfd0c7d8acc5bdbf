// The result log: FTPLOG.INI in the user's configuration folder keeps the outcome of a failed run
// with every value of the operation (the password as one "*" per character); DEBUG.INI beside it
// gets a few status values. The operation deletes FTPLOG.INI when it starts, so it always
// describes the last run, and a run without a failure leaves none. (Not beside the program: an
// installed program's folder is not the user's to write, and every user's runs would share it.)
#pragma once

#include <string>

namespace ov::ftp {

class FtpSession;
struct FtpCommand;

constexpr const char* kFtpLog = "FTPLOG.INI";
constexpr const char* kDebugIni = "DEBUG.INI";

// What the log says of the operation besides the session's state.
struct FtpLogValues {
  std::string localFilespec;
  std::string remoteFilespec;
  std::string loginUser;
  std::string loginPassword;
};

// Where the program's logs go: the configuration folder ($XDG_CONFIG_HOME/orvane), made when
// missing. The main program reads FTPLOG.INI there after a failed step.
std::string ftpLogFolder();

// The failure FTPLOG.INI in `folder` describes, in one line ("" when it describes none): its
// Errormessage, after its Errorcode where that adds something.
std::string FtpFailureText(const std::string& folder);

// After a failed run: its reason on the standard error output, in one line "ovftp: ...", for a
// user who ran the program by hand (a task reads FTPLOG.INI).
void ReportFtpFailure(const std::string& folder);

// "*" for each character of the password, at most 255.
std::string maskPassword(const std::string& password);

// Writes [FTPStatus] and [OperationSpec] of `folder`/FTPLOG.INI.
void WriteFtpLog(const std::string& folder, const FtpSession& session, const FtpCommand& command,
                 const FtpLogValues& values);
// [FTPStatus] Errorcode and Errormessage of `folder`/DEBUG.INI, after a step without an error.
void WriteDebugStatus(const std::string& folder, const FtpSession& session);
// [FTP] LoginError of `folder`/DEBUG.INI.
void WriteLoginError(const std::string& folder, const FtpSession& session);

}  // namespace ov::ftp
