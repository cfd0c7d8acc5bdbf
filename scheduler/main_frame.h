// Main: the application frame. It owns the menus, toolbar, status bar and tray icon, starts the
// scheduler tick on a logical thread of its own (so it runs whatever the frame has open), hosts
// the reminder display and the refresh broadcasts, and ends with the clean-exit mark in MUTEX.TMP.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/window_manager.h"

namespace ov::scheduler {

struct EVENT : ui::EVENT {
  static constexpr int TrayLeftClick = 1089;
  static constexpr int TrayRightClick = 1090;
  static constexpr int TrayLeftDoubleClick = 1091;
  static constexpr int TrayRightDoubleClick = 1092;
  static constexpr int TrayRecreated = 1093;
  static constexpr int StopScripts = 1103;
  static constexpr int HotKey = 1810;
  static constexpr int QueryEndSession = 2065;
  static constexpr int EndSession = 2070;
  static constexpr int PowerStatusChange = 2578;
  static constexpr int LowBattery = 2579;
  static constexpr int Standby = 2580;
  static constexpr int Suspend = 2581;
  static constexpr int QueryStandby = 2582;
  static constexpr int QuerySuspend = 2583;
  static constexpr int PowerOther = 2584;
  static constexpr int DeviceChange = 2585;
  static constexpr int HotKeysChanged = 3145;
  static constexpr int HideForCapture = 3217;
  static constexpr int ShowAfterCapture = 3218;
  static constexpr int TriggersChanged = 3352;
  static constexpr int RefreshAll = 3394;
  static constexpr int ToolbarChanged = 3395;
  static constexpr int TaskFormCancelled = 3396;
  static constexpr int DayChanged = 3397;
  static constexpr int TimerStep = 3398;
};

// Threads that take the refresh and day-change broadcasts (the schedule views register here).
std::vector<int>& RegisteredThreads();
// Posts `event` to every registered thread but the current one.
void BroadcastRefresh();
void BroadcastDayChange();

// How the frame meets the system; tests leave the system's watches out and send the messages.
struct FrameOptions {
  bool watchSystem = true;  // the session, power and device watches
};

class Main : public ui::WindowManager {
 public:
  explicit Main(FrameOptions options = {});
  ~Main() override;

  ui::Level Init() override;
  ui::Level Kill() override;
  ui::Level TakeEvent() override;
  ui::Level TakeAccepted() override;

  // A second start of the program asked this one to come to the front.
  void raiseFromOutside();
  // The backup program restores the data: the frame closes with every window, without asking.
  void closeForRestore();
  // A data file was replaced from outside and the user chose: the frame closes with every window,
  // without asking, and the program ends, or starts anew on its data folder as after a restore
  // (startsAgain, which the program body reads once the frame has closed).
  void closeToStartAgain();
  void closeToQuit();
  bool startsAgain() const { return m_startAgain; }
  void restore();
  void raise();
  bool isHidden() const;
  // The frame is on the screen as the window manager shows it, or hidden (in the tray) by choice.
  bool shownToUser() const;
  bool exitConfirmed() const { return m_exitConfirmed; }
  // The tray icon's popup (its right click).
  void trayPopup();

 private:
  struct Impl;
  void startupWork();
  void exitCommand();
  void showToolbar();
  // The working icon and the Stop button beside it, drawn in many colours, show only on a screen
  // of the highest colour-depth level (more than 256 colours).
  void showColourControls();
  // Carries out a menu, toolbar or tray-popup command; false when `feq` is none.
  bool command(int feq);
  void closeOtherThreads();
  // Whether the other windows have closed and the end-of-session triggers have run.
  bool endSessionSettled() const;
  // Closes the frame once endSessionSettled() (looked at every few milliseconds).
  void closeWhenSessionSettled();
  void takeSystemEvent(int event);
  // Closes the frame without asking, once the user has closed the boxes and dialogs left open
  // (the Options over the frame among them).
  void closeWithoutAsking();
  // A box or dialog the user has open on any thread but the tick's, or a window called over the frame.
  bool userBoxOpen() const;
  std::unique_ptr<Impl> m;
  bool m_exitConfirmed = false;
  bool m_startAgain = false;
  bool m_shutdownPending = false;
  double m_shutdownMoment = 0;
};

}  // namespace ov::scheduler
