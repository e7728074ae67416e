#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Window tests (label "gl") run in
# one Xvfb server with Mesa's software OpenGL.
# Usage: scripts/test.sh [preset]   (default, asan or tsan)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
PRESET="${1:-default}"
brasswick_build "$PRESET"

export BRASSWICK_NO_DIALOGS=1
export LIBGL_ALWAYS_SOFTWARE=1
export ALSOFT_DRIVERS=null
cd "$ROOT"
if [ "$PRESET" = default ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset "$PRESET" -j "$JOBS"
else
  ctest --preset "$PRESET" -j "$JOBS"
fi
