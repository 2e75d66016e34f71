// CVmrSNMPV3: SNMPv3 exchanges (authPriv: SHA or MD5 authentication, DES
// privacy) through the net-snmp library, one session per exchange, with
// SimpleOID records going in and out and a three-valued last status.
#pragma once

#include <v2coms/export.h>
#include <v2coms/snmprecords.h>
#include <v2util/cvstring.h>

#include <array>
#include <cstdint>
#include <memory>

// How a device is reached: SNMPv1 with community texts, SNMPv3 with SHA or
// MD5 authentication (both with DES privacy), or not yet determined.
enum SNMP_VERSION_SUPPORTED : int32_t {
  SNMP_VERSION_1 = 0,
  SNMP_VERSION_3_SHA = 1,
  SNMP_VERSION_3_MD5 = 2,
  SNMP_VERSION_UNKNOWN = 3,
};

// Outcome of the adapter's last operation.
enum netSnmpResult : int32_t {
  netSnmpSuccess = 0,
  netSnmpTimeout = 1,  // the device did not answer within net-snmp's time-out and retries
  netSnmpError = 2,    // every other failure
};

// One SNMPv3 security variant towards any number of devices. The settings
// snmpv3.user, snmpv3.auth_passphrase and snmpv3.priv_passphrase give the
// security name and the two pass phrases (the same for both variants);
// they are read by initialize and never logged.
//
// Every exchange opens a net-snmp session to the device, sends one request
// and closes the session, so nothing stays open between calls. What
// net-snmp learns about a device (its engine id, boots and time, the keys
// localised for it) stays in the process, so only the first exchange with
// a device pays for engine discovery.
//
// Not thread-safe, and net-snmp's state is process-wide: every call must be
// made while holding the machine-wide SNMPv3 mutex (CSNMPTransaction does
// this). Nothing here throws or sets an error-store code; the outcome is
// the boolean answer plus getLastStatus().
//
// Layout note: m_Session is an owned pointer to the net-snmp session (kept
// out of this header so that it names no net-snmp type); the other fields
// keep their order.
class V2COMS_API CVmrSNMPV3 {
 public:
  // Entries of the argument vector that configures the session.
  static constexpr int kArgumentCount = 15;

  // m_eVersion = SNMP_VERSION_UNKNOWN, nothing initialised.
  CVmrSNMPV3();
  ~CVmrSNMPV3();
  CVmrSNMPV3(const CVmrSNMPV3 &) = delete;
  // Copies every setting of other (variant, keys, last status); this
  // object keeps its own copies of the arguments.
  CVmrSNMPV3 &operator=(const CVmrSNMPV3 &other);

  // Configures the session for version: SNMPv3, the configured user,
  // authPriv, "MD5" for SNMP_VERSION_3_MD5 and "SHA" for every other value,
  // DES privacy and the two configured pass phrases. Starts net-snmp for
  // the process on first use (no configuration files, no MIB files, no
  // persistent files outside the user's data directory, no logging unless
  // the process turned net-snmp logging on). False with netSnmpError when a
  // credential setting is missing, a pass phrase is shorter than the 8
  // characters SNMPv3 requires, or net-snmp refuses the settings.
  bool initialize(SNMP_VERSION_SUPPORTED version);

  netSnmpResult getLastStatus() const { return m_eLastStatus; }
  SNMP_VERSION_SUPPORTED getVersion() const { return m_eVersion; }

  // The exchanges. device is an IPv4 or IPv6 address or a host name
  // (port 161; an IPv6 address goes to net-snmp as "udp6:[address]").
  // Each answers true on success. Failures: false with netSnmpTimeout when
  // the device did not answer, netSnmpError otherwise (not initialised, a
  // blank device, a null record or list, an OID text net-snmp cannot parse
  // or a set value that does not fit its type - in these cases nothing is
  // sent -, authentication or privacy failure, a user the agent does not
  // know, an agent error-status).
  //
  // Results: oid = the returned name; OCTET STRING and BIT STRING give
  // type 4, value = the bytes as ANSI text (the MAC address row byte for
  // byte), length = the byte count (at most 255); OBJECT IDENTIFIER gives
  // type 6 and its dotted text; NULL, noSuchObject, noSuchInstance and
  // endOfMibView give type 5 with nothing else changed; every other type
  // gives type 2 with intValue = length = its first four bytes.

  // Get of record's oid.
  bool getOneOID(const CVString &device, SimpleOID *record);
  // Get of every record of list in one request; the answer's variables go
  // into the records in order.
  bool getMultipleOIDs(const CVString &device, CSimpleOIDList *list);
  // The same over records (none when count <= 0).
  bool getMultipleOIDs(const CVString &device, MultiSimpleObject *records);
  // The same over the OIDs of pairs; on success each entry's intOut, when
  // set, receives the record's intValue (text results are not copied).
  bool getMultipleOIDs(const CVString &device, OIDMultiValuePair *pairs);
  // Get-next from record's own oid (startOid is not used); the record
  // receives the variable that follows, with its name.
  bool getNextOID(const CVString &device, const char16_t *startOid, SimpleOID *record);
  // Get-next of every record of list in one request (startOid not used).
  bool getNextMultipleOIDs(const CVString &device, const char16_t *startOid, CSimpleOIDList *list);
  // Set of record: type 4 sends value as an OCTET STRING ('s'), type 6 as
  // an OBJECT IDENTIFIER ('o'), any other type intValue as an INTEGER
  // ('i'); texts at most 255 bytes. True only with error-status 0.
  bool setOneOID(const CVString &device, SimpleOID *record);
  // Set of every record of list in one request.
  bool setMultipleOIDs(const CVString &device, CSimpleOIDList *list);
  // Not supported: always false.
  bool setNextMultipleOIDs(const CVString &device, MultiSimpleObject *records);

  // Replaces the three credential settings for the rest of this process
  // (the command line's -u, -A and -X); a null text leaves that setting
  // alone. Takes effect at the next initialize. Thread-safe.
  static void SetCredentialOverrides(const char *securityName, const char *authPassphrase,
                                     const char *privPassphrase);
  // Whether net-snmp (libnetsnmp.so.40) can be loaded; opens it on the
  // first call. Without it every initialize fails. Thread-safe.
  static bool IsLibraryAvailable();

 private:
  struct Session;
  struct ArgumentRelease {
    void operator()(char *text) const;  // wipes, then frees
  };
  using Argument = std::unique_ptr<char[], ArgumentRelease>;

  bool UnInitialize();
  void zeroInitMembers();
  // Sets the session's peer for device and opens the session into
  // m_pOpenSession; false when no session could be opened.
  bool setDeviceIPAddress(const CVString &device);
  bool executeSNMPGetCommandForOneOID(const CVString &device, SimpleOID *record, int pduType);
  bool executeSNMPGetCommandForMultipleOIDs(const CVString &device, CSimpleOIDList *list, int pduType);
  bool executeSNMPSetCommandForOneOID(const CVString &device, SimpleOID *record);
  bool executeSNMPSetCommandForMultipleOIDs(const CVString &device, CSimpleOIDList *list);
  // One exchange of the records (getting or setting), with the engine id
  // learned earlier for the device when there is one.
  bool Exchange(const CVString &device, SimpleOID *const *records, size_t count, int pduType,
                bool logFailure);

  SNMP_VERSION_SUPPORTED m_eVersion;
  std::unique_ptr<Session> m_Session;
  void *m_pOpenSession;
  std::array<Argument, kArgumentCount> m_Arguments;
  netSnmpResult m_eLastStatus;
};
