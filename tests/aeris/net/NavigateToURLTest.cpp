/*
 * Checks which URLs navigateToURL() hands on and how URLOpener::spawn() starts a child process.
 * The navigation tests install a handler that records each URL in a list; the spawn tests run real
 * commands and judge them by exit status and by the files they leave. The signal test alters the
 * test process's own signal settings around the spawn and puts them back before it looks at the
 * child.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "aeris/core/Errors.h"
#include "aeris/net/URLOpener.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"
#include "aeris/net/navigateToURL.h"
#include "support/TempDir.h"

using namespace aeris;

namespace {

class NavigateToURLTest : public ::testing::Test {
protected:
    void SetUp() override {
        URLOpener::setHandler([this](const std::string& url) { opened_.push_back(url); });
    }
    // The handler holds a pointer to this fixture, so it has to go before the fixture does.
    void TearDown() override { URLOpener::setHandler({}); }

    std::vector<std::string> opened_;
};

TEST_F(NavigateToURLTest, OpensOnlyWebMailAndFileURLs) {
    struct Case {
        std::string url;
        bool allowed;
    };
    // The scheme is matched without regard to case, yet the URL is handed on as written, capitals
    // included. An allowed scheme is not enough by itself: the https URL with a newline in it is
    // refused.
    const std::vector<Case> cases = {
        {"https://example.org/help?x=1", true},
        {"http://example.org/", true},
        {"mailto:support@example.org", true},
        {"file:///tmp/report.pdf", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"javascript:alert(1)", false},
        {"ftp://example.org/file", false},
        {"-oProxyCommand=evil", false},
        {"/etc/passwd", false},
        {"https://example.org/\nsecond", false},
        {"", false},
    };
    for (const auto& c : cases) {
        opened_.clear();
        if (c.allowed) {
            navigateToURL(URLRequest(c.url), "_blank");
            EXPECT_EQ(opened_, (std::vector<std::string>{c.url})) << c.url;
        } else {
            EXPECT_THROW(navigateToURL(URLRequest(c.url)), SecurityError) << c.url;
            // The exception alone does not prove the refusal; the handler must not have seen the
            // URL either.
            EXPECT_TRUE(opened_.empty()) << c.url;
        }
    }
}

TEST_F(NavigateToURLTest, AppendsTheDataOfAGetRequest) {
    auto vars = std::make_shared<URLVariables>();
    vars->set("q", "a b");
    URLRequest request("https://example.org/search#top");
    request.setData(vars);
    navigateToURL(request);
    // The data becomes the query and goes in front of the fragment, with the space written as %20
    // and not as "+".
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/search?q=a%20b#top"}));
}

// The opener gets the URL as one argument; nothing in it is read by a shell.
TEST(URLOpenerTest, PassesArgumentsVerbatim) {
    lumora::test::TempDir dir;
    // Nearly every character here means something to a shell, so the file appears under exactly
    // this name only if the argument arrives untouched.
    std::string name = "a;b $(touch pwned) `x` 'q' \"d\" &|";
    pid_t pid = URLOpener::spawn({"touch", (dir / name).string()});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(dir / name));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    // A program that cannot be started is reported to the caller as -1, not through a child's exit
    // status.
    EXPECT_EQ(URLOpener::spawn({"/no/such/opener"}), -1);
}

// The program ignores some signals for itself and may start a child from a thread that
// blocks some: the child gets none of that. An opener's pipeline run with SIGPIPE ignored
// goes on writing to a reader gone, and a blocked TERM is never delivered.
TEST(URLOpenerTest, AChildStartsWithEverySignalTheProgramIgnoresAtItsDefault) {
    lumora::test::TempDir dir;
    std::vector<struct sigaction> kept(aeris::kSignalsTheProgramIgnores.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(aeris::kSignalsTheProgramIgnores[i], &ignore, &kept[i]), 0);
    }
    sigset_t blocked, was;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // A child inherits the mask of the thread that starts it, so TERM is blocked in this thread
    // just around the spawn.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &was), 0);
    // The child's own view of itself, copied by the child.
    const pid_t pid = URLOpener::spawn({"cp", "/proc/self/status", (dir / "status").string()});
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    // Restored ahead of the assertions on the child, because a failing ASSERT leaves the test at
    // once and later tests would run with these signals ignored.
    for (std::size_t i = 0; i < kept.size(); ++i) sigaction(aeris::kSignalsTheProgramIgnores[i], &kept[i], nullptr);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(dir / "status");
    // Starting with all bits set makes the checks fail if a line is missing from the status file.
    unsigned long long ignored = ~0ull, blockedInChild = ~0ull;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key, mask;
        fields >> key >> mask;
        if (key == "SigIgn:") ignored = std::stoull(mask, nullptr, 16);
        if (key == "SigBlk:") blockedInChild = std::stoull(mask, nullptr, 16);
    }
    // Bit s - 1 of the hexadecimal mask stands for signal s: SIGPIPE, number 13, is 0x1000.
    for (const int s : aeris::kSignalsTheProgramIgnores)
        EXPECT_EQ(ignored & (1ull << (s - 1)), 0u) << strsignal(s) << " is ignored in the child";
    EXPECT_EQ(blockedInChild, 0u) << "signals blocked in the child";
}

}  // namespace
