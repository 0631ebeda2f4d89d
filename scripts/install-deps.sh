#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Does nothing when every package is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  rapidjson-dev libboost-dev zlib1g-dev
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev tzdata python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
