#!/usr/bin/env bash
# The long forms of the robustness checks (tests/robustness/), on the Release
# build; their short forms run with every test (scripts/test.sh).
#
#   bash scripts/robustness.sh load [SECONDS]   # ten clients, every endpoint (300 s)
#   bash scripts/robustness.sh crash [KILLS]    # SIGKILL at random moments (250)
#   bash scripts/robustness.sh disk-full        # a workspace on a small tmpfs, filled
#   bash scripts/robustness.sh hostile [MINUTES] # malformed, slow, stalled clients (7)
#   bash scripts/robustness.sh paths [MINUTES]   # ids and names that try to leave (5)
#
# BUILD=debug runs them on the sanitizer build of the test command instead.
#
# Each check starts its own server in a private mount namespace with a
# temporary home (it never sees the user's ~/.tolva) and prints its figures;
# docs/robustness.md keeps those of the last long run.
set -euo pipefail
cd "$(dirname "$0")/.."
check=${1:-}
shift || true
bash scripts/install-deps.sh
if [ "${BUILD:-release}" = debug ]; then
  cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVA_SANITIZE=ON >/dev/null
  cmake --build build/debug --target tolva-backend >/dev/null
  binary=$PWD/build/debug/tolva-backend
else
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target tolva-backend >/dev/null
  binary=$PWD/build/release/tolva-backend
fi
cd tests/robustness
case $check in
  load)
    # The heap's figures need gdb in the server and mean nothing under the
    # sanitizers' allocator.
    memory=(--memory-check)
    [ "${BUILD:-release}" = debug ] && memory=()
    command -v gdb >/dev/null || {
      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gdb
    }
    exec python3 load.py --binary "$binary" --seconds "${1:-300}" "${memory[@]}"
    ;;
  crash) exec python3 crash.py --binary "$binary" --long --kills "${1:-250}" ;;
  disk-full) exec python3 disk_full.py --binary "$binary" --long ;;
  hostile) exec python3 hostile.py --binary "$binary" --long --minutes "${1:-7}" ;;
  paths) exec python3 path_safety.py --binary "$binary" --long --minutes "${1:-5}" ;;
  *)
    echo "usage: bash scripts/robustness.sh load|crash|disk-full|hostile|paths [ARGUMENT]" >&2
    exit 2
    ;;
esac
