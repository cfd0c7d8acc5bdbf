#include "dialogs/settings_keys.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "datalib/config.h"
#include "datalib/globals.h"
#include "datalib/qv_registry_class.h"
#include "platform/rt/date_time.h"
#include "platform/rt/ini.h"
#include "platform/rt/paths.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "scheduler/globals.h"
#include "scheduler/program_body.h"

namespace ov::dialogs {

namespace {

constexpr PictureSample kDateSamples[] = {
    {"System Default", "d17"}, {"October 31, 1959", "d4"}, {"OCT 31,1959", "d3"},
    {"10/31/59", "d1"},         {"10/31/1959", "d2"},       {"31 OCT 59", "d7"},
    {"31 OCT 1959", "d8"},      {"31/10/59", "d5"},         {"31/10/1959", "d6"},
    {"System Default (Long)", "d18"},
    // Shown when configured, never offered.
    {"59/10", "d15"}, {"1959/10", "d16"}, {"10/59", "d13"}, {"10/1959", "d14"}, {"Year Only", "n4b"},
};
constexpr size_t kOfferedDates = 10;

constexpr PictureSample kTimeSamples[] = {
    {"17:30", "t1b"},     {"5:30PM", "t3b"},          {"05:30PM", "t03b"},
    {"17:30:00", "t4b"},  {"5:30:00PM", "t6b"},       {"05:30:00PM", "t06b"},
    {"System Default", "t7b"}, {"System Default (Long)", "t8b"},
};

bool sameText(std::string_view a, std::string_view b) { return rt::CLIP(a) == rt::CLIP(b); }

std::string flag(int v) { return std::to_string(v); }

}  // namespace

std::span<const PictureSample> offeredDateSamples() { return std::span(kDateSamples, kOfferedDates); }
std::span<const PictureSample> offeredTimeSamples() { return kTimeSamples; }

std::string dateSampleFor(std::string_view code) {
  for (const PictureSample& p : kDateSamples)
    if (sameText(p.code, code)) return p.sample;
  return rt::CLIP(code);
}

std::string dateCodeFor(std::string_view sample, std::string_view current) {
  for (const PictureSample& p : kDateSamples)
    if (sameText(p.sample, sample)) return p.code;
  return rt::CLIP(current);
}

std::string timeSampleFor(std::string_view code) {
  for (const PictureSample& p : kTimeSamples)
    if (sameText(p.code, code)) return p.sample;
  return "System Default";
}

std::string timeCodeFor(std::string_view sample) {
  for (const PictureSample& p : kTimeSamples)
    if (sameText(p.sample, sample)) return p.code;
  return "t7b";
}

SettingsDialogState openSettingsState() {
  SettingsDialogState s;
  s.password = scheduler::startupSettings().systemPassword;
  s.confirm = scheduler::startupSettings().systemPassword;
  s.sendInterval = files::SCRIPT.DELAYLEN;
  s.burstSize = files::KEYS.MAXCHARSPERSEND;
  s.dateSample = s.dateSampleAtOpen = dateSampleFor(files::FORMAT.DATE.str());
  s.timeSample = s.timeSampleAtOpen = timeSampleFor(files::FORMAT.TIME.str());
  s.hideToolbarAtOpen = files::GLO.HIDETOOLBAR;
  return s;
}

LockCheck checkLockPasswords(bool locked, std::string_view password, std::string_view confirm) {
  if (!locked) return LockCheck::Ok;
  if (rt::CLIP(password) != rt::CLIP(confirm)) return LockCheck::Mismatch;
  // A lock without a password would open for an empty entry: no lock at all.
  if (rt::CLIP(password).empty()) return LockCheck::BlankPassword;
  return LockCheck::Ok;
}

SaveOutcome saveSettings(SettingsDialogState& state, const ConfigWriter& writer, const ConfigReader& reader) {
  using namespace files;
  scheduler::StartupSettings& start = scheduler::startupSettings();
  SaveOutcome out;
  out.lock = checkLockPasswords(start.systemLock, state.password.view(), state.confirm.view());
  if (out.lock != LockCheck::Ok) return out;
  if (start.systemLock) start.systemPassword = state.password.str();

  // One message at most for the whole save, however many settings it could not store.
  ConfigWrites batch;
  const auto put = [&](std::string_view key, std::string_view value) {
    if (writer)
      writer(key, value);
    else
      PUTCONFIG(key, value);
  };
  const auto get = [&](std::string_view key) { return reader ? reader(key) : GETCONFIG(key); };

  if (MSG.REPEATALARMINTERVAL != 0 && MSG.REPEATALARMINTERVAL < 5) MSG.REPEATALARMINTERVAL = 5;
  out.toolbarChanged = GLO.HIDETOOLBAR != state.hideToolbarAtOpen;
  // The settings as they are written, in this order.
  const std::pair<std::string_view, std::string> settings[] = {
      {"SysLock", flag(start.systemLock)},
      {"SysPwd", start.systemPassword},
      {"Rounding", TASK.ROUNDING.str()},
      {"NewProc16", flag(TASK.NEWPROC16)},
      {"LogExitCodes", flag(LOG.ALLEXITCODES)},
      {"SkipIfDaysPassed", flag(TASK.SKIPIFDAYSPASSED)},
      {"HistoryExpires", flag(TASK.HISTORYEXPIRES)},
      {"RemoveUncompleted", flag(TASK.REMOVEUNCOMPLETED)},
      {"StartUpSchedule", flag(1 - START.SCHEDULE)},
      {"StartUpToDo", flag(START.TODO)},
      {"StartUpClipboardSaver", flag(START.CLIPBOARD)},
      {"StartUpContacts", flag(START.CONTACTS)},
      {"StartupActive", flag(1 - scheduler::SchedulerActive)},
      {"StartUpMinimized", flag(START.MINIMIZED)},
      {"MinimizeOnCloseRequest", flag(GLO.TRAYONCLOSE)},
      {"FullSchedule", flag(START.ALLDAYS)},
      {"HideToolbar", flag(GLO.HIDETOOLBAR)},
      {"RIFO", flag(REPORT.IncludeFutureOccurances)},
      {"NoTray", flag(GLO.NOTRAY)},
      {"SaveScripts", flag(SCRIPT.SAVEONCOMPLETION)},
      {"TranslateFilenames", flag(SCRIPT.TRANSLATEFILENAMES)},
      {"MaximizeOnRun", flag(TASK.RESTOREONRUNPROGRAM)},
      {"UseExternalMessage", flag(MSG.USEEXTERNAL)},
      {"UseOVMsg", flag(MSG.USEEXTERNAL)},
      {"MultiUser", flag(start.multiUser)},
      {"UserID", APP.USERID.str()},
      {"LogEvents", flag(LOG.ACTIVE)},
      {"MonitorClipboard", flag(CLIP.MONITOR)},
      {"UseModalMessage", flag(MSG.USEMODAL)},
      {"MaxClipboardEntries", flag(CLIP.MAXENTRIES)},
      {"ActiveOnly", flag(START.ACTIVEONLY)},
      {"ExclHidden", flag(SCRIPT.EXCLUDEHIDDENWINDOWS)},
      {"Sender", EMAIL.SENDER.str()},
      {"SenderName", EMAIL.SENDERNAME.str()},
      {"Host", EMAIL.HOST.str()},
      {"Org", EMAIL.ORGANIZATION.str()},
      {"NPassword", NEWS.PASSWORD.str()},
      {"NUser", NEWS.USER.str()},
      {"NSender", NEWS.SENDER.str()},
      {"NSenderName", NEWS.SENDERNAME.str()},
      {"NHost", NEWS.HOST.str()},
      {"NOrg", NEWS.ORGANIZATION.str()},
      {"NoSplash", flag(START.NOSPLASH)},
      {"RepeatAlarmInterval", flag(MSG.REPEATALARMINTERVAL)},
      {"MaxAlarmTime", flag(MSG.MAXALARMTIME)},
      {"SnoozeInterval", flag(MSG.SNOOZEINTERVAL)},
      {"ScriptingDelay", flag(state.sendInterval)},
      {"BurstSize", flag(state.burstSize)},
      {"UseMAPI", flag(EMAIL.USEMAPI)},
      {"UseMAPINoBCC", flag(EMAIL.USEMAPINOBCC)},
      {"UseNTEventLog", flag(LOG.USENTEVENT)},
      {"MAPIName", EMAIL.MAPINAME.str()},
      {"MAPIPassword", EMAIL.MAPIPASSWORD.str()},
      {"SMTPName", EMAIL.SMTPNAME.str()},
      {"SMTPPassword", EMAIL.SMTPPASSWORD.str()},
  };
  for (const auto& [key, value] : settings) put(key, value);

  SCRIPT.DELAYLEN = std::max<int32_t>(int32_t(rt::textToNumber(get("ScriptingDelay"))), 10);
  const double burst = std::clamp(rt::textToNumber(get("BurstSize")), 0.0, 255.0);
  KEYS.MAXCHARSPERSEND = burst == 0 ? 7 : uint8_t(burst);
  put("AltFmt", flag(start.explorerScheduleView));

  out.dateChanged = state.dateSample != state.dateSampleAtOpen;
  if (out.dateChanged) {
    FORMAT.DATE = dateCodeFor(state.dateSample, FORMAT.DATE.str());
    put("DateFormat", FORMAT.DATE.str());
  }
  out.timeChanged = state.timeSample != state.timeSampleAtOpen;
  if (out.timeChanged) {
    FORMAT.TIME = timeCodeFor(state.timeSample);
    put("TimeFormat", FORMAT.TIME.str());
  }
  put("CM:Mode", CLIP.DEFAULTACTION.str());
  put("CM:OnTop", flag(CLIP.ONTOP));
  put("CM:UseEx", flag(CLIP.USEEXTERNAL));
  put("MaxLogSize", flag(LOG.MAXSIZE));

  // The service program is looked for where the frame looks for it: beside this program.
  if (rt::ownFileExists(EXEPATH.str() + "/OVNT.EXE"))
    (void)rt::PUTINI("Main", "Last Update",
                     rt::FORMAT(rt::TODAY(), "@d17") + " " + rt::FORMAT(rt::CLOCK(), "@t4"), ".\\OVNT.INI");
  return out;
}

void loadRegistryEmailDefaults() {
  using files::EMAIL;
  files::QVRegistryClass registry;
  registry.Init(1);
  if (EMAIL.HOST.isBlank()) EMAIL.HOST = registry.GetEmailServer();
  if (EMAIL.SENDERNAME.isBlank() && EMAIL.SENDER.isBlank()) EMAIL.SENDERNAME = registry.GetRegUserName();
  if (EMAIL.SENDER.isBlank()) {
    EMAIL.SENDER = registry.GetEmailReplyToAddress();
    if (EMAIL.SENDER.isBlank()) EMAIL.SENDER = registry.GetEmailAddress();
  }
  if (files::NEWS.SENDER.isBlank()) files::NEWS.SENDER = EMAIL.SENDER.str();
  registry.Kill();
}

}  // namespace ov::dialogs
