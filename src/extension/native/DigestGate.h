#pragma once

// HTTP Digest authentication (RFC 7616 with MD5 and qop "auth") of the web server, against
// a file of htdigest lines. Nonces are drawn from the system's random source and live
// five minutes; a nonce count is accepted once per nonce; Basic is never accepted. An
// address that fails five times waits, 5 s at first, doubling with each further failure
// up to 5 minutes; a success ends its wait. Any thread (one lock).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace extension::native {

class DigestGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    enum class Verdict { Pass, Challenge, Stale, Waiting };
    struct Outcome {
        Verdict verdict = Verdict::Challenge;
        int retryAfterSeconds = 0;  // for Waiting
        std::string user;           // for Pass
    };
    static constexpr int kFailuresBeforeWait = 5;
    static constexpr int kFirstWaitSeconds = 5;
    static constexpr int kLongestWaitSeconds = 300;
    static constexpr int kNonceLifetimeSeconds = 300;

    DigestGate(std::string realm, std::string passwordsFile, Clock clock = {});

    // `authorization`: the request's Authorization header or null; `uri`: the request
    // target as sent.
    Outcome check(const std::string& method, const std::string& uri, const char* authorization,
                  const std::string& address);
    // The WWW-Authenticate value of a 401, with a fresh nonce.
    std::string challenge(bool stale);

private:
    struct Nonce {
        std::chrono::steady_clock::time_point issued;
        std::set<std::uint32_t> counts;
    };
    struct Address {
        int failures = 0;
        std::chrono::steady_clock::time_point waitUntil{};
    };
    Outcome fail(const std::string& address);
    std::string passwordHash(const std::string& user) const;
    std::chrono::steady_clock::time_point now() const;

    const std::string realm_;
    const std::string passwordsFile_;
    Clock clock_;
    std::mutex mutex_;
    std::map<std::string, Nonce> nonces_;
    std::map<std::string, Address> addresses_;
};

// Lower-case hexadecimal MD5 of the text.
std::string md5Hex(const std::string& text);

}  // namespace extension::native
