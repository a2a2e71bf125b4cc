// The web server's Digest check on its own: a client computed here, a clock moved by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "extension/native/DigestGate.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

using Verdict = DigestGate::Verdict;

class DigestGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(passwords_) << "Pictogo:Pictogo:" << md5Hex("Pictogo:Pictogo:123456") << "\n";
    }
    std::string nonce(bool stale = false) {
        std::smatch m;
        const std::string c = gate_.challenge(stale);
        EXPECT_TRUE(std::regex_search(c, m, std::regex("nonce=\"([0-9a-f]{32})\""))) << c;
        EXPECT_EQ(c.find("stale=true") != std::string::npos, stale);
        return m[1];
    }
    static std::string header(const std::string& nonce, const std::string& nc, const std::string& password,
                              const std::string& realm = "Pictogo", const std::string& uri = "/a.kldx") {
        const std::string ha1 = md5Hex("Pictogo:" + realm + ":" + password);
        const std::string response = md5Hex(ha1 + ":" + nonce + ":" + nc + ":c0ffee:auth:" + md5Hex("GET:" + uri));
        return "Digest username=\"Pictogo\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri +
               "\", qop=auth, nc=" + nc + ", cnonce=\"c0ffee\", response=\"" + response + "\", algorithm=MD5";
    }
    DigestGate::Outcome check(const std::string& authorization, const std::string& address = "10.0.0.2") {
        return gate_.check("GET", "/a.kldx", authorization.empty() ? nullptr : authorization.c_str(), address);
    }

    lumora::test::TempDir dir_;
    std::string passwords_ = (dir_.path() / ".htpasswd").string();
    std::chrono::steady_clock::time_point now_{};
    DigestGate gate_{"Pictogo", passwords_, [this] { return now_; }};
};

TEST_F(DigestGateTest, RefusesEveryRequestWithoutFreshProofOfThePassword) {
    const std::string n = nonce();
    struct Case {
        const char* what;
        std::string authorization;
        Verdict verdict;
    } cases[] = {
        {"none", "", Verdict::Challenge},
        {"Basic", "Basic UGljdG9nbzoxMjM0NTY=", Verdict::Challenge},
        {"wrong password", header(n, "00000001", "654321"), Verdict::Challenge},
        {"wrong realm", header(n, "00000001", "123456", "Other"), Verdict::Challenge},
        {"another target's proof", header(n, "00000001", "123456", "Pictogo", "/b.kldx"), Verdict::Challenge},
        {"a nonce never issued", header(std::string(32, 'a'), "00000001", "123456"), Verdict::Stale},
        {"garbled", "Digest username=\"Pictogo", Verdict::Challenge},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.authorization, c.what).verdict, c.verdict) << c.what;
    const auto pass = check(header(n, "00000001", "123456"));
    EXPECT_EQ(pass.verdict, Verdict::Pass);
    EXPECT_EQ(pass.user, "Pictogo");
}

TEST_F(DigestGateTest, ACountPassesOnceAndANonceExpires) {
    const std::string n = nonce();
    EXPECT_EQ(check(header(n, "00000002", "123456")).verdict, Verdict::Pass);
    EXPECT_EQ(check(header(n, "00000001", "123456")).verdict, Verdict::Pass) << "out of order, unseen";
    EXPECT_EQ(check(header(n, "00000002", "123456")).verdict, Verdict::Challenge) << "replayed";
    now_ += std::chrono::seconds(DigestGate::kNonceLifetimeSeconds + 1);
    EXPECT_EQ(check(header(n, "00000003", "123456")).verdict, Verdict::Stale);
    EXPECT_EQ(check(header(n, "00000004", "123456")).verdict, Verdict::Stale) << "forgotten";
    EXPECT_EQ(check(header(nonce(true), "00000001", "123456")).verdict, Verdict::Pass);
}

TEST_F(DigestGateTest, ANonceCarriesManyCountsAndTooOldOnesAskForANewOne) {
    const std::string n = nonce();
    const auto nc = [](std::uint32_t count) {
        char text[9];
        std::snprintf(text, sizeof text, "%08x", count);
        return std::string(text);
    };
    // A client that keeps its nonce, its connections' counts a little out of order.
    for (std::uint32_t count = 1; count <= 20000; count += 2) {
        ASSERT_EQ(check(header(n, nc(count + 1), "123456")).verdict, Verdict::Pass) << count + 1;
        ASSERT_EQ(check(header(n, nc(count), "123456")).verdict, Verdict::Pass) << count;
    }
    EXPECT_EQ(check(header(n, nc(20000), "123456")).verdict, Verdict::Challenge) << "replayed";
    EXPECT_EQ(check(header(n, nc(20000 - DigestGate::kCountWindow + 1), "123456")).verdict, Verdict::Challenge)
        << "replayed at the window's edge";
    EXPECT_EQ(check(header(n, nc(20000 - DigestGate::kCountWindow), "123456")).verdict, Verdict::Stale)
        << "too old to tell";
    EXPECT_EQ(check(header(n, nc(20000 + 5 * DigestGate::kCountWindow), "123456")).verdict, Verdict::Pass)
        << "far ahead";
    EXPECT_EQ(check(header(n, nc(20000 + 5 * DigestGate::kCountWindow), "123456")).verdict, Verdict::Challenge);
}

