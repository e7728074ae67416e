# Shared by play.sh and test.sh: install what is missing, then configure and build a preset.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/brasswick-ccache}"
# The default, ThreadSanitizer and AddressSanitizer builds together fill more than 5 GB of cache;
# at 5 GB each CI run evicted objects of the stage before it.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
# Cache hits whatever folder the checkout lies in (CI builds a fresh clone elsewhere): paths
# below the checkout are hashed relative to it, and the build folder's own path is left out.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
JOBS="${JOBS:-$(nproc)}"

# brasswick_build <configure preset> [build preset, default the same name]
brasswick_build() {
  local preset="$1"
  "$ROOT/scripts/install-deps.sh"
  cmake --preset "$preset" -S "$ROOT" >/dev/null
  cmake --build --preset "${2:-$preset}" -j "$JOBS"
}
