// CVSocket: the owner of one socket, whose failures land in the object's
// last error and in the calling thread's error store; and RecvFromInfo,
// one received datagram with its sender.
#pragma once

#include <v2coms/errorcodes.h>
#include <v2coms/export.h>
#include <v2coms/ipaddress.h>
#include <v2util/cvstring.h>

#include <cstdint>
#include <memory>

namespace platform {
class Socket;
struct ReceiveResult;
}  // namespace platform

// A wait limit: seconds and microseconds, as select takes it.
struct VTIMEVAL {
  int32_t tv_sec;
  int32_t tv_usec;
};

// A set of socket handles for CVSocket::Select, shaped like Winsock's
// fd_set: a count and the handles. Select keeps only the ready ones.
inline constexpr uint32_t kVFdSetSize = 64;
struct VFD_SET {
  uint32_t fd_count;
  intptr_t fd_array[kVFdSetSize];
};

// One received datagram: the sender and a private copy of the bytes with
// one NUL byte after them.
class V2COMS_API RecvFromInfo {
 public:
  // Sender made from the text "0"; no data; length 0.
  RecvFromInfo();
  // Copies the address and the bytes as a C string: copying stops at the
  // first zero byte and the rest of the length is zero-filled. A negative
  // length counts as 0; null bytes give zeros.
  RecvFromInfo(const char *bytes, const CIPAddress &address, int32_t length);
  RecvFromInfo(const RecvFromInfo &other);
  RecvFromInfo &operator=(const RecvFromInfo &other);
  ~RecvFromInfo();

  // Replaces the data with exactly length bytes (zero bytes included) and
  // a NUL after them. A negative length or null bytes leave no data.
  void SetData(const char *bytes, int32_t length);
  int32_t GetDataLength() const { return m_nDataLength; }
  // Copies length bytes of the data into buffer and writes a NUL at
  // buffer[length]: buffer holds length + 1 bytes. Bytes beyond the
  // datagram are written as zeros. A negative length writes nothing.
  void GetData(char *buffer, int32_t length) const;
  // The bytes themselves (length + 1 with the NUL), or null when empty.
  const char *Data() const { return m_pData.get(); }

  CIPAddress m_Address;

 private:
  std::unique_ptr<char[]> m_pData;
  int32_t m_nDataLength;
};

// One socket and its last error. Results are signed 32-bit: -1 (or 0 for
// Initialize) on failure. Failures keep the socket's Winsock number in
// m_nLastError and, for Initialize, the select calls, Setsockopt,
// Ioctlsocket, SendTo, RecvFrom and the second Bind attempt, also in the
// calling thread's error store. Used by one thread at a time; not
// copyable.
class V2COMS_API CVSocket {
 public:
  // The receive buffer's size: the largest UDP payload of an Ethernet
  // frame. Longer datagrams are refused with 10040 and lost.
  static constexpr int32_t kRecvBufferSize = 1472;
  // The longest UDP payload there is: 65535 less the 8-byte UDP header, as
  // IPv6 carries it (over IPv4 the IP header leaves 65507).
  static constexpr int32_t kMaxDatagramSize = 65527;

  CVSocket();
  ~CVSocket();
  CVSocket(const CVSocket &) = delete;
  CVSocket &operator=(const CVSocket &) = delete;

  // Creates the socket (system family, type and protocol numbers): 1, or 0
  // with the error stored. A second call replaces the first socket.
  int32_t Initialize(int32_t family, int32_t type, int32_t protocol);
  // Creates a UDP socket of the family that peer is treated as (IPv6 or
  // IPv4) for callers that do not see the system's socket numbers: 1, or 0
  // with the error stored, as Initialize. The socket stays unbound.
  int32_t InitializeUdpFor(const CIPAddress &peer);

  // Binds to address text and port: 0 or -1. When the address is of the
  // other family (10047), binds once more to the IPv4 form of the same
  // text; only when that fails too does the store receive the first
  // error. Other failures set m_nLastError only.
  int32_t Bind(const CVString &address, uint16_t port);
  // Connects to host and port: 0 or -1 (m_nLastError only).
  int32_t Connect(const CVString &host, uint16_t port);

