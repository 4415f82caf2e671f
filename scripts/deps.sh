#!/usr/bin/env bash
# Installs what porlanx needs to build (and, with "test", to run its tests;
# with "fuzz", to build its fuzz target with clang and libFuzzer) from
# Debian's packages, when something is missing and we may install.
set -euo pipefail

install() {
  [ $# -eq 0 ] && return 0
  echo "Installing from Debian's packages: $*"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && apt-get install -y -qq "$@"
  elif command -v sudo >/dev/null; then
    sudo apt-get update -qq && sudo apt-get install -y -qq "$@"
  else
    echo "Please install: $*" >&2
    exit 1
  fi
}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v make >/dev/null || need+=(make)
if [ "${1:-}" = fuzz ]; then
  command -v clang++ >/dev/null || need+=(clang)
else
  command -v g++ >/dev/null || need+=(g++)
fi
if [ "${1:-}" = test ]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
  command -v python3 >/dev/null || need+=(python3)
  # A case-insensitive folder for the name-clash test: an exFAT image
  # through FUSE, which only root can mount.
  if [ "$(id -u)" -eq 0 ]; then
    command -v mkfs.exfat >/dev/null || need+=(exfatprogs)
    command -v mount.exfat-fuse >/dev/null || need+=(exfat-fuse)
  fi
fi
install "${need[@]}"

if [ "${1:-}" = fuzz ]; then
  # libFuzzer and the sanitizer runtimes come in a package of their own for
  # clang's major version (libclang-rt-14-dev for Debian 12's clang 14).
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cc"
  if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
    2>/dev/null; then
    install "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  fi
fi
