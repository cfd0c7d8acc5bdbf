// A restore's files put in place as one change that outlives the program making it.
//
// A restore (the backup program's) extracts an archive into a stage folder inside the data folder,
// ".qmtback-XXXXXX" (hidden: backups leave it out), on the same file system as the data, so that
// each file goes into place by a rename. Before the first file moves, the stage holds a journal of
// every move the restore makes, written and synced with the files it moves; each move is synced
// as it is made. A restore that ends before it is through (killed, a crash, a logout, a power cut)
// leaves its journal, and the next start of any program on the folder (the data-folder search of
// startup.h) completes the moves, or undoes them all when one cannot be made, before anything
// opens a data file: the folder holds the files of one state, never some of each.
//
// A stage holds "new/" (the files as extracted; after an exchange, the files they replaced), "old/"
// (files moved aside: a replaced data file's journal), "journal" (the moves), and the marks "undo"
// (the moves are being undone), "done" (all made) and "undone" (all undone). The restore holds a
// lock on its stage while it runs: a start meanwhile leaves the stage alone, and waits while the
// moves of a running restore are being made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov::files {

class RestoreStage {
 public:
  explicit RestoreStage(std::string folder);
  // Removes the stage, unless it holds the journal of moves that could neither be made nor undone.
  ~RestoreStage();
  RestoreStage(const RestoreStage&) = delete;
  RestoreStage& operator=(const RestoreStage&) = delete;

  // Makes the stage (and the data folder, when missing) and locks it; false with errno kept.
  bool make();
  const std::string& path() const { return m_stage; }
  // Where the archive is extracted.
  std::string incoming() const { return m_stage + "/new"; }

  // Plans putting each of `files` (relative to incoming(), as extracted) in place of the data
  // folder's file of that name; the journals ("-wal", "-shm") of a replaced file go aside with it
  // unless the stage brings its own. False with `why` naming the file when one cannot go there (a
  // folder of its name in the way, a folder on its path that is a symbolic link or a file); the
  // data folder is not touched.
  bool plan(const std::vector<std::string>& files, std::string& why);

  enum class Result { Done, Undone, Stuck };
  // Syncs the staged files, writes the journal and makes the planned moves. Done: every file in
  // place, the old ones gone with the stage. Undone: a move failed (`failed` names the file and
  // why) and every file is as it was. Stuck: the undoing failed too; the stage with its journal
  // stays, and the next start tries again (`failed` says where the files set aside are).
  Result swap(std::string& failed);

  struct Step {
    char kind = 0;         // 'F' make folder a; 'M' move a to b; 'X' exchange a and b
    uint64_t ino = 0;      // M: the file moved; X: the file at a before (the restored one)
    uint64_t other = 0;    // X: the file at b before (the one it replaces)
    std::string a, b;      // relative to the data folder
  };

 private:
  std::string m_folder, m_stage, m_stageName;
  std::vector<Step> m_steps;
  int m_lock = -1;
  bool m_keep = false;
};

// Settles what restores that did not end left in `folder`: the moves of each are completed, or
// undone when one cannot be made; a stage whose moves had not begun is removed. A stage whose
// restore still runs is left alone (the call waits while its moves are made). Returns one text per
// restore completed or undone, for the user (none when there was nothing to tell). `usable` is
// false when a restore could neither be completed nor undone: the folder mixes two states, and
// its text says so.
std::vector<std::string> settleRestores(const std::string& folder, bool& usable);

}  // namespace ov::files
