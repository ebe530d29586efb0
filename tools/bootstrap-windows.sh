#!/usr/bin/env bash
# Installs what cross-building and testing the Windows side need, from Debian's packages:
# the MinGW-w64 cross compilers for x86-64 (the posix-thread variant is the one used) and
# wine64 to run the Windows test programs. Does nothing when all is there. Runs apt-get as
# root, through sudo otherwise.
set -euo pipefail
packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 dpkg-dev)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "bootstrap-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
