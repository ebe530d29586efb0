// ControllerInstance::ConnectToBoard: one connection attempt, run by the update cycle about once
// a second while the instance is not connected.
//
// The attempt walks the adapter list from the last entry to the first. On each adapter it
// replaces both links (draining and closing the old sockets), broadcasts DISCOVER twice to the
// adapter's .255 address and polls the CommandLink ten times for replies. The first reply that
// passes every check ends the search: its board is announced with the banner, the StreamLink is
// opened, the configuration downloaded and the session started; a failed download goes on with
// the next adapter.
//
// The links are reopened rather than reallocated: a window on the GUI thread may hold a link
// pointer at any moment, and a link only ever loses its socket, never its storage. During
// discovery the CommandLink accepts any sender, because every reply is judged here: it must come
// from the address it names, and that address must lie in the adapter's network (a board
// elsewhere is traced on every attempt and never connected). Once a board is accepted both
// links accept that board's address only.
//
// The attempt blocks its tick: per adapter up to 2 x 50 ms closing the old links, 50 ms opening
// the CommandLink and up to 10 x 10 ms of polling; an accepted board adds 50 ms for the
// StreamLink, the download and 3 x 10 ms for the session start.
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <string>

#include "config/ConfigurationRecord.h"
#include "config/SharedField.h"
#include "link/AdapterList.h"
#include "link/BoardCommands.h"
#include "link/DeviceLink.h"
#include "link/DiscoveryReply.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/Clock.h"
#include "platform/Ipv4Text.h"
#include "plugin/HostCore.h"
#include "runtime/ControllerInstance.h"
#include "runtime/DebugConsole.h"
#include "runtime/ErrorReporting.h"
#include "runtime/PluginIdentity.h"

namespace {

constexpr int kDiscoveryPolls = 10;
constexpr uint32_t kDiscoveryPollPauseMs = 10;
constexpr uint32_t kLinkClosePauseMs = 50;
constexpr uint32_t kSendFailurePauseMs = 100;
constexpr uint32_t kSessionSendPauseMs = 10;
// After a failed download the next attempt comes this many ticks sooner.
constexpr uint32_t kSilenceAfterFailedDownload = 10;
// A drain reads until the link is empty; a board that never stops sending cannot hold the
// attempt longer than this many reads.
constexpr int kMaxDrainReads = 1000;
// The banner and the operator messages are at most 255 characters.
constexpr size_t kMessageCapacity = 256;
// Session ids are drawn from 1..32767.
constexpr uint32_t kMaxSessionId = 32767;

// Reads whatever is still waiting on a link, then closes its socket. The peer filter is cleared:
// whatever the link receives next must be admitted again by whoever opens it.
void DrainAndClose(DeviceLink& link, const ControllerInstance& instance) {
    if (!link.HasSocket()) return;
    alignas(4) uint8_t buffer[DeviceLink::kAnswerCapacity];
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        if (link.Receive(buffer, sizeof buffer) <= 0) break;
    }
    link.Close();
    link.ClearPeer();
    instance.Pause(kLinkClosePauseMs);
}

// DISCOVER, sent exactly twice; a failed send pauses but is not repeated.
void BroadcastDiscovery(DeviceLink& link, uint32_t broadcast, const ControllerInstance& instance) {
    for (int copy = 0; copy < 2; ++copy) {
        if (!SendDiscover(link, broadcast)) {
            DebugPrint("Socket Broadcast SendTo Error.  Retrying Send\n");
            instance.Pause(kSendFailurePauseMs);
        }
    }
}

// A fresh session id in 1..32767, never the one of the session before: the board refuses an
// arm that carries a foreign id, so a new session must not be mistaken for the old one. One
// generator for all instances (each runs its attempts on its own timer thread).
uint32_t DrawSessionId(uint32_t previous) {
    static std::mutex generatorLock;
    static std::minstd_rand generator(
        static_cast<std::minstd_rand::result_type>(platform::MonotonicNanoseconds()));
    std::uniform_int_distribution<uint32_t> draw(1, kMaxSessionId);
    std::lock_guard<std::mutex> lock(generatorLock);
    uint32_t id;
    do {
        id = draw(generator);
    } while (id == 0 || id == previous);
    return id;
}

// START_SESSION, sent twice from the StreamLink: the board reports from then on to the address
// and port this came from.
void StartSession(DeviceLink& link, uint32_t board, uint32_t sessionId, uint32_t tickPeriodMs,
                  const ControllerInstance& instance) {
    for (int copy = 0; copy < 2; ++copy) {
        instance.Pause(kSessionSendPauseMs);
        if (!SendStartSession(link, board, sessionId, tickPeriodMs)) {
            DebugPrint("Socket SendTo Error.  Retrying Send\n");
            instance.Pause(kSendFailurePauseMs);
        }
    }
}

}  // namespace

