// For the tests of windows with a Query button: the Queries window it opens, then its
// "Custom Query..." (highlighted when the window opens) into the wizard.
#pragma once

#include "platform/ui/testing/driver.h"

namespace ov::qwizard::test {

inline ui::test::WindowDriver openCustomQuery(ui::test::Driver& d) {
  ui::test::WindowDriver queries = d.waitWindow("SavedQueries");
  queries.press("?Select");
  return d.waitWindow("QueryWizard");
}

}  // namespace ov::qwizard::test
