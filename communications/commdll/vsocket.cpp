// CVSocket over the platform socket, with the error bookkeeping of each
// operation; RecvFromInfo, the received-datagram record.
#include <v2coms/vsocket.h>

#include <platform/errno_map.h>
#include <platform/resolver.h>
#include <platform/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// A VTIMEVAL as a wait: null waits for ever; negative fields are invalid.
bool ToWait(const VTIMEVAL *timeout, platform::WaitTimeout &wait) {
  // The reset comes first so that a null timeout leaves wait without a value, meaning no limit,
  // while {0, 0} gives a wait of zero length. The two fields are simply added, so tv_usec may
  // exceed one second: {1, 1500000} becomes 2.5 seconds.
  wait.reset();
  if (!timeout) return true;
  if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return false;
  wait = std::chrono::seconds(timeout->tv_sec) + std::chrono::microseconds(timeout->tv_usec);
  return true;
}

// Allocates one byte more than length, so the copy always ends in a zero byte. Null bytes give an
// all-zero buffer, which the RecvFromInfo constructor uses. A negative length must be ruled out by
// the caller, because -1 + 1 would allocate nothing.
std::unique_ptr<char[]> CopyBytes(const char *bytes, int32_t length) {
  auto copy = std::make_unique<char[]>(static_cast<size_t>(length) + 1);  // zero-filled
  if (bytes && length > 0) std::memcpy(copy.get(), bytes, static_cast<size_t>(length));
  return copy;
}

void ToHandles(const VFD_SET *set, std::vector<intptr_t> &handles) {
  // fd_count is the caller's number; the cut to kVFdSetSize keeps the copy inside fd_array.
  const uint32_t count = std::min(set->fd_count, kVFdSetSize);
  handles.assign(set->fd_array, set->fd_array + count);
}

// Makes address the sender of a datagram: the address of its numeric text
// (resolved once and cached, as every text is) with the sender's port. An
// IPv4 sender into an address that already is IPv4 is stored directly:
// the numeric text of a dotted IPv4 literal resolves to that same
// address, so the outcome is the same without the text and the cache.
void SetSender(CIPAddress &address, const uint8_t *sender) {
  if (platform::SockAddrFamily(sender) == platform::kAfInet && address.GetIPVer() == IP_VERSION_4) {
    // Starts zeroed because only family, address and port are set below; the other bytes of the
    // sender's structure are not carried over. The alignment allows the cast to sockaddr.
    alignas(8) uint8_t normal[CIPAddress::kSockAddrSize] = {};
    platform::SetSockAddrFamily(normal, platform::kAfInet);
    platform::SetSockAddrIPv4(normal, platform::SockAddrIPv4(sender));
    platform::SetSockAddrPort(normal, platform::SockAddrPort(sender));
    address.SetSockAddr(reinterpret_cast<const sockaddr *>(normal), true);
    return;
  }
  const auto *from = reinterpret_cast<const sockaddr *>(sender);
  // The numeric form avoids a reverse name lookup for each datagram. The text holds the host
  // alone, so the port is added from the raw address afterwards.
  CIPAddress resolved(CIPAddress::ConvertSockaddrToStr(from, CIPAddress::kNiNumericHost));
  resolved.SetPortW(platform::SockAddrPort(sender));
  address = resolved;
}

// Only the first fd_count entries are rewritten; those behind them keep old handles and must not
// be read.
void FromHandles(const std::vector<intptr_t> &handles, VFD_SET *set) {
  set->fd_count = static_cast<uint32_t>(std::min<size_t>(handles.size(), kVFdSetSize));
  std::copy_n(handles.begin(), set->fd_count, set->fd_array);
}

}  // namespace

// ---- RecvFromInfo ----

RecvFromInfo::RecvFromInfo() : m_Address(CVString(u"0")), m_nDataLength(0) {}

// A negative length counts as 0. With the five bytes 'a', 'b', 0, 'c', 'd' and length 5, the
// record keeps 'a', 'b' and three zeros, and its length is still 5. SetData, in contrast, keeps
// bytes after a zero.
RecvFromInfo::RecvFromInfo(const char *bytes, const CIPAddress &address, int32_t length)
    : m_Address(address), m_nDataLength(std::max<int32_t>(length, 0)) {
  // Copied as a C string: the bytes up to the first zero byte; the rest of
  // the length stays zero.
  m_pData = CopyBytes(nullptr, m_nDataLength);
  // strnlen stops at the length, so bytes need not be NUL-terminated.
  const size_t textLength = bytes ? strnlen(bytes, static_cast<size_t>(m_nDataLength)) : 0;
  if (textLength > 0) std::memcpy(m_pData.get(), bytes, textLength);
}

