// SimEmbedding: the board simulator inside the host program (--sim SUBNET).
//
// With --sim the host program starts simulated boards on a loopback subnet in its own process
// before the plug-in is loaded, so one command runs a whole machine without hardware. The
// simulator is optional at build time: CMake compiles SimEmbedding.cpp when the simulator
// library exists and SimEmbeddingNone.cpp otherwise, and nothing else in the host program
// knows which.
#pragma once

#include <memory>
#include <string>

namespace korvohost {

class SimEmbedding {
public:
    SimEmbedding();
    ~SimEmbedding();
    SimEmbedding(const SimEmbedding&) = delete;
    SimEmbedding& operator=(const SimEmbedding&) = delete;

    // Starts `boards` simulated boards on the subnet ("127.X.Y.0"); with a trajectory path
    // every vector the boards execute is written there (FILE.0, FILE.1, ... with several
    // boards), flushed when they stop. False with a reason.
    bool Start(const std::string& subnet, int boards, std::string* error,
               const std::string& trajectoryPath = "");
    void Stop();
    static bool Available();
    // Board `index`'s own armed state: 1 armed, 0 not, -1 without a simulator or such a board.
    // Any thread.
    int BoardArmed(int index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace korvohost
