/*
 * Keeps parent and child records consistent when a record is changed or deleted. Update and Delete
 * begin a write scope and hand it to updateInScope or deleteInScope, which compare or read the
 * stored record and pass the relations with a rule to applyToChildren. That finds the children
 * with forEachChild and calls the same two methods on the child's manager, so a cascade goes down
 * through the generations in one scope. Children are handled before the parent's own write. The
 * failure message and file label travel by reference through the recursion, and finish commits or
 * rolls back and reports them.
 */
#include "platform/files/relation_manager.h"

#include "platform/files/detail/txn.h"
#include "platform/rt/fixed_string.h"
#include "platform/rt/text.h"

namespace ov::db {

using rt::Err;

namespace {

// Gives one text per link, in link order, so that index i here matches links[i] elsewhere. A field
// the record doesn't have gives an empty text rather than being skipped, which would shift the
// later ones.
std::vector<std::string> linkValues(const rt::RecordDesc& rec, const void* base,
                                    const std::vector<RelationManager::Link>& links, bool parentSide) {
  std::vector<std::string> out;
  for (const RelationManager::Link& l : links) {
    const rt::FieldDesc* f = rec.find(parentSide ? l.parentField : l.childField);
    out.push_back(f ? rt::fieldText(base, *f) : std::string());
  }
  return out;
}

// With values, which must hold one text per link, the link fields take them; a null pointer clears
// the fields instead, text to "" and other types to 0. Only the buffer changes, the caller does
// the writing.
void setChildLinks(File& child, const std::vector<RelationManager::Link>& links, const std::vector<std::string>* values) {
  for (size_t i = 0; i < links.size(); ++i) {
    if (const rt::FieldDesc* f = child.record().find(links[i].childField)) {
      if (values) rt::setFieldText(child.buffer(), *f, (*values)[i]);
      else if (f->type == rt::FieldType::String || f->type == rt::FieldType::CString) rt::setFieldText(child.buffer(), *f, "");
      else rt::setFieldNumber(child.buffer(), *f, 0);
    }
  }
}

// Error code and texts of a failure, kept across the rollback that follows it.
struct SavedError {
  SavedError() : code(static_cast<Err>(rt::ERRORCODE())), file(rt::ERRORFILE()), detail(rt::FILEERROR()) {}
  void restore() const { rt::setError(code, file, detail); }
  Err code;
  std::string file, detail;
};

}  // namespace

RelationManager::RelationManager(FileManager& me) : Me(me) {}
RelationManager::~RelationManager() = default;

void RelationManager::AddRelation(RelationManager& related) {
  m_relations.push_back(Relation{&related, false, Rule::None, Rule::None, Key(), {}});
}

void RelationManager::AddRelation(RelationManager& child, Rule onUpdate, Rule onDelete, Key childKey,
                                  std::vector<Link> links) {
  m_relations.push_back(Relation{&child, true, onUpdate, onDelete, childKey, std::move(links)});
}

Err RelationManager::Open() {
  if (Err err = Me.Open(); err != Err::None) return err;
  std::vector<RelationManager*> opened;
  for (const Relation& r : m_relations) {
    if (Err err = r.other->Me.Open(); err != Err::None) {
      // What was opened here is closed again; an earlier Open's files stay as they are.
      for (auto it = opened.rbegin(); it != opened.rend(); ++it) (void)(*it)->Me.Close();
      (void)Me.Close();
      return err;
    }
    opened.push_back(r.other);
  }
  // Pushed even when there are no related files, so that each successful Open has exactly one
  // entry for its Close to take off.
  m_openedWith.push_back(std::move(opened));
  dropAbandoned();
  return Err::None;
}

// A new record that a program reserved and never finished nor gave up (it was killed with the
// form open) goes, with what was written under its number, as giving it up would have done;
// the next record given that number must not find it. A failure leaves it for the next open.
void RelationManager::dropAbandoned() {
  const std::vector<int64_t> rids = Me.AbandonedReservations();
  if (rids.empty()) return;
  File& f = Me.file();
  const RecordImage buffer = f.saveBuffer();
  const detail::CursorState cursor = detail::saveCursor(f);
  const SavedError before;
  for (int64_t rid : rids) {
    // One scope per record: a record that can't be deleted is rolled back alone and the loop goes
    // on to the next, while a scope that can't begin ends the loop. The failure message and label
    // are filled in but not shown, as this is no action of the user's.
    detail::WriteScope scope;
    if (scope.begin({&f}, 10000) != Err::None) break;
    Msg failure = Msg::DeleteFailed;
    std::string failedFile;
    Err err = f.getPosition(rid);
    if (err == Err::None) err = deleteInScope(scope, failure, failedFile);
    // A record not found is already gone, so its reservation is forgotten just as after a
    // successful delete.
    if (err == Err::None || err == Err::NotFound) err = Me.ForgetReservation(rid);
    (void)scope.finish(err == Err::None);
  }
  f.restoreBuffer(buffer);
  detail::restoreCursor(f, cursor);
  // Comes last because the deletes and the restoring above may set the error state, and the caller
  // of Open should see it as it was.
  before.restore();
}

Err RelationManager::Close() {
  // Takes off the latest Open's list and closes in reverse order. Errors from the related files
  // are dropped; the result is that of this file alone.
  if (!m_openedWith.empty()) {
    const std::vector<RelationManager*>& opened = m_openedWith.back();
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) (void)(*it)->Me.Close();
    m_openedWith.pop_back();
  }
  return Me.Close();
}

