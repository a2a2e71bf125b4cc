/*
 * Checks how a newly started process gives its arguments to the one already running, over a Unix
 * socket in the user's runtime folder. The sender passes its arguments and current folder, and the
 * listener acknowledges them and raises an invoke event in the running application, with relative
 * paths made absolute. The fixture records those events, so a test sends first, then pumps the
 * loop, then compares. Other tests cover who may listen when something is already at the socket's
 * path, and that other users and malformed messages are refused without ending the service.
 */
#include "app/QKHandOverChannel.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/io/InvokeEvent.h"
#include "aeris/io/NativeApplication.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

using app::QKHandOverChannel;
using Strings = std::vector<std::string>;

// Runs `body` in a child process (as uid 65534 when `ordinary`) and answers its exit code.
int inChild(const std::function<int()>& body, bool ordinary = false) {
    // The child leaves by _exit, so it neither runs the test program's exit handlers nor flushes
    // output buffers copied from the parent. Exit code 99 means it could not change user, and 98
    // that it did not end normally.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once the uid is given up, the process may no longer change its groups
        // or gid.
        if (ordinary && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        app = aeris::NativeApplication::nativeApplication();
        // Arguments and folder are appended together, so the same index in both lists belongs to
        // one invocation. A missing folder is recorded as an empty string.
        app->addEventListener(aeris::InvokeEvent::INVOKE, [this](const std::shared_ptr<aeris::Event>& e) {
            auto inv = std::static_pointer_cast<aeris::InvokeEvent>(e);
            invocations.push_back(inv->arguments);
            folders.push_back(inv->currentDirectory ? inv->currentDirectory->nativePath() : "");
        });
    }
    // Runs before the fixture's members are destroyed, so the channel made by start() ends while
    // its loop still exists.
    void TearDown() override { QKHandOverChannel::stop(); }

    // Pumps the loop until `count` invocations arrived.
    bool received(size_t count) {
        // The count is cumulative: a test that has not cleared the list waits for 2 at its second
        // message.
        return lumora::test::pumpUntil(*loop.loop(), [&] { return invocations.size() >= count; }, 5000);
    }

    std::string socketPath() const { return (runtime / "lumora-handover.sock").string(); }

    // Declared first, and so destroyed last, after the application and the class state that were
    // set up under it.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    lumora::test::TempDir runtime;
    std::shared_ptr<aeris::NativeApplication> app;
    std::vector<Strings> invocations;
    Strings folders;
};

