#!/usr/bin/env bash
# Builds the Release configuration and runs the server; arguments are passed on to it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tolva-backend
exec build/release/tolva-backend "$@"
