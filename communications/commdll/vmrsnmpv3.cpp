// CVmrSNMPV3: the SNMPv3 adapter over net-snmp - session set-up from the
// argument vector, one session per exchange, the records to net-snmp
// variables and back, and the process-wide net-snmp state it relies on.
#include <v2coms/vmrsnmpv3.h>

#include "vmrsnmpv3_internal.h"

#include <v2coms/ipaddress.h>
#include <v2coms/snmputil.h>

#include <platform/crypto_api.h>
#include <platform/netsnmp_api.h>
#include <platform/paths.h>
#include <platform/settings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr size_t kOidTextBytes = 511;      // ANSI OID text handed to snmp_parse_oid
constexpr size_t kSetValueBytes = 255;     // ANSI value text handed to snmp_add_var
constexpr size_t kPeerNameBytes = 259;     // ANSI peer name handed to snmp_open
constexpr size_t kMinPassphraseChars = 8;  // USM refuses shorter pass phrases
constexpr int kSecurityNameArgument = 4;   // "-u" is entry 3
constexpr char kLogLabel[] = "snmpget";
constexpr char kAppType[] = "v2coms";

// The process's net-snmp, for code that runs only once the library has
// been found: everything below a configured adapter.
const platform::NetSnmpApi &Snmp() {
  return *platform::NetSnmpOrNull();
}

void WipeText(std::string &text) {
  platform::WipeMemory(text.data(), text.size());
  text.clear();
}

// The three credential settings, wiped when they go.
struct Credentials {
  std::string strUser;
  std::string strAuth;
  std::string strPriv;

  Credentials() = default;
  Credentials(const Credentials &) = delete;
  Credentials &operator=(const Credentials &) = delete;
  ~Credentials() {
    WipeText(strUser);
    WipeText(strAuth);
    WipeText(strPriv);
  }
  bool IsUsable() const {
    return !strUser.empty() && strAuth.size() >= kMinPassphraseChars && strPriv.size() >= kMinPassphraseChars;
  }
};

void ReadSetting(const char *key, std::string &out) {
  std::optional<std::string> value = platform::Settings::Get(key);
  if (!value) return;
  out.assign(*value);
  WipeText(*value);
}

void ReadCredentials(Credentials &credentials) {
  ReadSetting(platform::kSettingSnmpV3User, credentials.strUser);
  ReadSetting(platform::kSettingSnmpV3AuthPassphrase, credentials.strAuth);
  ReadSetting(platform::kSettingSnmpV3PrivPassphrase, credentials.strPriv);
}

