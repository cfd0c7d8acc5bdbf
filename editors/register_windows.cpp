/*
 * Hands the editors' windows and commands to the scheduler core, which then reaches them by name
 * or through a callback. No window is opened here: the table holds factories, and each runs when
 * its name is asked for. The strings are therefore a contract, and a renamed entry is no longer
 * found by callers that use the old name.
 */
#include "editors/register_windows.h"

#include <utility>

#include "editors/birthday_wizard.h"
#include "editors/calendar.h"
#include "editors/exceptions_window.h"
#include "editors/hot_keys.h"
#include "editors/script_item_form.h"
#include "editors/script_item_list.h"
#include "editors/script_templates.h"
#include "editors/script_text_windows.h"
#include "editors/task_form.h"
#include "editors/script_keys.h"
#include "editors/task_lists.h"
#include "editors/triggers.h"
#include "editors/user_schedule_form.h"
#include "scheduler/program_windows.h"
#include "scheduler/services.h"

namespace ov::editors {

void registerWindows() {
  // The calendar's answer goes back to the core unchanged.
  scheduler::services().calendar = [](int32_t date, std::string_view mode, std::string_view title) {
    return Calendar(date, mode, title);
  };
  // The windows the program starts by name.
  static const std::pair<const char*, ui::ProcFactory> kWindows[] = {
      {"UpdateTriggers", makeUpdateTriggers},
      {"BrowseTriggers", makeBrowseTriggers},
      {"UpdateHotKeys", makeUpdateHotKeys},
      {"BrowseHotKeys", makeBrowseHotKeys},
      {"BrowseScripting", makeBrowseScripting},
      {"UpdateScripting", makeUpdateScripting},
      {"BrowseScriptTemplates", makeBrowseScriptTemplates},
      {"Script:EditAsText", makeScriptEditAsText},
      {"UpdateSchedule", makeUpdateSchedule},
      {"UpdateSchedule:ExceptionsWindow", makeExceptionsWindow},
      {"UpdateOVUSD", makeUpdateOVUSD},
      {"ViewAscii:ScriptKeys", makeViewAsciiScriptKeys},
      {"Wizard:NewBirthdays", makeWizardNewBirthdays},
      {"ExploreSchedule", makeExploreSchedule},
      {"BrowseSchedule", makeBrowseSchedule},
  };
  for (const auto& [name, make] : kWindows) scheduler::registerProgramWindow(name, make);
  registerScriptCommand("ConfirmClearScript", ConfirmClearScript);
  // A registered command takes no arguments, so the lambda supplies the one that
  // PrintCurrentScript needs.
  registerScriptCommand("PrintCurrentScript", [] { PrintCurrentScript(0); });
  registerScriptCommand("ExportScript", ExportScript);
  registerScriptCommand("ImportScript", ImportScript);
}

}  // namespace ov::editors
