// Whose the active LOGOUT is.
#pragma once

#include <cstdint>
#include <functional>

namespace ov::db {

// The logical thread whose code began the active LOGOUT; 0 without one. Every write of the
// process goes into that transaction until it ends, whichever window makes it.
int loggedOutThread();

// Whether an active LOGOUT is another logical thread's (another window's change of many records):
// a write made now would go into it and be undone with it. False without one, and for the current
// logical thread's own, into which its writes belong.
bool loggedOutByOther();

// A number of the active LOGOUT, another for each (0 without one).
uint64_t logoutSerial();
// Whether the LOGOUT of that number has ended with its writes undone (rolled back, or a commit
// that failed): what was written inside it is gone, even where the same places hold other records
// written since. False while it is active, and once committed.
bool logoutUndone(uint64_t serial);

// Work that must outlive the active LOGOUT should it be undone: a write made into another window's
// change that the user (or the program) never meant to be part of it, such as a setting stored or a
// reserved record given up. Kept with the active LOGOUT (nothing without one) and, when that ends
// with its writes undone, run in the order given, once the transaction has ended and no other is
// active: by the ROLLBACK (or failed COMMIT) itself, on its caller's thread, or by runRedosDue.
// Forgotten when the LOGOUT is committed. `redo` runs with whichever logical thread ended the
// LOGOUT resident: it keeps any record buffer it uses as it was.
void redoIfUndone(std::function<void()> redo);
// Runs the work left by a LOGOUT undone where it could not run (a COMMIT beside the window, on a
// worker thread): the window's thread calls it once it learns of the failure. Nothing while a
// LOGOUT is active.
void runRedosDue();

}  // namespace ov::db
