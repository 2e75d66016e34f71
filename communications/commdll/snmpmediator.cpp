// CSNMPMediator: one SNMPv1 exchange over UDP: drop late datagrams, send
// the request object's datagram, wait 2 s for one answer, let the object
// parse it.
#include <v2coms/snmpmediator.h>

#include <v2coms/errorcodes.h>
#include <v2coms/ipaddress.h>
#include <v2coms/snmputil.h>

#include <platform/socket.h>

#include <cstring>
#include <exception>
#include <memory>

namespace {

// Takes the calling thread's pending error and drops it: a socket failure
// inside an exchange is answered with -1 and leaves no code behind.
void DiscardPendingError() {
  SVError scratch;
  CErrorMap::GetInstance()->GetErrorObj(scratch);
}

// The record a datagram is read into: one per thread, made once and
// reused (a fresh record costs an address look-up per exchange). A parse
// that starts another exchange on the same thread gets a record of its
// own, so the one being parsed is never overwritten.
class ReceiveRecord {
 public:
  ReceiveRecord() {
    if (!t_bSharedInUse) {
      t_bSharedInUse = true;
      m_pRecord = &Shared();
    } else {
      m_upOwn = std::make_unique<RecvFromInfo>();
      m_pRecord = m_upOwn.get();
    }
  }
  ~ReceiveRecord() {
    if (!m_upOwn) t_bSharedInUse = false;
  }
  ReceiveRecord(const ReceiveRecord &) = delete;
  ReceiveRecord &operator=(const ReceiveRecord &) = delete;

  RecvFromInfo *Get() const { return m_pRecord; }

 private:
  static RecvFromInfo &Shared() {
    thread_local RecvFromInfo record;
    return record;
  }
  static inline thread_local bool t_bSharedInUse = false;

  std::unique_ptr<RecvFromInfo> m_upOwn;
  RecvFromInfo *m_pRecord = nullptr;
};

}  // namespace

CSNMPMediator::CSNMPMediator() : m_nPort(kSnmpPort) {}

CSNMPMediator::~CSNMPMediator() = default;

int CSNMPMediator::Initialize(const CVString &localAddress, int32_t port) {
  try {
    m_nPort = port;
    if (!m_pBuffer) m_pBuffer = std::make_unique<uint8_t[]>(kSnmpRequestBufferSize);

    CIPAddress local(localAddress);
    const int family = local.GetIPVer() == IP_VERSION_6 ? platform::kAfInet6 : platform::kAfInet;
    int result = m_Socket.Initialize(family, platform::kSockDgram, platform::kIpprotoUdp);
    if (result == -1 || localAddress.IsBlank()) return result;

    // A bound socket gets any free port and may send broadcasts (the
    // broadcast discovery drives a mediator this way).
    result = m_Socket.Bind(local.GetAddrStr(nullptr, CIPAddress::kNiNumericHost), 0);
    if (result != 0) return result;
    const int32_t enable = 1;
    return m_Socket.Setsockopt(platform::kSolSocket, platform::kSoBroadcast, &enable, sizeof(enable));
  } catch (const std::exception &) {
    return -1;
  }
}

int CSNMPMediator::SendRequest(const CVString &deviceAddress, CUtilBase *request) {
  if (!m_pBuffer) return -1;
  try {
    // An address literal or a name that resolves (the same test as
    // ValidateIPFormat with IP_VERSION_UNKNOWN, made on the one address
    // object), else a name that resolves to IPv4 (its numeric text is then
    // used). Blank text is no device.
    if (deviceAddress.IsBlank()) return 0;
    CIPAddress device(deviceAddress);
    if (!device.GetSockAddr()) {
      CVString resolved;
      if (!CIPAddress::ConvertDNSToIPAddress(deviceAddress, resolved)) return 0;
      device = CIPAddress(resolved);
      if (!device.GetSockAddr()) return 0;
    }
    if (!request) return 0;

    ClearSocket();
    device.SetPortW(static_cast<uint16_t>(m_nPort));
    std::memset(m_pBuffer.get(), 0, kSnmpRequestBufferSize);
    const int32_t length = request->BuildRequest(m_pBuffer.get(), kSnmpRequestBufferSize);
    if (length < 1) return 0;
    return m_Socket.SendTo(reinterpret_cast<const char *>(m_pBuffer.get()), length, 0, device.GetSockAddr(),
                           device.GetSizeOfSockAddr());
  } catch (const std::exception &) {
    return -1;
  }
}

int CSNMPMediator::GetResponse(CUtilBase *request) {
  if (!m_pBuffer || !request) return -1;
  try {
    // One wait of 2 s for the answer and its read, as one system call.
    const VTIMEVAL wait{kResponseWaitSeconds, 0};
    const ReceiveRecord info;
    bool timedOut = false;
    if (m_Socket.RecvFromWithin(info.Get(), &wait, timedOut) == -1) {
      DiscardPendingError();
      return -1;
    }
    if (timedOut) {
      CErrorMap::GetInstance()->SetErrorCode(static_cast<uint32_t>(V2Error::NoResponse));
      return 0;
    }
    return request->ParseResponse(info.Get(), nullptr);
  } catch (const std::exception &) {
    return -1;
  }
}

int CSNMPMediator::Execute(const CVString &deviceAddress, CUtilBase *request) {
  // SendRequest drops the late datagrams itself, right before it sends.
  const int sent = SendRequest(deviceAddress, request);
  // Nothing sent: there is no answer to wait for, and a pending build
  // error (14002) must not be replaced by a time-out.
  if (sent <= 0) return sent;
  return GetResponse(request);
}

int CSNMPMediator::ClearSocket() {
  int drained = 0;
  const VTIMEVAL noWait{0, 0};
  while (drained < kMaxDrainedDatagrams) {
    const int32_t ready = m_Socket.SelectForRead(&noWait);
    if (ready == -1) {
      DiscardPendingError();
      break;
    }
    if (ready == 0) break;
    const ReceiveRecord late;
    if (m_Socket.RecvFrom(late.Get()) == -1) {
      DiscardPendingError();
      break;
    }
    ++drained;
  }
  return drained;
}
