// Finding net-snmp's functions, and the process's one copy of them.
#include "netsnmp_api_internal.h"

namespace platform {

// The lookups form one && chain, so the first name the library lacks ends it and the table is
// reported as unusable, with the members after it not looked up. A function added to NetSnmpApi
// needs its own Find here, or its pointer is not filled by this list. Each symbol goes into the
// member of the same name.
bool LoadNetSnmpApi(const char *libraryName, SharedLibrary &library, NetSnmpApi &api) {
  return LoadApiTable(libraryName, library, api, [](SharedLibrary &l, NetSnmpApi &t) {
    return l.Find("init_snmp", t.init_snmp) && l.Find("netsnmp_ds_set_boolean", t.netsnmp_ds_set_boolean) &&
           l.Find("netsnmp_ds_set_string", t.netsnmp_ds_set_string) &&
           l.Find("netsnmp_config_remember", t.netsnmp_config_remember) &&
           l.Find("netsnmp_register_loghandler", t.netsnmp_register_loghandler) &&
           l.Find("netsnmp_parse_args", t.netsnmp_parse_args) &&
           l.Find("snmp_get_do_debugging", t.snmp_get_do_debugging) &&
           l.Find("snmp_set_do_debugging", t.snmp_set_do_debugging) &&
           l.Find("snmp_get_statistic", t.snmp_get_statistic) && l.Find("snmp_error", t.snmp_error) &&
           l.Find("snmp_log", t.snmp_log) && l.Find("snmp_open", t.snmp_open) &&
           l.Find("snmp_close", t.snmp_close) && l.Find("snmp_synch_response", t.snmp_synch_response) &&
           l.Find("snmp_pdu_create", t.snmp_pdu_create) && l.Find("snmp_clone_pdu", t.snmp_clone_pdu) &&
           l.Find("snmp_free_pdu", t.snmp_free_pdu) && l.Find("snmp_parse_oid", t.snmp_parse_oid) &&
           l.Find("snmp_add_null_var", t.snmp_add_null_var) && l.Find("snmp_add_var", t.snmp_add_var) &&
           l.Find("netsnmp_oid_equals", t.netsnmp_oid_equals) && l.Find("generate_kul", t.generate_kul) &&
           l.Find("usm_get_userList", t.usm_get_userList) && l.Find("usm_remove_user", t.usm_remove_user) &&
           l.Find("usm_free_user", t.usm_free_user);
  });
}

// Passes the loader itself along with the library name, so the list above stays the one place that
// decides which functions a usable library must have. Callers test the result for null before they
// use a member.
const NetSnmpApi *NetSnmpOrNull() {
  return ProcessApiTable(LoadNetSnmpApi, kNetSnmpLibraryName);
}

}  // namespace platform
