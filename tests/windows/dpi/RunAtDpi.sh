#!/bin/sh
# Runs test programs under Wine on a screen of another DPI: a prefix of its own whose
# LogPixels is DPI (tools/wine-run.sh, VUQ_WINE_DPI), with its own wineserver for
# the run. Each program runs with its gtest filter; the run fails when one fails.
#   RunAtDpi.sh DPI PREFIX WINE_RUN PROGRAM FILTER [PROGRAM FILTER]...
set -eu
DPI="$1"
PREFIX="$2"
WINE_RUN="$3"
shift 3
export VUQ_WINE_DPI="$DPI"
"$WINE_RUN" "$PREFIX" --start
trap '"$WINE_RUN" "$PREFIX" --stop' EXIT
STATUS=0
while [ $# -ge 2 ]; do
  "$WINE_RUN" "$PREFIX" "$1" "--gtest_filter=$2" || STATUS=1
  shift 2
done
exit "$STATUS"
