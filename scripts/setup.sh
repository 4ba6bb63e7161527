#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: apt-get update runs only when a
# package is missing, and nothing is installed twice. `setup.sh clang` adds the clang compiler
# (clang-16); `setup.sh fuzz` adds it with libFuzzer, the sanitizer runtimes and LLVM 16's
# llvm-symbolizer, which turns a fuzz crash's addresses into functions and lines (scripts/fuzz.sh).
# Tests that check output with npm packages keep a package.json and lock file in their tests folder;
# where node and npm exist, `npm ci` installs them there (a failure only makes those tests skip).
set -euo pipefail
cd "$(dirname "$0")/.."

npm_packages() {
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "setup: node or npm missing; the tests that use npm packages will skip"
    return 0
  fi
  local lock dir
  for lock in libs/*/tests/*/package-lock.json; do
    [ -e "$lock" ] || continue
    dir=$(dirname "$lock")
    # Installed already from this very lock file.
    if [ -e "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$lock" ]; then
      continue
    fi
    echo "setup: npm ci in $dir"
    if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error); then
      echo "setup: npm ci failed in $dir; the tests that need its packages will skip"
    fi
  done
}

# librtmidi-dev and librtaudio-dev take either JACK development package; libjack-jackd2-dev is named so that apt
# keeps jackd2 rather than swapping it for JACK 1.
packages=(
  g++ cmake ninja-build ccache pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev nlohmann-json3-dev libtomlplusplus-dev libspdlog-dev libfftw3-dev libsndfile1-dev sndfile-programs libflac-dev libicu-dev libssl-dev
  libjack-jackd2-dev librtmidi-dev librtaudio-dev libasound2-dev alsa-utils
  liblo-tools libasio-dev libcpp-httplib-dev
  libimgui-dev libstb-dev
)
# clang 16, not Debian's default clang 14: the code captures structured bindings in lambdas and has
# conditionally trivial special members (dorvek_serial's Result), which clang builds from 16 on.
case "${1:-}" in
  clang) packages+=(clang-16) ;;
  fuzz) packages+=(clang-16 libclang-rt-16-dev llvm-16 python3) ;;
  "") ;;
  *) echo "setup: unknown option '$1' (clang, fuzz)" >&2; exit 2 ;;
esac
# The tempo link's network tests make their network namespaces with iproute2; LinkHut
# (ableton-link-utils) on jackd2 is their reference peer.
packages+=(iproute2 ableton-link-utils jackd2)
# The offline render's tests check its WAV files with sox and its tone readings with numpy.
packages+=(sox python3-numpy)
# The agent's listen checks read its WAV with sndfile-info; screenshots are checked with pngcheck.
packages+=(sndfile-programs pngcheck)
# vesk-gui's window: GLFW and OpenGL under Dear ImGui, zenity for file dialogs, DejaVu Sans as the
# UI font; its tests run on their own Xvfb and drive it with xdotool.
packages+=(libimgui-dev libglfw3-dev libgl-dev zenity fonts-dejavu-core xvfb xauth xdotool)
# The settings window's widget tests draw offscreen: EGL's surfaceless platform over Mesa's llvmpipe.
packages+=(libegl-dev libgl1-mesa-dri)
# The editor's faces, compiled into the GUI library: Inter (regular, medium, display medium) and
# JetBrains Mono (regular, medium); DejaVu Sans (above) is merged behind them.
packages+=(fonts-inter fonts-jetbrains-mono)
# The plug-in's host test loads it in qtractor, a CLAP host, on a dummy JACK server (jackd2 above).
packages+=(qtractor)
# The plug-in window: an Xlib child of the host's window with a GLX context; its tests look at the
# window tree with xwininfo.
packages+=(libx11-dev libglx-dev x11-utils)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  npm_packages
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
npm_packages