// Frees a PDU net-snmp made.
struct PduRelease {
  void operator()(netsnmp_pdu *pdu) const { Snmp().snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduRelease>;

// Closes the session of one exchange and clears the adapter's handle.
class OpenSessionHolder {
 public:
  explicit OpenSessionHolder(void *&slot) : m_slot(slot) {}
  ~OpenSessionHolder() {
    if (m_slot) Snmp().snmp_close(static_cast<netsnmp_session *>(m_slot));
    m_slot = nullptr;
  }
  OpenSessionHolder(const OpenSessionHolder &) = delete;
  OpenSessionHolder &operator=(const OpenSessionHolder &) = delete;

  netsnmp_session *Get() const { return static_cast<netsnmp_session *>(m_slot); }

 private:
  void *&m_slot;
};

// Turns net-snmp's debugging output off for a scope: argument parsing
// prints every argument, pass phrases included, to the debug log.
class DebugOutputOff {
 public:
  DebugOutputOff() : m_nPrevious(Snmp().snmp_get_do_debugging()) { Snmp().snmp_set_do_debugging(0); }
  ~DebugOutputOff() { Snmp().snmp_set_do_debugging(m_nPrevious); }
  DebugOutputOff(const DebugOutputOff &) = delete;
  DebugOutputOff &operator=(const DebugOutputOff &) = delete;

 private:
  int m_nPrevious;
};

// Starts net-snmp once per process: numeric OIDs only, so no MIB files;
// no configuration files of the machine or the user; persistent state
// neither read nor written, and the directory net-snmp insists on making
// lies in the user's data directory; no SIGALRM; and a log handler that
// drops everything, because net-snmp prints to standard error when no
// handler is registered. Handlers the process registers itself still see
// every message.
void StartNetSnmp() {
  Snmp().netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  Snmp().netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  Snmp().netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  Snmp().netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  Snmp().netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
  Snmp().netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
  const std::string persistentDir = platform::UserDataDirectory() + "/netsnmp";
  platform::MakeDirectories(persistentDir, 0700);
  Snmp().netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persistentDir.c_str());
  // An empty module list: the "mibs" token as if read from a file.
  static char noMibs[] = "mibs :";
  Snmp().netsnmp_config_remember(noMibs);
  Snmp().netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
  Snmp().init_snmp(kAppType);
}

// Incoming messages net-snmp dropped because it knows neither their engine
// nor our user at that engine. Counted process-wide; the SNMPv3 mutex keeps
// other exchanges out while one looks at the difference.
u_int UnmatchedReports() {
  return Snmp().snmp_get_statistic(STAT_USMSTATSUNKNOWNENGINEIDS) +
         Snmp().snmp_get_statistic(STAT_USMSTATSUNKNOWNUSERNAMES);
}

// net-snmp's text for the session's last failure, through net-snmp's
// logging (which goes nowhere unless the process turned it on). The text
// names the failure, never a key or pass phrase.
void LogFailure(netsnmp_session &session) {
  char *text = nullptr;
  int libraryError = 0;
  int systemError = 0;
  Snmp().snmp_error(&session, &libraryError, &systemError, &text);
  Snmp().snmp_log(LOG_ERR, "%s: %s\n", kLogLabel, text ? text : "");
  std::free(text);
}

void EnsureNetSnmpStarted() {
  static std::once_flag started;
  std::call_once(started, StartNetSnmp);
}

// The engine id learned for each peer, so that later sessions skip engine
// discovery (one datagram instead of two per exchange).
class EngineIdCache {
 public:
  std::vector<u_char> Find(const std::string &peer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_map.find(peer);
    return it == m_map.end() ? std::vector<u_char>() : it->second;
  }
  void Store(const std::string &peer, const u_char *id, size_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_map[peer].assign(id, id + length);
  }
  void Forget(const std::string &peer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_map.erase(peer);
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, std::vector<u_char>> m_map;
};

EngineIdCache &EngineIds() {
  static EngineIdCache cache;
  return cache;
}

// Whether a cached user entry of net-snmp holds exactly the protocols and
// keys that session would give it.
bool UserMatchesSession(const usmUser &user, const netsnmp_session &session) {
  if (!user.authProtocol || !user.privProtocol || !user.authKey || !user.privKey) return false;
  if (Snmp().netsnmp_oid_equals(user.authProtocol, user.authProtocolLen, session.securityAuthProto,
                                session.securityAuthProtoLen) != 0 ||
      Snmp().netsnmp_oid_equals(user.privProtocol, user.privProtocolLen, session.securityPrivProto,
                                session.securityPrivProtoLen) != 0) {
    return false;
  }
  u_char key[SNMP_MAXBUF_SMALL];
  size_t keyLength = sizeof(key);
  if (Snmp().generate_kul(session.securityAuthProto, static_cast<u_int>(session.securityAuthProtoLen),
                          user.engineID, user.engineIDLen, session.securityAuthKey,
                          session.securityAuthKeyLen, key, &keyLength) != SNMPERR_SUCCESS ||
      keyLength != user.authKeyLen || std::memcmp(key, user.authKey, keyLength) != 0) {
    platform::WipeMemory(key, sizeof(key));
    return false;
  }
  keyLength = sizeof(key);
  bool same = Snmp().generate_kul(session.securityAuthProto, static_cast<u_int>(session.securityAuthProtoLen),
                                  user.engineID, user.engineIDLen, session.securityPrivKey,
                                  session.securityPrivKeyLen, key, &keyLength) == SNMPERR_SUCCESS;
  const size_t compared = std::min(keyLength, user.privKeyLen);
  same = same && compared > 0 && std::memcmp(key, user.privKey, compared) == 0;
  platform::WipeMemory(key, sizeof(key));
  return same;
}

// net-snmp keeps one user entry per engine id and security name and, once
// it exists, uses its keys for every later session of that name, whatever
// that session was configured with. A SHA attempt would thereby make every
// later MD5 attempt to the same device fail, and changed pass phrases would
// never take effect. Entries of the session's name that do not match the
// session are removed, so net-snmp builds them again from the session.
void DropStaleUsers(const netsnmp_session &session) {
  if (!session.securityName) return;
  usmUser *user = Snmp().usm_get_userList();
  while (user) {
    usmUser *next = user->next;
    if (user->name && std::strcmp(user->name, session.securityName) == 0 &&
        !UserMatchesSession(*user, session)) {
      Snmp().usm_remove_user(user);
      Snmp().usm_free_user(user);
    }
    user = next;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions between records and net-snmp variables.

namespace vmrsnmpv3_detail {

std::string ToAnsi(const char16_t *text, size_t maxBytes) {
  std::string bytes = CVString(text).GetAsMultiByte(kCodePageAnsi);
  if (bytes.size() > maxBytes) {
    size_t cut = maxBytes;
    // Never leave half a UTF-8 sequence at the end.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes.resize(cut);
  }
  return bytes;
}

size_t OidToText(const oid *arcs, size_t count, char16_t *field, size_t capacity) {
  if (capacity == 0) return 0;
  size_t used = 0;
  field[0] = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string piece = (i == 0 ? "" : ".") + std::to_string(static_cast<unsigned long>(arcs[i]));
    // Whole arcs only: a piece that does not fit with the NUL ends the text.
    if (used + piece.size() + 1 > capacity) break;
    for (char c : piece) field[used++] = static_cast<char16_t>(c);
    field[used] = 0;
  }
  return used;
}

char SimpleOIDToNetSNMPSetType(const SimpleOID &record) {
  if (record.type == kAsnOctetString) return 's';
  if (record.type == kAsnObjectId) return 'o';
  return 'i';
}

std::string valueFromSimpleOId(const SimpleOID &record) {
  if (record.type == kAsnOctetString || record.type == kAsnObjectId) {
    return ToAnsi(record.value, kSetValueBytes);
  }
  return std::to_string(record.intValue);
}

void NetSnmpVarToSimpleOID(const netsnmp_variable_list &variable, SimpleOID &record) {
  OidToText(variable.name, variable.name_length, record.oid, kSimpleOidChars);
  switch (variable.type) {
    case ASN_BIT_STR:
    case ASN_OCTET_STR: {
      const size_t count = std::min<size_t>(variable.val_len, kSimpleValueChars - 1);
      std::fill(std::begin(record.value), std::end(record.value), 0);
      const u_char *bytes = variable.val.string;
      if (bytes && count > 0) {
        if (std::u16string_view(record.oid) == kMacAddressOid) {
          // A MAC address: one unit per byte, whatever the bytes are.
          for (size_t i = 0; i < count; ++i) record.value[i] = bytes[i];
        } else {
          const CVString text =
              CVString::FromAnsi(std::string_view(reinterpret_cast<const char *>(bytes), count));
          v2util::CopyToField(record.value, kSimpleValueChars, text.Str());
        }
      }
      record.type = kAsnOctetString;
      record.length = static_cast<int32_t>(count);
      break;
    }
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
      record.type = kAsnNull;
      break;
    case ASN_OBJECT_ID: {
      const size_t arcs = variable.val.objid ? variable.val_len / sizeof(oid) : 0;
      record.length =
          static_cast<int32_t>(OidToText(variable.val.objid, arcs, record.value, kSimpleValueChars));
      record.type = kAsnObjectId;
      break;
    }
    default: {
      // The first four bytes of the value in machine order: the number for
      // INTEGER, Counter32, Gauge32 and TimeTicks, the address bytes of an
      // IpAddress, the first half of a Counter64.
      int32_t number = 0;
      if (variable.val.string) {
        std::memcpy(&number, variable.val.string, std::min<size_t>(variable.val_len, sizeof(number)));
      }
      record.type = kAsnInteger;
      record.intValue = number;
      record.length = number;
      break;
    }
  }
}

bool NetSNMPListToSimpleOIDlist(const netsnmp_variable_list *variables, SimpleOID *const *records,
                                size_t count) {
  for (size_t i = 0; i < count && variables; ++i, variables = variables->next_variable) {
    NetSnmpVarToSimpleOID(*variables, *records[i]);
  }
  return true;
}

bool AddRecordToPdu(netsnmp_pdu &pdu, const SimpleOID &record, bool withValue) {
  if (!platform::NetSnmpOrNull()) return false;
  const std::string oidText = ToAnsi(record.oid, kOidTextBytes);
  oid name[MAX_OID_LEN];
  size_t nameLength = MAX_OID_LEN;
  if (oidText.empty() || !Snmp().snmp_parse_oid(oidText.c_str(), name, &nameLength)) return false;
  if (!withValue) return Snmp().snmp_add_null_var(&pdu, name, nameLength) != nullptr;
  const std::string valueText = valueFromSimpleOId(record);
  return Snmp().snmp_add_var(&pdu, name, nameLength, SimpleOIDToNetSNMPSetType(record), valueText.c_str()) ==
         0;
}

}  // namespace vmrsnmpv3_detail

using namespace vmrsnmpv3_detail;

// ---------------------------------------------------------------------------
// CVmrSNMPV3

// The configured net-snmp session. net-snmp keeps pointers into the
// argument copies (the security name), so it lives no longer than they do.
struct CVmrSNMPV3::Session {
  netsnmp_session session{};
  std::string strPeer;            // peer name of the exchange in progress
  std::vector<u_char> vEngineId;  // engine id handed to snmp_open
  bool bConfigured = false;

  ~Session() { Wipe(); }
  void Wipe() {
    platform::WipeMemory(session.securityAuthKey, sizeof(session.securityAuthKey));
    platform::WipeMemory(session.securityPrivKey, sizeof(session.securityPrivKey));
    session = netsnmp_session{};
    bConfigured = false;
  }
};

void CVmrSNMPV3::ArgumentRelease::operator()(char *text) const {
  if (!text) return;
  platform::WipeMemory(text, std::strlen(text));
  delete[] text;
}

CVmrSNMPV3::CVmrSNMPV3()
    : m_eVersion(SNMP_VERSION_UNKNOWN), m_pOpenSession(nullptr), m_eLastStatus(netSnmpSuccess) {}

CVmrSNMPV3::~CVmrSNMPV3() {
  UnInitialize();
}

CVmrSNMPV3 &CVmrSNMPV3::operator=(const CVmrSNMPV3 &other) {
  if (this == &other) return *this;
  UnInitialize();
  m_eVersion = other.m_eVersion;
  m_eLastStatus = other.m_eLastStatus;
  zeroInitMembers();
  for (int i = 0; i < kArgumentCount; ++i) {
    const char *text = other.m_Arguments[i].get();
    if (!text) continue;
    const size_t length = std::strlen(text);
    m_Arguments[i].reset(new char[length + 1]);
    std::memcpy(m_Arguments[i].get(), text, length + 1);
  }
  if (other.m_Session && other.m_Session->bConfigured) {
    if (!m_Session) m_Session = std::make_unique<Session>();
    m_Session->session = other.m_Session->session;
    // The copy points at this object's own security name.
    m_Session->session.securityName = m_Arguments[kSecurityNameArgument].get();
    m_Session->session.peername = nullptr;
    m_Session->session.securityEngineID = nullptr;
    m_Session->session.securityEngineIDLen = 0;
    m_Session->bConfigured = true;
  }
  return *this;
}

bool CVmrSNMPV3::initialize(SNMP_VERSION_SUPPORTED version) {
  UnInitialize();
  m_eVersion = version;
  zeroInitMembers();
  m_eLastStatus = netSnmpError;

  // The credentials; missing ones fail the set-up as an unknown user would.
  Credentials credentials;
  ReadCredentials(credentials);
  if (!credentials.IsUsable()) return false;
  // Without net-snmp there is no SNMPv3: the set-up fails as an unusable
  // crypto library does, and the version probe moves on.
  if (!platform::NetSnmpOrNull()) return false;

  EnsureNetSnmpStarted();
  const char *texts[kArgumentCount] = {
      "doesn't matter",
      "-v",
      "3",
      "-u",
      credentials.strUser.c_str(),
      "-l",
      "authPriv",
      "-a",
      version == SNMP_VERSION_3_MD5 ? "MD5" : "SHA",
      "-A",
      credentials.strAuth.c_str(),
      "-x",
      "DES",
      "-X",
      credentials.strPriv.c_str(),
  };
  // net-snmp insists on an agent argument; the real peer is set before
  // every exchange, so this one is never used.
  char placeholderPeer[] = "udp:127.0.0.1:161";
  std::array<char *, kArgumentCount + 2> argv{};
  for (int i = 0; i < kArgumentCount; ++i) {
    const size_t length = std::strlen(texts[i]);
    m_Arguments[i].reset(new char[length + 1]);
    std::memcpy(m_Arguments[i].get(), texts[i], length + 1);
    argv[i] = m_Arguments[i].get();
  }
  argv[kArgumentCount] = placeholderPeer;

  if (!m_Session) m_Session = std::make_unique<Session>();
  int parsed = 0;
  {
    // NOZERO: net-snmp keeps pointers into our copies instead of making
    // copies of its own that it never wipes; NOLOGGING: no stderr logging.
    DebugOutputOff quiet;
    parsed = Snmp().netsnmp_parse_args(kArgumentCount + 1, argv.data(), &m_Session->session, "C:", nullptr,
                                       NETSNMP_PARSE_ARGS_NOLOGGING | NETSNMP_PARSE_ARGS_NOZERO);
  }
  m_Session->session.peername = nullptr;
  if (parsed < 0) {
    UnInitialize();
    m_eVersion = version;
    m_eLastStatus = netSnmpError;
    return false;
  }
  // Winsock start-up (SOCK_STARTUP) has nothing to do on this system.
  m_Session->bConfigured = true;
  m_eLastStatus = netSnmpSuccess;
  return true;
}

bool CVmrSNMPV3::UnInitialize() {
  for (Argument &argument : m_Arguments) argument.reset();
  if (m_Session) m_Session->Wipe();
  return true;
}

void CVmrSNMPV3::zeroInitMembers() {
  m_pOpenSession = nullptr;
}

bool CVmrSNMPV3::setDeviceIPAddress(const CVString &device) {
  Session &state = *m_Session;
  CIPAddress address(device);
  const CVString peer =
      address.GetIPVer() == IP_VERSION_6 ? CVString::Formatted(u"udp6:[%s]", device.GetString()) : device;
  state.strPeer = ToAnsi(peer.GetString(), kPeerNameBytes);
  state.vEngineId = EngineIds().Find(state.strPeer);

  netsnmp_session &session = state.session;
  session.peername = state.strPeer.data();
  if (!state.vEngineId.empty()) {
    session.securityEngineID = state.vEngineId.data();
    session.securityEngineIDLen = state.vEngineId.size();
  }
  DropStaleUsers(session);
  m_pOpenSession = Snmp().snmp_open(&session);
  // snmp_open made its own copies of both.
  session.peername = nullptr;
  session.securityEngineID = nullptr;
  session.securityEngineIDLen = 0;
  return m_pOpenSession != nullptr;
}

bool CVmrSNMPV3::Exchange(const CVString &device, SimpleOID *const *records, size_t count, int pduType,
                          bool logFailure) {
  m_eLastStatus = netSnmpError;
  if (!m_Session || !m_Session->bConfigured || device.IsBlank()) return false;

  // The request is complete before any session exists: an OID or value
  // that net-snmp refuses sends nothing.
  const bool isSet = pduType == SNMP_MSG_SET;
  PduPtr request(Snmp().snmp_pdu_create(pduType));
  if (!request) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!records[i] || !AddRecordToPdu(*request, *records[i], isSet)) return false;
  }

