// e2e_fill: adds many records to a data folder through the table layer, in a process of its own,
// so that a journey or a benchmark can try the programs on a large list without typing every entry.
//
//   e2e_fill FOLDER todos COUNT     COUNT to-dos "Filled to-do number N", priorities 1 to 5
//   e2e_fill FOLDER tasks COUNT     COUNT recurring tasks "Filled task number N" due from tomorrow
//                                   over 400 days, at every minute of the day, every other one
//                                   excluding holidays (shifted to the next day)
//   e2e_fill FOLDER warned COUNT    the same, each with an advance warning that has passed and
//                                   not been given, as tasks imported from another program are
//   e2e_fill FOLDER wrapped COUNT   COUNT daily tasks "Wrapped warning number N" due at 12:30 on the
//                                   days from tomorrow on, each warned an hour ahead, the warning
//                                   stored as earlier versions stored one counted back from its
//                                   occurrence: the day before at 35:30 (not given yet)
//   e2e_fill FOLDER messages COUNT  COUNT stored e-mail messages with no recipient and no subject,
//                                   text "Filled message number N"
//   e2e_fill FOLDER due COUNT       COUNT reminders "Due task number N" to be shown once, due a
//                                   minute ago (a program running on the folder shows them at once)
//   e2e_fill FOLDER contacts COUNT  COUNT contacts, all with the last name "Lee" and no first name,
//                                   at the companies "Acme 00000" on (five digits) in an order
//                                   other than the file's
//   e2e_fill FOLDER pastholidays COUNT
//                                   COUNT annual holidays "Filled holiday N" dated yesterday and the
//                                   days before, as a folder holds them the day after they fell:
//                                   the daily upkeep of the next start moves them on a year
//   e2e_fill FOLDER templates COUNT COUNT script templates "Filled template N" in the template
//                                   file, each with two "Send Keys" items: the first asks one
//                                   question, "Hello [?TEXT Name]", the second takes the answer
//                                   again without asking, "Bye [?Name]"
//
// The records are added in one transaction beside any program that has the folder open; task
// numbers follow the highest one stored. Exit code 0, or 2 with a message on stderr.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datalib/files.h"
#include "datalib/records.h"
#include "platform/rt/date_time.h"

