// The net-snmp functions of the SNMPv3 adapter, found in libnetsnmp.so.40
// when the first SNMPv3 exchange is set up, so processes that never speak
// SNMPv3 do not load net-snmp and the libssl it brings.
#pragma once

#include <platform/export.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

// The library headers need the two above first.
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/snmp_parse_args.h>
#include <net-snmp/library/snmpusm.h>

namespace platform {

// The soname of the net-snmp ABI these declarations describe. There is no
// fallback to the unversioned name: that is a development link, which may
// point at a library of another ABI.
inline constexpr const char *kNetSnmpLibraryName = "libnetsnmp.so.40";

// One pointer per function, named as the function, typed by net-snmp's own
// declaration (qualified, as the member of the same name hides it).
struct NetSnmpApi {
  decltype(&::init_snmp) init_snmp = nullptr;
  decltype(&::netsnmp_ds_set_boolean) netsnmp_ds_set_boolean = nullptr;
  decltype(&::netsnmp_ds_set_string) netsnmp_ds_set_string = nullptr;
  decltype(&::netsnmp_config_remember) netsnmp_config_remember = nullptr;
  decltype(&::netsnmp_register_loghandler) netsnmp_register_loghandler = nullptr;
  decltype(&::netsnmp_parse_args) netsnmp_parse_args = nullptr;
  decltype(&::snmp_get_do_debugging) snmp_get_do_debugging = nullptr;
  decltype(&::snmp_set_do_debugging) snmp_set_do_debugging = nullptr;
  decltype(&::snmp_get_statistic) snmp_get_statistic = nullptr;
  decltype(&::snmp_error) snmp_error = nullptr;
  decltype(&::snmp_log) snmp_log = nullptr;
  decltype(&::snmp_open) snmp_open = nullptr;
  decltype(&::snmp_close) snmp_close = nullptr;
  decltype(&::snmp_synch_response) snmp_synch_response = nullptr;
  decltype(&::snmp_pdu_create) snmp_pdu_create = nullptr;
  decltype(&::snmp_clone_pdu) snmp_clone_pdu = nullptr;
  decltype(&::snmp_free_pdu) snmp_free_pdu = nullptr;
  decltype(&::snmp_parse_oid) snmp_parse_oid = nullptr;
  decltype(&::snmp_add_null_var) snmp_add_null_var = nullptr;
  decltype(&::snmp_add_var) snmp_add_var = nullptr;
  decltype(&::netsnmp_oid_equals) netsnmp_oid_equals = nullptr;
  decltype(&::generate_kul) generate_kul = nullptr;
  decltype(&::usm_get_userList) usm_get_userList = nullptr;
  decltype(&::usm_remove_user) usm_remove_user = nullptr;
  decltype(&::usm_free_user) usm_free_user = nullptr;
};

// The process's net-snmp: opened on the first call, once, whichever threads
// call; it then stays loaded until the process ends. Null when the library
// cannot be opened or lacks one of the functions; every later call answers
// the same. Starts nothing in the library (init_snmp is the caller's).
V2PLATFORM_API const NetSnmpApi *NetSnmpOrNull();

}  // namespace platform
