// Whose the active LOGOUT is.
#pragma once

namespace ov::db {

// The logical thread whose code began the active LOGOUT; 0 without one. Every write of the
// process goes into that transaction until it ends, whichever window makes it.
int loggedOutThread();

}  // namespace ov::db