namespace {

using ov::rt::Err;

void fillTodo(int i) {
  ov::files::TODO.clear();
  ov::files::TDO.ToDo = "Filled to-do number " + std::to_string(i);
  ov::files::TDO.Priority = static_cast<uint8_t>(i % 5 + 1);
}

void fillTask(int i, int32_t id, bool warned) {
  ov::files::SCHEDULE.clear();
  ov::files::ScheduleRec& t = ov::files::SCH;
  const int32_t today = ov::rt::TODAY();
  t.ID = id;
  t.OriginalID = id;
  t.Description = "Filled task number " + std::to_string(i);
  t.Category = i % 3 ? "Work" : "Home";
  t.TaskType = "Display Message";
  t.Message = "Filled task number " + std::to_string(i);
  t.Date = today + 1 + i % 400;
  t.Time = (i % 1440) * 6000 + 1;
  t.ScheduleType = "Custom";
  t.Every = 1 + i % 7;
  t.EveryType = "day(s)";
  if (i % 2 == 0) {
    t.ExceptHolidays = 1;
    t.ShiftType = "Next day";
  }
  if (warned) {
    t.AdvanceWarnDate = today - 1;
    t.AdvanceWarnTime = t.Time;
  } else {
    t.AdvanceWarned = 1;
  }
}

void fillWrapped(int i, int32_t id) {
  ov::files::SCHEDULE.clear();
  ov::files::ScheduleRec& t = ov::files::SCH;
  t.ID = id;
  t.OriginalID = id;
  t.Description = "Wrapped warning number " + std::to_string(i);
  t.Category = "General";
  t.TaskType = "Display Message";
  t.Message = t.Description.str();
  t.Date = ov::rt::TODAY() + i;
  t.Time = (12 * 60 + 30) * 6000 + 1;
  t.ScheduleType = "Custom";
  t.Every = 1;
  t.EveryType = "day(s)";
  t.AdvanceWarnDate = t.Date - 1;
  t.AdvanceWarnTime = t.Time - 360000 + 24 * 360000;
}

void fillMessage(int i, int32_t id) {
  ov::files::MESSAGES.clear();
  ov::files::M_.EmailID = id;
  ov::files::M_.MailType = "E-mail";
  ov::files::M_.Message = "Filled message number " + std::to_string(i);
}

void fillDue(int i, int32_t id) {
  ov::files::SCHEDULE.clear();
  ov::files::ScheduleRec& t = ov::files::SCH;
  t.ID = id;
  t.OriginalID = id;
  t.Description = "Due task number " + std::to_string(i);
  t.Category = "General";
  t.TaskType = "Display Message";
  t.Message = "Due task number " + std::to_string(i);
  t.ScheduleType = "Once";
  int32_t date = ov::rt::TODAY();
  int32_t time = ov::rt::CLOCK() - 6000;
  if (time < 1) {  // just after midnight: yesterday's last minute
    date -= 1;
    time += 24 * 360000;
  }
  t.Date = date;
  t.Time = time;
  t.AdvanceWarned = 1;
}

// The task row a Task hot key keeps its script under, as the Hot Keys form stores it: no schedule,
// no date, no warning.
void fillHotKeyTask(int i, int32_t id) {
  ov::files::SCHEDULE.clear();
  ov::files::ScheduleRec& t = ov::files::SCH;
  t.ID = id;
  t.TaskType = "Hot Key";
  t.Category = "Hot Key";
  t.Command = "N/A";
  t.Description = "Hot Key Ctrl+Alt+" + std::string(1, char('A' + (i - 1) % 26));
}

void fillContact(int i, int count, int32_t id) {
  ov::files::CONTACT.clear();
  ov::files::C_.ClientID = id;
  ov::files::C_.LastName = "Lee";
  char company[24];
  std::snprintf(company, sizeof company, "Acme %05d", static_cast<int>((static_cast<int64_t>(i) * 7919) % count));
  ov::files::C_.Company = company;
}

void fillPastHoliday(int i) {
  ov::files::HOLIDAYS.clear();
  ov::files::HOL.HolidayDate = ov::rt::TODAY() - i;
  ov::files::HOL.Holiday = "Filled holiday " + std::to_string(i);
  ov::files::HOL.HolidayType = "Annual";
}

}  // namespace

// The templates and their items go into the template file in one transaction.
int fillTemplates(int count) {
  ov::db::File& head = ov::files::SCRIPTTEMPLATES;
  ov::db::File& items = ov::files::SCRIPTTEMPLATEDETAILS;
  for (ov::db::File* f : {&head, &items}) {
    Err e = f->open(ov::db::kSharedReadWrite);
    if (e == Err::NoFile && (e = f->create()) == Err::None) e = f->open(ov::db::kSharedReadWrite);
    if (e != Err::None) {
      std::fprintf(stderr, "e2e_fill: the template file does not open: error %d\n", static_cast<int>(e));
      return 2;
    }
  }
  if (Err e = ov::db::LOGOUT(10, {&head, &items}); e != Err::None) {
    std::fprintf(stderr, "e2e_fill: no transaction: error %d\n", static_cast<int>(e));
    return 2;
  }
  int32_t lastId = 0;
  if (head.set(ov::files::OVT_K_WIZ_ID) == Err::None && head.previous() == Err::None) lastId = ov::files::OVT.WIZ_ID;
  for (int i = 1; i <= count; ++i) {
    head.clear();
    ov::files::OVT.WIZ_ID = lastId + i;
    ov::files::OVT.Description = "Filled template " + std::to_string(i);
    ov::files::OVT.DOSFilename = "filled" + std::to_string(i) + ".ovw";
    Err e = head.add();
    const char* keys[] = {"Hello [?TEXT Name]", "Bye [?Name]"};
    for (int n = 0; n < 2 && e == Err::None; ++n) {
      items.clear();
      ov::files::OVD.WIZ_ID = lastId + i;
      ov::files::OVD.Sequence = n + 1;
      ov::files::OVD.Action = "Send Keys";
      ov::files::OVD.Keystrokes = keys[n];
      ov::files::OVD.WindowExistance = "Window Exists";
      ov::files::OVD.IfTimeElapsed = "Greater Than";
      ov::files::OVD.TimeElapsed = 86400;
      e = items.add();
    }
    if (e != Err::None) {
      std::fprintf(stderr, "e2e_fill: template %d not added: error %d\n", i, static_cast<int>(e));
      return 2;
    }
  }
  if (Err e = ov::db::COMMIT(); e != Err::None) {
    std::fprintf(stderr, "e2e_fill: the transaction did not commit: error %d\n", static_cast<int>(e));
    return 2;
  }
  (void)items.close();
  (void)head.close();
  return 0;
}

