#include "ftp/ftp_operation.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

#include "platform/libs/ftp/ftp_library.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"

namespace ov::ftp {
namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Quotes that close a name in ("name", or one left at either end when a whole path was quoted)
// are no part of it; a quote inside a name is one of its letters, as Linux names may hold.
std::string withoutQuotes(std::string s) {
  if (!s.empty() && s.back() == '"') s.pop_back();
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  return s;
}

std::string slashes(const std::string& s) { return rt::givenPath(s); }

}  // namespace

FtpOperation::FtpOperation(FtpCommand command, std::string logFolder, FtpSession& session, std::function<void()> close)
    : m_command(std::move(command)), m_logFolder(std::move(logFolder)), m_session(session), m_close(std::move(close)) {}

void FtpOperation::Start() {
  std::remove((m_logFolder + "/" + kFtpLog).c_str());
  if (m_command.port == 0) m_command.port = 21;
  // The connection is made on a thread of its own: Cancel works while the server keeps silent.
  if (m_session.StartConnect(m_command.host, m_command.port, 30) == -1) {
    fail();  // nothing to connect to is a failed run
  }
}

void FtpOperation::Take(int event) {
  if (m_closing) return;
  switch (event) {
    case FtpEvent::Connected:
      // Taken whole: a blank that ends a user name or a password is a letter of it.
      m_log.loginUser = m_command.user;
      m_log.loginPassword = m_command.password;
      if (m_command.passive == "Y") m_session.SetPassiveMode(true);  // for the data connections to come
      if (m_session.Login(m_log.loginUser, m_log.loginPassword) == -1) {
        WriteLoginError(m_logFolder, m_session);
        fail();
        return;
      }
      m_loggingOn = true;  // 1794 or 1798 follows
      break;
    case FtpEvent::LoggedIn:
      m_loggingOn = false;
      if (m_command.isRemoteCommand()) {
        const std::string target = slashes(m_command.from);
        m_log.remoteFilespec = target;
        if (m_command.operation == "RM") m_session.RemoveFile(target);
        else if (m_command.operation == "RD") m_session.RemoveDirectory(target);
        else m_session.MakeDirectory(target);
        return;
      }
      buildTransferList();  // the transfers start once the list is there
      break;
    case FtpEvent::TransferDone:
      if (!m_list.empty()) {
        transferStep();
        return;
      }
      if (m_result == 0) close();
      break;
    case FtpEvent::Failed:
      if (rt::UPPER(m_session.ErrorText()) == "NO ERROR") {
        m_session.Post(FtpEvent::TransferDone);
        return;
      }
      if (m_loggingOn) WriteLoginError(m_logFolder, m_session);
      fail();
      break;
    default:
      break;
  }
}

void FtpOperation::Cancel() {
  if (m_closing) return;
  m_session.Cancel();
  m_session.StopNotify();
  // A cancelled run did not do what it was asked: it is no success.
  m_session.NoteCancelled();
  fail();
}

void FtpOperation::fail() {
  if (m_closing) return;
  m_result = -1;
  WriteFtpLog(m_logFolder, m_session, m_command, m_log);
  close();
}

void FtpOperation::close() {
  m_closing = true;
  if (m_close) m_close();
}

std::string FtpOperation::groupCaption() const {
  if (m_fileNumber == 0) return {};
  return "Status - File " + std::to_string(m_fileNumber) + " of " + std::to_string(m_listSize);
}

void FtpOperation::splitPaths(const std::function<void()>& then) {
  std::string local = slashes(m_command.isDownload() ? m_command.to : m_command.from);
  std::string remote = slashes(m_command.isDownload() ? m_command.from : m_command.to);

  if (local.find('/') != std::string::npos) {
    if (isFolder(local)) {
      m_localFolder = local.back() == '/' ? local : local + "/";
      m_log.localFilespec = "*.*";
    } else {
      size_t cut = local.rfind('/');
      m_log.localFilespec = local.substr(cut + 1);
      m_localFolder = local.substr(0, cut + 1);
    }
  } else {
    m_log.localFilespec = local;
    m_localFolder.clear();
  }

  if (remote.find('/') != std::string::npos) {
    m_session.ChangeDirectory(remote, [this, remote, then](int rc) {
      if (rc != -1) {
        m_log.remoteFilespec = "*.*";
        then();
        return;
      }
      size_t cut = remote.rfind('/');
      m_log.remoteFilespec = remote.substr(cut + 1);
      std::string folder = remote.substr(0, cut);
      m_session.SetDirectory(folder.empty() ? "/" : folder, then);  // a failure is reported, 1798 follows
    });
  } else {
    m_log.remoteFilespec = remote;
    then();
  }
}

