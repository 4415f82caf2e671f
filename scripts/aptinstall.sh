#!/usr/bin/env bash
# Installs the Debian packages given (nothing when none are), with apt-get as
# root or through sudo, without their recommended packages; says what to
# install and fails where neither can.
set -euo pipefail
[ $# -eq 0 ] && exit 0
echo "Installing from Debian's packages: $*"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"
elif command -v sudo >/dev/null; then
  sudo apt-get update -qq && sudo apt-get install -y -qq --no-install-recommends "$@"
else
  echo "Please install: $*" >&2
  exit 1
fi