int main(int argc, char** argv) {
  const std::string_view kind = argc == 4 ? std::string_view(argv[2]) : std::string_view();
  if (kind != "todos" && kind != "tasks" && kind != "warned" && kind != "wrapped" && kind != "messages" &&
      kind != "due" && kind != "pastholidays" && kind != "contacts" && kind != "templates" && kind != "hotkeytasks") {
    std::fprintf(stderr,
                 "usage: e2e_fill FOLDER todos|tasks|warned|wrapped|messages|due|pastholidays|contacts|templates|"
                 "hotkeytasks COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[3]);
  if (count <= 0) {
    std::fprintf(stderr, "e2e_fill: COUNT must be a number above 0: %s\n", argv[3]);
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "e2e_fill: no folder %s\n", argv[1]);
    return 2;
  }
  if (kind == "templates") return fillTemplates(count);
  const bool todos = kind == "todos", messages = kind == "messages", holidays = kind == "pastholidays",
             contacts = kind == "contacts";
  ov::db::File& file = todos       ? ov::files::TODO
                       : messages ? ov::files::MESSAGES
                       : holidays ? ov::files::HOLIDAYS
                       : contacts ? ov::files::CONTACT
                                  : ov::files::SCHEDULE;
  if (Err e = file.open(ov::db::kSharedReadWrite); e == Err::NoFile) {
    if (Err c = file.create(); c != Err::None || (e = file.open(ov::db::kSharedReadWrite)) != Err::None) {
      std::fprintf(stderr, "e2e_fill: the file is not made: error %d\n", static_cast<int>(c != Err::None ? c : e));
      return 2;
    }
  } else if (e != Err::None) {
    std::fprintf(stderr, "e2e_fill: the file does not open: error %d\n", static_cast<int>(e));
    return 2;
  }
  if (Err e = ov::db::LOGOUT(10, {&file}); e != Err::None) {
    std::fprintf(stderr, "e2e_fill: no transaction: error %d\n", static_cast<int>(e));
    return 2;
  }
  int32_t lastId = 0;
  if (messages) {
    if (file.set(ov::files::M_KeyEmailID) == Err::None && file.previous() == Err::None) lastId = ov::files::M_.EmailID;
  } else if (contacts) {
    if (file.set(ov::files::C_KeyClientID) == Err::None && file.previous() == Err::None) lastId = ov::files::C_.ClientID;
  } else if (!todos && !holidays && file.set(ov::files::SCH_KeyID) == Err::None && file.previous() == Err::None) {
    lastId = ov::files::SCH.ID;
  }
  for (int i = 1; i <= count; ++i) {
    if (todos)
      fillTodo(i);
    else if (holidays)
      fillPastHoliday(i);
    else if (messages)
      fillMessage(i, lastId + i);
    else if (contacts)
      fillContact(i, count, lastId + i);
    else if (kind == "due")
      fillDue(i, lastId + i);
    else if (kind == "hotkeytasks")
      fillHotKeyTask(i, lastId + i);
    else if (kind == "wrapped")
      fillWrapped(i, lastId + i);
    else
      fillTask(i, lastId + i, kind == "warned");
    if (Err e = file.add(); e != Err::None) {
      std::fprintf(stderr, "e2e_fill: record %d not added: error %d\n", i, static_cast<int>(e));
      return 2;
    }
  }
  if (Err e = ov::db::COMMIT(); e != Err::None) {
    std::fprintf(stderr, "e2e_fill: the transaction did not commit: error %d\n", static_cast<int>(e));
    return 2;
  }
  (void)file.close();
  return 0;
}
