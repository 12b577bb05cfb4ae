#!/usr/bin/env bash
# Builds the release preset (when anything changed) and runs every benchmark program
# in build/release/bench/, then prints one table: each figure, its goal, and whether
# the goal is met.
#
#   tools/bench.sh            full sizes; exit 1 when a goal is not met
#   tools/bench.sh --quick    few rounds over small sizes (for CI); figures are
#                             printed but not judged
#
# In both modes the exit code is 2 when a benchmark crashed, timed out, printed no
# figure, or failed one of its own checks (a setup step or an exactness check).
# Each program prints "FIGURE <name> <value> <unit> <goal-op> <goal>" lines
# (bench/BenchFigure.h); goal-op and goal are "-" for a figure without a goal.
set -uo pipefail
cd "$(dirname "$0")/.."

QUICK=0
case "${1:-}" in
  --quick) QUICK=1 ;;
  "") ;;
  *) echo "usage: tools/bench.sh [--quick]" >&2; exit 2 ;;
esac

if [[ ! -f build/release/build.ninja ]]; then
  cmake --preset release || exit 2
fi
cmake --build --preset release || exit 2

BENCH_DIR=build/release/bench
if ((QUICK)); then
  ARGS=(--quick)
  LIMIT=300
else
  ARGS=()
  LIMIT=1800
fi

LOG_DIR=$(mktemp -d)
trap 'rm -rf "$LOG_DIR"' EXIT

# True when "value op goal" holds.
goal_met() {
  awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN {
    if (op == ">=") ok = v >= g; else if (op == "<=") ok = v <= g
    else if (op == ">") ok = v > g; else if (op == "<") ok = v < g; else ok = 0
    exit ok ? 0 : 1 }'
}

ROWS=()
FAILED=0
MISSED=0
START=$SECONDS

# Runs one benchmark command (NAME, then the command) and adds its figures, or why
# it failed, to the table.
run_bench() {
  local NAME="$1"
  shift
  local LOG=$LOG_DIR/$NAME.log BENCH_START=$SECONDS RC WHY NFIGURES=0 FIGURE VALUE UNIT OP GOAL
  echo "== $NAME ${ARGS[*]:-}"
  timeout --kill-after=10 "$LIMIT" "$@" 2>&1 | tee "$LOG"
  RC=${PIPESTATUS[0]}
  echo "== $NAME: exit code $RC, $((SECONDS - BENCH_START)) s"
  if ((RC != 0)); then
    if ((RC == 124 || RC == 137)); then
      WHY="timed out after $LIMIT s"
    elif ((RC > 128)); then
      WHY="killed by signal $((RC - 128))"
    else
      WHY=$(grep -m1 '^FAILED ' "$LOG" | sed 's/^FAILED [^:]*: //')
      WHY=${WHY:-"exit code $RC"}
    fi
    ROWS+=("$NAME|-|-|FAILED: $WHY")
    FAILED=1
    return
  fi
  while read -r _ FIGURE VALUE UNIT OP GOAL _; do
    NFIGURES=$((NFIGURES + 1))
    if [[ $OP == - ]]; then
      ROWS+=("$FIGURE|$VALUE $UNIT|-|-")
    elif ((QUICK)); then
      ROWS+=("$FIGURE|$VALUE $UNIT|$OP $GOAL|not judged (quick)")
    elif goal_met "$VALUE" "$OP" "$GOAL"; then
      ROWS+=("$FIGURE|$VALUE $UNIT|$OP $GOAL|met")
    else
      ROWS+=("$FIGURE|$VALUE $UNIT|$OP $GOAL|NOT met")
      MISSED=1
    fi
  done < <(tr -d '\r' <"$LOG" | grep '^FIGURE ')
  if ((NFIGURES == 0)); then
    ROWS+=("$NAME|-|-|FAILED: printed no figure")
    FAILED=1
  fi
}

shopt -s nullglob
PROGRAMS=("$BENCH_DIR"/bench_*)
if ((${#PROGRAMS[@]} == 0)); then
  echo "no benchmark program in $BENCH_DIR" >&2
  exit 2
fi
for PROGRAM in "${PROGRAMS[@]}"; do
  [[ -f $PROGRAM && -x $PROGRAM ]] || continue
  run_bench "$(basename "$PROGRAM")" "$PROGRAM" "${ARGS[@]}"
done

# The wizards under Wine on the 32-bit build (the one users get): the worst time a
# window of theirs takes to answer another program over a whole simulated run, with
# the remote API's connection coming late (4 s) and without (bench/win32/). The quick
# mode runs every wait 4 times faster.
WIN_PRESET=windows-x86
if [[ ! -f build/$WIN_PRESET/build.ninja ]]; then
  cmake --preset "$WIN_PRESET" || exit 2
fi
cmake --build --preset "$WIN_PRESET" --target bench_window_answers vuq vuq-legacy vuq_wizard_driver || exit 2
. tools/virtual-display.sh
start_virtual_display
WINE_RUN="build/$WIN_PRESET/wine-run"
trap '"$WINE_RUN" --stop; stop_virtual_display; rm -rf "$LOG_DIR"' EXIT
"$WINE_RUN" --start
# A run ended by force elsewhere in this prefix leaves its private folder in TEMP,
# which the driver would take for this run's.
WIN_TEMP=$("$WINE_RUN" winepath.exe -u "$("$WINE_RUN" cmd /c 'echo %TEMP%' | tr -d '\r')" | tr -d '\r')
[[ -d $WIN_TEMP ]] && rm -rf "$WIN_TEMP"/vuq-simulate-*
SCALE=""
((QUICK)) && SCALE="--time-scale 4"
WIN_BIN=build/$WIN_PRESET/src
run_bench vuq_window_answers "$WINE_RUN" "$WIN_BIN/bench_window_answers.exe" vuq_slow_remote_api \
  "vuq.exe --simulate --simulate-fault slow-remote-api $SCALE" "vuq_wizard_driver.exe walk 300000"
run_bench legacy_window_answers "$WINE_RUN" "$WIN_BIN/bench_window_answers.exe" legacy \
  "vuq-legacy.exe --simulate $SCALE" "vuq_wizard_driver.exe --legacy walk 300000"
run_bench legacy_slow_window_answers "$WINE_RUN" "$WIN_BIN/bench_window_answers.exe" legacy_slow_remote_api \
  "vuq-legacy.exe --simulate --simulate-fault slow-remote-api $SCALE" "vuq_wizard_driver.exe --legacy walk 300000"

echo
printf '%-32s %-18s %-12s %s\n' figure value goal met
printf '%-32s %-18s %-12s %s\n' ------ ----- ---- ---
for ROW in "${ROWS[@]}"; do
  IFS='|' read -r FIGURE VALUE GOAL MET <<<"$ROW"
  printf '%-32s %-18s %-12s %s\n' "$FIGURE" "$VALUE" "$GOAL" "$MET"
done
echo
echo "benchmarks ran in $((SECONDS - START)) s$( ((QUICK)) && echo ' (quick mode)')"

if ((FAILED)); then
  echo "a benchmark failed" >&2
  exit 2
fi
if ((MISSED)); then
  echo "a goal is not met" >&2
  exit 1
fi
exit 0
