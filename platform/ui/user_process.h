// A program started through the toolkit's QProcess gets what the user's session gave this
// program (platform/rt/user_session.h), as the programs started by the runtime do.
#pragma once

class QProcess;

namespace ov::ui {

// Call before process.start(): the environment as the session gave it where this program changed
// a variable for itself, the session's signal mask and ignored signals, every other signal at its
// default action.
void startAsTheUser(QProcess& process);

}  // namespace ov::ui
