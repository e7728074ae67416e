#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game (under Xvfb when there is no display).
# Extra arguments go to the game, for example: scripts/play.sh -w -x 1280 -y 720
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
brasswick_build default

GAME_DIR="$ROOT/build/default/run/Bin"
if [ ! -x "$GAME_DIR/Brasswick" ]; then
  echo "The game program was not built: $GAME_DIR/Brasswick is missing." >&2
  exit 1
fi
cd "$GAME_DIR"
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb draws with Mesa's software renderer, here in the program's own thread (0): with
  # threads of its own, this Mesa may free a frame's fence while one of them still signals it,
  # which corrupts the heap about one start in a thousand on a loaded machine, whatever the
  # number of threads (tests/support/GlTestDisplay.cpp has the figures). Threads draw up to
  # twice the frames or more (at 640 x 360 on 15 cores, a hosted world 6 to 7 frames a second
  # with 0, 10 to 11 with 2); set LP_NUM_THREADS to have them.
  export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./Brasswick "$@"
fi
exec ./Brasswick "$@"
