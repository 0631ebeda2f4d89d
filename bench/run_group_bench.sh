#!/usr/bin/env bash
# Grouping 1,000 images, reordering them and dissolving the group in a
# 100,000-image workspace, against 1,000 single-image saves in the same run.
#
#   bash bench/run_group_bench.sh [ROUNDS]
#   COUNT=10000 MEMBERS=100 bash bench/run_group_bench.sh
#
# The library is generated once into build/bench-data/groups-<COUNT> (its
# own copy: the runs rewrite documents) and kept for reruns. Nothing is
# written under the user's home directory.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
count=${COUNT:-100000}
members=${MEMBERS:-1000}
data=build/bench-data
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target image_cache_bench group_bench -j1
mkdir -p "$data"
export HOME="$PWD/$data/home-groups"
mkdir -p "$HOME"
dir="$data/groups-$count"
build/release/bench/image_cache_bench generate "$dir" "$count"
build/release/bench/group_bench "$dir" --members "$members" --rounds "$rounds" |
  tee "$data/groups-$count.log" | grep -v '^RESULT'
