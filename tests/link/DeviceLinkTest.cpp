// DeviceLink against plain loopback sockets playing the board: the answer wait (tries, refusals,
// datagrams of other codes), the peer filter, short datagrams, a link without a socket, reopening,
// and the exchange lock that keeps two threads from taking each other's answers.
//
// Every test has its own loopback network 127.40.N.0/24: the link sits on .1, the board on .2,
// a stranger on .3.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/DeviceLink.h"
#include "link/Packets.h"
#include "link/Protocol.h"
#include "platform/UdpSocket.h"
#include "tests/support/Ipv4.h"

namespace {

using testsupport::Ip;

std::string Net(int n, int host) {
    return "127.40." + std::to_string(n) + "." + std::to_string(host);
}

std::vector<uint8_t> Packet(uint32_t code, uint32_t word8, size_t length = 12) {
    std::vector<uint8_t> bytes(length, 0);
    const uint32_t words[3] = {ostrel::PacketMagic, code, word8};
    std::memcpy(bytes.data(), words, std::min(length, sizeof words));
    return bytes;
}

// A socket standing in for the board (or a stranger) on one loopback address.
struct Peer {
    explicit Peer(const std::string& address, uint16_t port = 0) {
        EXPECT_TRUE(socket.Open(Ip(address), port)) << address;
    }
    void SendTo(const DeviceLink& link, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(
            socket.SendTo(Ip(link.LocalAddress()), link.LocalPort(), bytes.data(), bytes.size()),
            static_cast<int>(bytes.size()));
    }
    // The next datagram that reaches this socket, waiting up to a second.
    std::vector<uint8_t> Next(uint16_t* fromPort = nullptr) {
        std::vector<uint8_t> bytes(1500);
        if (socket.WaitReadable(1000000) <= 0) return {};
        const int n = socket.ReceiveFrom(bytes.data(), bytes.size(), nullptr, fromPort);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }
    platform::UdpSocket socket;
};

class DeviceLinkTest : public ::testing::Test {
protected:
    void OpenOn(int net) {
        ASSERT_TRUE(link.Open(Net(net, 1).c_str(), 0));
        link.SetPeer(Ip(Net(net, 2)));
    }
    DeviceLink link;
};

TEST_F(DeviceLinkTest, TransactWithTriesZeroPollsOnceAndLeavesStatusAlone) {
    OpenOn(1);
    Peer board(Net(1, 2));
    uint32_t status = 0xDEADBEEF;
    EXPECT_EQ(link.Transact(ostrel::ARM_DRIVES, 0, &status), DeviceLink::kNoAnswer);
    EXPECT_EQ(status, 0xDEADBEEFu);

    // The single poll does find an answer that is already waiting.
    board.SendTo(link, Packet(ostrel::ARM_DRIVES | ostrel::ACK_FLAG, 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link.Transact(ostrel::ARM_DRIVES, 0, &status), DeviceLink::kAccepted);
    EXPECT_EQ(status, 7u);
}

TEST_F(DeviceLinkTest, RefusalEndsTheWaitAtOnceWithTheStatusWord) {
    OpenOn(2);
    Peer board(Net(2, 2));
    board.SendTo(link, Packet(ostrel::START_HOMING | ostrel::REFUSE_FLAG, 351));
    uint32_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    // Five thousand tries would take at least five seconds if the refusal did not end them.
    EXPECT_EQ(link.Transact(ostrel::START_HOMING, 5000, &status), DeviceLink::kRefused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(status, 351u);
}

TEST_F(DeviceLinkTest, DatagramsOfOtherCodesAreConsumedWhileWaiting) {
    OpenOn(3);
    Peer board(Net(3, 2));
    // A status report, the answer to another command, and then the awaited answer.
    board.SendTo(link, Packet(ostrel::STATUS_REPORT, 1, 404));
    board.SendTo(link, Packet(ostrel::START_PROBE | ostrel::ACK_FLAG, 2));
    board.SendTo(link, Packet(ostrel::THC_CONTROL | ostrel::ACK_FLAG, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t status = 0;
    EXPECT_EQ(link.Transact(ostrel::THC_CONTROL, 100, &status), DeviceLink::kAccepted);
    EXPECT_EQ(status, 3u);
    uint8_t buffer[1200];
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), 0) << "the other datagrams were lost";

    // With nothing but other codes arriving, the wait runs out and they are gone as well.
    board.SendTo(link, Packet(ostrel::BOARD_MESSAGE, 0, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link.Transact(ostrel::THC_CONTROL, 3, &status), DeviceLink::kNoAnswer);
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), 0);
}

TEST_F(DeviceLinkTest, TransactReceivesIntoTheCallersBuffer) {
    OpenOn(4);
    Peer board(Net(4, 2));
    std::vector<uint8_t> answer = Packet(ostrel::DOWNLOAD_PID_CONFIG | ostrel::ACK_FLAG, 0, 40);
    answer[39] = 0x5A;
    board.SendTo(link, answer);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    alignas(4) uint8_t buffer[DeviceLink::kAnswerCapacity] = {};
    uint32_t status = 99;
    EXPECT_EQ(link.Transact(ostrel::DOWNLOAD_PID_CONFIG, buffer, sizeof buffer, 10, &status),
              DeviceLink::kAccepted);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(buffer[39], 0x5A);
    // A buffer that cannot hold an answer's status word is refused before anything is read.
    EXPECT_EQ(link.Transact(ostrel::DOWNLOAD_PID_CONFIG, buffer, 8, 10, &status),
              DeviceLink::kNoAnswer);
}

TEST_F(DeviceLinkTest, DatagramsFromAForeignAddressAreDroppedUnread) {
    OpenOn(5);
    Peer board(Net(5, 2));
    Peer stranger(Net(5, 3));
    stranger.SendTo(link, Packet(ostrel::ARM_DRIVES | ostrel::ACK_FLAG, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t status = 0;
    EXPECT_EQ(link.Transact(ostrel::ARM_DRIVES, 2, &status), DeviceLink::kNoAnswer);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(link.foreignCount.load(), 1u);
    EXPECT_EQ(link.receivedCount.load(), 0u);

    // The stranger's datagram in front of the board's does not hide it.
    stranger.SendTo(link, Packet(ostrel::STATUS_REPORT, 0, 404));
    board.SendTo(link, Packet(ostrel::STATUS_REPORT, 0, 404));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint8_t buffer[1200];
    uint32_t from = 0;
    EXPECT_EQ(link.Receive(buffer, sizeof buffer, &from), 404);
    EXPECT_EQ(from, Ip(Net(5, 2)));
    EXPECT_EQ(link.foreignCount.load(), 2u);
    EXPECT_EQ(link.receivedCount.load(), 1u);
}

TEST_F(DeviceLinkTest, ShortDatagramsAreDroppedNotReadPastTheirEnd) {
    OpenOn(6);
    Peer board(Net(6, 2));
    uint8_t buffer[1200];
    // Too short for a command word.
    board.SendTo(link, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(link.shortCount.load(), 1u);

    // An empty datagram is dropped the same way and does not hide the next one.
    board.SendTo(link, {});
    board.SendTo(link, Packet(ostrel::STATUS_REPORT, 0, 404));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), 404);
    EXPECT_EQ(link.shortCount.load(), 2u);

    // The awaited code, but no room for its status word: not an answer.
    board.SendTo(link, Packet(ostrel::ARM_DRIVES | ostrel::REFUSE_FLAG, 351, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t status = 0;
    EXPECT_EQ(link.Transact(ostrel::ARM_DRIVES, 2, &status), DeviceLink::kNoAnswer);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(link.shortCount.load(), 3u);
}

TEST(DeviceLinkClassify, AnswerKinds) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t command;
        DeviceLink::AnswerKind kind;
        uint32_t status;
    };
    using K = DeviceLink::AnswerKind;
    const Case cases[] = {
        {"accepted", Packet(0xD014 | ostrel::ACK_FLAG, 5), 0xD014, K::Accepted, 5},
        {"refused", Packet(0xD014 | ostrel::REFUSE_FLAG, 504), 0xD014, K::Refused, 504},
        {"longer answer", Packet(0xD014 | ostrel::ACK_FLAG, 9, 300), 0xD014, K::Accepted, 9},
        {"another code's answer", Packet(0xD0AA | ostrel::ACK_FLAG, 5), 0xD014, K::NotTheAnswer, 0},
        {"the request itself", Packet(0xD014, 5), 0xD014, K::NotTheAnswer, 0},
        {"bit 29 alone", Packet(0xD014 | 0x20000000u, 5), 0xD014, K::NotTheAnswer, 0},
        {"no status word", Packet(0xD014 | ostrel::ACK_FLAG, 5, 11), 0xD014, K::TooShort, 0},
        {"no command word", Packet(0xD014 | ostrel::ACK_FLAG, 5, 7), 0xD014, K::TooShort, 0},
        {"empty", {}, 0xD014, K::TooShort, 0},
    };
    for (const Case& c : cases) {
        uint32_t status = 0;
        EXPECT_EQ(DeviceLink::ClassifyAnswer(c.bytes.data(), c.bytes.size(), c.command, &status),
                  c.kind)
            << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
}

TEST(DeviceLinkPeer, FilterSettings) {
    DeviceLink link;
    const uint32_t board = Ip("127.40.7.2");
    const uint32_t neighbour = Ip("127.40.7.9");
    const uint32_t elsewhere = Ip("127.40.8.2");
    EXPECT_FALSE(link.Accepts(board)) << "a new link accepts nothing";

    link.SetPeer(board);
    EXPECT_TRUE(link.Accepts(board));
    EXPECT_FALSE(link.Accepts(neighbour));

    link.SetPeerNetwork(board, Ip("255.255.255.0"));
    EXPECT_TRUE(link.Accepts(neighbour));
    EXPECT_FALSE(link.Accepts(elsewhere));

    link.SetPeerNetwork(board, 0);
    EXPECT_FALSE(link.Accepts(board)) << "a mask of 0 is no network";

    link.AcceptAnyPeer();
    EXPECT_TRUE(link.Accepts(elsewhere));
    EXPECT_TRUE(link.Accepts(0));

    link.ClearPeer();
    EXPECT_FALSE(link.Accepts(board));
}

TEST(DeviceLinkNoSocket, EveryOperationFailsCleanly) {
    DeviceLink link;
    EXPECT_FALSE(link.HasSocket());
    uint8_t buffer[16];
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), -1);
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xAB) << "the buffer is not touched";

    const auto request = Packet(ostrel::ARM_DRIVES, 0, 20);
    EXPECT_FALSE(link.Send("127.40.9.2", ostrel::CommandPort, request.data(),
                           static_cast<int>(request.size())));
    EXPECT_EQ(link.sentCount.load(), 0u);
    uint32_t status = 42;
    EXPECT_EQ(link.Exchange("127.40.9.2", ostrel::CommandPort, request.data(),
                            static_cast<int>(request.size()), ostrel::ARM_DRIVES, 2, &status),
              DeviceLink::kNoAnswer);
    EXPECT_EQ(status, 42u);
    EXPECT_EQ(link.LocalPort(), 0);

    // An address that is not local, and a text that is not an address, leave it without one.
    EXPECT_FALSE(link.Open("203.0.113.254", 0));  // binding fails; nothing is sent
    EXPECT_FALSE(link.HasSocket());
    EXPECT_FALSE(link.Open("not an address", 0));
    EXPECT_FALSE(link.Open(nullptr, 0));
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), -1);
}

