// Why the library's identification of a device failed, naming the
// variable, for identify and for the addresses discover identifies
// directly. The same questions as identification, one variable at a time:
// SNMPv1 fails the request for all four when one is missing.
#pragma once

#include <atomic>
#include <string>

namespace v2coms_tool {

// "the agent has no value for sysLocation (1.3.6.1.2.1.1.6.0)", "no answer
// for sysObjectID ...", or, when every variable answers now, that the
// failure memory held the device back. Sends up to five SNMP requests;
// with stop, no more once it is set (the answer is then blank).
std::string IdentificationFailureCause(const std::string &address, const std::string &community,
                                       const std::atomic<bool> *stop = nullptr);

// Forgets that address failed identification (the library does not ask a
// device again for 600 s after a failure); false when the memory cannot
// be written.
bool ForgetIdentificationFailure(const std::string &address);

}  // namespace v2coms_tool
