#!/usr/bin/env bash
# The image cache at 10,000, 100,000 and 1,000,000 images: builds the Release
# benchmark, generates the libraries (once; they are kept for reruns), runs
# the benchmark on each, prints a table of the figures against their targets
# and draws bench/image_queries.png (query time against library size).
#
#   bash bench/run_image_bench.sh               # all three sizes
#   SIZES="10000 100000" bash bench/run_image_bench.sh
#   KEEP_DATA=0 bash bench/run_image_bench.sh   # delete the libraries afterwards
#
# The libraries live in build/bench-data/ on the work tree's disk (not /tmp,
# which may be memory): about 80 MB per 10,000 images, 8 GB for the million.
# Nothing is written under the user's home directory.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${SIZES:-"10000 100000 1000000"}
data=build/bench-data
bash scripts/install-deps.sh
command -v gnuplot >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gnuplot-nox
}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target image_cache_bench -j1
bench=build/release/bench/image_cache_bench
mkdir -p "$data"
# The benchmark never reads the home directory; a private one makes sure.
export HOME="$PWD/$data/home"
mkdir -p "$HOME"

label() { case $1 in 10000) echo 10k ;; 100000) echo 100k ;; 1000000) echo 1m ;; *) echo "$1" ;; esac; }

for n in $sizes; do
  dir="$data/images-$(label "$n")"
  repeats=5
  [ "$n" -ge 1000000 ] && repeats=3
  "$bench" generate "$dir" "$n"
  echo "== $n images"
  "$bench" run "$dir" --repeats "$repeats" --latency | tee "$data/run-$(label "$n").log" |
    grep -v '^RESULT'
done

python3 - "$data" $sizes <<'PY'
import sys
data, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
label = {10000: "10k", 100000: "100k", 1000000: "1m"}
res = {}
for n in sizes:
    r = {}
    for line in open(f"{data}/run-{label.get(n, n)}.log"):
        if line.startswith("RESULT "):
            _, k, v = line.split()
            r[k] = float(v)
    res[n] = r

def deep(r, kind):
    """Page 900, or the last page when the result is shorter."""
    if r[f"q_{kind}_p900_records"] > 0:
        return r[f"q_{kind}_p900"], "900"
    return r[f"q_{kind}_last"], str(int(r[f"q_{kind}_last_page"]))

cols = " | ".join(f"{n:,}" for n in sizes)
print(f"\n| figure | {cols} | target |")
print("|---|" + "---|" * len(sizes) + "---|")
def row(name, fn, target):
    print(f"| {name} | " + " | ".join(fn(res[n]) for n in sizes) + f" | {target} |")
row("floor: list + read every imageinfo.json (ms)", lambda r: f"{r['floor_ms']:,.0f}", "")
row("cold build, refleshImageCache (ms)", lambda r: f"{r['build_ms']:,.0f}", "")
row("build / floor", lambda r: f"{r['build_ratio']:.2f}x", "≤ 1.5x")
for kind, name in (("all", "unfiltered"), ("or", '"or" quarter-a, quarter-b'),
                   ("and", '"and" quarter-a, quarter-b')):
    row(f"{name}: matches", lambda r, k=kind: f"{r['matches_' + k]:,.0f}", "")
    row(f"{name}: page 1 (µs)", lambda r, k=kind: f"{r['q_' + k + '_p1']:,.1f}", "< 100 µs")
    row(f"{name}: page 900 (µs)",
        lambda r, k=kind: (f"{r['q_' + k + '_p900']:,.1f}" +
                           ("" if r[f"q_{k}_p900_records"] > 0 else " (past end)")),
        "< 1 ms at 1M")
    row(f"{name}: last page (µs)",
        lambda r, k=kind: f"{r['q_' + k + '_last']:,.1f} (p. {int(r['q_' + k + '_last_page'])})",
        "")