void FtpOperation::buildTransferList() {
  m_list.clear();
  splitPaths([this] { collectFiles(); });
}

void FtpOperation::collectFiles() {
  if (!m_localFolder.empty() && !isFolder(m_localFolder)) {
    m_session.ReportError("Local folder not found: " + m_localFolder, true);
    return;
  }
  const std::string& localSpec = m_log.localFilespec;
  const std::string& remoteSpec = m_log.remoteFilespec;
  if (hasWildcard(localSpec) || hasWildcard(remoteSpec)) {
    if (m_command.isDownload()) {
      m_session.ListDirectory(m_remoteEntries, "", remoteSpec, true, [this](int) {
        for (const RemoteEntry& e : m_remoteEntries) m_list.push_back({e.FILENAME, e.FILENAME});
        m_remoteEntries.clear();
        listBuilt();
      });
      return;
    }
    std::vector<rt::DirEntry> entries;
    // The local names as Linux matches them: report.txt never sends Report.txt along.
    if (rt::DIRECTORY(entries, (m_localFolder.empty() ? "./" : m_localFolder) + localSpec, rt::ffNormal, true) ==
        rt::Err::None)
      for (const rt::DirEntry& e : entries) m_list.push_back({e.name, e.name});
  }
  listBuilt();
}

void FtpOperation::listBuilt() {
  if (m_list.empty()) {
    // No wildcard, or nothing matched it: the names as given.
    m_log.localFilespec = withoutQuotes(m_log.localFilespec);
    m_log.remoteFilespec = withoutQuotes(m_log.remoteFilespec);
    m_list.push_back({m_log.localFilespec, m_log.remoteFilespec});
  }
  m_listSize = int(m_list.size());
  transferStep();
}

void FtpOperation::transferStep() {
  if (m_list.empty()) return;
  const TransferEntry entry = m_list.front();
  m_list.pop_front();
  ++m_fileNumber;
  const std::string localPath = m_localFolder + entry.LOCALFILENAME;
  if (m_command.overwrite != "N") {
    startTransfer(entry, localPath);
  } else if (m_command.isDownload()) {
    if (isFile(localPath)) skip(localPath);
    else startTransfer(entry, localPath);
  } else {
    // Asking the server for the file's size tells whether it has one.
    auto exists = std::make_shared<bool>(false);
    m_session.Await(
        [exists, h = m_session.HANDLE, remote = entry.REMOTEFILENAME] {
          int64_t bytes = 0;
          *exists = ftplib::FtpGetFileLength(h, remote, bytes) >= 0;
        },
        [this, exists, entry, localPath] {
          if (*exists) skip(entry.REMOTEFILENAME);
          else startTransfer(entry, localPath);
        });
  }
}

void FtpOperation::skip(const std::string& destination) {
  m_session.SetStatus("Skipped " + destination + ": it exists");
  m_session.Post(FtpEvent::TransferDone);
}

void FtpOperation::startTransfer(const TransferEntry& entry, const std::string& localPath) {
  const std::string& op = m_command.operation;
  const int type = m_command.transferType;
  if (op == "U") m_session.Upload(localPath, entry.REMOTEFILENAME, type);
  else if (op == "P") m_session.PutFile(localPath, entry.REMOTEFILENAME, type);
  else if (op == "G") m_session.GetFile(localPath, entry.REMOTEFILENAME, type);
  else m_session.Download(localPath, entry.REMOTEFILENAME, type);
  if (rt::UPPER(m_session.ErrorText()) != "NO ERROR") WriteFtpLog(m_logFolder, m_session, m_command, m_log);
  else WriteDebugStatus(m_logFolder, m_session);
}

}  // namespace ov::ftp
