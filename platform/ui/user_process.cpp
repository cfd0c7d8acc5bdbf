#include "platform/ui/user_process.h"

#include <QProcess>
#include <QProcessEnvironment>

#include "platform/rt/user_session.h"

namespace ov::ui {

void startAsTheUser(QProcess& process) {
  // The program's own environment, byte for byte, with only its own variables put back.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const rt::UserEnvironment user;
  for (const auto& [name, session] : user.putBack()) {
    const QString key = QString::fromLocal8Bit(name);
    if (session) environment.insert(key, QString::fromLocal8Bit(*session));
    else environment.remove(key);
  }
  process.setProcessEnvironment(environment);
  process.setChildProcessModifier([] { rt::restoreUserSignals(); });  // in the child, before it runs the program
}

}  // namespace ov::ui