// The length is taken over only together with a buffer, so a copy never claims bytes it does not
// hold. A source of length 0 yields a copy with no buffer at all, which GetData treats as empty.
RecvFromInfo::RecvFromInfo(const RecvFromInfo &other)
    : m_Address(other.m_Address), m_nDataLength(other.m_pData ? other.m_nDataLength : 0) {
  if (other.m_pData && other.m_nDataLength > 0) m_pData = CopyBytes(other.m_pData.get(), other.m_nDataLength);
}

RecvFromInfo &RecvFromInfo::operator=(const RecvFromInfo &other) {
  // Needed because the reset below would free the very bytes that are to be copied.
  if (this == &other) return *this;
  m_pData.reset();
  // Cleared before the allocation: if that throws, the record is empty instead of having a length
  // without a buffer.
  m_nDataLength = 0;
  if (other.m_pData && other.m_nDataLength > 0) {
    m_pData = CopyBytes(other.m_pData.get(), other.m_nDataLength);
    m_nDataLength = other.m_nDataLength;
  }
  m_Address = other.m_Address;
  return *this;
}

RecvFromInfo::~RecvFromInfo() = default;

// Stores a datagram byte for byte, zeros included. Invalid arguments empty the record rather than
// leaving the previous datagram in it; null bytes with length 0 are valid and store an empty one.
void RecvFromInfo::SetData(const char *bytes, int32_t length) {
  if (length < 0 || (!bytes && length > 0)) {
    m_pData.reset();
    m_nDataLength = 0;
    return;
  }
  // Every copy holds m_nDataLength + 1 bytes: one at least as long is
  // reused (a record that receives answer after answer allocates once).
  if (m_pData && length <= m_nDataLength) {
    // memmove, since bytes may point into this record's own buffer. The reuse test compares with
    // the current length, not with the size once allocated: after 100 bytes, 40 reuse the buffer,
    // but a following 60 allocate again.
    if (length > 0) std::memmove(m_pData.get(), bytes, static_cast<size_t>(length));
    m_pData[static_cast<size_t>(length)] = 0;
  } else {
    m_pData = CopyBytes(bytes, length);
  }
  m_nDataLength = length;
}

// The buffer must have room for length + 1 bytes, as a zero is written at buffer[length]. For a
// 3-byte datagram and length 5, three bytes are copied, two are zeroed and buffer[5] ends the
// text.
void RecvFromInfo::GetData(char *buffer, int32_t length) const {
  if (!buffer || length < 0) return;
  // Never read past the datagram: the rest of the caller's length is zero.
  const int32_t available = m_pData ? std::min(length, m_nDataLength) : 0;
  if (available > 0) std::memcpy(buffer, m_pData.get(), static_cast<size_t>(available));
  std::memset(buffer + available, 0, static_cast<size_t>(length - available));
  buffer[length] = 0;
}

// ---- CVSocket ----

CVSocket::CVSocket() : m_nFamily(0), m_nLastError(0), m_bWSAStarted(false) {}

CVSocket::~CVSocket() = default;

// m_nLastError belongs to this socket, while GetError reads the error map. With toStore false the
// code is therefore kept in m_nLastError alone and GetError does not report it.
void CVSocket::Fail(uint32_t error, bool toStore) {
  m_nLastError = static_cast<int32_t>(error);
  if (toStore) CErrorMap::GetInstance()->SetErrorCode(error);
}

// Returns 1 for success and 0 for failure, unlike the 0 and -1 of Bind or Connect. Any earlier
// socket is released first, so after a failure the object has none.
int32_t CVSocket::Initialize(int32_t family, int32_t type, int32_t protocol) {
  // Sockets need no start-up here; the flag records that nothing is owed.
  m_bWSAStarted = true;
  m_nFamily = family;
  m_hSocket.reset();
  auto socket = std::make_unique<platform::Socket>();
  const uint32_t error = socket->Open(family, type, protocol);
  if (error != 0) {
    Fail(error, true);
    return 0;
  }
  // Handed over only once Open has succeeded: a non-null m_hSocket means an opened socket, which
  // is what the null checks in the other methods rely on.
  m_hSocket = std::move(socket);
  return 1;
}

