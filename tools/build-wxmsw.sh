#!/usr/bin/env bash
# Builds static wxWidgets for Windows (wxMSW, x86-64, MinGW-w64) from Debian's own source
# package of the wxWidgets the Linux build uses, once, into a cache folder outside the source
# tree keyed by that version; later runs find it there and do nothing. Prints the prefix
# (holding bin/wx-config) on its last line.
#   OSTREL_WXMSW_CACHE  parent folder of the cache (default /var/cache/ostrel)
#   OSTREL_JOBS         parallel jobs for the build (default 2)
# The deb-src list and apt's lists for it live in a scratch folder handed to apt-get through
# -o options: the system's apt configuration and state are left as they are.
set -euo pipefail
cache_root=${OSTREL_WXMSW_CACHE:-/var/cache/ostrel}
jobs=${OSTREL_JOBS:-2}
host=x86_64-w64-mingw32

version=$(dpkg-query -W -f='${Version}' libwxgtk3.2-dev 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "build-wxmsw: libwxgtk3.2-dev is not installed (run tools/bootstrap.sh)" >&2
  exit 1
fi
source_package=$(dpkg-query -W -f='${source:Package}' libwxgtk3.2-dev)
prefix="$cache_root/wxmsw-$version"
if [ -f "$prefix/.complete" ]; then
  echo "build-wxmsw: reusing $prefix" >&2
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
work="$cache_root/wxmsw-$version.work"
start=$(date +%s)
# An interrupted build is resumed where it stopped (its objects are kept); anything else
# starts afresh.
if [ -f "$work/build/config.status" ] && [ -f "$work/configured" ]; then
  echo "build-wxmsw: resuming the build in $work" >&2
else
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/src"

# The same mirrors and suites as the system's binary packages, as deb-src.
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -q 'deb.debian.org' "$f" && sed 's/^Types: deb$/Types: deb-src/' "$f"
    echo
  done
} >"$work/apt/sources.list.d/debian-src.sources"
if ! grep -q '^Types: deb-src' "$work/apt/sources.list.d/debian-src.sources"; then
  # A machine with a one-line sources.list.
  grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | grep 'debian' | sed 's/^deb /deb-src /' \
    >"$work/apt/sources.list.d/debian-src.list" || true
fi
apt_opts=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache::Archives=$work/apt/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)
echo "build-wxmsw: fetching $source_package $version source from Debian" >&2
apt-get "${apt_opts[@]}" update -qq
(cd "$work/src" && apt-get "${apt_opts[@]}" source -qq "$source_package=$version")
srcdir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -1)

echo "build-wxmsw: building wxMSW $version static for $host into $prefix" >&2
mkdir -p "$work/build"
cd "$work/build"
nice -n 15 "$srcdir/configure" --host=$host --prefix="$prefix" --with-msw --disable-shared \
  --without-libpng --without-libjpeg --without-libtiff --without-expat --without-zlib \
  --without-regex --disable-svg --disable-webview --disable-mediactrl \
  CC=$host-gcc-posix CXX=$host-g++-posix >"$work/configure.log" 2>&1 ||
  { tail -30 "$work/configure.log" >&2; exit 1; }
touch "$work/configured"
fi
cd "$work/build"
# Only the two libraries the plug-in uses (base and core) are built and installed, with the
# headers and wx-config: the others (html, xrc, aui, ...) would double the build time. The
# built-in Scintilla stays: wx-config names it among the libraries of every static build.
unused=(netlib advlib htmllib qalib xmllib xrclib auilib ribbonlib propgridlib
        richtextlib stclib gllib medialib webviewlib wxrc)
skip=()
for lib in "${unused[@]}"; do skip+=("__${lib}___depname=" "__install_${lib}___depname="); done
nice -n 15 make -j"$jobs" "${skip[@]}" >>"$work/make.log" 2>&1 ||
  { tail -30 "$work/make.log" >&2; exit 1; }
make install "${skip[@]}" >"$work/install.log" 2>&1 || { tail -30 "$work/install.log" >&2; exit 1; }
echo "$version built in $(($(date +%s) - start)) s on $(date -u +%FT%TZ)" >"$prefix/.complete"
cd /
rm -rf "$work"
echo "build-wxmsw: done in $(($(date +%s) - start)) s" >&2
echo "$prefix"
