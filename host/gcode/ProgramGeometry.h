// ProgramGeometry: the path a read program asks for, to measure an executed path against.
//
// Every motion move (rapid, line, arc) becomes a piece in program order; dwells, pauses and
// actions have none. Distance() is how far a point lies from a piece: from the straight segment
// for a rapid or a line, and for an arc from its circle in the arc's plane together with how far
// the point leaves the range the other axes sweep (a helix's height is not followed turn by turn).
// Seconds() is the time the moves take at their programmed feed, rapids at the speed the axes
// allow, dwells included: what a run can be compared with.
#pragma once

#include <vector>

#include "host/gcode/GcodeProgram.h"

namespace gcode {

struct Piece {
    int kind = KC_PATH_LINE;  // KC_PATH_RAPID, KC_PATH_LINE, KC_PATH_ARC_CW or KC_PATH_ARC_CCW
    int line = 0;
    int moveId = 0;
    double start[kAxes] = {};
    double end[kAxes] = {};
    // Arcs: the plane's axes, the centre in them and the radius.
    int first = 0, second = 1, normal = 2;
    double centre[2] = {};
    double radius = 0.0;
    double sweep = 0.0;   // radians, whole turns included
    double length = 0.0;  // along the path
    double feed = 0.0;    // units per minute; 0 for a rapid
};

class ProgramGeometry {
public:
    // start: where the program's first move starts (the reader's Machine::start).
    ProgramGeometry(const Program& program, const double start[kAxes]);

    const std::vector<Piece>& Pieces() const { return pieces; }
    // Distance of point p (machine units, every axis) from piece i.
    double Distance(size_t i, const double p[kAxes]) const;
    // The piece of a move id, or -1 (a dwell, a pause).
    int PieceOfMove(int moveId) const;
    // Seconds at programmed feed; rapids at axisVelocity (units/s per axis, 0: the axis does not
    // limit).
    double Seconds(const double axisVelocity[kAxes]) const;

private:
    std::vector<Piece> pieces;
    std::vector<int> pieceOfMove;  // by move id
    double dwellSeconds = 0.0;
};

}  // namespace gcode
