// DatagramRing: the last datagrams of a link, kept without locks or allocation. Wrap-around
// keeps the newest entries in order; a reader on another thread never takes a torn entry; a
// link records what it sends and hands out; the dump prints it through the debug console.
//
// Loopback network 127.43.100.0/24 (the link on .1, the board on .2).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/BoardCommands.h"
#include "link/DatagramRing.h"
#include "link/DeviceLink.h"
#include "link/Protocol.h"
#include "platform/UdpSocket.h"
#include "runtime/DebugConsole.h"
#include "tests/support/FileText.h"
#include "tests/support/Ipv4.h"

namespace {

using testsupport::Ip;

using Direction = DatagramRing::Direction;

// Records kCapacity + 36 entries, so the oldest 36 are overwritten. Entry numbers start at 0 and
// count every record.
TEST(DatagramRing, KeepsTheNewestEntriesOldestFirstAcrossTheWrap) {
    DatagramRing ring;
    DatagramRing::Entry entries[DatagramRing::kCapacity];
    // An empty ring hands out nothing.
    EXPECT_EQ(ring.Snapshot(entries, DatagramRing::kCapacity), 0u);

    const uint64_t total = DatagramRing::kCapacity + 36;
    for (uint64_t i = 0; i < total; ++i) {
        // Every field is derived from `i`, so each entry identifies itself: even `i` are Sent, odd
        // `i` Received.
        ring.RecordWord(i % 2 == 0 ? Direction::Sent : Direction::Received,
                        0xD000u + static_cast<uint32_t>(i), static_cast<uint32_t>(12 + i),
                        static_cast<int64_t>(1000 * i));
    }
    EXPECT_EQ(ring.Recorded(), total);

    struct Case {
        size_t asked;
        size_t expected;
    };
    // Snapshot returns min(asked, kCapacity) entries, the newest ones, oldest first. Worked
    // example: asking for 5 returns numbers total−5 up to total−1.
    for (const Case c : {Case{DatagramRing::kCapacity, DatagramRing::kCapacity}, Case{5, 5},
                         Case{1000, DatagramRing::kCapacity}}) {
        SCOPED_TRACE(c.asked);
        std::vector<DatagramRing::Entry> got(c.asked);
        ASSERT_EQ(ring.Snapshot(got.data(), got.size()), c.expected);
        for (size_t k = 0; k < c.expected; ++k) {
            const uint64_t n = total - c.expected + k;
            EXPECT_EQ(got[k].number, n);
            EXPECT_EQ(got[k].command, 0xD000u + n);
            EXPECT_EQ(got[k].length, 12 + n);
            EXPECT_EQ(got[k].timeNs, static_cast<int64_t>(1000 * n));
            EXPECT_EQ(got[k].direction, n % 2 == 0 ? Direction::Sent : Direction::Received);
        }
    }
}

TEST(DatagramRing, AShortDatagramHasNoCommandWord) {
    DatagramRing ring;
    const uint8_t shortOne[6] = {1, 2, 3, 4, 5, 6};
    // Six bytes cannot hold the command word at offset 4. The entry still records the length, but
    // its command is 0.
    ring.Record(Direction::Received, shortOne, sizeof shortOne, 7);
    DatagramRing::Entry entry;
    ASSERT_EQ(ring.Snapshot(&entry, 1), 1u);
    EXPECT_EQ(entry.command, 0u);
    EXPECT_EQ(entry.length, 6u);
}

// Two writers (the tick and a host thread) and a reader (the diagnostics window) at once: every
// entry the reader takes is one writer's whole entry, and the entries come in recorded order.
TEST(DatagramRing, AConcurrentReaderSeesOnlyWholeEntriesInOrder) {
    DatagramRing ring;
    // Enough entries per writer to wrap the ring many times while the reader is copying.
    constexpr uint32_t kPerWriter = 100000;
    std::atomic<bool> done{false};
    // Each entry is self-checking: length = command ^ 0x5A5A, time = command * 3, and the
    // direction says which writer.
    auto writer = [&](Direction direction, uint32_t base) {
        for (uint32_t i = 0; i < kPerWriter; ++i) {
            const uint32_t command = base + i;
            ring.RecordWord(direction, command, (command ^ 0x5A5Au) & 0x7FFFFFFFu,
                            static_cast<int64_t>(command) * 3);
        }
    };
    std::thread a(writer, Direction::Sent, 0u);
    // Writer b's codes start at 0x10000000 and writer a's stay below 100000, so the code alone
    // tells which writer made an entry. The direction checks rely on that.
    std::thread b(writer, Direction::Received, 0x10000000u);
    uint64_t checked = 0;
    std::thread reader([&] {
        DatagramRing::Entry entries[DatagramRing::kCapacity];
        while (!done.load()) {
            const size_t count = ring.Snapshot(entries, DatagramRing::kCapacity);
            for (size_t k = 0; k < count; ++k) {
                const DatagramRing::Entry& e = entries[k];
                ASSERT_EQ(e.length, (e.command ^ 0x5A5Au) & 0x7FFFFFFFu) << "torn entry";
                ASSERT_EQ(e.timeNs, static_cast<int64_t>(e.command) * 3) << "torn entry";
                ASSERT_EQ(e.direction,
                          e.command >= 0x10000000u ? Direction::Received : Direction::Sent);
                // Numbers strictly increase within one snapshot, even while two writers
                // interleave.
                if (k > 0) {
                    ASSERT_LT(entries[k - 1].number, e.number);
                }
                ++checked;
            }
        }
    });
    a.join();
    b.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(ring.Recorded(), 2u * kPerWriter);
    // Without at least one checked entry, the reader's assertions would prove nothing.
    EXPECT_GT(checked, 0u);
}

TEST(DatagramRing, ALinkRecordsWhatItSendsAndHandsOutAndTheDumpPrintsIt) {
    // The file is named with the process id, and a stale one is removed, so only this run's dump
    // is read.
    const std::string trace =
        ::testing::TempDir() + "ostrel-ring-traces-" + std::to_string(getpid()) + ".txt";
    std::remove(trace.c_str());
    // The file path must be set before `Create`, so the console writes into the file read below.
    setenv("OSTREL_CONSOLE_FILE", trace.c_str(), 1);
    DebugConsole::SetEnabled(true);
    DebugConsole::Create();

    platform::UdpSocket board;
    ASSERT_TRUE(board.Open(Ip("127.43.100.2"), ostrel::CommandPort));
    DeviceLink link;
    ASSERT_TRUE(link.Open("127.43.100.1", 0));
    link.SetPeer(Ip("127.43.100.2"));

    std::thread answer([&] {
        uint8_t request[64];
        uint32_t from = 0;
        uint16_t port = 0;
        if (board.WaitReadable(1000000) <= 0) return;
        board.ReceiveFrom(request, sizeof request, &from, &port);
        const uint32_t reply[3] = {ostrel::PacketMagic, ostrel::ARM_DRIVES | ostrel::ACK_FLAG, 0};
        board.SendTo(from, port, reply, sizeof reply);
    });
    EXPECT_TRUE(SendArmDrives(link, Ip("127.43.100.2"), 9, 1).Accepted());
    answer.join();
    // The disarm is sent without waiting for an answer, which is why the third entry is Sent and
    // no fourth entry follows.
    EXPECT_TRUE(SendDisarmDrives(link, Ip("127.43.100.2")));

    DatagramRing::Entry entries[4];
    // Room for 4 entries but only 3 are returned: the arm request (20 bytes), its acceptance (12
    // bytes) and the disarm.
    ASSERT_EQ(link.ring.Snapshot(entries, 4), 3u);
    EXPECT_EQ(entries[0].direction, Direction::Sent);
    EXPECT_EQ(entries[0].command, ostrel::ARM_DRIVES);
    EXPECT_EQ(entries[0].length, 20u);
    EXPECT_EQ(entries[1].direction, Direction::Received);
    EXPECT_EQ(entries[1].command, ostrel::ARM_DRIVES | ostrel::ACK_FLAG);
    EXPECT_EQ(entries[1].length, 12u);
    EXPECT_EQ(entries[2].direction, Direction::Sent);
    EXPECT_LE(entries[0].timeNs, entries[1].timeNs);

    link.ring.Dump("CommandLink");
    const std::string all = testsupport::ReadFile(trace);
    EXPECT_NE(all.find("---- CommandLink: last 3 of 3 datagrams ----"), std::string::npos) << all;
    // Each dump line gives TX or RX, the code in eight hex digits, its name, "accepted" for an
    // acceptance, and the byte count.
    EXPECT_NE(all.find("TX 0000D014 ARM_DRIVES, 20 bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("RX 4000D014 ARM_DRIVES accepted, 12 bytes"), std::string::npos) << all;
}

}  // namespace
