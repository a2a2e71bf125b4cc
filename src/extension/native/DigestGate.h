#pragma once

// HTTP Digest authentication (RFC 7616 with MD5 and qop "auth") of the web server, against
// a file of htdigest lines. Nonces are drawn from the system's random source and live
// five minutes; a nonce count is accepted once per nonce, out of order within the last
// kCountWindow counts (older ones are answered stale); Basic is never accepted. An
// address that fails five times waits, 5 s at first, doubling with each further failure
// up to 5 minutes; a success ends its wait. The password file is read when it has
// changed, looked at no more than once a second: a change takes effect within a second. A
// read that fails, a file missing, or one caught while it is written (empty, or ending
// inside a line) keeps the table as it was and answers Unavailable (counting no failure)
// until a read finds it whole; so does a name missing from a file changed within the last
// second (its writer may not have reached that line).
// Any thread (one lock).

#include <sys/types.h>

#include <bitset>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace extension::native {

class DigestGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Unavailable: the password file changed and could not be read now (out of
    // descriptors, say); the last table read is kept and the request may be asked again.
    enum class Verdict { Pass, Challenge, Stale, Waiting, Unavailable };
    struct Outcome {
        Verdict verdict = Verdict::Challenge;
        int retryAfterSeconds = 0;  // for Waiting
        std::string user;           // for Pass
    };
    static constexpr int kFailuresBeforeWait = 5;
    static constexpr int kFirstWaitSeconds = 5;
    static constexpr int kLongestWaitSeconds = 300;
    static constexpr int kNonceLifetimeSeconds = 300;
    static constexpr std::uint32_t kCountWindow = 1024;

    DigestGate(std::string realm, std::string passwordsFile, Clock clock = {});

    // `authorization`: the request's Authorization header or null; `uri`: the request
    // target as sent.
    Outcome check(const std::string& method, const std::string& uri, const char* authorization,
                  const std::string& address);
    // The WWW-Authenticate value of a 401, with a fresh nonce.
    std::string challenge(bool stale);
    // Whether a request from the address has passed in the last kSignedInSeconds.
    bool signedIn(const std::string& address);
    static constexpr int kSignedInSeconds = 600;

private:
    struct Nonce {
        std::chrono::steady_clock::time_point issued;
        std::uint32_t highest = 0;       // the highest count seen, 0: none
        std::bitset<kCountWindow> seen;  // bit i: count highest - i has passed
    };
    // Whether the count is new to the nonce (and takes it); none when it is too old to tell.
    static std::optional<bool> takeCount(Nonce& nonce, std::uint32_t count);
    struct Address {
        int failures = 0;
        std::chrono::steady_clock::time_point waitUntil{};
    };
    Outcome fail(const std::string& address);
    // The user's HA1 (null: none), from the file as it was at most a second ago (under the
    // lock; valid until it is next taken); none when the file could not be read.
    std::optional<const std::string*> passwordHash(std::string_view user);
    std::chrono::steady_clock::time_point now() const;

    const std::string realm_;
    const std::string passwordsFile_;
    Clock clock_;
    std::mutex mutex_;
    std::map<std::string, Nonce, std::less<>> nonces_;
    std::map<std::string, Address> addresses_;
    std::map<std::string, std::chrono::steady_clock::time_point> passed_;  // when each last passed
    // The password file as last read, and what it was then.
    std::map<std::string, std::string, std::less<>> hashes_;
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{}, changed{};
        bool operator==(const FileState& o) const;
    } file_;
    std::chrono::steady_clock::time_point fileLooked_{};
    bool fileRead_ = false;
    bool readFailed_ = false;  // the last read failed: read again at the next request
};

// Lower-case hexadecimal MD5 of the text.
std::string md5Hex(const std::string& text);

}  // namespace extension::native