TEST_F(HandOver, ArgumentsReachTheInstanceAbsoluteAndIntact) {
    QKHandOverChannel channel(socketPath());
    ASSERT_EQ(channel.listen(), QKHandOverChannel::Listen::LISTENING);
    struct stat st {};
    ASSERT_EQ(::stat(socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner may read or write the socket; the mask drops the file type bits from the
    // mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Case {
        const char* what;
        std::string cwd;
        Strings sent;
        Strings delivered;
    };
    // Relative names are joined to the sender's folder, a leading "./" is dropped and "../" is
    // kept unresolved: from /w, "./b.png" gives /w/b.png and "../c.png" gives /w/../c.png. Even an
    // empty list must arrive, as one invocation without arguments.
    const std::vector<Case> cases = {
        {"an image named like a project", "/home/u/Pictures", {"photo.kldx.jpg"}, {"/home/u/Pictures/photo.kldx.jpg"}},
        {"spaces and non-ASCII", "/home/u/Mes images", {"Été 2026/plage à midi.png"},
         {"/home/u/Mes images/Été 2026/plage à midi.png"}},
        {"absolute paths, URLs and options stay",
         "/w",
         {"/abs/a.kldx", "file:///x/y%20z.png", "content://media/1", "-flag", "./b.png", "../c.png"},
         {"/abs/a.kldx", "file:///x/y%20z.png", "content://media/1", "-flag", "/w/b.png", "/w/../c.png"}},
        {"no arguments", "/w", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        invocations.clear();
        folders.clear();
        // The send succeeds before the loop is pumped, so the acknowledgement does not wait for
        // the loop. Only the event does.
        EXPECT_EQ(QKHandOverChannel::send(socketPath(), c.sent, c.cwd), QKHandOverChannel::Send::SENT);
        ASSERT_TRUE(received(1));
        EXPECT_EQ(invocations.front(), c.delivered);
        EXPECT_EQ(folders.front(), c.cwd);
    }
    EXPECT_EQ(channel.refusedCount(), 0);
}

TEST_F(HandOver, ASecondProcessHandsOverAndEnds) {
    lumora::test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().string());
    ASSERT_EQ(QKHandOverChannel::defaultSocketPath(), socketPath());

    // The first process: its own arguments are its launch invocation.
    EXPECT_EQ(QKHandOverChannel::start({"first.kldx"}, "/home/u"), QKHandOverChannel::Start::RUN);
    ASSERT_NE(QKHandOverChannel::instance(), nullptr);
    ASSERT_TRUE(received(1));
    EXPECT_EQ(invocations[0], Strings{"/home/u/first.kldx"});

    // The second: `lumora "a b.png" photo.kldx.jpg` from another folder.
    int code = inChild([] {
        // A failed expectation in the child would not reach the parent's results, so the outcome
        // travels back as the exit code.
        auto r = QKHandOverChannel::start({"a b.png", "photo.kldx.jpg"}, "/srv/ph\xC3\xB6tos");
        return r == QKHandOverChannel::Start::HANDED_OVER ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(received(2));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(invocations[1], (Strings{"/srv/ph\xC3\xB6tos/a b.png", "/srv/ph\xC3\xB6tos/photo.kldx.jpg"}));
    EXPECT_EQ(folders[1], "/srv/ph\xC3\xB6tos");

    // Once the instance has gone, the next start is the instance again.
    QKHandOverChannel::stop();
    EXPECT_NE(::access(socketPath().c_str(), F_OK), 0) << "the socket goes with its instance";
    EXPECT_EQ(QKHandOverChannel::start({}, "/"), QKHandOverChannel::Start::RUN);
    EXPECT_NE(QKHandOverChannel::instance(), nullptr);
}

TEST_F(HandOver, WithoutARuntimeFolderTheProcessRunsAlone) {
    lumora::test::ScopedEnv xdg("XDG_RUNTIME_DIR", "relative/dir");
    // A relative runtime folder is not used, so there is no socket path. start() then makes no
    // instance, yet still delivers the process's own arguments.
    EXPECT_EQ(QKHandOverChannel::defaultSocketPath(), "");
    EXPECT_EQ(QKHandOverChannel::start({"x.png"}, "/d"), QKHandOverChannel::Start::RUN);
    EXPECT_EQ(QKHandOverChannel::instance(), nullptr);
    ASSERT_TRUE(received(1));
    EXPECT_EQ(invocations[0], Strings{"/d/x.png"});
}

TEST_F(HandOver, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    QKHandOverChannel channel(socketPath());
    ASSERT_EQ(channel.listen(), QKHandOverChannel::Listen::LISTENING);
    ::chmod(runtime.path().c_str(), 0755);
    // The folder has just been opened to other users, so in the first attempt it is the socket's
    // own mode that refuses.
    auto sendAsOther = [&] {
        return inChild(
            [&] { return static_cast<int>(QKHandOverChannel::send(socketPath(), {"/tmp/evil.kldx"}, "/")); }, true);
    };
    // The socket's mode keeps the other user out...
    EXPECT_EQ(sendAsOther(), static_cast<int>(QKHandOverChannel::Send::FAILED));
    // The connection fails in the kernel, so the listener never sees it and counts nothing.
    EXPECT_EQ(channel.refusedCount(), 0);
    // ...and where modes do not hold, the peer's uid does.
    ::chmod(socketPath().c_str(), 0666);
    EXPECT_EQ(sendAsOther(), static_cast<int>(QKHandOverChannel::Send::FAILED));
    EXPECT_EQ(channel.refusedCount(), 1);
    // Gives an invocation let through by mistake the chance to arrive before the list is checked.
    loop->runUntilIdle();
    EXPECT_TRUE(invocations.empty());

    // The owner is still served afterwards.
    EXPECT_EQ(QKHandOverChannel::send(socketPath(), {"/ok.png"}, "/"), QKHandOverChannel::Send::SENT);
    ASSERT_TRUE(received(1));
    EXPECT_EQ(invocations[0], Strings{"/ok.png"});
}

TEST_F(HandOver, TheSocketInPlaceDecidesWhoListens) {
    // A stale socket of an instance that died is replaced.
    {
        // Binding creates the socket's file, and closing the descriptor does not remove it. That
        // leaves a path nobody listens on, as a crashed process would, and a sender is told
        // NO_INSTANCE.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketPath().c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    EXPECT_EQ(QKHandOverChannel::send(socketPath(), {"x"}, "/"), QKHandOverChannel::Send::NO_INSTANCE);
    QKHandOverChannel first(socketPath());
    ASSERT_EQ(first.listen(), QKHandOverChannel::Listen::LISTENING);
    EXPECT_EQ(QKHandOverChannel::send(socketPath(), {"/y.png"}, "/"), QKHandOverChannel::Send::SENT);
    ASSERT_TRUE(received(1));

    // A live instance's socket is not taken over.
    {
        // The inner scope destroys the second channel before the next send, so its destructor is
        // tested too: it must not remove a socket it never owned.
        QKHandOverChannel second(socketPath());
        EXPECT_EQ(second.listen(), QKHandOverChannel::Listen::IN_USE);
    }
    EXPECT_EQ(QKHandOverChannel::send(socketPath(), {"/z.png"}, "/"), QKHandOverChannel::Send::SENT)
        << "the refused listener left the live socket alone";
    ASSERT_TRUE(received(2));

    // Something that is not a socket is never removed.
    std::string other = (runtime / "other.sock").string();
    runtime.write("other.sock", "keep");
    QKHandOverChannel third(other);
    EXPECT_EQ(third.listen(), QKHandOverChannel::Listen::FAILED);
    EXPECT_EQ(runtime.read("other.sock"), "keep");
}

TEST_F(HandOver, AMalformedMessageIsDroppedAndServingGoesOn) {
    QKHandOverChannel channel(socketPath());
    ASSERT_EQ(channel.listen(), QKHandOverChannel::Listen::LISTENING);
    // The lengths are given because the last string holds zero bytes; without one it would end
    // after five characters.
    for (std::string junk : {std::string("GET / HTTP/1.0\r\n\r\n"), std::string("LMH1\xff\xff\xff\xff", 8),
                             std::string("LMH1\x01\x00\x00\x00\xff\xff\xff\x7f", 12)}) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketPath().c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // MSG_NOSIGNAL turns a connection already closed by the listener into an error, where
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
        ::shutdown(fd, SHUT_WR);
        char b = 0;
        // Blocks until the listener drops the connection: 0 for an orderly close, -1 for a reset,
        // and 1 only if an acknowledgement came.
        EXPECT_LE(::recv(fd, &b, 1, 0), 0) << "no acknowledgement";
        ::close(fd);
    }
    EXPECT_EQ(channel.refusedCount(), 3);
    EXPECT_EQ(QKHandOverChannel::send(socketPath(), {"/fine.png"}, "/"), QKHandOverChannel::Send::SENT);
    ASSERT_TRUE(received(1));
    EXPECT_EQ(invocations, std::vector<Strings>{Strings{"/fine.png"}});
}

}  // namespace