  // Waits until readable (writable), at most timeout (null: for ever): 1
  // ready, 0 on time-out (nothing stored), -1 with the error stored.
  int32_t SelectForRead(const VTIMEVAL *timeout);
  int32_t SelectForWrite(const VTIMEVAL *timeout);
  // Does nothing: 0.
  int32_t SelectForException(const VTIMEVAL *timeout);
  // Readiness of the caller's sets (null sets are skipped); each set keeps
  // its ready handles. The count of ready handles, 0, or -1. No error
  // bookkeeping.
  int32_t Select(VFD_SET *readSet, VFD_SET *writeSet, VFD_SET *exceptSet, const VTIMEVAL *timeout);

  // setsockopt (system level and option numbers): 0 or -1, error stored.
  int32_t Setsockopt(int32_t level, int32_t option, const void *value, int32_t length);
  // ioctlsocket (FIONREAD gives the bytes waiting): 0 or -1, error stored.
  int32_t Ioctlsocket(long command, unsigned long *argument);
  // sendto: the bytes sent, or -1 with the error stored (14004 when there
  // is no socket).
  int32_t SendTo(const char *data, int32_t length, int32_t flags, const sockaddr *addr, int32_t addrLength);
  // listen: 0 or -1 (m_nLastError only).
  int32_t Listen(int32_t backlog);
  // Reads one datagram into info: its length, or -1 with the error stored
  // (info untouched).
  int32_t RecvFrom(RecvFromInfo *info) { return ReadFrom(info); }
  // SelectForRead with timeout and, when readable, RecvFrom, as one
  // system call: the datagram's length; -1 with the error stored (info
  // untouched); 0 with timedOut set, nothing stored and info untouched
  // when no datagram came within timeout (null waits for ever).
  int32_t RecvFromWithin(RecvFromInfo *info, const VTIMEVAL *timeout, bool &timedOut);
  // RecvFromWithin into a buffer of kMaxDatagramSize bytes made for the
  // call instead of the 1472-byte one, so that no datagram is too long
  // to be read whole. Results as RecvFromWithin.
  int32_t RecvWholeFromWithin(RecvFromInfo *info, const VTIMEVAL *timeout, bool &timedOut);

  // One byte sent or received on a connected socket.
  CVSocket &operator<<(char &byte);
  CVSocket &operator>>(char &byte);

  // 1 when text starts with a decimal digit and has exactly three dots;
  // otherwise 0 with 14003 stored.
  static int32_t VerifyIP(const char *text);

  // The calling thread's pending error (see CErrorMap::GetErrorObj).
  static void GetError(SVError &error);

  // The address and port the socket is bound to (after Bind with port 0,
  // the port the system chose): 0, or -1 with the error in m_nLastError.
  int32_t GetLocalAddress(CIPAddress &address);

  // The last Winsock number this object saw (0 when none).
  int32_t GetLastSocketError() const { return m_nLastError; }

 private:
  int32_t ReadFrom(RecvFromInfo *info);
  // RecvFromWithin into buffer of size bytes.
  int32_t ReceiveWithin(char *buffer, int32_t size, RecvFromInfo *info, const VTIMEVAL *timeout,
                        bool &timedOut);
  // The bookkeeping of a receive into buffer: its failure, or the datagram
  // and its sender into info. Returns ReadFrom's result.
  int32_t TakeDatagram(RecvFromInfo *info, const char *buffer, const platform::ReceiveResult &received);
  int32_t Read(char *buffer, int32_t size);
  int32_t Write(const char *data, int32_t length);
  // Stores error in m_nLastError and, with toStore, in the error store.
  void Fail(uint32_t error, bool toStore);
  int32_t BindOnce(CIPAddress &address, uint16_t port);

  std::unique_ptr<char[]> m_pRecvBuffer;
  std::unique_ptr<platform::Socket> m_hSocket;
  int32_t m_nFamily;
  int32_t m_nLastError;
  bool m_bWSAStarted;
};
