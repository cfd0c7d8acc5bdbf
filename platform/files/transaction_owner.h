// Whose the active LOGOUT is.
#pragma once

namespace ov::db {

// The logical thread whose code began the active LOGOUT; 0 without one. Every write of the
// process goes into that transaction until it ends, whichever window makes it.
int loggedOutThread();

// Whether an active LOGOUT is another logical thread's (another window's change of many records):
// a write made now would go into it and be undone with it. False without one, and for the current
// logical thread's own, into which its writes belong.
bool loggedOutByOther();

}  // namespace ov::db
