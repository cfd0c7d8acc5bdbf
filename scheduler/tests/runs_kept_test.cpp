// The file of the runs performed beside the data file: what a task that an older data file brings
// back counts as run, and the file read after a crash cut its last line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scheduler/runs_kept.h"
#include "scheduler/tests/data_fixture.h"
#include "scheduler/tests/test_tasks.h"

namespace ov::scheduler::testing {
namespace {

class RunsKept : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    forgetRunsKept();
  }
  void TearDown() override {
    forgetRunsKept();
    DataFixture::TearDown();
  }
};

// Runs of a task at 21:00 and 21:03, the last performed at 21:03:00. The task as an older data file
// holds it, and as the user or the runner left it since.
TEST_F(RunsKept, AnOlderStateOfTheTaskCountsAsRunAndNoOtherDoes) {
  const int32_t day = ymd(2026, 12, 16);
  ScheduleRecord backup = custom(1, "minute(s)", day, at(21, 0));
  backup.ID = 7;
  ASSERT_EQ(keepRun(backup, day, at(21, 0)), KeptAs::Kept);
  backup.Time = at(21, 3);
  ASSERT_EQ(keepRun(backup, day, at(21, 3)), KeptAs::Kept);
  struct Case {
    const char* name;
    int32_t id, time, lastRun, lastChange;
    bool ran;
  };
  const Case cases[] = {
      {"at the last occurrence run, knowing none of it", 7, at(21, 3), 0, at(20, 0), true},
      {"at an occurrence between, from a file older still", 7, at(21, 1), at(21, 0), at(20, 0), true},
      {"knowing the last run", 7, at(21, 3), at(21, 3), at(20, 0), false},
      {"changed by the user after the run", 7, at(21, 3), 0, at(21, 3, 30), false},
      {"before the first occurrence run", 7, at(20, 59), 0, at(20, 0), false},
      {"after the last occurrence run", 7, at(21, 4), 0, at(20, 0), false},
      {"another task at the same moment", 8, at(21, 3), 0, at(20, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleRecord t = custom(1, "minute(s)", day, c.time);
    t.ID = c.id;
    t.LastRunDate = c.lastRun ? day : 0;
    t.LastRunTime = c.lastRun;
    t.LastChangeDate = day;
    t.LastChangeTime = c.lastChange;
    KeptRun run;
    EXPECT_EQ(ranBefore(t, run), c.ran);
    if (c.ran) {
      EXPECT_EQ(run.runTime, at(21, 3));
    }
    forgetRunsKept();  // read from the file, as a new start does
    EXPECT_EQ(ranBefore(t, run), c.ran) << "after a new start";
  }
}

// A task is its number and its record's row: the number comes back when the data file gives it
// anew to another task, the row never does. A run this program keeps with the row stands for that
// record alone; one an older build kept (the number alone) stands for the number, as it did there.
// The file keeps each run in the older builds' form too, which they read as before (seven numbers
// on a line; lines that start with "#" passed over), and this one reads once.
TEST_F(RunsKept, ARunStandsForItsRecordAndAnOlderBuildsForItsNumber) {
  const int32_t day = ymd(2026, 12, 16);
  {
    std::ofstream out(runsKeptPath());  // as an older build wrote it: task 5 at 9:00
    out << "# heading\n5 " << day << ' ' << at(9, 0) << ' ' << day << ' ' << at(9, 0) << ' ' << day << ' ' << at(9, 0, 1)
        << '\n';
  }
  ScheduleRecord t = custom(1, "day(s)", day, at(10, 0));
  t.ID = 6;
  ASSERT_EQ(keepRun(t, day, at(10, 0, 1), nullptr, 40), KeptAs::Kept);
  struct Case {
    const char* name;
    int32_t id, time;
    int64_t row;
    bool ran;
  };
  const Case cases[] = {
      {"the older build's run, any record of its number", 5, at(9, 0), 12, true},
      {"the older build's run, the record not known", 5, at(9, 0), 0, true},
      {"this build's run, its record", 6, at(10, 0), 40, true},
      {"this build's run, another record of its number", 6, at(10, 0), 41, false},
      {"this build's run, the record not known", 6, at(10, 0), 0, true},
  };
  for (bool again : {false, true}) {
    if (again) forgetRunsKept();  // read from the file, as a new start does
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (again ? ", after a new start" : ""));
      ScheduleRecord task = custom(1, "day(s)", day, c.time);
      task.ID = c.id;
      KeptRun run;
      EXPECT_EQ(ranBefore(task, run, c.row), c.ran);
    }
  }
  // As an older build reads the file: the run of task 6 on a line of seven numbers.
  std::ifstream in(runsKeptPath());
  std::vector<std::vector<long long>> read;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<long long> numbers;
    for (long long n; fields >> n;) numbers.push_back(n);
    read.push_back(numbers);
  }
  const std::vector<std::vector<long long>> want = {{5, day, at(9, 0), day, at(9, 0), day, at(9, 0, 1)},
                                                    {6, day, at(10, 0), day, at(10, 0), day, at(10, 0, 1)}};
  EXPECT_EQ(read, want);
}

