// The state of a kernel event read without taking its signal, for the
// event and the poll set of the Windows backend.
#pragma once

#include <windows.h>

namespace platform::win32 {

struct EventState {
  bool bKnown = false;  // false when the query failed
  bool bSet = false;
  bool bAutoReset = false;
};

EventState QueryEventState(HANDLE event);

}  // namespace platform::win32
