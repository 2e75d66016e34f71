// The address range of a network sweep and the sizes of its batches.
// Internal to the library (its tests reach it through the static archive
// of the library's objects); not an installed header.
#pragma once

#include <v2util/cvstring.h>

#include <cstddef>
#include <cstdint>

namespace discovery_detail {

// Requests a sweep keeps in flight by default (setting
// discovery.sweep_in_flight), and how long a batch waits for answers.
inline constexpr int64_t kDefaultSweepInFlight = 128;
inline constexpr int64_t kMaxSweepInFlight = 4096;
inline constexpr int kSweepReplyWindowMs = 1500;
// Addresses one sweep range covers at most by default (setting
// discovery.sweep_max_addresses).
inline constexpr int64_t kDefaultSweepMaxAddresses = 65534;
// The setting key of the in-flight count (not in the platform's table of
// documented keys; read with its default here).

// The host addresses a sweep probes on one IPv4 network, in order: from
// the network address plus one up to the broadcast address minus one,
// skipping every address whose last octet is 0 after the first (a step
// past .255 carries into the higher octets, whatever the mask length), and
// never more than a cap.
class SweepRange {
 public:
  SweepRange() = default;

  // The range of the network {address, mask}. address and mask are dotted
  // IPv4 literals; anything else (IPv6, names) makes the range empty and
  // the result false. A mask of 31 or 32 bits gives an empty range and
  // true. maxAddresses caps how many addresses Next gives (0 gives none).
  bool Reset(const CVString &address, const CVString &mask, uint64_t maxAddresses);

  // The next address in host order; false when the range is used up.
  bool Next(uint32_t &hostOrder);

  // Addresses given so far.
  uint64_t Given() const { return m_nGiven; }
  // First and last address of the range in host order (meaningful when
  // the range is not empty).
  uint32_t First() const { return m_uFirst; }
  uint32_t Last() const { return m_uLast; }
  bool IsEmpty() const { return m_bEmpty; }

 private:
  uint32_t m_uFirst = 0;
  uint32_t m_uLast = 0;
  uint64_t m_uNext = 0;  // 64-bit so that stepping past 255.255.255.255 cannot wrap
  uint64_t m_nGiven = 0;
  uint64_t m_nMax = 0;
  bool m_bEmpty = true;
};

// Requests in flight for one sweep: the setting (default 128), at least 1,
// at most kMaxSweepInFlight and at most what the process's descriptor
// limit leaves room for (half of it, less a reserve for everything else).
size_t SweepInFlight();

// The cap of one sweep range: the setting (default 65534), at least 0.
uint64_t SweepMaxAddresses();

// The request-id of the sweep request for an address: the four address
// bytes in network order read as a little-endian number, so the answer's
// request-id names the address it answers for.
int32_t SweepRequestId(uint32_t hostOrder);

}  // namespace discovery_detail
