#!/usr/bin/env bash
# Checks the layout rule's directions (docs/architecture.md, "Code map"):
#  - the top level of a subsystem folder is portable: no OS header, and none of our
#    OS folders (any win32/ or posix/, platform/libusb), no simulator and no program;
#  - the simulator's top levels are portable too, and never include the programs;
#  - the command-line tool's top level is portable (its OS code is in its posix/ and
#    win32/ folders).
# Usage: tools/check-layers.sh [ROOT]   (ROOT defaults to this checkout)
set -euo pipefail
ROOT="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$ROOT"

# The rule's folders, named once.
SUBSYSTEMS=(common platform image link host app ui legacy)
SIMULATOR=(sim/handset sim/desk)
PROGRAMS=(cli)
OS_HEADERS='unistd\.h|fcntl\.h|termios\.h|dlfcn\.h|pty\.h|poll\.h|windows\.h|winsock2?\.h|sys/[a-z_]+\.h|libusb\.h|systemd/[a-z_-]+\.h'
OS_FOLDERS='([a-z]+/)*(win32|posix)/|platform/libusb/'

FAILED=0
# top_level DIR...: the .h and .cpp files directly in each folder under src/.
top_level() {
  local DIR
  for DIR in "$@"; do
    find "src/$DIR" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \)
  done
}
# forbid WHAT PATTERN FILE...: fails when a file has an include matching PATTERN.
forbid() {
  local WHAT="$1" PATTERN="$2"
  shift 2
  [ $# -gt 0 ] || return 0
  local BAD
  BAD=$(grep -nE "$PATTERN" "$@" || true)
  if [ -n "$BAD" ]; then
    echo "layers: $WHAT:"
    echo "$BAD"
    FAILED=1
  fi
}

mapfile -t PORTABLE < <(top_level "${SUBSYSTEMS[@]}" "${SIMULATOR[@]}" "${PROGRAMS[@]}")
forbid "OS headers in portable code" "#include *<($OS_HEADERS)>" "${PORTABLE[@]}"
forbid "OS folders included by portable code" "#include *\"($OS_FOLDERS)" "${PORTABLE[@]}"

mapfile -t CORE < <(top_level "${SUBSYSTEMS[@]}")
forbid "the simulator or a program included by the core" "#include *\"(sim|cli)/" "${CORE[@]}"

mapfile -t SIM < <(find src/sim -type f \( -name '*.h' -o -name '*.cpp' \))
forbid "a program included by the simulator" "#include *\"(cli/|(app|ui|legacy)/win32/)" "${SIM[@]}"

if [ "$FAILED" -ne 0 ]; then
  exit 1
fi
echo "layers: portable folders include no OS header and no OS folder; the core no simulator or program; the simulator no program"
