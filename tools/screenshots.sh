#!/usr/bin/env bash
# Takes pictures of the updaters' windows into docs/screenshots/: every page, the
# message boxes a user meets on the way (a failed update's among them), and the
# progress window during an update,
# of vuq.exe and of vuq-legacy.exe (legacy-*.png), on a screen of 96 DPI, and the
# same again at 144 and 192 DPI (150 % and 200 % text scale) into
# docs/screenshots/dpi144/ and docs/screenshots/dpi192/.
#   tools/screenshots.sh
# It builds both programs (preset windows-x86, the build users get), runs them under
# Wine on a virtual display (Xvfb) large enough for the pages at 192 DPI, drives them
# with tests/windows/vuq_wizard_driver and captures each window with ImageMagick's
# import. Each DPI but 96 has a Wine prefix of its own (tools/wine-run.sh,
# VUQ_WINE_DPI). Runs headless; installs what is missing (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh windows-x86
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target vuq vuq-legacy vuq_wizard_driver

. tools/virtual-display.sh
VIRTUAL_DISPLAY_SIZE=2560x1600x24 start_virtual_display
BUILD=build/windows-x86
WINE_RUN=""
trap '[ -z "$WINE_RUN" ] || "$WINE_RUN" --stop; stop_virtual_display' EXIT
VUQ=$BUILD/src/vuq.exe
LEGACY="$PWD/$BUILD/src/vuq-legacy.exe"
# The driver speaks to vuq.exe, or to vuq-legacy.exe once DRIVER_MODE is --legacy.
DRIVER_MODE=""
DRIVER() { "$WINE_RUN" $BUILD/src/vuq_wizard_driver.exe $DRIVER_MODE "$@"; }

clear_temp() {
  local NAME
  for NAME in "$@"; do rm -f "$TEMP_DIR/$NAME"; done
}

# Captures the window of a kind (see the driver) into $OUT/NAME.png.
capture() {
  local NAME="$1" KIND="$2" GEOMETRY
  GEOMETRY=$(DRIVER wait "$KIND" 30000)
  read -r LEFT TOP WIDTH HEIGHT <<<"$GEOMETRY"
  # The window has drawn itself once the driver saw it; a short pause lets the
  # rich text and the side picture finish painting.
  sleep 0.5
  import -window root -crop "${WIDTH}x${HEIGHT}+${LEFT}+${TOP}" +repage "$OUT/$NAME.png"
  echo "screenshots: $OUT/$NAME.png ($KIND, ${WIDTH}x${HEIGHT})"
}

# Every picture on a screen of $DPI dots per inch into $OUT, with the prefix's
# server started for the run and stopped after it.
take_screenshots() {
  DPI="$1"
  OUT="$2"
  if [ "$DPI" = 96 ]; then
    WINE_RUN="$BUILD/wine-run"
  else
    WINE_RUN="$PWD/$BUILD/wine-run-dpi$DPI"
    printf '#!/bin/sh\nVUQ_WINE_DPI=%s exec "%s" "%s" "$@"\n' "$DPI" "$PWD/tools/wine-run.sh" \
      "$PWD/$BUILD/wineprefix-dpi$DPI" >"$WINE_RUN"
    chmod +x "$WINE_RUN"
  fi
  "$WINE_RUN" --start
  mkdir -p "$OUT"
  DRIVER_MODE=""
  # The programs' TEMP folder, as a path of this system: the runs start without the
  # files of earlier ones (the simulated runs write samples where files are missing).
  TEMP_DIR=$("$WINE_RUN" winepath.exe -u "$("$WINE_RUN" cmd /c 'echo %TEMP%' | tr -d '\r')" | tr -d '\r')
  [ -d "$TEMP_DIR" ] || { echo "screenshots: no TEMP folder ($TEMP_DIR)" >&2; exit 1; }
  walk_through_pages
  "$WINE_RUN" --stop
}

