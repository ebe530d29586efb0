// ostrel-wire-decode: a capture file (pcap or pcapng, as Wireshark or the simulator's --pcap
// write it) turned into the same decoded lines as the wire record of --record, so a user's
// capture from the field and a simulated run read alike and compare with diff.
//
// Only the board protocol is decoded: UDP datagrams to or from the board's ports (62083
// commands, 62095 discovery, 62097 macro restart). The direction follows from the ports; the
// one case where both ends use 62083 (the motor graph link) is told apart by the command
// word, since only requests go to a board. Times are milliseconds since the first datagram.
//
// Exit status: 0 when the whole file was read, 1 when it was damaged part way (the lines
// before the damage are written), 2 when it could not be read at all.
#include <cstdio>
#include <cstring>
#include <string>

#include "link/Packets.h"
#include "sim/PcapFile.h"
#include "sim/WireStableText.h"
#include "sim/WireText.h"

namespace {

bool BoardPort(uint16_t port) {
    return port == ostrel::CommandPort || port == ostrel::DiscoveryPort ||
           port == ostrel::MacroPort;
}

int Usage() {
    std::fputs(
        "usage: ostrel-wire-decode CAPTURE [--stable] [--out FILE]\n"
        "Writes every board datagram of a pcap or pcapng capture as one decoded line: time in\n"
        "ms since the first datagram, -> to a board or <- from it, the board's address and\n"
        "port, the command's name and its fields by name.\n"
        "--stable: only what is the same in every run of the same script, as the golden wire\n"
        "texts hold it (no times, status reports, session ids or motion block framing).\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string capture, outPath;
    bool stable = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stable") == 0) {
            stable = true;
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            outPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return Usage();
        } else if (capture.empty() && argv[i][0] != '-') {
            capture = argv[i];
        } else {
            return Usage();
        }
    }
    if (capture.empty()) return Usage();

    sim::PcapReader reader;
    std::string error;
    if (!reader.Open(capture, &error)) {
        std::fprintf(stderr, "ostrel-wire-decode: %s\n", error.c_str());
        return 2;
    }
    std::FILE* out = stdout;
    if (!outPath.empty()) {
        out = std::fopen(outPath.c_str(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "ostrel-wire-decode: cannot write %s\n", outPath.c_str());
            return 2;
        }
    }

    sim::WireText text;
    sim::CapturedDatagram d;
    bool first = true;
    int64_t startMicros = 0;
    std::string lines;  // --stable: the whole text first
    while (reader.Next(&d, &error)) {
        const bool toPort = BoardPort(d.destinationPort);
        const bool fromPort = d.sourcePort == ostrel::CommandPort;
        if (!toPort && !fromPort) continue;
        bool toBoard = toPort && !fromPort;
        if (toPort && fromPort) {
            const uint32_t code = d.payload.size() >= 8 ? ostrel::ReadWord(d.payload.data(), 4) : 0;
            toBoard = ostrel::RequestBaseLength(code) >= 0;
        }
        if (first) startMicros = d.timeMicros;
        first = false;
        const uint32_t board = toBoard ? d.destination : d.source;
        const uint16_t port = toBoard ? d.destinationPort : d.sourcePort;
        const std::string line = text.Line((d.timeMicros - startMicros) / 1000, d.payload.data(),
                                           d.payload.size(), toBoard, board, port);
        if (stable) {
            lines += line + "\n";
        } else {
            std::fputs(line.c_str(), out);
            std::fputc('\n', out);
        }
    }
    if (stable) std::fputs(sim::StableWireText(lines).c_str(), out);
    if (out != stdout) std::fclose(out);
    if (!error.empty()) {
        std::fprintf(stderr, "ostrel-wire-decode: %s: %s\n", capture.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
