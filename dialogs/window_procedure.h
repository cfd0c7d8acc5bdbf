// A records window the main program opens by name is two functions: make<Name>() builds it for
// the window registry, and <Name>() runs it modally on the current thread and answers its
// response (request in GLOBALREQUEST, answer in GLOBALRESPONSE).
//
//   OV_RECORD_WINDOW(BrowseHolidays);                                     in the header
//   OV_DEFINE_RECORD_WINDOW(BrowseHolidays, BrowseHolidaysWindow)         in the window's file
//
// Threading: GUI thread only.
#pragma once

#include <memory>

#include "platform/ui/window_manager.h"

#define OV_RECORD_WINDOW(Name)                     \
  std::unique_ptr<ui::WindowManager> make##Name(); \
  int Name()

// The definitions over the window's class (the file includes winclasses/record_window.h).
#define OV_DEFINE_RECORD_WINDOW(Name, Class)                                              \
  std::unique_ptr<ui::WindowManager> make##Name() { return std::make_unique<Class>(); } \
  int Name() { return winclasses::RunWindow<Class>(); }
