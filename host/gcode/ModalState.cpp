// ModalState: the modal state's one-line text for the dry run (see the header).
#include "host/gcode/ModalState.h"

#include <cstdio>

namespace gcode {

namespace {

// Splits tenths into whole and tenth digits: 901 gives "G90.1", 10 gives "G1" and 0 gives "G0".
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
    // Word by word with append: one growing string, no temporaries joined.
    std::string t = Code('G', motion);
    auto word = [&t](const std::string& w) {
        t.push_back(' ');
        t.append(w);
    };
    // plane is kept as a whole code (17 by default), so it is scaled to tenths for Code.
    word(Code('G', plane * 10));
    word(inch ? "G20" : "G21");
    word(absolute ? "G90" : "G91");
    word(arcAbsolute ? "G90.1" : "G91.1");
    word(Code('G', feedMode));
    // workSystem 0..5 maps to G54..G59: 2 gives (54 + 2) * 10 = 560, which prints as "G56".
    word(Code('G', (54 + workSystem) * 10));
    word(Code('G', cutterComp));
    if (toolLengthOn) {
        word("G43");
        word(Code('H', toolLengthNumber * 10));
    } else {
        word("G49");
    }
    word(retractToOld ? "G98" : "G99");
    word(Code('G', pathMode));
    word(Code('T', selectedTool * 10));
    // The number is appended with no blank, giving "F100" rather than "F 100".
    word("F");
    t.append(NumberText(feed));
    word("S");
    t.append(NumberText(spindleRpm));
    word(spindleDirection > 0 ? "M3" : spindleDirection < 0 ? "M4" : "M5");
    if (mist) word("M7");
    if (flood) word("M8");
    if (!mist && !flood) word("M9");
    bool g92Set = false;
    // The G92 group appears only when some axis is nonzero, and then lists only the nonzero axes.
    for (double v : g92) g92Set = g92Set || v != 0.0;
    if (g92Set) {
        word("G92");
        for (int a = 0; a < kLetteredAxes; ++a) {
            if (g92[a] == 0.0) continue;
            word(std::string(1, kAxisLetters[a]));
            t.append(NumberText(g92[a]));
        }
    }
    if (toolLengthOn) {
        word("length");
        word(NumberText(toolLength));
    }
    // 400 is G40, compensation off; any other mode also shows the radius.
    if (cutterComp != 400) {
        word("radius");
        word(NumberText(cutterRadius));
    }
    return t;
}

}  // namespace gcode
