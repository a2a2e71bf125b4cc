#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>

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
    void TearDown() override { URLOpener::setHandler({}); }

    std::vector<std::string> opened_;
};

TEST_F(NavigateToURLTest, OpensOnlyWebMailAndFileURLs) {
    struct Case {
        std::string url;
        bool allowed;
    };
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
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/search?q=a%20b#top"}));
}

// The opener gets the URL as one argument; nothing in it is read by a shell.
TEST(URLOpenerTest, PassesArgumentsVerbatim) {
    lumora::test::TempDir dir;
    std::string name = "a;b $(touch pwned) `x` 'q' \"d\" &|";
    pid_t pid = URLOpener::spawn({"touch", (dir / name).string()});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(dir / name));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_EQ(URLOpener::spawn({"/no/such/opener"}), -1);
}

}  // namespace
