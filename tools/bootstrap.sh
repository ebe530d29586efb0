#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, and generates the locales
# the formatting tests run under (en_US.UTF-8, de_DE.UTF-8, and zh_CN.GBK for the double-byte
# code page); does nothing when all is there. Runs apt-get and localedef as root, through sudo otherwise.
#   tools/bootstrap.sh           the Linux build and tests (tshark: the tests that read captures
#                                with the board protocol's dissector, tools/ostrel-dissector.lua)
#   tools/bootstrap.sh windows   the Windows side: the MinGW-w64 cross compilers for x86-64 (the
#                                posix-thread variant is the one used), wine64 to run the Windows
#                                test programs, and dpkg-dev for wxWidgets' source package
set -euo pipefail
windows_packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64 dpkg-dev)
packages=(
  build-essential cmake g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libwxgtk3.2-dev xvfb xauth x11-utils
  nlohmann-json3-dev libcli11-dev
  clang libclang-rt-14-dev clang-format
  python3
  locales
  tshark
)
if [ "${1:-}" = windows ]; then packages=("${windows_packages[@]}"); fi
# Locales as `locale -a` lists them (normalised code set) and as localedef builds them.
locales=(en_US.utf8:en_US:UTF-8 de_DE.utf8:de_DE:UTF-8 zh_CN.gbk:zh_CN:GBK)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The Windows side needs no locales of this system.
if [ "${1:-}" = windows ]; then exit 0; fi

# Only the locales `locale -a` lacks are built, one by one with localedef, so the locales a
# machine already has are never rebuilt or dropped (locale-gen would rebuild the whole
# archive from /etc/locale.gen). Each is also enabled in /etc/locale.gen, so a later
# locale-gen (a package upgrade runs one) keeps it.
have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]')
for entry in "${locales[@]}"; do
  IFS=: read -r listed source charmap <<<"$entry"
  if grep -qx "$(tr '[:upper:]' '[:lower:]' <<<"$listed")" <<<"$have"; then continue; fi
  echo "bootstrap: generating ${source}.${charmap}"
  line="${source}.${charmap} ${charmap}"
  if [ -f /etc/locale.gen ] && ! grep -qx "$line" /etc/locale.gen; then
    if grep -qx "# $line" /etc/locale.gen; then
      "${sudo_cmd[@]}" sed -i "s/^# ${line}\$/${line}/" /etc/locale.gen
    else
      echo "$line" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
  fi
  # localedef exits 1 on mere warnings; whether the locale is there afterwards decides.
  "${sudo_cmd[@]}" localedef -i "$source" -f "$charmap" "${source}.${charmap}" || true
  if ! locale -a 2>/dev/null | grep -qix "$listed"; then
    echo "bootstrap: could not generate ${source}.${charmap}" >&2
    exit 1
  fi
done