// Takes the family from the peer, so that the socket can send to an address of that kind.
int32_t CVSocket::InitializeUdpFor(const CIPAddress &peer) {
  return Initialize(peer.GetAddresFamily(), platform::kSockDgram, platform::kIpprotoUdp);
}

// Returns 0 or the error code itself, not -1, so that Bind can decide on a second try. The caller
// must have checked m_hSocket.
int32_t CVSocket::BindOnce(CIPAddress &address, uint16_t port) {
  const sockaddr *addr = address.GetSockAddr();
  if (!addr) return static_cast<int32_t>(platform::kWsaHostNotFound);
  // The port is set after addr was fetched, so addr has to point into address itself for Bind to
  // see it. Connect relies on the same.
  address.SetPortW(port);
  return static_cast<int32_t>(m_hSocket->Bind(addr, static_cast<size_t>(address.GetSizeOfSockAddr())));
}

int32_t CVSocket::Bind(const CVString &address, uint16_t port) {
  if (!m_hSocket) return -1;
  CIPAddress local(address);
  const int32_t firstError = BindOnce(local, port);
  if (firstError == 0) return 0;
  m_nLastError = firstError;
  // Only a family mismatch is worth a second try; another error, such as a port in use, ends here.
  if (firstError != static_cast<int32_t>(platform::kWsaEafnosupport)) return -1;
  // The text named the other family ("0" is "::" on an IPv6 host): try its
  // IPv4 form once.
  CIPAddress ipv4(address, true);
  if (BindOnce(ipv4, port) == 0) return 0;
  // When both tries fail, the first error is the one reported, since it concerns the address as
  // the caller gave it.
  CErrorMap::GetInstance()->SetErrorCode(static_cast<uint32_t>(firstError));
  return -1;
}

int32_t CVSocket::Connect(const CVString &host, uint16_t port) {
  if (!m_hSocket || host.IsBlank()) return -1;
  CIPAddress remote(host);
  const sockaddr *addr = remote.GetSockAddr();
  if (!addr) {
    // An unresolved host is recorded in m_nLastError only, as are the other Connect errors.
    m_nLastError = static_cast<int32_t>(platform::kWsaHostNotFound);
    return -1;
  }
  remote.SetPortW(port);
  const uint32_t error = m_hSocket->Connect(addr, static_cast<size_t>(remote.GetSizeOfSockAddr()));
  if (error != 0) {
    Fail(error, false);
    return -1;
  }
  return 0;
}

int32_t CVSocket::SelectForRead(const VTIMEVAL *timeout) {
  if (!m_hSocket) return -1;
  platform::WaitTimeout wait;
  // A negative field is refused here as an invalid argument and never reaches the socket.
  if (!ToWait(timeout, wait)) {
    Fail(platform::kWsaEinval, true);
    return -1;
  }
  const platform::SocketResult result = m_hSocket->WaitReadable(wait);
  if (!result.Ok()) {
    Fail(result.error, true);
    return -1;
  }
  return static_cast<int32_t>(result.value);
}

int32_t CVSocket::SelectForWrite(const VTIMEVAL *timeout) {
  if (!m_hSocket) return -1;
  platform::WaitTimeout wait;
  if (!ToWait(timeout, wait)) {
    Fail(platform::kWsaEinval, true);
    return -1;
  }
  const platform::SocketResult result = m_hSocket->WaitWritable(wait);
  if (!result.Ok()) {
    Fail(result.error, true);
    return -1;
  }
  return static_cast<int32_t>(result.value);
}

// Reports no exceptional condition without looking at the socket; Select is the call that passes
// an exception set on.
int32_t CVSocket::SelectForException(const VTIMEVAL *) {
  return 0;
}

// Works on the handles in the sets, not on this object's socket, so it needs no Initialize.
// Failures return -1 without recording an error.
int32_t CVSocket::Select(VFD_SET *readSet, VFD_SET *writeSet, VFD_SET *exceptSet, const VTIMEVAL *timeout) {
  platform::WaitTimeout wait;
  if (!ToWait(timeout, wait)) return -1;
  std::vector<intptr_t> readable, writable, exceptional;
  if (readSet) ToHandles(readSet, readable);
  if (writeSet) ToHandles(writeSet, writable);
  if (exceptSet) ToHandles(exceptSet, exceptional);
  // The call works on copies in the vectors, and the caller's sets are rewritten only after
  // success; on failure they stay as they were. A null set is passed on as null, not as an empty
  // list.
  const platform::SocketResult result =
      platform::SelectHandles(readSet ? &readable : nullptr, writeSet ? &writable : nullptr,
                              exceptSet ? &exceptional : nullptr, wait);
  if (!result.Ok()) return -1;
  if (readSet) FromHandles(readable, readSet);
  if (writeSet) FromHandles(writable, writeSet);
  if (exceptSet) FromHandles(exceptional, exceptSet);
  return static_cast<int32_t>(result.value);
}

