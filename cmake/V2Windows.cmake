# The Windows build's dependencies: the static libcrypto, libsnmp and
# pugixml that scripts/win_deps.sh builds (found through the toolchain
# file's root path), and the system libraries the win32 platform layer
# calls.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)

find_path(NETSNMP_INCLUDE_DIR net-snmp/net-snmp-config.h REQUIRED)
find_library(NETSNMP_LIBRARY NAMES libnetsnmp.a netsnmp REQUIRED)
add_library(V2NetSnmp STATIC IMPORTED GLOBAL)
set_target_properties(V2NetSnmp PROPERTIES IMPORTED_LOCATION ${NETSNMP_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${NETSNMP_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "OpenSSL::Crypto;ws2_32;iphlpapi;gdi32;crypt32")

find_path(PUGIXML_INCLUDE_DIR pugixml.hpp REQUIRED)
find_library(PUGIXML_LIBRARY NAMES libpugixml.a pugixml REQUIRED)
add_library(V2Pugixml STATIC IMPORTED GLOBAL)
set_target_properties(V2Pugixml PROPERTIES IMPORTED_LOCATION ${PUGIXML_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${PUGIXML_INCLUDE_DIR})

set(V2_WINDOWS_SYSTEM_LIBRARIES ws2_32 winhttp iphlpapi setupapi winspool crypt32 advapi32 ole32 bcrypt ntdll)

# The DLLs are v2utilZY.dll and v2comsZY.dll, as callers load them, not
# MinGW's default libv2utilZY.dll.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
