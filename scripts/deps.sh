#!/usr/bin/env bash
# Installs what porlanx needs to build (and, with "test", to run its tests)
# from Debian's packages, when something is missing and we may install.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
if [ "${1:-}" = test ]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
  command -v python3 >/dev/null || need+=(python3)
fi
[ ${#need[@]} -eq 0 ] && exit 0
echo "Installing from Debian's packages: ${need[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && apt-get install -y -qq "${need[@]}"
elif command -v sudo >/dev/null; then
  sudo apt-get update -qq && sudo apt-get install -y -qq "${need[@]}"
else
  echo "Please install: ${need[*]}" >&2
  exit 1
fi