Err RelationManager::forEachChild(const Relation& rel, const std::vector<std::string>& values, bool stopAtFirst,
                                  bool& found, const std::function<Err()>& each) {
  File& child = rel.other->Me.file();
  Key key = rel.childKey;
  size_t n = rel.links.size();
  // The children are found through the key when its leading components are the link fields.
  bool byKey = key.isValid() && key.decl().parts.size() >= n;
  for (size_t i = 0; byKey && i < n; ++i) {
    bool linked = false;
    for (const Link& l : rel.links) linked = linked || rt::UPPER(l.childField) == rt::UPPER(key.decl().parts[i].field);
    byKey = linked;
  }
  found = false;
  child.clear(-1);
  // Has to follow the clear, which would wipe the link values, and come before the positioning,
  // which starts from the buffer.
  setChildLinks(child, rel.links, &values);
  // Computed now because next() loads records into this same buffer and would overwrite the values
  // searched for.
  std::string target = byKey ? detail::encodeKeyPrefixOf(child, key, child.buffer(), n) : std::string();
  Err err = byKey ? child.setFrom(key) : child.set();
  if (err != Err::None) return err;
  bool caseless = !key.isValid() || !key.decl().caseSensitive;
  for (;;) {
    err = child.next();
    // The end of the records is the normal way out, not a failure.
    if (err == Err::NotAvailable) return Err::None;
    if (err != Err::None) return err;
    if (byKey) {
      // In key order the matching children stand together, so the first different prefix ends the
      // search. The unkeyed branch below can only skip a record that differs and read on.
      if (detail::encodeKeyPrefixOf(child, key, child.buffer(), n) != target) return Err::None;
    } else {
      std::vector<std::string> have = linkValues(child.record(), child.buffer(), rel.links, false);
      bool same = true;
      for (size_t i = 0; i < n; ++i) same = same && rt::compareText(have[i], values[i], caseless) == 0;
      if (!same) continue;
    }
    found = true;
    // Leaves before the callback runs, so a Restrict check changes no child.
    if (stopAtFirst) return Err::None;
    if (err = each(); err != Err::None) return err;
  }
}

