// Finding net-snmp's functions, and the process's one copy of them.
#include "netsnmp_api_internal.h"

#include <optional>
#include <type_traits>

namespace platform {

bool LoadNetSnmpApi(const char *libraryName, SharedLibrary &library, NetSnmpApi &api) {
  api = NetSnmpApi{};
  if (!library.Open(libraryName)) return false;
  NetSnmpApi found;
  const bool complete = library.Find("init_snmp", found.init_snmp) &&
                        library.Find("netsnmp_ds_set_boolean", found.netsnmp_ds_set_boolean) &&
                        library.Find("netsnmp_ds_set_string", found.netsnmp_ds_set_string) &&
                        library.Find("netsnmp_config_remember", found.netsnmp_config_remember) &&
                        library.Find("netsnmp_register_loghandler", found.netsnmp_register_loghandler) &&
                        library.Find("netsnmp_parse_args", found.netsnmp_parse_args) &&
                        library.Find("snmp_get_do_debugging", found.snmp_get_do_debugging) &&
                        library.Find("snmp_set_do_debugging", found.snmp_set_do_debugging) &&
                        library.Find("snmp_get_statistic", found.snmp_get_statistic) &&
                        library.Find("snmp_error", found.snmp_error) &&
                        library.Find("snmp_log", found.snmp_log) &&
                        library.Find("snmp_open", found.snmp_open) &&
                        library.Find("snmp_close", found.snmp_close) &&
                        library.Find("snmp_synch_response", found.snmp_synch_response) &&
                        library.Find("snmp_pdu_create", found.snmp_pdu_create) &&
                        library.Find("snmp_clone_pdu", found.snmp_clone_pdu) &&
                        library.Find("snmp_free_pdu", found.snmp_free_pdu) &&
                        library.Find("snmp_parse_oid", found.snmp_parse_oid) &&
                        library.Find("snmp_add_null_var", found.snmp_add_null_var) &&
                        library.Find("snmp_add_var", found.snmp_add_var) &&
                        library.Find("netsnmp_oid_equals", found.netsnmp_oid_equals) &&
                        library.Find("generate_kul", found.generate_kul) &&
                        library.Find("usm_get_userList", found.usm_get_userList) &&
                        library.Find("usm_remove_user", found.usm_remove_user) &&
                        library.Find("usm_free_user", found.usm_free_user);
  if (!complete) return false;
  api = found;
  return true;
}

namespace {

std::optional<NetSnmpApi> OpenProcessNetSnmp() {
  SharedLibrary library;
  NetSnmpApi api;
  if (!LoadNetSnmpApi(kNetSnmpLibraryName, library, api)) return std::nullopt;
  // Never closed: net-snmp keeps sessions, users and exit handlers that
  // may outlive every object of ours, as they could when it was linked.
  library.Release();
  return api;
}

}  // namespace

const NetSnmpApi *NetSnmpOrNull() {
  // Built once, thread-safely; the table has no destructor, so it stays
  // usable from other static destructors.
  static const std::optional<NetSnmpApi> s_api = OpenProcessNetSnmp();
  static_assert(std::is_trivially_destructible_v<std::optional<NetSnmpApi>>);
  return s_api ? &*s_api : nullptr;
}

}  // namespace platform
