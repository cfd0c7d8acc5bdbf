// Records with the one field a rule looks at set, for the tests of the editors' rules.
#pragma once

#include "datalib/records.h"

namespace ov::editors::fixtures {

// A script item of `action`.
inline files::ScriptingRec item(const char* action) {
  files::ScriptingRec r;
  r.Action = action;
  return r;
}

// A task of schedule type `type`.
inline files::ScheduleRec task(const char* type) {
  files::ScheduleRec t;
  t.ScheduleType = type;
  return t;
}

}  // namespace ov::editors::fixtures