TEST_F(DeviceLinkTest, SendCountsOnlyDatagramsThatLeft) {
    OpenOn(10);
    Peer board(Net(10, 2));
    const auto request = Packet(ostrel::END_PROBE, 0);
    EXPECT_TRUE(link.Send(Net(10, 2).c_str(), board.socket.LocalPort(), request.data(), 12));
    EXPECT_EQ(board.Next(), request);
    EXPECT_EQ(link.sentCount.load(), 1u);
    // A destination that is not an address text (a disconnected instance's empty board
    // address), and a request without bytes.
    EXPECT_FALSE(link.Send("", ostrel::CommandPort, request.data(), 12));
    EXPECT_FALSE(link.Send(Net(10, 2).c_str(), ostrel::CommandPort, request.data(), 0));
    EXPECT_FALSE(link.Send(Net(10, 2).c_str(), ostrel::CommandPort, nullptr, 12));
    EXPECT_EQ(link.sentCount.load(), 1u);
}

TEST_F(DeviceLinkTest, OpenReplacesTheSocketAndClearsTheCounters) {
    OpenOn(11);
    Peer board(Net(11, 2));
    const auto request = Packet(ostrel::END_PROBE, 0);
    ASSERT_TRUE(link.Send(Net(11, 2).c_str(), board.socket.LocalPort(), request.data(), 12));
    board.SendTo(link, Packet(ostrel::STATUS_REPORT, 0, 404));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint8_t buffer[1200];
    ASSERT_EQ(link.Receive(buffer, sizeof buffer), 404);
    const uint16_t oldPort = link.LocalPort();

    // The old socket still holds an unread datagram; reopening drops it with the socket.
    board.SendTo(link, Packet(ostrel::STATUS_REPORT, 0, 404));
    ASSERT_TRUE(link.Open(Net(11, 1).c_str(), 0));
    EXPECT_EQ(link.sentCount.load(), 0u);
    EXPECT_EQ(link.receivedCount.load(), 0u);
    EXPECT_NE(link.LocalPort(), 0);
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), 0);
    EXPECT_TRUE(link.Accepts(Ip(Net(11, 2)))) << "the peer survives a reopen";
    (void)oldPort;

    link.Close();
    EXPECT_FALSE(link.HasSocket());
    EXPECT_EQ(link.Receive(buffer, sizeof buffer), -1);
}

