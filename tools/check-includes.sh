#!/bin/sh
# The layering of the plug-in's code, checked on its includes:
#
#   GUI side   plugin/ (but HostCore), ui/      may include everything below
#   core       runtime/ link/ config/ cycles/   no window library, no GUI side
#   wire       the ostrel_link library          no instance, no configuration
#   plot model the ostrel_plot library (ui/)    no window library
#   forms      the ostrel_config_forms library  no window library
#
# 1. The core includes no wx/ header, nothing from ui/ and nothing from plugin/ but the host
#    core binding (plugin/HostCore.h): it reaches the GUI thread and the windows through the
#    hooks of runtime/GuiHooks.h only.
# 2. The host core binding itself includes no wx/ header and nothing else from plugin/.
# 3. The wire layer (the sources of ostrel_link, as link/CMakeLists.txt lists them, and every
#    header of link/ and config/) sends and parses datagrams without the runtime: of runtime/
#    it includes only the trace (DebugConsole.h) and the plug-in's identity (PluginIdentity.h);
#    the headers of link/ and config/ include no runtime/ header at all. Nothing in link/
#    includes cycles/: the disarm reaches the cycles through the tick's module table.
# 4. The plot's model (the sources of ostrel_plot, as ui/CMakeLists.txt lists them, with their
#    headers) and the run-picture tool's readers (ostrel_run_picture) include no wx/ header and
#    none of the plot's drawing or window files, so their tests run without a display.
#
# Usage: tools/check-includes.sh [source root]. Prints every offending line; exits 1 if any.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

fail=0
# check RULE OUTPUT: every line of OUTPUT is an offending include.
check() {
    [ -n "$2" ] || return 0
    echo "$2" | sed "s|^|check-includes: $1: |"
    fail=1
}

core_dirs=""
for d in runtime link config cycles; do
    [ -d "$d" ] && core_dirs="$core_dirs $d"
done
sources() {
    find "$@" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) 2>/dev/null | sort
}
includes() {
    # $1: pattern of the included path, then files
    pattern=$1
    shift
    [ $# -gt 0 ] || return 0
    grep -nHE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$@"
}

# 1. The core knows no window code.
# shellcheck disable=SC2086,SC2046
check "core includes window code" \
    "$(includes 'wx/|ui/|plugin/' $(sources $core_dirs) | grep -v '"plugin/HostCore\.h"')"

# 2. The host binding stands alone.
check "host core binding includes GUI code" \
    "$(includes 'wx/|ui/|plugin/' plugin/HostCore.h plugin/HostCore.cpp | grep -v '"plugin/HostCore\.h"')"

# 3. The wire layer knows no instance.
wire=$(sed -n '/add_library(ostrel_link/,/)/p' link/CMakeLists.txt |
    grep -oE '[A-Za-z0-9_]+\.cpp' | sed 's|^|link/|')
# shellcheck disable=SC2086,SC2046
check "wire layer includes the runtime" \
    "$(includes 'runtime/|config/|plugin/|cycles/|ui/|wx/' $wire |
        grep -vE '"runtime/(DebugConsole|PluginIdentity)\.h"')"
# shellcheck disable=SC2086,SC2046
check "link or config header includes the runtime" \
    "$(includes 'runtime/|plugin/|cycles/|ui/|wx/' $(find link config -name '*.h' | sort))"

# 3b. Session control and arming reach the machine cycles only through the tick's module table
#     (runtime/TickModules.h): nothing in link/ includes cycles/.
# shellcheck disable=SC2046
check "link includes a machine cycle" "$(includes 'cycles/' $(sources link))"
# 3c. Arming downloads a pending configuration; the download disarms through session control
#     and never calls arming.
check "the download calls arming" \
    "$(includes 'link/ArmDrives\.h' config/DownloadConfiguration*.cpp config/DownloadConfiguration.h)"

# 4. The plot's model knows no window library.
# library_files DIR TARGET: the .cpp files of TARGET in DIR/CMakeLists.txt and their headers.
library_files() {
    [ -f "$1/CMakeLists.txt" ] || return 0
    for f in $(sed -n "/add_library($2 /,/)/p" "$1/CMakeLists.txt" | grep -oE '[A-Za-z0-9_/]+\.cpp'); do
        echo "$1/$f"
        [ -f "$1/${f%.cpp}.h" ] && echo "$1/${f%.cpp}.h"
    done
}
plot_model="$(library_files ui ostrel_plot) $(library_files tools/run-picture ostrel_run_picture)"
# shellcheck disable=SC2086
check "plot model includes window code" \
    "$(includes 'wx/|ui/plot/Plot(Renderer|Panel|Image)\.h|tools/run-picture/RunPicture\.h|plugin/' $plot_model)"

# 5. The configuration window's forms (ostrel_config_forms) know no window library either: their
#    tests run without a display.
config_forms="$(library_files ui ostrel_config_forms)"
# shellcheck disable=SC2086
check "configuration forms include window code" \
    "$(includes 'wx/|plugin/|ui/(KvConfigFrame|SystemConfigPanel|AxisConfigPanel|widgets/ConfigWidgets|plot/Plot(Renderer|Panel|Image))\.h' $config_forms |
        grep -v '"plugin/HostCore\.h"')"

if [ "$fail" -eq 0 ]; then
    echo "check-includes: the core and the plot model include no window code; the wire layer no runtime"
fi
exit "$fail"
