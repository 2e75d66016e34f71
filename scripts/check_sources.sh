#!/usr/bin/env bash
# House rules a grep can see: no banned C functions anywhere, and no
# operating-system headers or calls above the platform layer.
set -uo pipefail
cd "$(dirname "$0")/.."
fail=0

banned='\b(sprintf|vsprintf|strcpy|strcat|strtok|atoi|inet_ntoa|gethostbyname|gethostbyaddr|localtime|gmtime)\s*\('
if hits=$(grep -rnE "$banned" --include='*.cpp' --include='*.h' platform util communications tools 2>/dev/null); then
  echo "banned functions:"; echo "$hits"; fail=1
fi

os_headers='#include\s*<(sys/[a-z_]+\.h|poll\.h|unistd\.h|netdb\.h|arpa/inet\.h|netinet/[a-z_]+\.h|ifaddrs\.h|fcntl\.h|dlfcn\.h|pwd\.h|net/if\.h|linux/[a-z_/]+\.h)>'
if hits=$(grep -rnE "$os_headers" --include='*.cpp' --include='*.h' util communications tools 2>/dev/null); then
  echo "operating-system headers above platform/:"; echo "$hits"; fail=1
fi
if hits=$(grep -rnE '\bgetenv\s*\(' --include='*.cpp' --include='*.h' util communications tools 2>/dev/null); then
  echo "environment read above platform/ (use the settings or paths layer):"; echo "$hits"; fail=1
fi
if hits=$(grep -rnE '#include\s*<platform/' util/include communications/commdll/include 2>/dev/null); then
  echo "platform headers in public headers:"; echo "$hits"; fail=1
fi

if [ $fail -eq 0 ]; then echo "source checks: ok"; fi
exit $fail
