#!/bin/sh
# SecondStart.sh RUN DRIVER DRIVER_MODE PAGE CANCEL BOX SECOND...
# While the first updater shows PAGE: minimises it, starts each SECOND with --simulate
# (it must end with 0 within 60 s, having shown nothing) and checks that the page is
# in front again and no longer minimised; then cancels the first (CANCEL, Yes in the
# box BOX) and waits until it has no window left. Exit status 0 when all held.
set -u
RUN=$1 DRIVER=$2 MODE=$3 PAGE=$4 CANCEL=$5 BOX=$6
shift 6
FAILED=0
fail() {
  echo "second start: $*"
  FAILED=1
}
drive() {
  # shellcheck disable=SC2086 # MODE is empty or one word
  "$RUN" "$DRIVER" $MODE "$@"
}

if ! drive wait "$PAGE" 60000 >/dev/null; then
  echo "second start: the first program showed no $PAGE page"
  exit 1
fi
for SECOND in "$@"; do
  drive syscommand "$PAGE" 61472 # SC_MINIMIZE
  drive minimised "$PAGE" 10000 || fail "the $PAGE page was not minimised"
  timeout 60 "$RUN" "$SECOND" --simulate --time-scale 20
  RC=$?
  [ "$RC" -eq 0 ] || fail "$SECOND ended with $RC instead of ending at once with 0"
  if drive front "$PAGE" 10000; then
    echo "second start: $(basename "$SECOND") ended with $RC; the first program's $PAGE page is in front"
  else
    fail "the $PAGE page is not in front after $SECOND"
  fi
done
# The first goes on: its page still answers, and it ends when cancelled.
drive press "$PAGE" "$CANCEL" || fail "no $PAGE page to cancel"
drive press "box:$BOX" 6 || fail "no question \"$BOX\" after cancel"
if drive gone 30000; then
  echo "second start: the first program went on and ended when cancelled"
else
  fail "the first program did not end"
fi
exit $FAILED
