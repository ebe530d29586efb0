// PathCheck: measures a commanded path, one point a millisecond, against the program it came
// from and the machine's limits. Shared by the planner check of every test program and the
// live runs on the simulated mill.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "host/gcode/ProgramGeometry.h"

namespace pathcheck {

using Counts = std::array<double, 8>;  // one millisecond's motor positions, counts

struct MotorFigures {
    double velocity[8] = {};  // largest per-ms step, counts/s
    double accel[8] = {};     // largest change of the step over `span` ms, counts/s^2
};

// Velocities from 1 ms differences; accelerations from differences of velocities `span` ms apart
// (a span above 1 averages away the rounding of positions sent in 1/8 counts).
inline MotorFigures Motors(const std::vector<Counts>& cycles, int span) {
    MotorFigures f;
    for (size_t i = 1; i < cycles.size(); ++i) {
        for (int m = 0; m < 8; ++m) {
            f.velocity[m] =
                std::max(f.velocity[m], std::fabs(cycles[i][m] - cycles[i - 1][m]) * 1e3);
        }
    }
    const size_t s = static_cast<size_t>(span);
    for (size_t i = s; i + s < cycles.size(); ++i) {
        for (int m = 0; m < 8; ++m) {
            const double a = (cycles[i + s][m] - 2.0 * cycles[i][m] + cycles[i - s][m]) /
                             (static_cast<double>(s) * s) * 1e6;
            f.accel[m] = std::max(f.accel[m], std::fabs(a));
        }
    }
    return f;
}

struct Deviation {
    double largest = 0.0;
    int line = 0;       // program line of the piece it was measured against
    size_t point = 0;   // which point
    bool lost = false;  // a point that is near no piece ahead (the path left the program)
};

// Largest distance of the points (machine units, every axis) from the programmed path. With
// move ids each point is measured against its move (and the move before, where a blend leads
// into it). Without, the pieces are followed in order: a point stays with the current piece
// while it lies within `near` of it, else it goes to the first of the next few pieces it lies
// within `near` of (or the nearest of them), and never goes back.
inline Deviation Measure(const gcode::ProgramGeometry& geometry,
                         const std::vector<std::array<double, gcode::kAxes>>& points,
                         const std::vector<int>& moveIds = {}, double near = 0.0) {
    Deviation d;
    const auto& pieces = geometry.Pieces();
    if (pieces.empty()) return d;
    size_t at = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        const double* q = points[k].data();
        double best = 1e300;
        size_t bestPiece = at;
        if (!moveIds.empty()) {
            const int piece = geometry.PieceOfMove(moveIds[k]);
            if (piece < 0) continue;
            at = static_cast<size_t>(piece);
            bestPiece = at;
            best = geometry.Distance(at, q);
            if (at > 0) best = std::min(best, geometry.Distance(at - 1, q));
        } else {
            best = geometry.Distance(at, q);
            if (at > 0) best = std::min(best, geometry.Distance(at - 1, q));
            if (best > near) {
                double nearest = best;
                size_t nearestPiece = at;
                for (size_t i = at + 1; i < std::min(pieces.size(), at + 12); ++i) {
                    const double dist = geometry.Distance(i, q);
                    if (dist <= near) {
                        nearest = dist;
                        nearestPiece = i;
                        break;
                    }
                    if (dist < nearest) {
                        nearest = dist;
                        nearestPiece = i;
                    }
                }
                best = nearest;
                bestPiece = at = nearestPiece;
            }
            if (best > 1.0) d.lost = true;
        }
        if (best > d.largest) {
            d.largest = best;
            d.line = pieces[bestPiece].line;
            d.point = k;
        }
    }
    return d;
}

}  // namespace pathcheck