for key, name in (("new_image", "update: new image"), ("tag_added", "update: tag added"),
                  ("tag_removed", "update: tag removed"),
                  ("group_joined", "update: moved into a group"),
                  ("group_left", "update: moved out of a group"),
                  ("thumbnail_moved", "update: thumbnail moved (two saves)")):
    row(f"{name} (µs, median / p99)",
        lambda r, k=key: f"{r['u_' + k]:.1f} / {r['u_' + k + '_p99']:.1f}", "< 100 µs")
row("memory per cached image (bytes)", lambda r: f"{r['bytes_per_image']:,.0f}", "< 1,024")
row("other workspace's tags load, idle (µs, p50 / p99)",
    lambda r: f"{r['lat_idle_p50']:.0f} / {r['lat_idle_p99']:.0f}", "")
row("the same during a cold build (µs, p50 / p99)",
    lambda r: f"{r['lat_build_p50']:.0f} / {r['lat_build_p99']:,.0f}", "p99 < 5 ms at 100k")

with open(f"{data}/queries.dat", "w") as out:
    out.write("# images all_p1 or_p1 and_p1 all_deep or_deep and_deep (µs)\n")
    for n in sizes:
        r = res[n]
        out.write(f"{n} {r['q_all_p1']} {r['q_or_p1']} {r['q_and_p1']} "
                  f"{deep(r, 'all')[0]} {deep(r, 'or')[0]} {deep(r, 'and')[0]}\n")
PY

# The database's figures (µs): page 1, page 900, "or", "and".
cat >"$data/sqlite.dat" <<'EOF'
100000 70 44000 26000 1300
1000000 70 123000 295000 2100
EOF
gnuplot <<EOF
set terminal pngcairo size 900,600 font "DejaVu Sans,10"
set output "bench/image_queries.png"
set logscale xy
set format y "10^{%L}"
set xrange [6000:1600000]
set yrange [0.1:1e6]
set xtics ("10k" 10000, "100k" 100000, "1M" 1000000)
set xlabel "images in the library"
set ylabel "time per query (µs, median)"
set title "Image listing and tag search: the cache against an indexed SQLite (points)"
set key outside right top
set grid
set style line 1 lc rgb "#1f77b4" lw 2 pt 7
set style line 2 lc rgb "#ff7f0e" lw 2 pt 7
set style line 3 lc rgb "#2ca02c" lw 2 pt 7
set style line 4 lc rgb "#1f77b4" lw 2 dt 2 pt 5
set style line 5 lc rgb "#ff7f0e" lw 2 dt 2 pt 5
set style line 6 lc rgb "#2ca02c" lw 2 dt 2 pt 5
plot "$data/queries.dat" u 1:2 w lp ls 1 t "unfiltered, page 1", \
     "" u 1:5 w lp ls 4 t "unfiltered, page 900*", \
     "" u 1:3 w lp ls 2 t "\"or\", page 1", \
     "" u 1:6 w lp ls 5 t "\"or\", page 900*", \
     "" u 1:4 w lp ls 3 t "\"and\", page 1", \
     "" u 1:7 w lp ls 6 t "\"and\", last page*", \
     "$data/sqlite.dat" u 1:2 w p pt 9 ps 2 lc rgb "#1f77b4" t "SQLite page 1", \
     "" u 1:3 w p pt 11 ps 2 lc rgb "#1f77b4" t "SQLite page 900", \
     "" u 1:4 w p pt 9 ps 2 lc rgb "#ff7f0e" t "SQLite \"or\"", \
     "" u 1:5 w p pt 9 ps 2 lc rgb "#2ca02c" t "SQLite \"and\"", \
     1000 w l lc rgb "#888888" dt 3 t "1 ms", 100 w l lc rgb "#bbbbbb" dt 3 t "100 µs"
EOF
echo "plot: bench/image_queries.png  (* page 900, or the last page when the result is shorter)"

if [ "${KEEP_DATA:-1}" = 0 ]; then
  for n in $sizes; do rm -rf "$data/images-$(label "$n")" "$data/images-$(label "$n")-other"; done
fi
