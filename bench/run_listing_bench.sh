#!/usr/bin/env bash
# The image listing over HTTP at 100,000 images (records only, the library of
# bench/run_image_bench.sh): GET /api/v1/images page 1 with gzip, and an
# "and" search of the two quarter tags (page 1, gzip), with wrk (2 threads,
# 10 keep-alive connections), against nginx serving the same answer bytes
# as a static file and compressing them on the fly at gzip level 6, in the
# same run. Three runs of each, medians of requests per second and of p99.
#   bash bench/run_listing_bench.sh [SECONDS_PER_RUN]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-8}
bash scripts/install-deps.sh
for p in wrk nginx bc curl; do
  command -v "$p" >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends wrk nginx bc curl; break; }
done
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target tolva-backend image_cache_bench >/dev/null
library="$PWD/build/bench-data/images-100k"
build/release/bench/image_cache_bench generate "$library" 100000 >/dev/null
read -r quarter_a quarter_b < <(build/release/bench/image_cache_bench quarter-tags)

work=$(mktemp -d /tmp/tolva-listing-bench-XXXXXX)
home="$work/home"
mkdir -p "$home/.tolva" "$work/www/api/v1" "$work/nginx"
# nginx's worker runs as another user: it must be able to read the files.
chmod 755 "$work"
real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
token=00112233445566778899aabbccddeeff0011
workspace=6b1f3c2e-8a4d-4f5b-9c7e-1d2a3b4c5d6e
server_port=$((30000 + RANDOM % 10000))
nginx_port=$((server_port + 1))
printf '{"server_port": %d, "workspace_list": [{"path": "%s", "workspace_id": "%s", "name": "bench"}]}' \
  "$server_port" "$library" "$workspace" >"$home/.tolva/config.json"
printf '{"access_token_list": [{"workspace_id": "%s", "access_token": "%s", "generated_at": "%s"}]}' \
  "$workspace" "$token" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$home/.tolva/access_token.json"
auth="Authorization: Basic $(printf '%s:%s' "$workspace" "$token" | base64 -w0)"

unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
  sh "$home" "$real_home" build/release/tolva-backend "$server_port" >"$work/server.log" 2>&1 &
server_pid=$!
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/json;
  gzip on; gzip_min_length 0; gzip_types application/json; gzip_comp_level 6;
  server { listen 127.0.0.1:$nginx_port; root $work/www; location / { } }
}
CONF
cleanup() { kill "$server_pid" 2>/dev/null || true; kill "$(cat "$work/nginx/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 100); do grep -q "http server started" "$work/server.log" && break; sleep 0.1; done

list="/api/v1/images?page=1"
and="/api/v1/images?tags=$quarter_a,$quarter_b&tag_search_type=and&page=1"
# The first request builds the cache; the answers become nginx's files.
curl -sf -H "$auth" "http://127.0.0.1:$server_port$list" >"$work/www/api/v1/list"
curl -sf -H "$auth" "http://127.0.0.1:$server_port$and" >"$work/www/api/v1/and"
chmod 644 "$work"/www/api/v1/*
nginx -c "$work/nginx/nginx.conf"
for case in list and; do
  path=$list; [ "$case" = and ] && path=$and
  echo "$case: $(wc -c <"$work/www/api/v1/$case") B;" \
    "tolva $(curl -s -o /dev/null -w '%{http_code}, %{size_download} B gzip' -H "$auth" -H 'Accept-Encoding: gzip' "http://127.0.0.1:$server_port$path");" \
    "nginx $(curl -s -o /dev/null -w '%{http_code}, %{size_download} B gzip' -H 'Accept-Encoding: gzip' "http://127.0.0.1:$nginx_port/api/v1/$case")"
done

# "requests/s p99_ms" medians of three wrk runs.
measure() {
  local url=$1; shift
  for _ in 1 2 3; do
    wrk -t2 -c10 -d"${seconds}s" --latency "$@" "$url" |
      awk '/Requests\/sec/ {rps=$2} / 99%/ {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; p=v} END {print rps, p}'
  done >"$work/m"
  echo "$(cut -d' ' -f1 "$work/m" | sort -n | sed -n 2p) $(cut -d' ' -f2 "$work/m" | sort -n | sed -n 2p)"
}

printf '%-32s %12s %10s %12s %10s %8s\n' case "tolva req/s" "p99 ms" "nginx req/s" "p99 ms" ratio
for case in list and; do
  path=$list; [ "$case" = and ] && path=$and
  read -r ours ours_p99 < <(measure "http://127.0.0.1:$server_port$path" -H "$auth" -H "Accept-Encoding: gzip")
  read -r theirs theirs_p99 < <(measure "http://127.0.0.1:$nginx_port/api/v1/$case" -H "Accept-Encoding: gzip")
  printf '%-32s %12.0f %10.2f %12.0f %10.2f %8.2f\n' "$case, page 1, gzip" "$ours" "$ours_p99" \
    "$theirs" "$theirs_p99" "$(echo "$ours / $theirs" | bc -l)"
done
read -r ours ours_p99 < <(measure "http://127.0.0.1:$server_port$list" -H "$auth")
read -r theirs theirs_p99 < <(measure "http://127.0.0.1:$nginx_port/api/v1/list")
printf '%-32s %12.0f %10.2f %12.0f %10.2f %8.2f\n' "list, page 1, uncompressed" "$ours" "$ours_p99" \
  "$theirs" "$theirs_p99" "$(echo "$ours / $theirs" | bc -l)"