TEST_F(DigestGateTest, APasswordChangeCountsWithinASecond) {
    EXPECT_EQ(check(header(nonce(), "00000001", "123456")).verdict, Verdict::Pass);
    std::ofstream(passwords_) << "Pictogo:Pictogo:" << md5Hex("Pictogo:Pictogo:654321") << "\n";
    now_ += std::chrono::seconds(1);
    EXPECT_EQ(check(header(nonce(), "00000001", "123456")).verdict, Verdict::Challenge) << "the old password";
    EXPECT_EQ(check(header(nonce(), "00000001", "654321")).verdict, Verdict::Pass);
    std::ofstream(passwords_, std::ios::trunc) << "Other:Pictogo:" << md5Hex("Other:Pictogo:654321") << "\n";
    now_ += std::chrono::seconds(1);
    EXPECT_EQ(check(header(nonce(), "00000001", "654321")).verdict, Verdict::Unavailable)
        << "the user removed, the file a moment old";
    // Written two seconds ago: whole.
    const auto written = std::filesystem::last_write_time(passwords_);
    std::filesystem::last_write_time(passwords_, written - std::chrono::seconds(2));
    now_ += std::chrono::seconds(1);
    EXPECT_EQ(check(header(nonce(), "00000001", "654321")).verdict, Verdict::Challenge) << "the user removed";
}

TEST_F(DigestGateTest, APasswordFileBeingRewrittenCountsNoFailure) {
    // The file as another request finds it while it is written anew: gone for a moment (the
    // panel removes the old one, then puts the new one in place), or caught part-way by a
    // writer that writes in place. The right password meanwhile is asked again, never
    // counted against the address, and passes once the file is whole.
    const std::string line = "Pictogo:Pictogo:" + md5Hex("Pictogo:Pictogo:123456") + "\n";
    struct Case {
        const char* what;
        std::optional<std::string> text;  // none: no file
    } cases[] = {
        {"missing", std::nullopt},
        {"empty", ""},
        {"half a line", line.substr(0, 10)},
        {"its hash cut short", line.substr(0, line.size() - 5)},
        {"the lines before its own", "Other:Pictogo:" + md5Hex("Other:Pictogo:654321") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        now_ += std::chrono::seconds(1);
        EXPECT_EQ(check(header(nonce(), "00000001", "123456")).verdict, Verdict::Pass);
        std::filesystem::remove(passwords_);
        if (c.text) std::ofstream(passwords_) << *c.text;
        for (int i = 0; i < 2 * DigestGate::kFailuresBeforeWait; ++i) {
            now_ += std::chrono::seconds(1);
            EXPECT_EQ(check(header(nonce(), "00000001", "123456")).verdict, Verdict::Unavailable) << i;
        }
        std::ofstream(passwords_) << line;
        now_ += std::chrono::seconds(1);
        EXPECT_EQ(check(header(nonce(), "00000001", "123456")).verdict, Verdict::Pass);
    }
    for (int i = 1; i < DigestGate::kFailuresBeforeWait; ++i)
        EXPECT_EQ(check(header(nonce(), "00000001", "000000")).verdict, Verdict::Challenge) << "counted from none";
    // A last line without its line end is whole.
    std::ofstream(passwords_) << line.substr(0, line.size() - 1);
    now_ += std::chrono::seconds(1);
    EXPECT_EQ(check(header(nonce(), "00000001", "123456")).verdict, Verdict::Pass);
}

TEST_F(DigestGateTest, FiveFailuresMakeTheAddressWaitLongerEachTime) {
    const std::string n = nonce();
    for (int i = 1; i < DigestGate::kFailuresBeforeWait; ++i)
        EXPECT_EQ(check(header(n, "00000001", "000000")).verdict, Verdict::Challenge);
    auto fifth = check(header(n, "00000001", "000000"));
    EXPECT_EQ(fifth.verdict, Verdict::Waiting);
    EXPECT_EQ(fifth.retryAfterSeconds, DigestGate::kFirstWaitSeconds);
    EXPECT_EQ(check(header(n, "00000001", "123456")).verdict, Verdict::Waiting) << "the right password waits too";
    EXPECT_EQ(check(header(n, "00000001", "123456"), "10.0.0.3").verdict, Verdict::Pass) << "another address";

    int expected = DigestGate::kFirstWaitSeconds;
    for (int i = 0; i < 8; ++i) {
        now_ += std::chrono::seconds(expected);
        expected = std::min(expected * 2, DigestGate::kLongestWaitSeconds);
        const auto again = check(header(nonce(), "00000001", "000000"));
        EXPECT_EQ(again.verdict, Verdict::Waiting);
        EXPECT_EQ(again.retryAfterSeconds, expected);
    }
    EXPECT_EQ(expected, DigestGate::kLongestWaitSeconds);
    now_ += std::chrono::seconds(expected);
    EXPECT_EQ(check(header(nonce(), "00000001", "123456")).verdict, Verdict::Pass);
    EXPECT_EQ(check(header(nonce(), "00000001", "000000")).verdict, Verdict::Challenge) << "a success starts over";
}

}  // namespace
}  // namespace extension::native::test
