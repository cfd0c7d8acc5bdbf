// The main program letting go of a data folder for a restore.
//
// A restore replaces the data files of a folder; where the main program works on that folder, it
// is asked over its channel (os::InstanceLock::channelPath) to close its windows and its data
// files first. It answers once they are closed and waits, holding only its one-instance locks, so
// that no other start takes the folder meanwhile. Once the restore has ended (done, failed or
// cancelled) the program is told to go on (letGo, or this object's end): it starts again on the
// folder's data as it then is. A result shown to the user waits for that start (awaitReturn): the
// main program's frame, coming up, would otherwise cover the box that tells the result.
//
// Threading: GUI thread; the wait for the answer runs on a worker while the windows go on.
#pragma once

#include <string>

namespace ov::backup {

class MainProgramRelease {
 public:
  MainProgramRelease() = default;
  ~MainProgramRelease();  // the main program goes on
  MainProgramRelease(const MainProgramRelease&) = delete;
  MainProgramRelease& operator=(const MainProgramRelease&) = delete;

  enum class Answer {
    Released,     // its windows and data files are closed
    Unreachable,  // it takes no requests here (another session or user, or an older program)
    Busy,         // it is letting go for another restore already
    Waiting,      // a window or notice of its waits for its user's answer, or a task for its program
    Scripts,      // a script of its runs or is queued: the restore would cut it
    NoAnswer,     // it did not close within the wait
  };
  // Asks the main program working on `folder` and waits for its answer, at most
  // `waitSeconds`.
  Answer request(const std::string& folder, int waitSeconds = 120);
  // Asks the main program working on `folder` whether it would let go of the data now, without
  // its doing so: Released when it would, its reason when it would not, NoAnswer when it gave
  // none within `waitSeconds`.
  static Answer wouldRelease(const std::string& folder, int waitSeconds = 10);

  // Tells a program that let go to go on; false when none had let go. After a restore that put
  // files in place, `archive` names the backup restored and `settings` the settings it replaced
  // ("" when none): the program records them in its event log once it is back.
  bool letGo(const std::string& archive = {}, const std::string& settings = {});
  // After letGo: waits, at most `waitSeconds`, until the program working on `folder` is back and
  // its frame shown. False when it did not come back in that time (or has ended).
  bool awaitReturn(const std::string& folder, int waitSeconds = 60);

 private:
  int m_fd = -1;
  int m_pid = 0;  // the program that let go: it starts again in the same process
};

}  // namespace ov::backup