bool ControllerInstance::ConnectToBoard() {
    if (CommandLink == nullptr || StreamLink == nullptr) return false;  // killed
    uint32_t addresses[kMaxAdapters] = {};
    uint32_t masks[kMaxAdapters] = {};
    const int adapterCount = EnumerateAdapters(addresses, masks);
    const uint32_t configuredSerial =
        config != nullptr ? ostrel::LoadShared(config->serialNumber) : 0;

    for (int adapter = adapterCount - 1; adapter >= 0 && !connected.load(); --adapter) {
        const uint32_t adapterIp = addresses[adapter];
        const uint32_t adapterMask = masks[adapter];
        char adapterText[platform::kIpv4TextBytes];
        platform::FormatIpv4(adapterIp, adapterText);

        DrainAndClose(*StreamLink, *this);
        DrainAndClose(*CommandLink, *this);
        CommandLink->AcceptAnyPeer();
        CommandLink->Open(adapterText, 0);
        BroadcastDiscovery(*CommandLink, BroadcastAddressOf(adapterIp), *this);

        for (int poll = 0; poll < kDiscoveryPolls; ++poll) {
            alignas(4) uint8_t datagram[kDiscoveryReadBytes];
            uint32_t sender = 0;
            const int length = CommandLink->Receive(datagram, sizeof datagram, &sender);
            DiscoveryReply reply;
            if (length <= 0 ||
                !ParseDiscoveryReply(datagram, static_cast<size_t>(length), &reply)) {
                Pause(kDiscoveryPollPauseMs);
                continue;
            }
            if (sender != reply.address) {
                // A reply that names another address than its sender's is not a board's own.
                DebugPrint("Discovery reply from %s names %s: ignored.\n",
                           AddressToText(sender).c_str(), AddressToText(reply.address).c_str());
                Pause(kDiscoveryPollPauseMs);
                continue;
            }

            char boardText[platform::kIpv4TextBytes];
            platform::FormatIpv4(reply.address, boardText);
            boardAddress.Set(reply.address);
            uint32_t serial = 0;
            const ReplyVerdict verdict =
                ExamineDiscoveryReply(reply, adapterIp, adapterMask, configuredSerial, &serial);
            if (verdict == ReplyVerdict::OtherNetwork) {
                DebugPrint(
                    "%s with IP: %s is on a different network. Cannot initiate connection.\n",
                    kDeviceName, boardText);
                continue;
            }
            if (verdict == ReplyVerdict::SerialMismatch) continue;

            adapterAddress.Set(adapterIp);
            firmwareVersion = reply.firmwareVersion;
            boardId = reply.boardId;
            fpgaVersion = reply.fpgaVersion;
            boardSerial = serial;
            if (verdict == ReplyVerdict::UnsupportedBoard) {
                DebugPrint("Device Detected. Hardware:%X not supported.\n",
                           static_cast<unsigned>(boardId));
                continue;
            }
            char message[kMessageCapacity];
            if (verdict == ReplyVerdict::IncompatibleFpga) {
                std::snprintf(message, sizeof message,
                              "Connection Error. %s firmware version %04X requires the "
                              "compatible FPGA version\n",
                              kDeviceName, static_cast<unsigned>(firmwareVersion));
                ReportError(*this, message);
                continue;
            }

            // Accepted: the banner disables the host's machine control once; the operator's
            // enable then arms the drives.
            FormatConnectionBanner(message, sizeof message, boardSerial, firmwareVersion,
                                   fpgaVersion, boardText, adapterText);
            ReportError(*this, message);
            boardIp.store(reply.address);
            CommandLink->SetPeer(reply.address);
            StreamLink->SetPeer(reply.address);
            StreamLink->Open(adapterText, 0);
            connected.store(true);

            if (downloadOnConnect == nullptr || !downloadOnConnect(*this)) {
                std::snprintf(message, sizeof message,
                              "Error downloading Config Data to %s. Enable Korvo to Retry",
                              kDeviceName);
                ReportError(*this, message);
                silenceTicks.store(kSilenceAfterFailedDownload);
                connected.store(false);
                configPending.store(true);
                break;  // the rest of this adapter's polls are skipped
            }

            const uint32_t id = DrawSessionId(sessionId.load());
            sessionId.store(id);
            StartSession(*StreamLink, reply.address, id, static_cast<uint32_t>(PollPeriodMs()),
                         *this);
            linkHealth.SessionStarted(platform::MonotonicNanoseconds(),
                                      static_cast<int64_t>(std::time(nullptr)));
            Pause(kSessionSendPauseMs);
            HostCore::koAxisDerefAll(hostInstance);
            SetTimer(-1);
            return true;
        }
    }

    if (connected.load()) return true;
    boardSerial = 0;
    adapterAddress.Clear();
    boardAddress.Clear();
    firmwareVersion = 0;
    fpgaVersion = 0;
    return false;
}
