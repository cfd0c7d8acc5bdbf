// A store the user makes while another window holds a change of many records open.
#pragma once

namespace ov::ui {

// A change of many records that a window holds open from one slice to the next (Reschedule All,
// an import of script items) takes every write of the program into its transaction, and undoes
// them with it when it fails or is left: a record the user saved meanwhile would seem saved and
// be lost. Before a store the user asked for, a window calls this: when such a change of another
// window (another logical thread) is open, it says so in a message box and answers true, and the
// caller stores nothing and keeps what the user entered, to be saved once the change has ended.
// A transaction the current logical thread began (its caller's) is the one the store belongs in:
// false, as without any. GUI thread.
bool refuseStoreWhileOthersChangeOpen();

}  // namespace ov::ui