  for (int attempt = 0; attempt < 2; ++attempt) {
    OpenSessionHolder open(m_pOpenSession);
    if (!setDeviceIPAddress(device)) return false;
    const std::string peer = m_Session->strPeer;
    const bool knownEngine = !m_Session->vEngineId.empty();
    // With a remembered engine id a second attempt may follow, so the
    // request is kept for it.
    PduPtr sent(knownEngine && attempt == 0 ? Snmp().snmp_clone_pdu(request.get()) : request.release());
    if (!sent) return false;
    netsnmp_pdu *response = nullptr;
    const u_int staleReportsBefore = UnmatchedReports();
    const int status = Snmp().snmp_synch_response(open.Get(), sent.release(), &response);
    PduPtr reply(response);

    if (status == STAT_SUCCESS && reply) {
      if (!knownEngine && open.Get()->securityEngineIDLen > 0) {
        EngineIds().Store(peer, open.Get()->securityEngineID, open.Get()->securityEngineIDLen);
      }
      if (reply->errstat != SNMP_ERR_NOERROR) return false;
      if (!isSet) NetSNMPListToSimpleOIDlist(reply->variables, records, count);
      m_eLastStatus = netSnmpSuccess;
      return true;
    }
    EngineIds().Forget(peer);
    // A device that no longer has the remembered engine id (another agent
    // at the address, or one re-installed) answers every try with a report
    // from its new engine, which net-snmp cannot match, counts and drops;
    // the request then ends as a time-out. It is asked once more, with
    // discovery.
    const bool staleEngine = UnmatchedReports() != staleReportsBefore;
    if (knownEngine && attempt == 0 && staleEngine) continue;
    // An engine discovery that got no answer ends as an error of its own.
    const int reason = open.Get()->s_snmp_errno;
    if (status == STAT_TIMEOUT || reason == SNMPERR_TIMEOUT) {
      m_eLastStatus = netSnmpTimeout;
      return false;
    }
    if (logFailure) LogFailure(*open.Get());
    return false;
  }
  return false;
}

bool CVmrSNMPV3::executeSNMPGetCommandForOneOID(const CVString &device, SimpleOID *record, int pduType) {
  if (!record) {
    m_eLastStatus = netSnmpError;
    return false;
  }
  SimpleOID *records[] = {record};
  return Exchange(device, records, 1, pduType, false);
}

bool CVmrSNMPV3::executeSNMPGetCommandForMultipleOIDs(const CVString &device, CSimpleOIDList *list,
                                                      int pduType) {
  if (!list) {
    m_eLastStatus = netSnmpError;
    return false;
  }
  std::vector<SimpleOID *> records(list->GetSize());
  for (size_t i = 0; i < records.size(); ++i) records[i] = list->GetItem(i);
  return Exchange(device, records.data(), records.size(), pduType, true);
}

bool CVmrSNMPV3::executeSNMPSetCommandForOneOID(const CVString &device, SimpleOID *record) {
  if (!record) {
    m_eLastStatus = netSnmpError;
    return false;
  }
  SimpleOID *records[] = {record};
  return Exchange(device, records, 1, SNMP_MSG_SET, false);
}

bool CVmrSNMPV3::executeSNMPSetCommandForMultipleOIDs(const CVString &device, CSimpleOIDList *list) {
  if (!list) {
    m_eLastStatus = netSnmpError;
    return false;
  }
  std::vector<SimpleOID *> records(list->GetSize());
  for (size_t i = 0; i < records.size(); ++i) records[i] = list->GetItem(i);
  return Exchange(device, records.data(), records.size(), SNMP_MSG_SET, false);
}

bool CVmrSNMPV3::getOneOID(const CVString &device, SimpleOID *record) {
  return executeSNMPGetCommandForOneOID(device, record, SNMP_MSG_GET);
}

bool CVmrSNMPV3::getMultipleOIDs(const CVString &device, CSimpleOIDList *list) {
  return executeSNMPGetCommandForMultipleOIDs(device, list, SNMP_MSG_GET);
}

bool CVmrSNMPV3::getMultipleOIDs(const CVString &device, MultiSimpleObject *records) {
  if (!records) {
    m_eLastStatus = netSnmpError;
    return false;
  }
  CSimpleOIDList list(0);
  list.AddItems(*records);
  return getMultipleOIDs(device, &list);
}

bool CVmrSNMPV3::getMultipleOIDs(const CVString &device, OIDMultiValuePair *pairs) {
  if (!pairs) {
    m_eLastStatus = netSnmpError;
    return false;
  }
  CSimpleOIDList list(1);
  const int32_t count = pairs->entries ? pairs->count : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!list.AddOID(pairs->entries[i].oid)) {
      m_eLastStatus = netSnmpError;
      return false;
    }
  }
  if (!getMultipleOIDs(device, &list)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (pairs->entries[i].intOut) *pairs->entries[i].intOut = list.GetItem(static_cast<size_t>(i))->intValue;
  }
  return true;
}

