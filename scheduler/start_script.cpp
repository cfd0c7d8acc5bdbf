/*
 * Turns a script exchange file into queue entries with due moments and rebuilds the running queue
 * from them. The file is read whole first, so a failed read leaves the queue alone. The new queue
 * then grows in a local list, while a running date and time move forward with each step loaded.
 * Only at the end is ActiveScriptQueue emptied and refilled from that list.
 */
#include "scheduler/start_script.h"

#include <functional>
#include <string>
#include <vector>

#include "datalib/date_string_functions.h"
#include "datalib/globals.h"
#include "datalib/prepare_script_record.h"
#include "datalib/script_actions.h"
#include "datalib/script_exchange.h"
#include "platform/rt/date_time.h"
#include "platform/rt/paths.h"
#include "platform/rt/text.h"
#include "platform/ui/host.h"
#include "scheduler/scheduler_windows.h"
#include "scheduler/script_queue.h"

namespace ov::scheduler {

bool StartScript(std::string_view fileNameIn, char modeIn) {
  // Lower-case mode letters work as well.
  const char mode = char(rt::UPPER(std::string(1, modeIn))[0]);
  const std::string fileName(rt::clipView(fileNameIn));
  // A path past what Linux opens is not remembered in part: its read below fails and says so.
  if (fileName.size() < files::kMaxPathBytes) files::GLO.EXPORTNAME = fileName;
  std::vector<files::ExportRec> records;
  std::string problem;
  // A line whose value a step would keep cut refuses the whole file, as a malformed one does.
  if (files::readExchangeFile(rt::normalizePath(fileName), records, &problem, files::scriptRecordPastRoom) !=
      rt::Err::None) {
    (void)ui::MESSAGE(problem.empty() ? "Cannot read the script file " + fileName : problem, "Start Script");
    return false;
  }

  const int32_t delay = files::SCRIPT.DELAYLEN;
  // Times are in hundredths of a second. With a DELAYLEN of 50 the base lies 100 after now, and an
  // ordinary first step, which adds its own delay, falls due at 150.
  int32_t date = rt::TODAY(), time = rt::CLOCK() + 2 * delay;
  files::FIXDATE(date, time);
  // The new steps run under the ID of the entry at the head of the queue, or 0 when it is empty;
  // at() counts from 1.
  const int32_t taskId = ActiveScriptQueue.RECORDS() > 0 ? ActiveScriptQueue.at(1).RECORD.ID : 0;

  std::vector<ScriptEntry> local;
  if (mode == 'I' && ActiveScriptQueue.RECORDS() > 0) local.push_back(ActiveScriptQueue.at(1));
  if (mode == 'A' && ActiveScriptQueue.RECORDS() > 0) {
    const ScriptEntry& last = ActiveScriptQueue.at(ActiveScriptQueue.RECORDS());
    // New steps must not fall due before those already queued: with a base of 1000, a last step at
    // 1500 today and a delay of 50, the base becomes 1550. A last step due earlier leaves the base
    // as it is.
    if (last.DATE == date && last.TIME > time) {
      time = last.TIME + delay;
    } else if (last.DATE > date) {
      date = last.DATE;
      time = last.TIME + delay;
    }
    files::FIXDATE(date, time);
    for (const ScriptEntry& e : ActiveScriptQueue) local.push_back(e);
  }
  const int32_t startDate = date, startTime = time;

  // Behind the "Importing Script Items" window; a file of many steps shows how far it got.
  auto load = [&](const std::function<void(int)>& progress) {
    size_t done = 0;
    for (const files::ExportRec& rec : records) {
      // Four records report 0, 25, 50 and 75; the 100 follows after the loop.
      progress(int(100 * done++ / records.size()));
      files::ScriptingRec step{};
      const bool known = files::importScriptRecord(rec, step) != 0;
      const std::string action = step.Action.str();
      // Tested before the unknown-action check, so blank and comment lines go without a message.
      if (action.empty() || action == files::action::kComment) continue;
      if (!known) {
        (void)ui::MESSAGE("Unrecognized script action: " + action, "Import Error");
        continue;
      }
      step.ID = taskId;
      step.Sequence = 0;
      // The step is prepared with the moment before its own delay or wait is added.
      const int32_t prepDate = date, prepTime = time;
      if (!action.starts_with("Wait")) {
        // An action containing "..." adds no delay and shares the due moment reached so far.
        if (action.find("...") == std::string::npos) time += delay;
      } else {
        // A wait step carries its mode in this field. With "or" or "either" the due moment does
        // not move; otherwise 5 seconds add 500.
        const std::string waitMode = rt::LOWER(step.DDEApplicationName.clipped());
        if (waitMode != "or" && waitMode != "either")
          time += step.SecondsToWait * 100;
        else
          step.TimeElapsed = 0;
      }
      files::FIXDATE(date, time);
      ScriptEntry entry;
      entry.RECORD = step;
      entry.DATE = date;
      entry.TIME = time;
      (void)files::PREPARESCRIPTRECORD(entry.RECORD, prepDate, prepTime, &entry.COMMAND);  // 1: refused and logged as a Comment
      entry.WINDOWHANDLE = 0;
      local.push_back(entry);
    }
    progress(100);
    return rt::Err::None;
  };
  ProcessWindow window("StartScript", "Importing Script Items", load);
  // The loading changes local, date and time by reference, so it must be over before the code
  // below reads them.
  window.Run();

  if (mode == 'I') {
    // The time difference can be negative past midnight, and FIXDATE settles it. From 8639900 to
    // 200 the next day is +1 day and -8639700, so a step at 100 of that next day moves to 400 of
    // the same day.
    const int32_t days = date - startDate, centiseconds = time - startTime;
    // Starts at 2 because the running step is already in the local list.
    for (int i = 2; i <= ActiveScriptQueue.RECORDS(); ++i) {
      ScriptEntry e = ActiveScriptQueue.at(i);
      e.DATE += days;
      e.TIME += centiseconds;
      files::FIXDATE(e.DATE, e.TIME);
      local.push_back(e);
    }
  } else if (mode == 'A' && (local.empty() || local.back().RECORD.Action != kEndMarker)) {
    // Due together with the last step; a marker already at the end is not doubled.
    ScriptEntry end;
    end.RECORD.Action = kEndMarker;
    end.DATE = date;
    end.TIME = time;
    local.push_back(end);
  }
  // Emptied only now, since the entries kept were copied out of it above.
  ActiveScriptQueue.FREE();
  for (const ScriptEntry& e : local) {
    ActiveScriptQueue.buf = e;
    ActiveScriptQueue.ADD();
  }
  return true;
}

}  // namespace ov::scheduler
