#!/bin/sh
# Checks that programs built on the plug-in's core load no window library: none of the given
# binaries may need a wx, GTK, GDK or X library, directly or through another library.
#
# Usage: tools/check-gui-free.sh BINARY...; prints every offending library, exits 1 if any.
set -u
fail=0
for binary in "$@"; do
    if [ ! -f "$binary" ]; then
        echo "check-gui-free: $binary: no such file"
        fail=1
        continue
    fi
    found=$(ldd "$binary" | grep -E 'libwx_|libgtk|libgdk|libX11' | sed 's/^[[:space:]]*//')
    if [ -n "$found" ]; then
        echo "$found" | sed "s|^|check-gui-free: $(basename "$binary") loads |"
        fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "check-gui-free: $# programs load no window library"
exit "$fail"
