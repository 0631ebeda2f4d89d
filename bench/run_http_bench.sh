#!/usr/bin/env bash
# HTTP throughput of the Release server against nginx serving the same body,
# both on loopback, measured in the same run with wrk (10 keep-alive
# connections, 2 threads). Prints the median of three runs of each case and
# the server's peak resident memory.
#   bash bench/run_http_bench.sh [SECONDS_PER_RUN]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
bash scripts/install-deps.sh
for p in wrk nginx bc; do
  command -v "$p" >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends wrk nginx bc; break; }
done
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tolva-backend >/dev/null

work=$(mktemp -d /tmp/tolva-http-bench-XXXXXX)
home="$work/home"
mkdir -p "$home/.tolva" "$work/www/api" "$work/nginx"
# nginx's worker runs as another user: it must be able to read the files.
chmod 755 "$work"
real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
printf '{"version":"0.0.6"}\n' >"$work/www/api/version"
token=00112233445566778899aabbccddeeff0011
workspace=7c0d5f3e-2b1a-4c9d-8e7f-6a5b4c3d2e1f
printf '{"access_token_list": [{"workspace_id": "%s", "access_token": "%s", "generated_at": "%s"}]}' \
  "$workspace" "$token" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$home/.tolva/access_token.json"
auth="Authorization: Basic $(printf '%s:%s' "$workspace" "$token" | base64 -w0)"

server_port=$((30000 + RANDOM % 10000))
nginx_port=$((server_port + 1))
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  types { application/json version; }
  default_type application/json;
  gzip on; gzip_min_length 0; gzip_types application/json; gzip_comp_level 6;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { }
  }
}
CONF

unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
  sh "$home" "$real_home" build/release/tolva-backend "$server_port" >"$work/server.log" 2>&1 &
server_pid=$!
nginx -c "$work/nginx/nginx.conf"
cleanup() { kill "$server_pid" 2>/dev/null || true; kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 50); do grep -q "http server started" "$work/server.log" && break; sleep 0.1; done

# Median requests per second of three wrk runs.
rate() {
  local url=$1; shift
  for _ in 1 2 3; do
    wrk -t2 -c10 -d"${seconds}s" "$@" "$url" | awk '/Requests\/sec/ {print $2}'
  done | sort -n | sed -n 2p
}

nginx_plain=$(rate "http://127.0.0.1:$nginx_port/api/version")
ours_plain=$(rate "http://127.0.0.1:$server_port/api/version")
nginx_gzip=$(rate "http://127.0.0.1:$nginx_port/api/version" -H "Accept-Encoding: gzip")
ours_gzip=$(rate "http://127.0.0.1:$server_port/api/version" -H "Accept-Encoding: gzip")
ours_auth=$(rate "http://127.0.0.1:$server_port/api/v1/nothing" -H "$auth")
server_child=$(pgrep -f "build/release/tolva-backend $server_port" | tail -1)
peak_kib=$(awk '/VmHWM/ {print $2}' "/proc/$server_child/status")

printf '%-40s %12s %12s %8s\n' case "tolva req/s" "nginx req/s" ratio
printf '%-40s %12.0f %12.0f %8.2f\n' "GET /api/version" "$ours_plain" "$nginx_plain" "$(echo "$ours_plain / $nginx_plain" | bc -l)"
printf '%-40s %12.0f %12.0f %8.2f\n' "GET /api/version, gzip" "$ours_gzip" "$nginx_gzip" "$(echo "$ours_gzip / $nginx_gzip" | bc -l)"
printf '%-40s %12.0f %12.0f %8.2f\n' "authenticated catch-all 404 (vs plain)" "$ours_auth" "$nginx_plain" "$(echo "$ours_auth / $nginx_plain" | bc -l)"
printf 'server peak resident memory: %.1f MiB\n' "$(echo "$peak_kib / 1024" | bc -l)"
