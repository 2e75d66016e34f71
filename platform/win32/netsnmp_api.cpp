// The net-snmp table bound to the copy of libsnmp linked into the library:
// Windows programs carry their own, so there is nothing to open.
#include <platform/netsnmp_api.h>

namespace platform {
namespace {

// Fills a table with the addresses of the linked net-snmp functions and gives callers a pointer to
// one shared, read-only copy. The first call of NetSnmpOrNull builds the table; later calls return
// the same address.
NetSnmpApi LinkedNetSnmpApi() {
  NetSnmpApi api;
  // An entry left out here keeps only what NetSnmpApi itself gives it, so a new member needs its
  // own line.
  api.init_snmp = &::init_snmp;
  api.netsnmp_ds_set_boolean = &::netsnmp_ds_set_boolean;
  api.netsnmp_ds_set_string = &::netsnmp_ds_set_string;
  api.netsnmp_config_remember = &::netsnmp_config_remember;
  api.netsnmp_register_loghandler = &::netsnmp_register_loghandler;
  api.netsnmp_parse_args = &::netsnmp_parse_args;
  api.snmp_get_do_debugging = &::snmp_get_do_debugging;
  api.snmp_set_do_debugging = &::snmp_set_do_debugging;
  api.snmp_get_statistic = &::snmp_get_statistic;
  api.snmp_error = &::snmp_error;
  api.snmp_log = &::snmp_log;
  api.snmp_open = &::snmp_open;
  api.snmp_close = &::snmp_close;
  api.snmp_synch_response = &::snmp_synch_response;
  api.snmp_pdu_create = &::snmp_pdu_create;
  api.snmp_clone_pdu = &::snmp_clone_pdu;
  api.snmp_free_pdu = &::snmp_free_pdu;
  api.snmp_parse_oid = &::snmp_parse_oid;
  api.snmp_add_null_var = &::snmp_add_null_var;
  api.snmp_add_var = &::snmp_add_var;
  api.netsnmp_oid_equals = &::netsnmp_oid_equals;
  api.generate_kul = &::generate_kul;
  api.usm_get_userList = &::usm_get_userList;
  api.usm_remove_user = &::usm_remove_user;
  api.usm_free_user = &::usm_free_user;
  return api;
}

}  // namespace

const NetSnmpApi *NetSnmpOrNull() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const NetSnmpApi api = LinkedNetSnmpApi();
  // Not null on this platform; the table is static, so callers must not free it.
  return &api;
}

}  // namespace platform
