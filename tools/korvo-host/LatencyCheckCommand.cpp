// korvo-host --latency-check; see LatencyCheckCommand.h.
#include "tools/korvo-host/LatencyCheckCommand.h"

#include <cstdio>

#include "platform/UdpSocket.h"
#include "runtime/LatencyCheck.h"

namespace korvohost {

int LatencyCheckCommand(double seconds, const std::string& board) {
    latency::Options options;
    options.seconds = seconds;
    if (!board.empty()) {
        std::string error;
        // Address 0 is refused along with unparsable text; both give exit status 2.
        if (!platform::ParseIPv4(board.c_str(), &options.boardAddress) ||
            options.boardAddress == 0) {
            std::fprintf(stderr, "korvo-host: --board: '%s' is not an IPv4 address\n",
                         board.c_str());
            return 2;
        }
        // latency::BoardAllowed decides which addresses the check may send to. Its reason is
        // printed and the exit status is 2.
        if (!latency::BoardAllowed(options.boardAddress, &error)) {
            std::fprintf(stderr, "korvo-host: --board %s: %s\n", board.c_str(), error.c_str());
            return 2;
        }
    }
    std::printf("latency check: the update cycle's timer at 1 ms and 4 ms, %g s each%s%s\n",
                seconds, board.empty() ? "" : ", round trip to the board at ", board.c_str());
    // The heading is flushed before the check runs, so it is seen while the run is under way.
    std::fflush(stdout);
    std::fputs(latency::Format(latency::Run(options)).c_str(), stdout);
    return 0;
}

}  // namespace korvohost