// The board's side of the exchange tests: answers every request on the command port with the
// request's word at offset 8 as its status, delayMs after it arrived; END_PROBE, a one-way
// command, is only counted. Late answers are queued, so the board keeps reading meanwhile.
class EchoBoard {
public:
    EchoBoard(const std::string& address, int delayMs) : socket(address, ostrel::CommandPort) {
        worker = std::thread([this, delayMs] { Run(delayMs); });
    }
    ~EchoBoard() {
        stop.store(true);
        worker.join();
    }
    Peer socket;
    std::atomic<int> oneWay{0};

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        uint32_t to;
        uint16_t port;
        std::vector<uint8_t> answer;
    };

    void Run(int delayMs) {
        std::vector<Pending> pending;
        while (!stop.load()) {
            const auto now = std::chrono::steady_clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->due > now) {
                    ++it;
                    continue;
                }
                socket.socket.SendTo(it->to, it->port, it->answer.data(), it->answer.size());
                it = pending.erase(it);
            }
            if (socket.socket.WaitReadable(1000) <= 0) continue;
            std::vector<uint8_t> request(1500);
            uint32_t from = 0;
            uint16_t port = 0;
            const int n = socket.socket.ReceiveFrom(request.data(), request.size(), &from, &port);
            if (n < 12) continue;
            uint32_t code = 0;
            uint32_t token = 0;
            std::memcpy(&code, request.data() + 4, 4);
            std::memcpy(&token, request.data() + 8, 4);
            if (code == ostrel::END_PROBE) {
                oneWay.fetch_add(1);
                continue;
            }
            pending.push_back(
                {std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), from, port,
                 Packet(code | ostrel::ACK_FLAG, token)});
        }
    }

    std::atomic<bool> stop{false};
    std::thread worker;
};

