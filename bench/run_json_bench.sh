#!/usr/bin/env bash
# Runs the document-layer benchmark on the Release build and prints the
# medians of five repetitions with the ratios against the plain round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target json_document_bench
build/release/bench/json_document_bench --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >build/release/json_bench.json
python3 - build/release/json_bench.json <<'PY'
import json, sys
rows = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
for doc in ("image_record", "settings_1000"):
    plain, atomic = rows[f"PlainRoundTrip/{doc}"], rows[f"AtomicRoundTrip/{doc}"]
    codec, full = rows[f"Codec/{doc}"], rows[f"DocumentRoundTrip/{doc}"]
    print(f"{doc}: plain {plain/1000:.1f} us, atomic {atomic/1000:.1f} us, codec {codec/1000:.1f} us, "
          f"document {full/1000:.1f} us")
    print(f"  codec / plain round trip        = {codec/plain:.2f}x  (target <= 1.5x)")
    print(f"  document / atomic round trip    = {full/atomic:.2f}x")
    print(f"  document / plain round trip     = {full/plain:.2f}x")
PY