int32_t CVSocket::Setsockopt(int32_t level, int32_t option, const void *value, int32_t length) {
  if (!m_hSocket) return -1;
  // Checked before the cast to size_t, which would turn -1 into a huge length.
  if (length < 0) {
    Fail(platform::kWsaEfault, true);
    return -1;
  }
  const uint32_t error = m_hSocket->SetOption(level, option, value, static_cast<size_t>(length));
  if (error != 0) {
    Fail(error, true);
    return -1;
  }
  return 0;
}

int32_t CVSocket::Ioctlsocket(long command, unsigned long *argument) {
  if (!m_hSocket) return -1;
  const uint32_t error = m_hSocket->Ioctl(static_cast<unsigned long>(command), argument);
  if (error != 0) {
    Fail(error, true);
    return -1;
  }
  return 0;
}

int32_t CVSocket::SendTo(const char *data, int32_t length, int32_t flags, const sockaddr *addr,
                         int32_t addrLength) {
  if (!m_hSocket) {
    // Without a socket only the error map is set; m_nLastError keeps its earlier value.
    CErrorMap::GetInstance()->SetErrorCode(static_cast<uint32_t>(V2Error::InvalidSocket));
    return -1;
  }
  // Null data is accepted with length 0, which asks for an empty datagram.
  if (length < 0 || addrLength < 0 || (!data && length > 0)) {
    Fail(platform::kWsaEfault, true);
    return -1;
  }
  const platform::SocketResult result =
      m_hSocket->SendTo(data, static_cast<size_t>(length), flags, addr, static_cast<size_t>(addrLength));
  if (!result.Ok()) {
    Fail(result.error, true);
    return -1;
  }
  return static_cast<int32_t>(result.value);
}

int32_t CVSocket::Listen(int32_t backlog) {
  if (!m_hSocket) return -1;
  const uint32_t error = m_hSocket->Listen(backlog);
  if (error != 0) {
    Fail(error, false);
    return -1;
  }
  return 0;
}

int32_t CVSocket::ReadFrom(RecvFromInfo *info) {
  if (!m_hSocket) return -1;
  if (!info) {
    Fail(platform::kWsaEfault, true);
    return -1;
  }
  // Zeroed when made; only the bytes of each datagram are ever read back,
  // so it is not zeroed again before every read.
  if (!m_pRecvBuffer) m_pRecvBuffer = std::make_unique<char[]>(kRecvBufferSize);
  return TakeDatagram(info, m_pRecvBuffer.get(), m_hSocket->RecvFrom(m_pRecvBuffer.get(), kRecvBufferSize));
}

// Uses the buffer kept in the object, as ReadFrom does, so a longer datagram is refused;
// RecvWholeFromWithin is for those. timedOut is cleared first so that an early -1 is not taken for
// a timeout.
int32_t CVSocket::RecvFromWithin(RecvFromInfo *info, const VTIMEVAL *timeout, bool &timedOut) {
  timedOut = false;
  if (!m_hSocket) return -1;
  if (!m_pRecvBuffer) m_pRecvBuffer = std::make_unique<char[]>(kRecvBufferSize);
  return ReceiveWithin(m_pRecvBuffer.get(), kRecvBufferSize, info, timeout, timedOut);
}

int32_t CVSocket::RecvWholeFromWithin(RecvFromInfo *info, const VTIMEVAL *timeout, bool &timedOut) {
  timedOut = false;
  if (!m_hSocket) return -1;
  // Only the datagram's own bytes are read back: no need to zero it.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kMaxDatagramSize);
  // This buffer lives for one call only; SetData copies the bytes into info before it is freed.
  return ReceiveWithin(buffer.get(), kMaxDatagramSize, info, timeout, timedOut);
}

// A return of 0 has two meanings: with timedOut set nothing came, without it an empty datagram was
// received. Callers must test timedOut to tell them apart.
int32_t CVSocket::ReceiveWithin(char *buffer, int32_t size, RecvFromInfo *info, const VTIMEVAL *timeout,
                                bool &timedOut) {
  platform::WaitTimeout wait;
  if (!ToWait(timeout, wait)) {
    Fail(platform::kWsaEinval, true);
    return -1;
  }
  if (!info) {
    Fail(platform::kWsaEfault, true);
    return -1;
  }
  const platform::ReceiveResult received =
      m_hSocket->RecvFromWithin(buffer, static_cast<size_t>(size), wait, timedOut);
  if (timedOut) return 0;
  return TakeDatagram(info, buffer, received);
}

