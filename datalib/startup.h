// Start-up of the data library: the load routine, OV_FILES_INIT / OV_FILES_KILL and the search
// for the data folder.
//
// The data folder is the process's current folder: the data files are opened (and created when
// missing) there. The search takes, in order: the command line's PATH= folder, the folder that
// PATHS.INI in the current folder redirects to, and otherwise asks for a folder (through the
// interaction host), starting in the program files folder ($XDG_DATA_HOME/orvane). The choice is written to
// PATHS.INI so the next start finds it; a cancelled dialog leaves the data in the program files
// folder. A folder the command line names (PATH=, DATA=) is the folder worked in: one without data
// is offered for new data first, and one that cannot be made current is refused
// (DataFolderSettled); the choice saved by an earlier start never takes its place.
//
// Everything here runs on the program's first thread, before other threads exist.
#pragma once

#include <string>
#include <string_view>

namespace ov::rt {
class INIClass;
}
namespace ov::db {
class ErrorClass;
}

namespace ov::files {

inline constexpr std::string_view kDataFileName = "RO97.ZEZ";
inline constexpr std::string_view kRedirectFileName = "PATHS.INI";
inline constexpr std::string_view kRedirectInfo = "This INI file will redirect the program to the location of the data.";

// The load routine: clears the globals and record buffers and makes the library's own error and
// INI managers current; the first call in the process also applies the DATA= switch and runs the
// data-folder search. Called by OV_FILES_INIT when a program did not call it first.
void OV_FILES_LOAD();

// Called by each program once its own error and INI managers exist (either may be null: the
// library keeps its own). Repeats the data-folder search, honouring PATH=.
void OV_FILES_INIT(db::ErrorClass* errors, rt::INIClass* ini);

// Called by each program at its end; does nothing.
void OV_FILES_KILL();

// The unload routine: closes every data file, frees TOKENQ and VARQ and goes back to the
// library's own error and INI managers.
void OV_FILES_UNLOAD();

// The data-folder search from the current folder (PATH=, PATHS.INI, the dialog); returns the
// data folder, now current. A restore into the folder that was cut short is completed or undone
// first (restore_journal.h), and CheckDataFile tells what was done. The folder that the dialog settled on earlier in this process is not
// asked about again, so the searches at load and at OV_FILES_INIT ask at most once.
std::string findDataFolder();


// False when the program must end without working anywhere: the command line named a data folder
// (PATH= or DATA=) that cannot be made current, or one without data where the user declined new
// data. `why` names the folder and the cause; it is empty when the user declined (nothing more to
// tell). Nothing is made in the folder either way. CheckDataFile refuses then too.
bool DataFolderSettled(std::string& why);

// Checks RO97.ZEZ of the data folder before the program reads anything from it (a missing one
// is no fault: the program creates it). A restore cut short in the folder is settled first; what
// was done is told once (a message with offerRepair, else the program's error output), and a
// restore that could neither be completed nor undone keeps the program from starting. When it cannot be opened (a wrong owner password, a file
// that is no data file, an empty, damaged or read-only one) one message names the file and the
// cause; a damaged file is offered the repair, which keeps the original beside it. Nothing is
// written to the file unless the repair is chosen. False when the program must end. The companion
// programs pass offerRepair false: they say why they cannot start (rather than one message per
// setting they could not read) and leave the repair to the main program.
//
// The main program (offerRepair) reads the pages of a large file through only after the start,
// beside its work (db::startStorageCheck): its frame shows as soon on a large file as on a small
// one. What that check finds is told by DataFileCheckFinding, and the next start reads the file
// through before anything else again, offering the repair.
bool CheckDataFile(bool offerRepair = true);

// The data file's size from which the main program reads it through only after the start
// (16 MiB, a tenth of a second's reading; a test sets it lower).
int64_t dataFileCheckedAfterStart();

// What the check beside the program's work found wrong with the data file, once, as a text for
// the user (empty when nothing, or not yet). The finding is noted in the data folder
// (RO97.ZEZ.damaged) so that the next start checks the whole file first and offers the repair.
std::string DataFileCheckFinding();

// GLO:DATAPATH and GLO:LOGFILENAME for a data folder: the folder with one "/" after it, and
// OV_EVENT.LOG in it.
void setDataPathGlobals(std::string_view folder);

// The INI manager of the library: its own on "ov_files.INI", or the program's after
// OV_FILES_INIT. (The error manager is db::globalErrors().)
rt::INIClass& globalIni();

namespace detail {
// Forgets that the load routine and the dialog ran in this process (for tests).
void resetStartupForTest();
void setDataFileCheckedAfterStartForTest(int64_t bytes);
}  // namespace detail

}  // namespace ov::files
