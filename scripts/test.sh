#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, side by side. Window tests (label "gl")
# each start an Xvfb server of their own and draw with Mesa's software OpenGL.
# The tsan preset runs the tests that start threads (label "threads"), asan the headless ones.
# Usage: scripts/test.sh [preset] [build|test]   (preset: default, asan or tsan; both steps
# unless one is named)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
PRESET="${1:-default}"
STEP="${2:-all}"
case "$STEP" in
  all | build | test) ;;
  *) echo "usage: scripts/test.sh [default|asan|tsan] [build|test]" >&2; exit 2 ;;
esac
if [ "$STEP" != test ]; then
  brasswick_build "$PRESET"
fi
[ "$STEP" != build ] || exit 0

export BRASSWICK_NO_DIALOGS=1
export LIBGL_ALWAYS_SOFTWARE=1
# The window tests have Mesa's software renderer draw in the program's own thread, not in threads
# of its own (tests/support/GlTestDisplay.cpp says why); an LP_NUM_THREADS in the environment
# overrides that.
export ALSOFT_DRIVERS=null
# Undefined behaviour stops the test that runs into it (the asan preset also builds with
# -fno-sanitize-recover=undefined), with the stack of where it happened.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
cd "$ROOT"

# Test names are read by people and selected by name: no raw bytes of a parameter in them.
if ctest --preset "$PRESET" -N | grep -E "byte object|0x[0-9A-Fa-f]{6,}|[^[:print:][:space:]]"; then
  echo "test.sh: the test names above carry raw parameter values; give the suite a name generator" >&2
  exit 1
fi
# A window test asks CTest for two cores: on a machine of two or three, CTest would run them one
# at a time. They spend about half their time waiting on the game's clock (walking, a held key, a
# fade), so there two of the default build's run side by side: 17 of them took 219 s so on two
# cores, 262 s one by one. The headless tests keep a job a core, first, on their own: some of them
# need real time too (the soak run, the audio mixer's output, the killed-host save). Each of the
# two runs ends with its own summary, the window tests' last; a failure of either fails the
# script. The sanitizer builds' tests, and every test of a larger machine, run side by side in
# one run of a job a core.
if [ "$JOBS" -lt 4 ] && [ "$PRESET" = default ]; then
  headless=0
  ctest --preset "$PRESET" -j "$JOBS" -LE '^gl$' || headless=$?
  window=0
  ctest --preset "$PRESET" -j "$((JOBS * 2))" -L '^gl$' || window=$?
  [ "$headless" -eq 0 ] || exit "$headless"
  exit "$window"
fi
ctest --preset "$PRESET" -j "$JOBS"