// A crash cut the last line; the file of many runs is written anew, a line a task, as it is read.
TEST_F(RunsKept, ACutLineIsPassedOverAndManyRunsAreCompacted) {
  const int32_t day = ymd(2026, 12, 16);
  {
    std::ofstream out(runsKeptPath());
    for (int m = 0; m < 400; ++m)
      out << 7 << ' ' << day << ' ' << at(12, 0) + m * 6000 << ' ' << day << ' ' << at(12, 0) + m * 6000 << ' ' << day
          << ' ' << at(12, 0) + m * 6000 << '\n';
    out << "8 " << day << ' ' << at(12, 0);  // cut
  }
  ScheduleRecord t = custom(1, "minute(s)", day, at(14, 0));
  t.ID = 7;
  KeptRun run;
  ASSERT_TRUE(ranBefore(t, run));
  EXPECT_EQ(run.firstTime, at(12, 0));
  EXPECT_EQ(run.lastTime, at(12, 0) + 399 * 6000);
  t.ID = 8;
  t.Time = at(12, 0);
  EXPECT_FALSE(ranBefore(t, run));
  std::ifstream in(runsKeptPath());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;  // the heading and task 7
  forgetRunsKept();
  t.ID = 7;
  t.Time = at(13, 0);
  EXPECT_TRUE(ranBefore(t, run)) << "the same after the compaction";
}

// A crash cut the last line: the next run is kept on a line of its own, not run onto the cut one.
TEST_F(RunsKept, ARunAfterACutLineIsKept) {
  const int32_t day = ymd(2026, 12, 16);
  {
    std::ofstream out(runsKeptPath());
    out << "# heading\n7 " << day << ' ' << at(9, 0) << ' ' << day << ' ' << at(9, 0) << ' ' << day << ' ' << at(9, 0)
        << "\n8 " << day << ' ' << at(9, 30);  // cut
  }
  ScheduleRecord t = custom(1, "day(s)", day, at(10, 0));
  t.ID = 9;
  ASSERT_EQ(keepRun(t, day, at(10, 0, 1)), KeptAs::Kept);
  forgetRunsKept();  // a new start reads the file
  KeptRun run;
  ASSERT_TRUE(ranBefore(t, run)) << "the run after the cut line is kept";
  EXPECT_EQ(run.runTime, at(10, 0, 1));
  t.ID = 7;
  t.Time = at(9, 0);
  EXPECT_TRUE(ranBefore(t, run)) << "so is the line before it";
}

// Two programs on one data folder (a second start with /ForceRun), each finding the same
// occurrence due: the one that keeps its run first performs it; the other is told so, by what it
// reads of the file before the run and by keepRun itself.
TEST_F(RunsKept, OfTwoProgramsOnTheDataFolderOnlyTheFirstPerformsAnOccurrence) {
  const int32_t day = ymd(2026, 12, 16);
  ScheduleRecord t = custom(1, "day(s)", day, at(10, 0));
  t.ID = 7;
  KeptRun run;
  ASSERT_FALSE(ranBefore(t, run)) << "this program has read the file";
  {
    db::testing::Child other([&](db::testing::Child&) { return keepRun(t, day, at(10, 0, 1)) == KeptAs::Kept ? 0 : 1; });
    ASSERT_TRUE(other.started());
    ASSERT_EQ(other.wait(), 0);
  }
  KeptRun elsewhere;
  EXPECT_EQ(keepRun(t, day, at(10, 0, 2), &elsewhere), KeptAs::RanElsewhere);
  EXPECT_EQ(elsewhere.runTime, at(10, 0, 1));
  EXPECT_TRUE(ranBefore(t, run));

  // The next occurrence: this program first, and the other is told.
  t.Date = day + 1;
  t.LastRunDate = day;
  t.LastRunTime = at(10, 0, 1);
  ASSERT_FALSE(ranBefore(t, run));
  db::testing::Child other([&](db::testing::Child& c) {
    KeptRun seen;
    if (ranBefore(t, seen)) return 2;  // it has read the file before this program's run
    c.tell();
    c.await();
    return keepRun(t, day + 1, at(10, 0, 3)) == KeptAs::RanElsewhere ? 0 : 1;
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.awaitChild(), '.');
  ASSERT_EQ(keepRun(t, day + 1, at(10, 0, 1)), KeptAs::Kept);
  other.answer();
  EXPECT_EQ(other.wait(), 0);
  std::ifstream in(runsKeptPath());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;  // the heading and one line a run
}

// The other program holds the file's lock while it adds its run of the occurrence: this one waits
// for it, then finds that run, and performs nothing.
TEST_F(RunsKept, ARunAddedWhileThisProgramWaitsForTheLockIsFound) {
  const int32_t day = ymd(2026, 12, 16);
  ScheduleRecord t = custom(1, "day(s)", day, at(10, 0));
  t.ID = 7;
  KeptRun run;
  ASSERT_FALSE(ranBefore(t, run)) << "this program has read the file";
  const std::string path = runsKeptPath();
  db::testing::Child other([&](db::testing::Child& c) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    c.tell();
    c.await();
    const std::string line = "7 " + std::to_string(day) + ' ' + std::to_string(at(10, 0)) + ' ' + std::to_string(day) +
                             ' ' + std::to_string(at(10, 0)) + ' ' + std::to_string(day) + ' ' +
                             std::to_string(at(10, 0, 1)) + '\n';
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size())) return 2;
    ::close(fd);  // the lock goes with it
    return 0;
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.awaitChild(), '.') << "the other program holds the lock";
  // Let go while this program waits for the lock (or before it asks: the run is there either way).
  std::thread letGo([&] { other.answer(); });
  KeptRun elsewhere;
  EXPECT_EQ(keepRun(t, day, at(10, 0, 2), &elsewhere), KeptAs::RanElsewhere);
  letGo.join();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(elsewhere.runTime, at(10, 0, 1));
}

}  // namespace
}  // namespace ov::scheduler::testing
