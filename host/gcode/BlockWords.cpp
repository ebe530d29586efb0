// BlockWords: the code tables the interpreter's files share (see the header).
#include "host/gcode/BlockWords.h"

#include <cstdio>

namespace gcode {

// Codes are in tenths: G1 is 10 and G38.2 is 382. A code not listed, such as G5 (50), gives -1.
int GroupOf(int code) {
    switch (code) {
        case 0:
        case 10:
        case 20:
        case 30:
        case 800:
        case 810:
        case 820:
        case 830:
        case 730:
        // Spindle-synchronised motion: threading (G33) and the rigid tap cycle (G84).
        case 330:
        case 840:
        case 382:
        case 383:
            return kMotion;
        case 170:
        case 180:
        case 190:
            return kPlane;
        case 900:
        case 910:
            return kDistance;
        case 901:
        case 911:
            return kArcDistance;
        case 930:
        case 940:
        case 950:
            return kFeedMode;
        case 200:
        case 210:
            return kUnits;
        case 400:
        case 410:
        case 411:
        case 420:
        case 421:
            return kCutter;
        case 430:
        case 490:
            return kToolLength;
        case 980:
        case 990:
            return kReturn;
        case 540:
        case 550:
        case 560:
        case 570:
        case 580:
        case 590:
            return kWorkSystem;
        case 610:
        case 611:
        case 640:
            return kPathMode;
        case 40:
        case 280:
        case 530:
        case 920:
        case 921:
        case 922:
            return kNonModal;
        default:
            return -1;
    }
}

std::string CodeText(char letter, int tenths) {
    char text[24];
    // Example: 901 gives "G90.1", and 10 gives "G1".
    if (tenths % 10 == 0) {
        std::snprintf(text, sizeof text, "%c%d", letter, tenths / 10);
    } else {
        std::snprintf(text, sizeof text, "%c%d.%d", letter, tenths / 10, tenths % 10);
    }
    return text;
}

void PlaneAxes(int plane, int* first, int* second, int* normal) {
    // Planes are whole G numbers, not tenths, with axes numbered X=0, Y=1, Z=2: 18 gives Z then X
    // with normal Y, 19 gives Y then Z with normal X, and any other value gives X then Y with
    // normal Z.
    if (plane == 18) {
        *first = 2, *second = 0, *normal = 1;
    } else if (plane == 19) {
        *first = 1, *second = 2, *normal = 0;
    } else {
        *first = 0, *second = 1, *normal = 2;
    }
}

}  // namespace gcode
