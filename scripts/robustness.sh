#!/usr/bin/env bash
# The long forms of the robustness checks (tests/robustness/), on the Release
# build; their short forms run with every test (scripts/test.sh).
#
#   bash scripts/robustness.sh load [SECONDS]   # ten clients, every endpoint (300 s)
#   bash scripts/robustness.sh crash [KILLS]    # SIGKILL at random moments (250)
#   bash scripts/robustness.sh disk-full        # a workspace on a small tmpfs, filled
#
# Each check starts its own server in a private mount namespace with a
# temporary home (it never sees the user's ~/.tolva) and prints its figures;
# docs/robustness.md keeps those of the last long run.
set -euo pipefail
cd "$(dirname "$0")/.."
check=${1:-}
shift || true
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tolva-backend >/dev/null
binary=$PWD/build/release/tolva-backend
cd tests/robustness
case $check in
  load) exec python3 load.py --binary "$binary" --seconds "${1:-300}" --memory-check ;;
  crash) exec python3 crash.py --binary "$binary" --long --kills "${1:-250}" ;;
  disk-full) exec python3 disk_full.py --binary "$binary" --long ;;
  *)
    echo "usage: bash scripts/robustness.sh load|crash|disk-full [ARGUMENT]" >&2
    exit 2
    ;;
esac
