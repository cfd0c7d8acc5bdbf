/*
 * Turns an error id into a finished report and hands it to whoever shows it. A Throw call finds
 * the id's row in a fixed table, fills the names in its text from the label, field and runtime
 * error held at that moment, and passes the result to Report, which remembers it and calls the
 * Take* hook for its level. The hooks that show something end in deliver, whose answer goes back
 * to the caller as the level to act on. The process-wide manager is a pointer to an installed one,
 * with a built-in one behind it.
 */
#include "platform/files/error_class.h"

#include <cstdio>

namespace ov::db {
namespace {

struct MsgText {
  Msg id;
  Level level;
  const char* title;
  const char* text;
};

// The row of Msg::None has to stay first, because entry falls back on it. The order of the others
// is free, as rows are found by id and not by position.
const MsgText kTexts[] = {
    {Msg::None, Level::Benign, "", ""},
    {Msg::OpenFailed, Level::Fatal, "File Error", "%File could not be opened. Error: %Error (%ErrorCode). %FileError"},
    {Msg::CreateFailed, Level::Fatal, "File Error", "%File could not be created. Error: %Error (%ErrorCode). %FileError"},
    {Msg::CloseFailed, Level::Notify, "File Error", "%File could not be closed. Error: %Error (%ErrorCode)."},
    {Msg::AddFailed, Level::Notify, "Record Error",
     "The record could not be added to %File. Error: %Error (%ErrorCode). %FileError"},
    {Msg::PutFailed, Level::Notify, "Record Error",
     "The record of %File could not be changed. Error: %Error (%ErrorCode). %FileError"},
    {Msg::DeleteFailed, Level::Notify, "Record Error",
     "The record of %File could not be deleted. Error: %Error (%ErrorCode). %FileError"},
    {Msg::DuplicateKey, Level::Notify, "Duplicate Key",
     "This record would duplicate the key %Message of %File; it was not stored."},
    {Msg::RetrieveFailed, Level::Notify, "Record Error",
     "A record of %File could not be read. Error: %Error (%ErrorCode). %FileError"},
    {Msg::RecordNotFound, Level::Notify, "Record Error", "The record was not found in %File."},
    {Msg::FieldOutOfRange, Level::Notify, "Range Error", "The value of %Field must be between %Message."},
    {Msg::RestrictUpdate, Level::Notify, "Record Error",
     "This record of %File cannot be changed while records of %Message refer to it."},
    {Msg::RestrictDelete, Level::Notify, "Record Error",
     "This record of %File cannot be deleted while records of %Message refer to it."},
    {Msg::CascadeFailed, Level::Notify, "Record Error",
     "The related records of %Message could not be changed, so nothing in %File was changed. Error: %Error "
     "(%ErrorCode). %FileError"},
    {Msg::AutoIncFailed, Level::Notify, "Record Error",
     "No new number could be given to the record of %File. Error: %Error (%ErrorCode). %FileError"},
    {Msg::LogoutFailed, Level::Notify, "Record Error",
     "The change to %File could not be started as one transaction. Error: %Error (%ErrorCode)."},
    {Msg::ViewOpenFailed, Level::Notify, "View Error",
     "The view of %File could not be opened. Error: %Error (%ErrorCode). %FileError"},
    {Msg::RecordChanged, Level::User, "Record Changed",
     "This record of %File was changed by another window or program after you opened it.\n"
     "Yes keeps your version of what you both changed; the other changes stay.\n"
     "No reloads the record as it is stored now; your changes are dropped."},
    {Msg::RecordGone, Level::Notify, "Record Deleted",
     "This record of %File was deleted by another window or program after you opened it, so your changes "
     "were not stored."},
    {Msg::AlreadyDeleted, Level::Notify, "Record Deleted",
     "This record of %File was already deleted by another window or program."},
};

// An id without a row gets the first one: Benign with empty texts, so such a report is recorded
// but shows nothing. A new Msg therefore needs its row here to be seen by the user.
const MsgText& entry(Msg id) {
  for (const MsgText& t : kTexts)
    if (t.id == id) return t;
  return kTexts[0];
}

// The search goes on behind the text put in, so a value that holds the name itself is not expanded
// again: "%File" replaced by "a%File" ends after one round instead of looping. `what` must not be
// empty, since an empty string is found everywhere.
void replaceAll(std::string& s, std::string_view what, std::string_view with) {
  for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size()) s.replace(at, what.size(), with);
}

ErrorClass* g_installed = nullptr;

}  // namespace

