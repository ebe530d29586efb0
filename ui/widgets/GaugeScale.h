// GaugeScale: the arithmetic of a round gauge, without a window library.
//
// A gauge maps a value range onto an arc of the dial. Angles are in degrees, measured
// clockwise from the dial's 9 o'clock direction, so an arc from -55 to 235 opens at the bottom
// and the range's start lies at the lower left. A value outside the range pins the needle to
// the arc's end instead of sending it round the dial. The widget (AngularGauge) and its tests
// share these functions.
#pragma once

#include <cmath>

struct GaugeScale {
    double rangeStart = 0.0;
    double rangeEnd = 100.0;
    double startAngle = -55.0;
    double endAngle = 235.0;
    int ticks = 5;

    // The needle's angle for a value, clamped to the arc.
    double NeedleAngle(double value) const {
        const double span = rangeEnd - rangeStart;
        if (span == 0.0) return startAngle;
        double fraction = (value - rangeStart) / span;
        if (fraction < 0.0) fraction = 0.0;
        if (fraction > 1.0) fraction = 1.0;
        return startAngle + fraction * (endAngle - startAngle);
    }

    // Tick i of `ticks` (0 at the range's start, ticks - 1 at its end): its value.
    double TickValue(int i) const {
        if (ticks < 2) return rangeStart;
        return rangeStart + (rangeEnd - rangeStart) * i / (ticks - 1);
    }

    // The unit vector of an angle on screen (y grows downwards).
    static void Direction(double angleDegrees, double* dx, double* dy) {
        const double a = angleDegrees * 3.14159265358979323846 / 180.0;
        *dx = -std::cos(a);
        *dy = -std::sin(a);
    }
};

// The millivolts of a board's analog word: its low 16 bits as a signed number, full scale
// 32768 = 10000 mV, truncated towards zero.
inline int AnalogMillivolts(unsigned int analogWord) {
    const auto raw = static_cast<short>(static_cast<unsigned short>(analogWord & 0xFFFFu));
    return static_cast<int>(static_cast<double>(raw) / 32768.0 * 10000.0);
}