// Shared end of the receiving methods. Both refusals come before info is touched, so a failed call
// leaves the previous sender and data in place.
int32_t CVSocket::TakeDatagram(RecvFromInfo *info, const char *buffer,
                               const platform::ReceiveResult &received) {
  if (!received.Ok()) {
    Fail(received.error, true);
    return -1;
  }
  // A datagram longer than the buffer is refused as Winsock does (message
  // too long); its bytes are gone.
  if (received.truncated) {
    Fail(platform::kWsaEmsgsize, true);
    return -1;
  }
  SetSender(info->m_Address, received.sender);
  info->SetData(buffer, static_cast<int32_t>(received.length));
  return static_cast<int32_t>(received.length);
}

// Returns 1, not a byte count, once exactly size bytes have arrived; size 0 succeeds at once. If
// 10 bytes are wanted and 4 come first, the next round asks for 6 at buffer + 4. After -1 the
// buffer may hold part of the data.
int32_t CVSocket::Read(char *buffer, int32_t size) {
  if (!m_hSocket || !buffer || size < 0) return -1;
  int32_t result = 1;
  int32_t done = 0;
  while (done < size) {
    // Waits without limit before each receive, so a non-blocking socket does not fail merely
    // because the next bytes are still on their way.
    const platform::SocketResult ready = m_hSocket->WaitReadable(std::nullopt);
    if (!ready.Ok()) {
      Fail(ready.error, false);
      return -1;
    }
    const platform::SocketResult got = m_hSocket->Recv(buffer + done, static_cast<size_t>(size - done), 0);
    if (!got.Ok()) {
      Fail(got.error, false);
      return -1;
    }
    // The peer closed the connection before all bytes came.
    if (got.value == 0) return -1;
    done += static_cast<int32_t>(got.value);
  }
  return result;
}

// Returns the bytes sent, which on success equals length, whereas Read returns 1. The loop is
// needed because a stream socket may take only part of the data per call.
int32_t CVSocket::Write(const char *data, int32_t length) {
  if (!m_hSocket || !data || length < 0) return -1;
  int32_t done = 0;
  while (done < length) {
    const platform::SocketResult sent = m_hSocket->Send(data + done, static_cast<size_t>(length - done), 0);
    if (!sent.Ok()) {
      Fail(sent.error, true);
      return -1;
    }
    done += static_cast<int32_t>(sent.value);
  }
  return done;
}

// Returns the socket for chaining, so the result of Write is not passed on; code that must know
// the outcome calls Write itself.
CVSocket &CVSocket::operator<<(char &byte) {
  Write(&byte, 1);
  return *this;
}

// As with the other operator, the result is not passed on; when Read fails, byte keeps its former
// value.
CVSocket &CVSocket::operator>>(char &byte) {
  Read(&byte, 1);
  return *this;
}

// Builds the address through its numeric text, as SetSender does in its general case, and then
// adds the port. On failure address is unchanged.
int32_t CVSocket::GetLocalAddress(CIPAddress &address) {
  if (!m_hSocket) return -1;
  uint8_t local[platform::kSockAddrStorageSize] = {};
  size_t length = 0;
  const uint32_t error = m_hSocket->LocalAddress(local, length);
  if (error != 0) {
    Fail(error, false);
    return -1;
  }
  address = CIPAddress(CIPAddress::ConvertSockaddrToStr(reinterpret_cast<const sockaddr *>(local),
                                                        CIPAddress::kNiNumericHost));
  address.SetPortW(platform::SockAddrPort(local));
  return 0;
}

int32_t CVSocket::VerifyIP(const char *text) {
  const bool valid =
      text && text[0] >= '0' && text[0] <= '9' && std::count(text, text + std::strlen(text), '.') == 3;
  if (valid) return 1;
  CErrorMap::GetInstance()->SetErrorCode(static_cast<uint32_t>(V2Error::InvalidIpAddress));
  return 0;
}

// Reads the shared error map, so it may return an error that another user of the map stored last.
void CVSocket::GetError(SVError &error) {
  CErrorMap::GetInstance()->GetErrorObj(error);
}
