// The contact categories: the picker, the form of one category, and the two-pane window of the
// categories beside the contacts of the highlighted one.
//
//   SelectContactCategories       the picker of CONTACTCATEGORIES: "&Select" leaves the chosen
//                                 record in the CC buffer and answers completed; "&New" makes a
//                                 category through the form. Opened without the select request
//                                 it is single-instance.
//   UpdateContactCategories       the form on the CC buffer, requests and answers as every form;
//                                 the name must be entered.
//   BrowseContactCategories2Pane  the categories, and the contacts of the highlighted one, each
//                                 list with its own buttons; single-instance unless selecting.
//                                 Both are explorer lists, each with its own column sort and its
//                                 own layout in .\POSITION.INI ("?Browse:1" and "?List").
//
// Threading: GUI thread only.
#pragma once

#include "dialogs/window_procedure.h"

namespace ov::dialogs {

// Each runs modally on the current thread (request in GLOBALREQUEST); its response.
OV_RECORD_WINDOW(SelectContactCategories);
int UpdateContactCategories();
OV_RECORD_WINDOW(BrowseContactCategories2Pane);

}  // namespace ov::dialogs
