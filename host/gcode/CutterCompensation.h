// CutterCompensation: G41/G42 cutter radius compensation in the XY plane.
//
// While compensation is on, the tool's centre runs at the tool's radius to the left (G41) or
// right (G42) of the programmed path, lines and arcs alike. A move's offset end depends on the
// move after it, so each XY move is held back until the next one shows the corner: at an outside
// corner the tool goes round the programmed corner point on an arc of its radius; at an inside
// corner both offset moves end where they meet. What the held move is followed by before the
// next XY move (a Z move, a dwell, an action) waits behind it and follows it at its end.
//
// The first XY move after G41/G42 is the lead-in: a straight line from where the tool stands to
// the offset point of its end. G40 (or the program's end) finishes the held move square to its
// own direction; the next move then goes from there to its programmed end (the lead-out).
// Refused, naming the line: an arc whose radius the tool does not fit inside, and a gouge (an
// inside corner the tool cannot reach because a move is too short for its radius).
#pragma once

#include <string>
#include <vector>

#include "host/gcode/GcodeProgram.h"

namespace gcode {

class GcodeInterpreter;

class CutterCompensation {
public:
    bool On() const { return side != 0; }
    // side: 1 the tool left of the path (G41), -1 right (G42); radius in machine units.
    void Start(int side, double radius);
    // A step while compensation is on; `from` is the programmed start of a move (machine units).
    // Output and refusals go through the interpreter.
    bool Take(const Step& step, const double from[kAxes], GcodeInterpreter* in);
    // G40 or the end: the held move and what waits behind it go out; compensation is off.
    bool Stop(GcodeInterpreter* in);

private:
    struct Segment {
        Step step;  // the move as programmed (kind, line, feed, the other axes)
        bool arc = false;
        bool clockwise = false;
        double p0[2] = {}, p1[2] = {};  // programmed start and end
        double c[2] = {};               // programmed centre (arcs)
        double s[2] = {}, e[2] = {};    // the tool's start and end
        double dir[2] = {};             // lines: unit direction of the tool's path
        double radius = 0.0;            // arcs: the tool's radius about the centre
        double extent = 0.0;            // what is left: a line's length, an arc's sweep (radians)
    };

    bool MakeSegment(const Step& step, const double from[kAxes], bool leadIn, Segment* out,
                     GcodeInterpreter* in) const;
    void Tangent(const Segment& g, bool atEnd, double t[2]) const;
    void Normal(const double t[2], double n[2]) const;
    // The meeting point of two tool paths nearest `near`; false when they do not meet.
    bool Meet(const Segment& a, const Segment& b, const double near[2], double out[2]) const;
    // Moves a segment's end (or start) back (forward) to x; false when nothing of it is left
    // but a reversal (a gouge).
    bool TrimEnd(Segment* g, const double x[2]) const;
    bool TrimStart(Segment* g, const double x[2]) const;
    bool Send(const Segment& g, GcodeInterpreter* in);
    bool SendBehind(GcodeInterpreter* in);

    int side = 0;
    double radius = 0.0;
    bool holding = false;
    Segment held;
    std::vector<Step> behind;
};

}  // namespace gcode