TEST_F(DeviceLinkTest, ConcurrentExchangesNeverTakeEachOthersAnswers) {
    OpenOn(12);
    EchoBoard board(Net(12, 2), 0);
    constexpr int kThreads = 3;
    constexpr int kExchanges = 40;
    std::atomic<int> mismatches{0};
    std::atomic<int> unanswered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kExchanges; ++i) {
                // Same command code from every thread: only the token tells the answers apart.
                const uint32_t token = static_cast<uint32_t>(t * 1000 + i);
                const auto request = Packet(ostrel::MOVE_MOTOR_VELOCITY, token, 28);
                uint32_t status = 0xFFFFFFFF;
                const int result =
                    link.Exchange(Net(12, 2).c_str(), ostrel::CommandPort, request.data(), 28,
                                  ostrel::MOVE_MOTOR_VELOCITY, 500, &status);
                if (result != DeviceLink::kAccepted) {
                    unanswered.fetch_add(1);
                } else if (status != token) {
                    mismatches.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(unanswered.load(), 0);
}

TEST_F(DeviceLinkTest, PollsAndSendsOfOtherThreadsLeaveAnExchangeAlone) {
    OpenOn(13);
    EchoBoard board(Net(13, 2), 150);  // the board takes its time to answer
    std::atomic<bool> exchangeDone{false};
    uint32_t status = 0;
    int result = 99;
    std::thread exchange([&] {
        const auto request = Packet(ostrel::START_RIGID_TAP, 77, 80);
        result = link.Exchange(Net(13, 2).c_str(), ostrel::CommandPort, request.data(), 80,
                               ostrel::START_RIGID_TAP, 1000, &status);
        exchangeDone.store(true);
    });
    // Meanwhile another thread polls the link (it must not take the answer) and sends a
    // one-way command (it must not wait for the exchange to end).
    uint8_t buffer[1200];
    const auto oneWay = Packet(ostrel::END_PROBE, 0);
    bool sentDuringExchange = false;
    while (!exchangeDone.load()) {
        EXPECT_EQ(link.Receive(buffer, sizeof buffer), 0);
        if (!sentDuringExchange) {
            ASSERT_TRUE(link.Send(Net(13, 2).c_str(), ostrel::CommandPort, oneWay.data(), 12));
            sentDuringExchange = true;
            // The board sees it while the exchange is still waiting.
            for (int i = 0; i < 100 && board.oneWay.load() == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(board.oneWay.load(), 1);
            EXPECT_FALSE(exchangeDone.load());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    exchange.join();
    EXPECT_EQ(result, DeviceLink::kAccepted);
    EXPECT_EQ(status, 77u);
}

TEST_F(DeviceLinkTest, CloseDuringAnExchangeEndsItWithoutAnAnswer) {
    OpenOn(14);
    Peer board(Net(14, 2));  // never answers
    int result = 99;
    std::thread exchange([&] {
        const auto request = Packet(ostrel::ARM_DRIVES, 1, 20);
        uint32_t status = 0;
        result = link.Exchange(Net(14, 2).c_str(), ostrel::CommandPort, request.data(), 20,
                               ostrel::ARM_DRIVES, 200, &status);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    link.Close();
    exchange.join();
    EXPECT_EQ(result, DeviceLink::kNoAnswer);
    EXPECT_FALSE(link.HasSocket());
}

}  // namespace

namespace {

// The board answers one-way requests too (a disarm carries the arm's own answer word): an
// answer already waiting when an exchange begins is not the exchange's answer.
TEST_F(DeviceLinkTest, AnExchangeIgnoresAnswersThatWereWaitingBeforeItsRequest) {
    OpenOn(30);
    Peer board(Net(30, 2), 0);
    // A late acceptance of an earlier, unawaited request.
    board.SendTo(link, Packet(ostrel::ARM_DRIVES | ostrel::ACK_FLAG, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto request = Packet(ostrel::ARM_DRIVES, 1, 20);
    std::thread answerer([&] {
        uint16_t port = 0;
        if (board.Next(&port).empty()) return;
        board.SendTo(link, Packet(ostrel::ARM_DRIVES | ostrel::REFUSE_FLAG, 504));
    });
    uint32_t status = 0;
    const int result =
        link.Exchange(Net(30, 2).c_str(), board.socket.LocalPort(), request.data(),
                      static_cast<int>(request.size()), ostrel::ARM_DRIVES, 1000, &status);
    answerer.join();
    EXPECT_EQ(result, DeviceLink::kRefused);
    EXPECT_EQ(status, 504u);
}

}  // namespace
