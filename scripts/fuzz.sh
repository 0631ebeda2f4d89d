#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang 16 and runs one of them.
#   bash scripts/fuzz.sh TARGET [SECONDS]     e.g. bash scripts/fuzz.sh json_document 300
# New inputs go to build/fuzz/corpus/TARGET; the seeds in fuzz/corpus/TARGET are read only.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz.sh TARGET [SECONDS]}
seconds=${2:-300}
bash scripts/install-deps.sh
for p in clang-16 libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev; break; }
done
CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVA_FUZZ=ON >/dev/null
cmake --build build/fuzz --target "${target}_fuzz"
mkdir -p "build/fuzz/corpus/$target"
UBSAN_OPTIONS=suppressions=fuzz/ubsan.supp:print_stacktrace=1 \
  build/fuzz/fuzz/"${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  "build/fuzz/corpus/$target" "fuzz/corpus/$target"
