#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: apt-get update runs only when a
# package is missing, and nothing is installed twice. `setup.sh clang` adds the clang compiler;
# `setup.sh fuzz` adds it with libFuzzer and the sanitizer runtimes (scripts/fuzz.sh).
set -euo pipefail
# librtmidi-dev takes either JACK development package; libjack-jackd2-dev is named so that apt
# keeps jackd2 rather than swapping it for JACK 1.

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev nlohmann-json3-dev libtomlplusplus-dev libspdlog-dev libfftw3-dev libsndfile1-dev libicu-dev libssl-dev
  libjack-jackd2-dev librtmidi-dev alsa-utils
)
case "${1:-}" in
  clang) packages+=(clang) ;;
  fuzz) packages+=(clang libclang-rt-14-dev python3) ;;
  "") ;;
  *) echo "setup: unknown option '$1' (clang, fuzz)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
