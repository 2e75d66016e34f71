// Whether the machine-wide SNMPv3 lock is held by another process: the
// cause of a failed SNMPv3 attempt that the library does not report (its
// SNMPv3 failures set no code), told apart by the program.
#pragma once

#include <optional>
#include <string>

namespace v2coms_tool {

// One try for the lock, without waiting (released at once when it was
// free). When another process holds it: the sentence that says so, with
// the lock file and the library's wait; none when it is free or cannot be
// opened. Called after an SNMPv3 attempt failed.
std::optional<std::string> SnmpV3LockHeldElsewhere();

}  // namespace v2coms_tool
