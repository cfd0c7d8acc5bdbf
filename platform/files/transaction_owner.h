// Whose the active LOGOUT is.
#pragma once

#include <cstdint>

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

}  // namespace ov::db
