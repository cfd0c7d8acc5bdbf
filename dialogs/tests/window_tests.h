// What the tests of the records windows share: the driver's names, records stored and read back
// with their file manager opened for the purpose, a list's column headers, and a list opened
// again to show the column layout it kept.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/file_manager.h"
#include "platform/ui/list_control.h"
#include "platform/ui/runtime.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/list_driver.h"
#include "platform/ui/testing/scripted_host.h"

using ov::ui::test::Driver;
using ov::ui::test::ListDriver;
using ov::ui::test::runScript;
using ov::ui::test::ScriptedHost;
using ov::ui::test::WindowDriver;

namespace ov::dialogs::testing {

// Calls `row` with every record of `file` in the order of `key` (file order with no key) in its
// record buffer, the file opened through `access` for the reading; the buffer `rec` is put back
// as it was.
template <class Rec, class Row>
void forEachStored(db::FileManager& access, db::File& file, const db::Key& key, Rec& rec, Row&& row) {
  const Rec saved = rec;
  EXPECT_EQ(access.Open(), rt::Err::None);
  rt::Err err = key.isValid() ? file.set(key) : file.set();
  while (err == rt::Err::None && (err = file.next()) == rt::Err::None) row();
  (void)access.Close();
  rec = saved;
}

// Every record of the file of `key`, in its order.
template <class Rec>
std::vector<Rec> storedRecords(db::FileManager& access, const db::Key& key, Rec& rec) {
  std::vector<Rec> out;
  forEachStored(access, *key.file(), key, rec, [&] { out.push_back(rec); });
  return out;
}

// The same read from the start of `key` with the buffer cleared first (setFrom).
template <class Rec>
std::vector<Rec> storedFrom(db::FileManager& access, const db::Key& key, Rec& rec) {
  std::vector<Rec> out;
  const Rec saved = rec;
  EXPECT_EQ(access.Open(), rt::Err::None);
  db::File& file = *key.file();
  file.clear();
  rt::Err err = file.setFrom(key);
  while (err == rt::Err::None && (err = file.next()) == rt::Err::None) out.push_back(rec);
  (void)access.Close();
  rec = saved;
  return out;
}

// Adds one record to `file`: the buffer is cleared, `fill` sets its fields.
template <class Fill>
void addStored(db::FileManager& access, db::File& file, Fill&& fill) {
  ASSERT_EQ(access.Open(), rt::Err::None);
  file.clear();
  fill();
  ASSERT_EQ(file.add(), rt::Err::None);
  (void)access.Close();
}

// The headers of a list's first `columns` columns, in the order shown.
inline std::vector<std::string> headerTexts(const ui::test::ListDriver& rows, int columns) {
  std::vector<std::string> h;
  for (int c = 1; c <= columns; ++c) h.push_back(rows.propList(ui::PROPLIST::Header, c));
  return h;
}

// Closes a window from its title bar and waits until it is gone.
inline void closeWindow(ui::test::Driver& d, ui::test::WindowDriver& w) {
  w.close();
  d.waitClosed(w);
}

// Opens a list window again (`open` starts it and gives it back) and expects the first `columns`
// headers of its list `control` to be `moved`, the layout it was closed with; `more` checks what
// else the test wants of the reopened window before it is closed.
inline void expectLayoutKept(
    const std::function<ui::test::WindowDriver(ui::test::Driver&)>& open, const std::string& control, int columns,
    const std::vector<std::string>& moved, const char* why = "the layout came back from POSITION.INI",
    const std::function<void(ui::test::Driver&, ui::test::WindowDriver&, ui::test::ListDriver&)>& more = {}) {
  ui::test::runScript([&](ui::test::Driver& d) {
    ui::test::WindowDriver w = open(d);
    ui::test::ListDriver rows(d, w, control);
    EXPECT_EQ(headerTexts(rows, columns), moved) << why;
    if (more) more(d, w, rows);
    closeWindow(d, w);
  });
}

// Presses a window's button (OK, Cancel, Close, ...) and waits until the window is gone.
inline void closeWith(ui::test::Driver& d, ui::test::WindowDriver& w, std::string_view button) {
  w.press(button);
  d.waitClosed(w);
}

// Starts a window procedure and waits until its window is open.
template <class Make>
ui::test::WindowDriver startWindow(ui::test::Driver& d, Make make, std::string_view procedure) {
  d.start(make);
  return d.waitWindow(procedure);
}

// The same as a way to open the window again (for expectLayoutKept).
template <class Make>
std::function<ui::test::WindowDriver(ui::test::Driver&)> starting(Make make, std::string procedure) {
  return [make, procedure](ui::test::Driver& d) { return startWindow(d, make, procedure); };
}

// How many windows of `procedure` are open.
inline int openCount(std::string_view procedure) {
  int n = 0;
  for (ui::Window* w : ui::openWindows())
    if (w->manager() && w->manager()->procedureName() == procedure) ++n;
  return n;
}

}  // namespace ov::dialogs::testing

using ov::dialogs::testing::addStored;
using ov::dialogs::testing::closeWindow;
using ov::dialogs::testing::closeWith;
using ov::dialogs::testing::expectLayoutKept;
using ov::dialogs::testing::forEachStored;
using ov::dialogs::testing::headerTexts;
using ov::dialogs::testing::openCount;
using ov::dialogs::testing::startWindow;
using ov::dialogs::testing::starting;
using ov::dialogs::testing::storedFrom;
using ov::dialogs::testing::storedRecords;
