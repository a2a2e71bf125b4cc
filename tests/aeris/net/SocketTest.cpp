/*
 * Drives Socket against real TCP peers on loopback and checks its events, its buffers and the
 * bytes that come through. The fixture's tests mostly talk to an echo server; the flow and file
 * tests start a listener of their own, whose thread sends a known pattern and closes. Events reach
 * the listeners while the test pumps the main loop, so a test starts an operation, pumps until a
 * log line or a byte count appears, and then looks at the state. Written bytes stay pending until
 * flush(), so each exchange flushes before it waits.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "EchoServer.h"
#include "HttpTestServer.h"
#include "LoopbackListener.h"
#include "NetTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/net/Socket.h"
#include "support/ErrorId.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

using namespace aeris;
using lumora::test::EchoServer;
using lumora::test::pumpUntil;

namespace {

// The socket's events as lines: "connect", "data", "close", "ioError 2031".
struct SocketLog {
    std::vector<std::string> lines;
    // Counted and not logged, because the number of data events depends on how TCP cuts the stream
    // and would make `lines` unpredictable.
    size_t dataEvents = 0;
    // The listeners keep a pointer to this log, so it must stay in place while the socket can
    // still raise events.
    void attach(Socket& s) {
        s.addEventListener(Event::CONNECT, [this](const EventPtr&) { lines.push_back("connect"); });
        s.addEventListener(Event::CLOSE, [this](const EventPtr&) { lines.push_back("close"); });
        s.addEventListener(ProgressEvent::SOCKET_DATA, [this](const EventPtr&) { ++dataEvents; });
        s.addEventListener(IOErrorEvent::IO_ERROR, [this](const EventPtr& e) {
            lines.push_back("ioError " + std::to_string(std::dynamic_pointer_cast<IOErrorEvent>(e)->errorID()));
        });
    }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

class SocketTest : public ::testing::Test {
protected:
    std::shared_ptr<Socket> connected(SocketLog& log) {
        auto socket = std::make_shared<Socket>();
        log.attach(*socket);
        socket->connect("127.0.0.1", server_.port());
        // Waiting for the error line too ends the pump as soon as a connection fails. The checks
        // are EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.has("connect") || log.has("ioError 2031"); }));
        EXPECT_TRUE(socket->connected());
        return socket;
    }
    // The echo may come back in several pieces, so this watches the total held for reading and not
    // a single data event.
    bool waitForBytes(Socket& socket, size_t count) {
        return pumpUntil(*loop_.loop(), [&] { return socket.bytesAvailable() >= count; });
    }

    // As a member, the loop is there before a test body creates its sockets and is still there
    // when they are destroyed.
    MainLoop::Scope loop_{MainLoop::createVirtual()};
    EchoServer server_;
};

TEST_F(SocketTest, EchoesTextInEachCharset) {
    struct Case {
        std::string charset;
        std::string sent;
        std::string received;
    };
    // The literals are split before "e" because that letter is a hex digit and would otherwise be
    // read as part of the escape \x9F.
    const std::vector<Case> cases = {
        {"utf-8",
         "gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"us-ascii", "plain text 123", "plain text 123"},
    };
    SocketLog log;
    auto socket = connected(log);
    for (const auto& c : cases) {
        socket->writeMultiByte(c.sent, c.charset);
        // Pending data is counted in bytes, not characters: the utf-8 text has 7 characters and 11
        // bytes.
        EXPECT_EQ(socket->bytesPending(), c.sent.size());
        socket->flush();
        EXPECT_EQ(socket->bytesPending(), 0u);
        ASSERT_TRUE(waitForBytes(*socket, c.sent.size())) << c.charset;
        EXPECT_EQ(socket->readMultiByte(socket->bytesAvailable(), c.charset), c.received) << c.charset;
    }
    EXPECT_GT(log.dataEvents, 0u);
}

TEST_F(SocketTest, EchoesBinaryValuesAndSlices) {
    SocketLog log;
    auto socket = connected(log);
    socket->writeInt(0x01020304);
    socket->setEndian(Endian::LITTLE);
    socket->writeShort(0x0506);
    socket->writeUTF("\xC3\xA9t\xC3\xA9");
    ByteArray source(std::string_view("0123456789"));
    // Takes 3 bytes from offset 2, which are "234".
    socket->writeBytes(source, 2, 3);
    socket->writeUTFBytes("!");
    socket->flush();
    // The int, the short, the two-byte length that writeUTF() puts first, its 5 bytes of text, the
    // slice and the "!": 17 bytes.
    const size_t total = 4 + 2 + 2 + 5 + 3 + 1;
    ASSERT_TRUE(waitForBytes(*socket, total));
    // The byte order applies to each call as it is made. The int was written before the switch to
    // little endian, so reading it needs big endian again.
    socket->setEndian(Endian::BIG);
    EXPECT_EQ(socket->readInt(), 0x01020304);
    socket->setEndian(Endian::LITTLE);
    EXPECT_EQ(socket->readShort(), 0x0506);
    EXPECT_EQ(socket->readUTF(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(socket->readUTFBytes(3), "234");
    EXPECT_EQ(socket->readUTFBytes(1), "!");
    // All 17 bytes have been read by now, so one more read must fail and not wait.
    EXPECT_THROW(socket->readByte(), EOFError);
}

TEST_F(SocketTest, CarriesAMegabyteBothWays) {
    SocketLog log;
    auto socket = connected(log);
    ByteArray big;
    // The values repeat every 253 bytes, so a lost or doubled block of a power-of-two size shows
    // in the comparison.
    for (size_t i = 0; i < (1u << 20); ++i) big.writeByte(static_cast<int>(i % 253));
    socket->writeBytes(big);
    socket->flush();
    ASSERT_TRUE(waitForBytes(*socket, big.length()));
    ByteArray back;
    socket->readBytes(back);
    ASSERT_EQ(back.length(), big.length());
    EXPECT_TRUE(std::equal(back.data(), back.data() + back.length(), big.data()));
}

// Sent bytes are told as the peer takes them, until none is left unsent.
TEST_F(SocketTest, TellsWhatThePeerTook) {
    SocketLog log;
    auto socket = connected(log);
    double told = 0;
    // Each event is expected to carry only the bytes taken since the one before, so the amounts
    // are added up and must reach exactly 1048576.
    socket->addEventListener(ProgressEvent::OUTPUT_PROGRESS, [&](const EventPtr& e) {
        told += std::dynamic_pointer_cast<ProgressEvent>(e)->bytesLoaded();
    });
    ByteArray big;
    big.setLength(1u << 20);
    for (size_t i = 0; i < big.length(); ++i) big.data()[i] = static_cast<std::uint8_t>(i % 251);
    socket->writeBytes(big);
    // Bytes count as unsent from the moment they are written, even before flush().
    EXPECT_EQ(socket->bytesUnsent(), big.length());
    socket->flush();
    ASSERT_TRUE(waitForBytes(*socket, big.length()));
    // A separate wait, since the echo can be complete before the last progress event has been
    // handled.
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return told == static_cast<double>(big.length()); }));
    EXPECT_EQ(socket->bytesUnsent(), 0u);
}

// A main thread that falls behind holds the reading back (the bytes wait in the
// connection); nothing is lost by it.
TEST(SocketFlowTest, AReaderThatFallsBehindLosesNothing) {
    MainLoop::Scope loop{MainLoop::createVirtual()};
    const std::size_t total = 16u << 20;
    lumora::test::LoopbackListener listener("flow peer");
    // Each megabyte is the same pattern headed by its own number.
    std::string pattern(1u << 20, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 7) >> 3);
    auto blockAt = [&](std::size_t at) {
        std::string block = pattern;
        // The number is the block's byte offset, so the third block starts with 2097152. A missing
        // or swapped megabyte then fails the comparison although the rest of the pattern is the
        // same.
        std::memcpy(block.data(), &at, sizeof at);
        return block;
    };
    listener.start([&] {
        int conn = ::accept(listener.fd(), nullptr, nullptr);
        for (std::size_t at = 0; at < total; at += pattern.size()) {
            const std::string block = blockAt(at);
            for (std::size_t sent = 0; sent < block.size();) {
                // send() may take only part of the block, so the loop goes on from where it
                // stopped. MSG_NOSIGNAL turns a vanished reader into an error return where SIGPIPE
                // would end the test program.
                ssize_t n = ::send(conn, block.data() + sent, block.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::close(conn);
    });
    auto socket = std::make_shared<Socket>();
    bool closed = false;
    socket->addEventListener(Event::CLOSE, [&](const EventPtr&) { closed = true; });
    socket->connect("127.0.0.1", listener.port());
    // Posts pile up unhandled for a while: the worker stops at its bound.
    for (int i = 0; i < 10; ++i) PostSignal::waitBeyond(PostSignal::count(), 20);
    EXPECT_TRUE(pumpUntil(*loop.loop(), [&] { return closed; }));
    // Joins the peer thread here because it uses `pattern` and `blockAt`, which are declared after
    // the listener and so are destroyed before it.
    listener.stop();
    // The peer closes after its last block, so once CLOSE has come all 16 MiB must be held for
    // reading.
    ASSERT_EQ(socket->bytesAvailable(), total);
    ByteArray back;
    socket->readBytes(back);
    for (std::size_t at = 0; at < total; at += pattern.size())
        ASSERT_EQ(std::memcmp(back.data() + at, blockAt(at).data(), pattern.size()), 0) << at;
}

// A receive file gets every byte, by splice or (a file that takes none: one opened to
// append) by write; one that fails ends the connection with the file's error. A receive
// array gets them as well.
TEST(SocketFileTest, ReceivesIntoAFileOrArray) {
    MainLoop::Scope loop{MainLoop::createVirtual()};
    lumora::test::TempDir dir;
    std::string content(3u << 20, '\0');
    // Mixing in i >> 11 makes neighbouring 2048-byte stretches differ, so data written at the
    // wrong place is noticed.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 11));
    // An empty path selects the receive array. `error` is the errno expected from
    // directReceiveError(), with 0 for success; /dev/full refuses every write with ENOSPC.
    const struct {
        const char* what;
        std::string path;
        int flags;
        int error;
    } cases[] = {
        {"plain file", (dir / "plain.bin").string(), O_WRONLY | O_CREAT | O_TRUNC, 0},
        {"appending", (dir / "append.bin").string(), O_WRONLY | O_CREAT | O_APPEND, 0},
        {"full device", "/dev/full", O_WRONLY, ENOSPC},
        {"array", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lumora::test::LoopbackListener listener("file peer");
        listener.start([&] {
            int conn = ::accept(listener.fd(), nullptr, nullptr);
            for (std::size_t sent = 0; sent < content.size();) {
                ssize_t n = ::send(conn, content.data() + sent, content.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(conn);
        });
        const int fd = c.path.empty() ? -1 : ::open(c.path.c_str(), c.flags | O_CLOEXEC, 0644);
        ASSERT_TRUE(c.path.empty() || fd >= 0);
        auto array = std::make_shared<ByteArray>();
        auto socket = std::make_shared<Socket>();
        SocketLog log;
        log.attach(*socket);
        if (fd >= 0)
            socket->setReceiveFile(fd);
        else
            socket->setReceiveArray(array);
        // The destination is set before connecting, so the first bytes go there as well and
        // bytesAvailable() stays 0.
        socket->connect("127.0.0.1", listener.port());
        ASSERT_TRUE(pumpUntil(*loop.loop(), [&] { return log.has("close") || log.has("ioError 2031"); }));
        EXPECT_EQ(socket->directReceiveError(), c.error);
        EXPECT_EQ(socket->bytesAvailable(), 0u) << "nothing held for reading";
        const auto received = socket->receivedDirectly();
        // Dropped before stop() joins the peer: when the file fails, the peer may still be blocked
        // in send() on a full buffer and needs the connection to go away. The results were read
        // beforehand.
        socket.reset();
        listener.stop();
        // The test opened the descriptor and closes it itself, after the socket that writes to it
        // has been released.
        if (fd >= 0) ::close(fd);
        if (c.error) {
            EXPECT_TRUE(log.has("ioError 2031"));
            continue;
        }
        EXPECT_TRUE(log.has("close"));
        EXPECT_GT(log.dataEvents, 0u);
        EXPECT_EQ(received, content.size());
        std::stringstream back;
        if (fd >= 0) back << std::ifstream(c.path, std::ios::binary).rdbuf();
        const std::string got =
            fd >= 0 ? back.str() : std::string(reinterpret_cast<const char*>(array->data()), array->length());
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 3 MiB of binary
        // data.
        EXPECT_TRUE(got == content) << got.size() << " bytes";
    }
}

TEST_F(SocketTest, PeerCloseLeavesTheLastBytesReadable) {
    SocketLog log;
    auto socket = connected(log);
    // The line "bye" makes the server close once it has echoed it, so the close follows 15 bytes
    // that nobody has read yet.
    socket->writeUTFBytes("last words\nbye\n");
    socket->flush();
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.has("close"); }));
    EXPECT_FALSE(socket->connected());
    // What was received outlives the connection and can still be read, while writing fails from
    // here on.
    EXPECT_EQ(socket->readUTFBytes(socket->bytesAvailable()), "last words\nbye\n");
    EXPECT_THROW(socket->writeUTFBytes("more"), IOError);
}

TEST_F(SocketTest, LocalCloseSendsNoEventAndAllowsReconnecting) {
    SocketLog log;
    auto socket = connected(log);
    socket->close();
    EXPECT_FALSE(socket->connected());
    // Gives a close event that was queued by mistake the chance to arrive before the log is
    // compared.
    loop_->runUntilIdle();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"connect"}));

    socket->connect("127.0.0.1", server_.port());
    // The log still holds the first "connect", so the second line belongs to the new attempt.
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return log.lines.size() == 2; }));
    EXPECT_EQ(log.lines.back(), "connect");
    socket->writeUTFBytes("again");
    socket->flush();
    ASSERT_TRUE(waitForBytes(*socket, 5));
    EXPECT_EQ(socket->readUTFBytes(5), "again");
}

TEST_F(SocketTest, FailedConnectionsEndInIOError) {
    // One target refuses the connection and the other fails at name lookup, since names under
    // .invalid are reserved and never resolve. Both must end in the same single error, with no
    // "close" beside it.
    const std::vector<std::pair<std::string, int>> targets = {
        {"127.0.0.1", lumora::test::closedPort()},
        {"no-such-host.invalid", 80},
    };
    for (const auto& [host, port] : targets) {
        auto socket = std::make_shared<Socket>();
        SocketLog log;
        log.attach(*socket);
        socket->connect(host, port);
        ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return !log.lines.empty(); })) << host;
        EXPECT_EQ(log.lines, (std::vector<std::string>{"ioError 2031"})) << host;
        EXPECT_FALSE(socket->connected());
    }
}

TEST_F(SocketTest, MisuseRaisesTheRuntimesErrors) {
    auto socket = std::make_shared<Socket>();
    // These lie just outside the valid range of 1 to 65535, and the error comes straight from
    // connect(), not as an event.
    for (int port : {0, -1, 65536}) {
        EXPECT_THROWS_ERROR_ID(socket->connect("127.0.0.1", port), SecurityError, errorIds::INVALID_PORT) << port;
    }
    // On a socket that was never connected, writing, flushing and closing raise IOError, while
    // reading finds an empty buffer and raises EOFError.
    EXPECT_THROW(socket->writeInt(1), IOError);
    EXPECT_THROW(socket->flush(), IOError);
    EXPECT_THROW(socket->close(), IOError);
    EXPECT_THROW(socket->readByte(), EOFError);
}

TEST_F(SocketTest, UnansweredAttemptEndsOnceWithinItsTimeout) {
    // An address that is never routed: the attempt ends either by the loop's timer or by
    // the network refusing at once, and in both cases with exactly one error.
    auto socket = std::make_shared<Socket>();
    SocketLog log;
    log.attach(*socket);
    socket->setTimeout(500);
    socket->connect("192.0.2.1", 9);  // TEST-NET-1: never routed
    // The loop runs on virtual time, so this brings the 500 ms timer due without waiting for it.
    loop_->advance(500);
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return !log.lines.empty(); }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"ioError 2031"}));
    EXPECT_FALSE(socket->connected());
}

}  // namespace
