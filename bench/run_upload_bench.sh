#!/usr/bin/env bash
# Uploads over HTTP: 200 photographic 4000x3000 JPEGs (quality 90, the
# picture of bench/import_bench.cc) through POST /api/v1/images with one
# client and with four, images per second; then the server's peak resident
# memory while it takes one 256 MiB upload. Release server in a private
# home on loopback; bench/upload_client.py as the client.
#   bash bench/run_upload_bench.sh [IMAGES]
set -euo pipefail
cd "$(dirname "$0")/.."
images=${1:-200}
bash scripts/install-deps.sh
command -v curl >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends curl; }
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tolva-backend import_bench >/dev/null
# import_bench makes the picture once (and prints the in-process figures).
build/release/bench/import_bench build/bench-data 5 | grep -E "^in-process|4000x3000"
picture="$PWD/build/bench-data/photo-4000x3000-q90.jpg"

work=$(mktemp -d "$PWD/build/bench-data/upload-XXXXXX")
home="$work/home"
mkdir -p "$home"
real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
port=$((30000 + RANDOM % 10000))
unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
  sh "$home" "$real_home" build/release/tolva-backend "$port" >"$work/server.log" 2>&1 &
server_pid=$!
cleanup() { kill "$server_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 100); do grep -q "http server started" "$work/server.log" && break; sleep 0.1; done
base="http://127.0.0.1:$port/api/v1"

# A workspace for each run, on the work tree's disk (not /tmp).
login() {
  local dir=$1 id token
  id=$(curl -sf -H 'Content-Type: application/json' -d "{\"name\":\"u\",\"path\":\"$dir\"}" "$base/workspaces" |
    sed 's/.*"workspace_id":"\([^"]*\)".*/\1/')
  token=$(curl -sf -H 'Content-Type: application/json' -d "{\"workspace_id\":\"$id\"}" "$base/workspaces/login" |
    sed 's/.*"access_token":"\([^"]*\)".*/\1/')
  printf 'Authorization: Basic %s' "$(printf '%s:%s' "$id" "$token" | base64 -w0)"
}

# Seconds for `images` uploads by `clients` parallel keep-alive clients
# (bench/upload_client.py: the body built once, so the client's own work is
# small against the server's).
run() {
  local clients=$1 auth
  auth=$(login "$work/ws-$clients")
  python3 bench/upload_client.py 127.0.0.1 "$port" "$auth" "$picture" "$images" "$clients"
}
one=$(run 1)
four=$(run 4)
printf 'uploads of a 4000x3000 JPEG: 1 client %.2f images/s, 4 clients %.2f images/s (%.2fx)\n' \
  "$(echo "$images / $one" | bc -l)" "$(echo "$images / $four" | bc -l)" "$(echo "$one / $four" | bc -l)"

# Memory: one 256 MiB upload (not a picture: stored, then refused by the decoder).
server_child=$(pgrep -f "build/release/tolva-backend $port" | tail -1)
before=$(awk '/VmHWM/ {print $2}' "/proc/$server_child/status")
head -c $((256 << 20)) /dev/urandom >"$work/big.bin"
auth=$(login "$work/ws-big")
status=$(curl -s -o /dev/null -w '%{http_code}' -H "$auth" -F "image=@$work/big.bin;filename=big.bin" "$base/images")
after=$(awk '/VmHWM/ {print $2}' "/proc/$server_child/status")
printf '256 MiB upload (answer %s): peak resident %d MiB before, %d MiB after: +%.2fx the file\n' \
  "$status" $((before / 1024)) $((after / 1024)) "$(echo "($after - $before) / 262144" | bc -l)"
