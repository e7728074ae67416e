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
  # Xvfb draws with Mesa's software renderer; drawing in the program's own thread spares it the
  # renderer's threads, whose frame fences this Mesa may free while one still signals (a heap
  # corruption now and then on a loaded machine).
  export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" ./Brasswick "$@"
fi
exec ./Brasswick "$@"