Err RelationManager::applyToChildren(detail::WriteScope& scope, const Relation& rel, Rule rule, bool deleting,
                                     const std::vector<std::string>& oldValues,
                                     const std::vector<std::string>& newValues, Msg& failure,
                                     std::string& failedFile) {
  RelationManager& child = *rel.other;
  File& cf = child.Me.file();
  bool opened = false;
  if (!cf.isOpen()) {
    // A child file that isn't open is opened just for this call and closed again below; one
    // already open is left open.
    if (Err err = child.Me.TryOpen(); err != Err::None) {
      failure = Msg::CascadeFailed;
      failedFile = cf.decl().errorLabel;
      return err;
    }
    opened = true;
  }
  // The child file joins the scope before anything in it is written, so that a rollback covers its
  // records too.
  Err err = scope.join(cf);
  RecordImage saved = cf.saveBuffer();
  detail::CursorState cursor = detail::saveCursor(cf);
  bool found = false;
  if (err == Err::None) {
    err = forEachChild(rel, oldValues, rule == Rule::Restrict, found, [&]() -> Err {
      // Returns before newValues is looked at, which matters because deleteInScope passes an empty
      // list; indexing it by link would run past its end.
      if (rule == Rule::Cascade && deleting) return child.deleteInScope(scope, failure, failedFile);
      setChildLinks(cf, rel.links, rule == Rule::Cascade ? &newValues : nullptr);
      // Goes through the child's own manager, so a changed link that is in turn a parent link of
      // the child reaches the grandchildren.
      return child.updateInScope(scope, failure, failedFile);
    });
  }
  if (err == Err::None && rule == Rule::Restrict && found) {
    failure = deleting ? Msg::RestrictDelete : Msg::RestrictUpdate;
    failedFile = cf.decl().errorLabel;
    err = Err::NoAccess;
    // No file operation failed here, so the error state has to be set by hand.
    rt::setError(err, Me.file().name(), std::string("records of ") + cf.decl().errorLabel + " refer to this record");
  } else if (err != Err::None && (failure == Msg::PutFailed || failure == Msg::DeleteFailed)) {
    // Only a still general failure is replaced. If a deeper level has already put in a restriction
    // or a cascade failure of its own, that message and its file label are kept.
    failure = Msg::CascadeFailed;
    failedFile = cf.decl().errorLabel;
  }
  // Taken before the restoring and closing, which could overwrite the error that explains the
  // failure.
  SavedError keep;
  cf.restoreBuffer(saved);
  detail::restoreCursor(cf, cursor);
  if (opened) (void)child.Me.Close();
  keep.restore();
  return err;
}

Err RelationManager::updateInScope(detail::WriteScope& scope, Msg& failure, std::string& failedFile, bool last) {
  File& f = Me.file();
  // The position is kept in a local because a relation may lead back to this same file and move
  // its cursor; the final write must still hit this record. Zero means there is no current record.
  int64_t pos = f.position();
  if (pos == 0) {
    rt::setError(Err::NotAvailable, f.name());
    return Err::NotAvailable;
  }
  // The stored record goes into a separate image, leaving the buffer with the new values untouched
  // so that the two can be compared.
  RecordImage old;
  if (Err err = f.readAt(pos, old); err != Err::None) return err;
  for (const Relation& rel : m_relations) {
    if (!rel.isParent || rel.onUpdate == Rule::None) continue;
    std::vector<std::string> before = linkValues(f.record(), old.bytes.data(), rel.links, true);
    std::vector<std::string> after = linkValues(f.record(), f.buffer(), rel.links, true);
    // Children are searched only when a link value changed: if the stored number is 5 and the
    // buffer still says 5, editing other fields costs no child access.
    if (before == after) continue;
    if (Err err = applyToChildren(scope, rel, rel.onUpdate, false, before, after, failure, failedFile); err != Err::None)
      return err;
  }
  Err err = scope.beforeWrite(last);
  if (err == Err::None) err = f.putAt(pos);
  if (err != Err::None && failure == Msg::PutFailed && failedFile.empty()) failedFile = f.decl().errorLabel;
  return err;
}

