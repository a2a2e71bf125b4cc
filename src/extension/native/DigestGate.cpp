#include "extension/native/DigestGate.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

namespace extension::native {

namespace {

constexpr std::size_t kMostNonces = 4096;

std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    unsigned char buffer[32];
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = getrandom(buffer + got, bytes - got, 0);
        if (n > 0) got += std::size_t(n);
    }
    return hex(buffer, bytes);
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The name="value" or name=token pairs after "Digest"; none when malformed.
std::optional<std::map<std::string, std::string>> digestParameters(const std::string& header) {
    if (!startsWithNoCase(header, "digest ")) return std::nullopt;
    std::map<std::string, std::string> out;
    std::size_t i = 7;
    const auto skipSpace = [&] {
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t' || header[i] == ',')) ++i;
    };
    for (skipSpace(); i < header.size(); skipSpace()) {
        const std::size_t equals = header.find('=', i);
        if (equals == std::string::npos) return std::nullopt;
        std::string name = header.substr(i, equals - i);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        i = equals + 1;
        std::string value;
        if (i < header.size() && header[i] == '"') {
            for (++i; i < header.size() && header[i] != '"'; ++i) {
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i];
            }
            if (i >= header.size()) return std::nullopt;
            ++i;
        } else {
            while (i < header.size() && header[i] != ',' && header[i] != ' ') value += header[i++];
        }
        if (out.count(name)) return std::nullopt;
        out[name] = value;
    }
    return out;
}

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return hex(digest, length);
}

DigestGate::DigestGate(std::string realm, std::string passwordsFile, Clock clock)
    : realm_(std::move(realm)), passwordsFile_(std::move(passwordsFile)), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point DigestGate::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool DigestGate::FileState::operator==(const FileState& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

std::string DigestGate::passwordHash(const std::string& user) {
    const auto t = now();
    if (!fileRead_ || t - fileLooked_ >= std::chrono::seconds(1)) {
        fileLooked_ = t;
        struct stat st {};
        FileState state;
        if (::stat(passwordsFile_.c_str(), &st) == 0)
            state = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
        if (!fileRead_ || !(state == file_)) {
            fileRead_ = true;
            file_ = state;
            hashes_.clear();
            std::ifstream in(passwordsFile_);
            const std::string tail = ":" + realm_ + ":";
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.size() < tail.size() + 33) continue;
                const std::size_t at = line.size() - 32 - tail.size();
                if (line.compare(at, tail.size(), tail) != 0) continue;
                hashes_.emplace(line.substr(0, at), line.substr(at + tail.size()));
            }
        }
    }
    const auto it = hashes_.find(user);
    return it == hashes_.end() ? std::string() : it->second;
}

std::optional<bool> DigestGate::takeCount(Nonce& nonce, std::uint32_t count) {
    if (count > nonce.highest) {
        const std::uint32_t step = count - nonce.highest;
        nonce.seen = step >= kCountWindow ? std::bitset<kCountWindow>() : nonce.seen << step;
        nonce.seen.set(0);
        nonce.highest = count;
        return true;
    }
    const std::uint32_t back = nonce.highest - count;
    if (back >= kCountWindow) return std::nullopt;
    if (nonce.seen.test(back)) return false;
    nonce.seen.set(back);
    return true;
}

std::string DigestGate::challenge(bool stale) {
    const std::string nonce = randomHex(16);
    {
        std::lock_guard lock(mutex_);
        if (nonces_.size() >= kMostNonces) {
            auto oldest = std::min_element(nonces_.begin(), nonces_.end(),
                                           [](const auto& a, const auto& b) { return a.second.issued < b.second.issued; });
            nonces_.erase(oldest);
        }
        nonces_[nonce] = Nonce{now(), 0, {}};
    }
    std::string realm;
    for (char c : realm_) {
        if (c == '"' || c == '\\') realm += '\\';
        realm += c;
    }
    return "Digest realm=\"" + realm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\"" +
           (stale ? ", stale=true" : "");
}

DigestGate::Outcome DigestGate::fail(const std::string& address) {
    auto& a = addresses_[address];
    ++a.failures;
    if (a.failures >= kFailuresBeforeWait) {
        const int doublings = std::min(a.failures - kFailuresBeforeWait, 16);
        const int wait = std::min(kLongestWaitSeconds, kFirstWaitSeconds << doublings);
        a.waitUntil = now() + std::chrono::seconds(wait);
        return {Verdict::Waiting, wait, {}};
    }
    return {Verdict::Challenge, 0, {}};
}

DigestGate::Outcome DigestGate::check(const std::string& method, const std::string& uri, const char* authorization,
                                      const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto t = now();
    if (auto a = addresses_.find(address); a != addresses_.end() && a->second.waitUntil > t) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(a->second.waitUntil - t).count() + 1;
        return {Verdict::Waiting, int(left), {}};
    }
    if (!authorization) return {Verdict::Challenge, 0, {}};
    const auto p = digestParameters(authorization);
    // Basic and other schemes carry no proof we take: asked again, not counted.
    if (!p) return {Verdict::Challenge, 0, {}};
    const auto get = [&](const char* name) {
        auto it = p->find(name);
        return it == p->end() ? std::string() : it->second;
    };
    const std::string nonce = get("nonce"), nc = get("nc"), cnonce = get("cnonce"), qop = get("qop");
    const std::string algorithm = get("algorithm");
    if (!algorithm.empty() && !startsWithNoCase(algorithm, "md5")) return fail(address);
    if (algorithm.size() > 3) return fail(address);  // MD5-sess and others
    auto n = nonces_.find(nonce);
    if (n == nonces_.end() || t - n->second.issued > std::chrono::seconds(kNonceLifetimeSeconds)) {
        if (n != nonces_.end()) nonces_.erase(n);
        return {Verdict::Stale, 0, {}};
    }
    if (qop != "auth" || cnonce.empty() || nc.size() != 8 || get("uri") != uri || get("realm") != realm_)
        return fail(address);
    std::uint32_t count = 0;
    for (char c : nc) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return fail(address);
        count = count * 16 + std::uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    const std::string user = get("username");
    const std::string ha1 = passwordHash(user);
    const std::string expected =
        md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + md5Hex(method + ":" + uri));
    if (ha1.empty() || !sameText(expected, get("response"))) return fail(address);
    // A count seen before is a replay; one too old to tell asks for a new nonce.
    const auto fresh = takeCount(n->second, count);
    if (!fresh) return {Verdict::Stale, 0, {}};
    if (!*fresh) return fail(address);
    addresses_.erase(address);
    return {Verdict::Pass, 0, user};
}

}  // namespace extension::native