bool CVmrSNMPV3::getNextOID(const CVString &device, const char16_t *, SimpleOID *record) {
  return executeSNMPGetCommandForOneOID(device, record, SNMP_MSG_GETNEXT);
}

bool CVmrSNMPV3::getNextMultipleOIDs(const CVString &device, const char16_t *, CSimpleOIDList *list) {
  return executeSNMPGetCommandForMultipleOIDs(device, list, SNMP_MSG_GETNEXT);
}

bool CVmrSNMPV3::setOneOID(const CVString &device, SimpleOID *record) {
  return executeSNMPSetCommandForOneOID(device, record);
}

bool CVmrSNMPV3::setMultipleOIDs(const CVString &device, CSimpleOIDList *list) {
  return executeSNMPSetCommandForMultipleOIDs(device, list);
}

bool CVmrSNMPV3::setNextMultipleOIDs(const CVString &, MultiSimpleObject *) {
  return false;
}

bool CVmrSNMPV3::IsLibraryAvailable() {
  return platform::NetSnmpOrNull() != nullptr;
}

void CVmrSNMPV3::SetCredentialOverrides(const char *securityName, const char *authPassphrase,
                                        const char *privPassphrase) {
  if (securityName) platform::Settings::SetOverride(platform::kSettingSnmpV3User, securityName);
  if (authPassphrase) platform::Settings::SetOverride(platform::kSettingSnmpV3AuthPassphrase, authPassphrase);
  if (privPassphrase) platform::Settings::SetOverride(platform::kSettingSnmpV3PrivPassphrase, privPassphrase);
}
