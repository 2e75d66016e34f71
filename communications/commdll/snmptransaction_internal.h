// A diagnostic hook of the SNMPv3 exchanges for the library's tests and
// test helpers (reached through the static archive of the library's
// objects); not exported, not an installed header.
#pragma once

namespace snmp_detail {

// observer(context, true) runs right after this process has taken the
// SNMPv3 mutex, observer(context, false) right before it gives it up.
using SnmpV3MutexObserver = void (*)(void *context, bool held);

// Sets the observer; null removes it. Process-wide; set it before
// exchanges start.
void SetSnmpV3MutexObserver(SnmpV3MutexObserver observer, void *context);

}  // namespace snmp_detail
