#!/usr/bin/env bash
# Latency of an authenticated read (GET /api/v1/tags of one workspace) while
# another workspace's tag-group list is saved as fast as one client can, on
# the disk that holds this folder (saves flush to it). Each binary given is
# measured in the same run, first alone (no saves), then under the burst;
# prints the median of three runs of wrk's p50 and p99, and the saves made
# per second. With SYNC_MS set, every disk flush of the server takes that
# many milliseconds more (bench/slow_sync.c, loaded with LD_PRELOAD), as on
# a disk that really flushes; this machine's virtual disk flushes in about
# 0.1 ms.
#   [SYNC_MS=5] bash bench/run_save_latency.sh [SECONDS_PER_RUN] [BINARY...]
# Without binaries, the current Release build is measured.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
bash scripts/install-deps.sh
command -v wrk >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends wrk; }
binaries=("$@")
preload=()
if [ -n "${SYNC_MS:-}" ]; then
  mkdir -p build
  cc -O2 -shared -fPIC -o build/slow_sync.so bench/slow_sync.c -ldl
  preload=(env LD_PRELOAD="$PWD/build/slow_sync.so" TOLVA_BENCH_SYNC_MS="$SYNC_MS")
fi
if ((${#binaries[@]} == 0)); then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target tolva-backend >/dev/null
  binaries=(build/release/tolva-backend)
fi

real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
reader_token=00112233445566778899aabbccddeeff0011
writer_token=ffeeddccbbaa99887766554433221100ffee
reader=7c0d5f3e-2b1a-4c9d-8e7f-6a5b4c3d2e1f
writer=1f2e3d4c-5b6a-4f7e-8d9c-0a1b2c3d4e5f
basic() { printf 'Basic %s' "$(printf '%s:%s' "$1" "$2" | base64 -w0)"; }

# Median of three runs of wrk's latency percentile $2 ("50%" or "99%") in ms.
percentile_ms() {
  awk -v p="$2" '$1 == p {
    v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
    if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
    print v }' "$1"
}

measure() {  # binary burst(0|1) -> "p50 p99"
  local binary=$1 burst=$2
  local work; work=$(mktemp -d "$PWD/build/save-latency-XXXXXX")
  local home="$work/home"
  mkdir -p "$home/.tolva" "$work/reader" "$work/writer"
  local now; now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  printf '{"access_token_list": [{"workspace_id": "%s", "access_token": "%s", "generated_at": "%s"}, {"workspace_id": "%s", "access_token": "%s", "generated_at": "%s"}]}' \
    "$reader" "$reader_token" "$now" "$writer" "$writer_token" "$now" >"$home/.tolva/access_token.json"
  printf '{"server_port": 0, "workspace_list": [{"path": "%s", "workspace_id": "%s", "name": "r"}, {"path": "%s", "workspace_id": "%s", "name": "w"}]}' \
    "$work/reader" "$reader" "$work/writer" "$writer" >"$home/.tolva/config.json"
  printf '{"workspace_id": "%s", "name": "r"}' "$reader" >"$work/reader/workspace.json"
  printf '{"workspace_id": "%s", "name": "w"}' "$writer" >"$work/writer/workspace.json"
  printf '{"tags": [{"tag_id": "a", "name": "sea", "favorite": true, "tag_group_id": ""}]}' >"$work/reader/tags.json"
  cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"name": "burst"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "$(basic "$writer" "$writer_token")"
LUA
  local port=$((30000 + RANDOM % 10000))
  unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
    sh "$home" "$real_home" "${preload[@]}" "$binary" "$port" >"$work/server.log" 2>&1 &
  local server=$!
  for _ in $(seq 50); do grep -q "http server started" "$work/server.log" && break; sleep 0.1; done
  local burst_pid=
  if ((burst)); then
    wrk -t1 -c1 -d"$((seconds + 2))s" -s "$work/post.lua" "http://127.0.0.1:$port/api/v1/tag_groups" >"$work/burst.txt" &
    burst_pid=$!
    sleep 0.5
  fi
  wrk -t1 -c4 -d"${seconds}s" --latency -H "Authorization: $(basic "$reader" "$reader_token")" \
    "http://127.0.0.1:$port/api/v1/tags" >"$work/wrk.txt"
  local saves=0
  if [ -n "$burst_pid" ]; then
    wait "$burst_pid"
    saves=$(awk '/Requests\/sec/ {printf "%.0f", $2}' "$work/burst.txt")
  fi
  # Every request must have succeeded, or the figures mean nothing.
  if grep -q "Non-2xx" "$work/wrk.txt" "$work/burst.txt" 2>/dev/null; then
    echo "failed requests; see $work" >&2
    exit 1
  fi
  echo "$(percentile_ms "$work/wrk.txt" 50%) $(percentile_ms "$work/wrk.txt" 99%) $saves"
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  [ -n "${KEEP:-}" ] && rm -rf /tmp/last-bench-work && cp -r "$work" /tmp/last-bench-work
  rm -rf "$work"
}

median() { sort -n | sed -n 2p; }

printf '%-64s %10s %10s %10s\n' "binary, case" "p50 ms" "p99 ms" "saves/s"
for binary in "${binaries[@]}"; do
  for burst in 0 1; do
    runs=()
    for _ in 1 2 3; do runs+=("$(measure "$binary" "$burst")"); done
    p50=$(printf '%s\n' "${runs[@]}" | awk '{print $1}' | median)
    p99=$(printf '%s\n' "${runs[@]}" | awk '{print $2}' | median)
    saves=$(printf '%s\n' "${runs[@]}" | awk '{print $3}' | median)
    label="$binary, $([ "$burst" = 1 ] && echo "saves running" || echo "alone")"
    printf '%-64s %10s %10s %10s\n' "$label" "$p50" "$p99" "$saves"
  done
done
