// The machine's axes from a host script; see MachineAxes.h.
#include "tools/run-picture/MachineAxes.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace runpicture {

namespace {

// Base 0 lets "0x10" read as 16 and "010" as 8, and a trailing character, as in "3mm", refuses the
// word.
bool Integer(const std::string& word, int* value) {
    try {
        size_t used = 0;
        int v = std::stoi(word, &used, 0);
        if (used != word.size()) return false;
        *value = v;
        return true;
    } catch (...) {
        return false;
    }
}

bool Real(const std::string& word, double* value) {
    try {
        size_t used = 0;
        double v = std::stod(word, &used);
        // std::stod accepts "inf" and "nan", and the finiteness check refuses them.
        if (used != word.size() || !std::isfinite(v)) return false;
        *value = v;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Only the entries that matching lines name are overwritten, so other values in axes stay as they
// were, and a file without such lines still succeeds.
bool ReadHostScript(const std::string& path, int instance, MachineAxes* axes, std::string* error) {
    std::ifstream file(path);
    if (!file) {
        if (error != nullptr) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    int lineNumber = 0;
    while (std::getline(file, text)) {
        ++lineNumber;
        auto hash = text.find('#');
        if (hash != std::string::npos) text.erase(hash);
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        int n = -1;
        // Short lines, other keywords and other or non-numeric instances are skipped without
        // error.
        if (w.size() < 4 || (w[0] != "axis" && w[0] != "motor") || !Integer(w[1], &n) ||
            n != instance)
            continue;
        auto bad = [&] {
            if (error != nullptr)
                *error =
                    path + ":" + std::to_string(lineNumber) + ": bad value in \"" + text + "\"";
            return false;
        };
        int index = -1;
        if (!Integer(w[2], &index)) return bad();
        // Only the first motor listed is kept as the axis's master, and an axis index outside 0..2
        // is accepted but not stored.
        if (w[0] == "axis" && w[3] == "motors" && w.size() >= 5) {
            int master = -1;
            if (!Integer(w[4], &master) || master < 0 || master >= MachineAxes::kMotors)
                return bad();
            if (index >= 0 && index < MachineAxes::kAxes) axes->motor[index] = master;
        } else if (w[0] == "motor" && w[3] == "scale" && w.size() >= 5) {
            double cpu = 0.0;
            // Zero is refused because counts per unit divide positions; unlike an axis index, a
            // motor index outside 0..7 is an error.
            if (!Real(w[4], &cpu) || cpu == 0.0 || index < 0 || index >= MachineAxes::kMotors)
                return bad();
            axes->motorCountsPerUnit[index] = cpu;
        }
    }
    return true;
}

}  // namespace runpicture
