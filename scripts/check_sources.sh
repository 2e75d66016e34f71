#!/usr/bin/env bash
# House rules a grep can see: no banned C functions anywhere, no
# operating-system headers or calls above the platform layer, and one
# clang-format layout.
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

# One layout for every C++ file, as .clang-format gives it.
if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing (scripts/setup.sh installs it)"; fail=1
else
  format_log=$(mktemp)
  if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>"$format_log"; then
    echo "files not in the .clang-format layout (run clang-format -i on them):"
    grep -o '^[^:]*:' "$format_log" | sort -u | head -40; fail=1
  fi
  rm -f "$format_log"
fi

if [ $fail -eq 0 ]; then echo "source checks: ok"; fi
exit $fail
