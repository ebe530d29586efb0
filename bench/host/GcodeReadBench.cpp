// The G-code reader on large programs: how long reading and listing take, and what a read
// program holds in memory, for
//   - a 100 000-line CAM-style program (a post's header, then lines and tangent arcs with three
//     decimals, block numbers on every other line, feed changes and comments), the size the
//     reader must take in well under a second;
//   - the same path written by a macro: an O-word loop whose blocks compute their points with
//     parameters and SIN/COS expressions (about 100 000 blocks carried out), what parameters
//     and O-words cost per block.
// Each is read five times (gcode::Interpret) and listed five times (gcode::Listing, the text
// korvo-host --check-program prints); the median and the fastest are printed, with the steps,
// the bytes the steps take and the process's peak resident memory.
//
//   build/release/bin/bench_gcode_read [--write FILE]
// --write FILE also writes the CAM-style program there (for /usr/bin/time korvo-host
// --check-program FILE, the whole dry run).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/gcode/GcodeProgram.h"
#include "host/gcode/ProgramListing.h"

namespace {

constexpr int kLines = 100000;
constexpr double kPi = 3.14159265358979323846;

std::string CamProgram() {
    std::string p =
        "%\nO1234 (BENCH)\n(T1 D=6. CR=0. - ZMIN=-5. - FLAT END MILL)\nG90 G94 G17\nG21\n"
        "T1 M6\nS12000 M3\nG54\nG0 X50. Y50.\nG43 Z15. H1\nG1 Z-1. F300.\n";
    double x = 50.0, y = 50.0, heading = 0.0;
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
    };
    int n = 10;
    int line = 11;
    while (line < kLines - 3) {
        char text[160];
        if (line % 2 == 0) {
            std::snprintf(text, sizeof text, "N%d ", n += 5);
            p += text;
        }
        if (line % 50 == 0) {
            std::snprintf(text, sizeof text, "(PASS %d)\n", line);
            p += text;
            ++line;
            continue;
        }
        if (line % 7 == 0) {
            // A tangent arc turning left by up to 90 degrees, radius 1 to 4.
            const double r = 1.0 + 3.0 * next();
            const double turn = (0.2 + 0.8 * next()) * kPi / 2.0;
            const double cx = x - r * std::sin(heading), cy = y + r * std::cos(heading);
            const double a0 = std::atan2(y - cy, x - cx);
            const double ex = cx + r * std::cos(a0 + turn), ey = cy + r * std::sin(a0 + turn);
            std::snprintf(text, sizeof text, "G3 X%.3f Y%.3f I%.3f J%.3f\n", ex, ey, cx - x,
                          cy - y);
            p += text;
            x = std::round(ex * 1000.0) / 1000.0;
            y = std::round(ey * 1000.0) / 1000.0;
            heading += turn;
        } else {
            heading += (next() - 0.5) * 0.8;
            // Keep within 0..100: turn back towards the middle near the edges.
            if (x < 10 || x > 90 || y < 10 || y > 90) heading = std::atan2(50 - y, 50 - x);
            const double step = 0.2 + 1.5 * next();
            x += step * std::cos(heading);
            y += step * std::sin(heading);
            if (line % 97 == 0) {
                std::snprintf(text, sizeof text, "G1 X%.3f Y%.3f F%.3f\n", x, y,
                              800 + 400 * next());
            } else {
                std::snprintf(text, sizeof text, "G1 X%.3f Y%.3f\n", x, y);
            }
            p += text;
            x = std::round(x * 1000.0) / 1000.0;
            y = std::round(y * 1000.0) / 1000.0;
        }
        ++line;
    }
    p += "G0 Z15.\nM5\nM30\n%\n";
    return p;
}

std::string MacroProgram() {
    return "G21 G90 G17 G94\nS12000 M3\nG0 X50 Y50\nG1 Z-1 F300\nF1000\n#<i> = 0\n"
           "O100 while [#<i> LT 20000]\n"
           "\t#<x> = [50 + 40 * COS[#<i> * 0.7]]\n"
           "\t#<y> = [50 + 40 * SIN[#<i> * 1.1]]\n"
           "\tG1 X#<x> Y#<y>\n"
           "\t#<i> = [#<i> + 1]\n"
           "O100 endwhile\nG0 Z15\nM5\nM30\n";
}

double PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Figures {
    double median = 0.0, best = 0.0;
};

template <typename F>
Figures Time(F f) {
    std::vector<double> s;
    for (int k = 0; k < 5; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(s.begin(), s.end());
    return {s[2], s[0]};
}

void Measure(const char* name, const std::string& text) {
    gcode::Machine machine;
    machine.toolLengths[1] = 0.0;
    gcode::Program program;
    std::string error;
    if (!gcode::Interpret(text, machine, &program, &error)) {
        std::printf("%-10s refused: %s\n", name, error.c_str());
        return;
    }
    const Figures read = Time([&] {
        gcode::Program p;
        std::string e;
        gcode::Interpret(text, machine, &p, &e);
    });
    size_t listed = 0;
    const Figures list = Time([&] { listed = gcode::Listing(program, machine).size(); });
    const double stepBytes = static_cast<double>(program.steps.capacity() * sizeof(gcode::Step));
    int lines = 0;
    for (char c : text) lines += c == '\n';
    std::printf(
        "%-10s %6d lines %6zu steps | read %6.1f ms (best %6.1f) | list %6.1f ms (best %6.1f), "
        "%zu bytes | steps %.1f MiB (%zu B a step) | peak %.1f MiB\n",
        name, lines, program.steps.size(), read.median * 1e3, read.best * 1e3, list.median * 1e3,
        list.best * 1e3, listed, stepBytes / (1024.0 * 1024.0), sizeof(gcode::Step), PeakMiB());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cam = CamProgram();
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        std::ofstream(argv[2], std::ios::binary) << cam;
    }
    Measure("CAM", cam);
    Measure("macro", MacroProgram());
    return 0;
}