walk_through_pages() {
  # A simulated update, every wait twice as fast: the welcome page and its cancel
  # question, the confirmation page, the progress window in the middle of the run
  # (the closing pause keeps it up for 5 s), the finish page.
  clear_temp temp.dat Tessik_Console.exe
  "$WINE_RUN" "$VUQ" --simulate --time-scale 2 &
  VUQ_PID=$!
  capture welcome welcome
  DRIVER press welcome 2
  capture cancel-question box:Palomux
  DRIVER press box:Palomux 7
  DRIVER press welcome 1
  capture confirm confirm
  DRIVER press confirm 1
  DRIVER wait progress 30000 >/dev/null
  sleep 3
  capture progress progress
  capture finish finish
  DRIVER press finish 1
  DRIVER gone 30000
  wait "$VUQ_PID"

  # A simulated update whose handset stops reading in the middle of the operating
  # system: the run fails, and a box says what failed before the fresh confirmation
  # page. Cancel and Yes end the program.
  "$WINE_RUN" "$VUQ" --simulate --time-scale 10 --simulate-fault stall &
  VUQ_PID=$!
  DRIVER press welcome 1
  DRIVER press confirm 1
  capture run-failed box:Warning
  DRIVER press box:Warning 1
  DRIVER wait confirm 30000 >/dev/null
  DRIVER press confirm 2
  DRIVER press box:Palomux 6
  DRIVER gone 30000
  wait "$VUQ_PID"

  # The program on this PC, which has no sync software: the remote API cannot be
  # started, and the wizard offers to try again.
  "$WINE_RUN" "$VUQ" &
  VUQ_PID=$!
  DRIVER press welcome 1
  capture no-remote-api box:VUQ
  DRIVER press box:VUQ 1
  capture not-connected not-connected
  DRIVER press not-connected 2
  DRIVER press box:Palomux 6
  DRIVER gone 30000
  wait "$VUQ_PID"

  # ---- vuq-legacy.exe ----
  DRIVER_MODE="--legacy"

  # A simulated update, every wait twice as fast: the first page, its About box and
  # cancel question, the first confirmation, the step-2 and step-3 pages (UPDATE on
  # once the handset waits in its downloader), the second confirmation, the progress
  # window in the middle of the run, the final page.
  clear_temp temp.dat Tessik_Console.exe TempFileToDown VUQ.exe
  "$WINE_RUN" "$LEGACY" --simulate --time-scale 2 &
  VUQ_PID=$!
  capture legacy-first first
  DRIVER syscommand first 16
  capture legacy-about about
  DRIVER press about 1
  DRIVER press first 1002
  capture legacy-cancel "box:- CANCEL UPDATE -"
  DRIVER press "box:- CANCEL UPDATE -" 7
  DRIVER press first 1001
  capture legacy-confirm-erase box:VUQ
  DRIVER press box:VUQ 6
  capture legacy-step2 step2
  DRIVER press step2 1004
  DRIVER enabled step3 1005 30000
  capture legacy-step3 step3
  DRIVER press step3 1005
  capture legacy-confirm-start box:Warning
  DRIVER press box:Warning 6
  DRIVER wait progress 30000 >/dev/null
  sleep 3
  capture legacy-progress progress
  capture legacy-final final
  DRIVER press final 1011
  DRIVER gone 30000
  wait "$VUQ_PID"

  # A simulated update of an image file the handset cannot take (a few bytes of
  # text): the transfer-failed page. OK without "restart program" ends the program.
  clear_temp temp.dat Tessik_Console.exe TempFileToDown VUQ.exe
  echo "not an image" >"$TEMP_DIR/temp.dat"
  "$WINE_RUN" "$LEGACY" --simulate --time-scale 2 &
  VUQ_PID=$!
  DRIVER press first 1001
  DRIVER press box:VUQ 6
  DRIVER press step2 1004
  DRIVER enabled step3 1005 30000
  DRIVER press step3 1005
  DRIVER press box:Warning 6
  capture legacy-transfer-failed transfer-failed
  DRIVER press transfer-failed 1012
  DRIVER gone 30000
  wait "$VUQ_PID"

  # The program on this PC, which has no sync software: the agent cannot be copied to
  # the handset, and the agent-failed page offers a restart. The agent is read from
  # the current directory.
  AGENT_DIR=$(mktemp -d)
  echo "agent" >"$AGENT_DIR/Tessik_Console.exe"
  WINE_RUN_PATH=$(realpath "$WINE_RUN")
  (cd "$AGENT_DIR" && "$WINE_RUN_PATH" "$LEGACY") &
  VUQ_PID=$!
  DRIVER press first 1001
  DRIVER press box:VUQ 6
  capture legacy-agent-failed agent-failed
  DRIVER press agent-failed 1016
  DRIVER gone 30000
  wait "$VUQ_PID"
  rm -rf "$AGENT_DIR"
}

take_screenshots 96 docs/screenshots
take_screenshots 144 docs/screenshots/dpi144
take_screenshots 192 docs/screenshots/dpi192