Err RelationManager::deleteInScope(detail::WriteScope& scope, Msg& failure, std::string& failedFile, bool last) {
  File& f = Me.file();
  int64_t pos = f.position();
  if (pos == 0) {
    rt::setError(Err::NotAvailable, f.name());
    return Err::NotAvailable;
  }
  RecordImage old;
  if (Err err = f.readAt(pos, old); err != Err::None) return err;
  for (const Relation& rel : m_relations) {
    if (!rel.isParent || rel.onDelete == Rule::None) continue;
    // The links come from the stored record, not the buffer. If the buffer was edited from 5 to 6
    // without being written, the children of 5 are the ones to treat.
    std::vector<std::string> values = linkValues(f.record(), old.bytes.data(), rel.links, true);
    if (Err err = applyToChildren(scope, rel, rel.onDelete, true, values, {}, failure, failedFile); err != Err::None)
      return err;
  }
  if (Err err = scope.beforeWrite(last); err != Err::None) return err;
  return f.deleteAt(pos);
}

// Ends the scope and reports at most one message. Success commits, and a failed commit is reported
// like a failed write; an earlier error rolls back, with the error state kept across it.
Err RelationManager::finish(detail::WriteScope& scope, Err err, Msg failure, const std::string& failedFile) {
  std::string detail;
  if (err == Err::None) {
    err = scope.finish(true, &detail);
    if (err == Err::None) return err;
    rt::setError(err, Me.file().name(), detail);
  } else {
    SavedError keep;
    (void)scope.finish(false);
    keep.restore();
  }
  if (failure == Msg::PutFailed || failure == Msg::DeleteFailed) {
    // A failure not caused by the children gets a more exact message: a duplicate key has its own,
    // others are chosen by writeFailure from the error and whether a record is current.
    if (err == Err::DupKey) return Me.ThrowMessage(Msg::DuplicateKey, ""), err;
    Me.Throw(writeFailure(err, failure, Me.file().position() != 0));
  } else {
    Me.ThrowMessage(failure, failedFile);
  }
  return err;
}

Err RelationManager::Update() {
  Err err = updateOnce();
  if (err != Err::Changed) return err;
  // Err::Changed comes back from updateOnce unreported. Only if TakeChanged agrees is the write
  // tried again, and just once: a second Changed goes to the caller.
  if (!Me.TakeChanged()) return err;
  return updateOnce();
}

Err RelationManager::updateOnce() {
  detail::WriteScope scope;
  std::string detail;
  if (Err err = scope.begin({&Me.file()}, 10000, &detail); err != Err::None) {
    rt::setError(err, Me.file().name(), detail);
    Me.Throw(err == Err::NotOpen ? Msg::PutFailed : Msg::LogoutFailed);
    return err;
  }
  Msg failure = Msg::PutFailed;
  std::string failedFile;
  Err err = updateInScope(scope, failure, failedFile);
  if (err == Err::Changed) {  // nothing was written; the caller asks the user
    SavedError keep;
    (void)scope.finish(false);
    keep.restore();
    return err;
  }
  return finish(scope, err, failure, failedFile);
}

Err RelationManager::Delete() {
  // Inside a transaction of the caller's (a pass over many records), a record whose dependants
  // leave nothing to change goes by one statement, without a savepoint.
  detail::WriteScope scope;
  std::string detail;
  if (Err err = scope.begin({&Me.file()}, 10000, &detail, detail::WriteScope::Savepoints::WhenNeeded); err != Err::None) {
    rt::setError(err, Me.file().name(), detail);
    Me.Throw(err == Err::NotOpen ? Msg::DeleteFailed : Msg::LogoutFailed);
    return err;
  }
  Msg failure = Msg::DeleteFailed;
  std::string failedFile;
  // The parent's delete comes after all work on its children, so it is marked as the scope's last
  // write; deletes reached through a cascade keep the default false, since more writes follow
  // them.
  Err err = deleteInScope(scope, failure, failedFile, true);
  return finish(scope, err, failure, failedFile);
}

}  // namespace ov::db
