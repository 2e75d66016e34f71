// What the two halves of the SNMPv1 codec (snmpwrapper.cpp builds,
// snmpwrapper_parse.cpp reads) share: the BER limits of the messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace detail {

inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr size_t kMaxTagNumberBytes = 4;  // a tag number of at most 28 bits
inline constexpr size_t kMaxLengthBytes = 4;     // lengths of 81 xx to 84 xx xx xx xx

}  // namespace detail
