// ModalState: the modal state's one-line text for the dry run (see the header).
#include "host/gcode/ModalState.h"

#include <cstdio>

namespace gcode {

namespace {

std::string Code(char letter, int tenths) {
    char text[24];
    if (tenths % 10 == 0) {
        std::snprintf(text, sizeof text, "%c%d", letter, tenths / 10);
    } else {
        std::snprintf(text, sizeof text, "%c%d.%d", letter, tenths / 10, tenths % 10);
    }
    return text;
}

}  // namespace

std::string ModalState::Text() const {
    std::string t = Code('G', motion);
    t += " G" + std::to_string(plane);
    t += inch ? " G20" : " G21";
    t += absolute ? " G90" : " G91";
    t += arcAbsolute ? " G90.1" : " G91.1";
    t += " " + Code('G', feedMode);
    t += " G" + std::to_string(54 + workSystem);
    t += " " + Code('G', cutterComp);
    t += toolLengthOn ? " G43 H" + std::to_string(toolLengthNumber) : " G49";
    t += retractToOld ? " G98" : " G99";
    t += " " + Code('G', pathMode);
    t += " T" + std::to_string(selectedTool);
    t += " F" + NumberText(feed);
    t += " S" + NumberText(spindleRpm);
    t += spindleDirection > 0 ? " M3" : spindleDirection < 0 ? " M4" : " M5";
    if (mist) t += " M7";
    if (flood) t += " M8";
    if (!mist && !flood) t += " M9";
    bool g92Set = false;
    for (double v : g92) g92Set = g92Set || v != 0.0;
    if (g92Set) {
        t += " G92";
        for (int a = 0; a < kLetteredAxes; ++a) {
            if (g92[a] != 0.0) t += std::string(" ") + kAxisLetters[a] + NumberText(g92[a]);
        }
    }
    if (toolLengthOn) t += " length " + NumberText(toolLength);
    if (cutterComp != 400) t += " radius " + NumberText(cutterRadius);
    return t;
}

}  // namespace gcode
