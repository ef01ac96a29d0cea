#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks and
# the demo need. Idempotent: packages already present are skipped, and the
# package lists are refreshed once, only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ clang lld cmake ninja-build pkg-config make libclang-rt-14-dev
  # libraries the system links
  python3-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev
  libsdl2-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  # the Android contract's JNI host and its JVM test (jni.h, javac, the JVM)
  openjdk-17-jdk-headless
  libcurl4-openssl-dev libtinyxml2-dev librapidxml-dev libopencore-amrnb-dev
  # tests and benchmarks (reference implementations measured or compared against)
  libgtest-dev libgmock-dev libbenchmark-dev libzip-dev libboost-graph-dev
  pybind11-dev libgif-dev libssl-dev libopencc-dev opencc
  # the system font of labels: Latin and CJK in one file
  fonts-wqy-microhei
  # headless runs of the window host
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