ErrorClass::ErrorClass() = default;
ErrorClass::~ErrorClass() {
  // An installed manager that is destroyed uninstalls itself, so globalErrors goes back to the
  // built-in one and does not return a dangling reference.
  if (g_installed == this) g_installed = nullptr;
}

Level ErrorClass::levelOf(Msg id) { return entry(id).level; }
std::string_view ErrorClass::titleOf(Msg id) { return entry(id).title; }

std::string ErrorClass::text(Msg id, std::string_view message) const {
  std::string s = entry(id).text;
  std::string detail = rt::FILEERROR();
  // %FileError last: the driver's text may itself hold a '%'.
  replaceAll(s, "%FileError", "\x01");
  // A name that begins with another name goes first. With "%Error" replaced before it,
  // "(%ErrorCode)" would become the error's text followed by "Code)". The same holds for
  // %FileError and %File, which is why the marker is set above.
  replaceAll(s, "%ErrorCode", std::to_string(rt::ERRORCODE()));
  replaceAll(s, "%Error", rt::ERROR());
  replaceAll(s, "%File", m_file);
  replaceAll(s, "%Field", m_field);
  replaceAll(s, "%Message", message);
  // The marker gives way to the driver's text after the other names are done, so that text is not
  // searched. When it is empty, the text ends in the blank that stood before the name, which the
  // loop below takes off.
  replaceAll(s, "\x01", detail);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ErrorClass::setSink(Sink sink) { m_sink = std::move(sink); }

Level ErrorClass::Throw(Msg id) { return take(id, {}); }

// The label stays set after this call and serves later reports until SetFile is called again.
Level ErrorClass::ThrowFile(Msg id, std::string_view fileLabel) {
  SetFile(fileLabel);
  return take(id, {});
}

Level ErrorClass::ThrowMessage(Msg id, std::string_view message) { return take(id, message); }

// Title, text and error code are copied into the report here, so a hook that causes another
// runtime error does not change what is shown.
Level ErrorClass::take(Msg id, std::string_view message) {
  ErrorReport r;
  r.id = id;
  r.level = levelOf(id);
  r.title = titleOf(id);
  r.text = text(id, message);
  r.errorCode = rt::ERRORCODE();
  r.file = m_file;
  return Report(r);
}

Level ErrorClass::Report(const ErrorReport& r) {
  // Recorded before the hook runs, so lastReport also knows Benign reports, and a hook can already
  // ask for it.
  m_last = r;
  switch (r.level) {
    case Level::Benign: return TakeBenign(r);
    case Level::User: return TakeUser(r);
    case Level::Program: return TakeProgram(r);
    case Level::Fatal: return TakeFatal(r);
    // Cancel has no hook of its own and goes the way of Notify.
    case Level::Cancel:
    case Level::Notify: return TakeNotify(r);
  }
  return r.level;
}

Level ErrorClass::TakeBenign(const ErrorReport&) { return Level::Benign; }
Level ErrorClass::TakeNotify(const ErrorReport& r) { return deliver(r); }
Level ErrorClass::TakeUser(const ErrorReport& r) { return deliver(r); }
Level ErrorClass::TakeProgram(const ErrorReport& r) { return deliver(r); }
Level ErrorClass::TakeFatal(const ErrorReport& r) { return deliver(r); }

// The sink's answer is the result. Without a sink nobody is asked and the report's own level comes
// back: RecordChanged then yields User, which its callers take as keeping the user's version.
Level ErrorClass::deliver(const ErrorReport& r) {
  if (m_sink) return m_sink(r);
  std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
  return r.level;
}

// The wording changes only for a record that had been read and is now missing: PutFailed with
// NotFound becomes RecordGone, DeleteFailed becomes AlreadyDeleted. With `read` false, or with
// another error such as NoAccess, the failure passes through unchanged.
Msg writeFailure(rt::Err err, Msg failure, bool read) {
  if (!read || (err != rt::Err::NotFound && err != rt::Err::NotAvailable)) return failure;
  if (failure == Msg::PutFailed) return Msg::RecordGone;
  if (failure == Msg::DeleteFailed) return Msg::AlreadyDeleted;
  return failure;
}

ErrorClass& globalErrors() {
  static ErrorClass own;
  return g_installed ? *g_installed : own;
}

// The pointer is kept without ownership, so the installed manager has to live as long as it is
// installed.
void setGlobalErrors(ErrorClass* errors) { g_installed = errors; }

}  // namespace ov::db
