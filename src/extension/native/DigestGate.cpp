/*
 * Decides whether a web request's Digest sign-in holds, and issues the nonces that such sign-ins
 * are built on. challenge() stores a nonce; check() later parses the header, tests the address's
 * wait, the nonce and the fields under the lock, computes the digests without it, then takes it
 * again to compare the response and use up the count. passwordHash() serves the stored hash from a
 * table reloaded when the file changes, and fail() counts failures by address. The nonces, waits,
 * passes and password table share mutex_, which fail(), takeCount() and passwordHash() expect
 * their caller to hold.
 */
#include "extension/native/DigestGate.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/io/AtomicFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace extension::native {

namespace {

// Bounds passed_ as well as nonces_.
constexpr std::size_t kMostNonces = 4096;

// Only `text` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// `b` in lower case.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// The parameters of a Digest header that the check reads; views into the header, or into
// `unescaped` for a quoted value with escapes. Not to be copied.
struct DigestFields {
    enum { Username, Realm, Nonce, Uri, Qop, Nc, Cnonce, Response, Algorithm, Count };
    std::string_view value[Count];
    bool given[Count] = {};
    std::string unescaped[Count];
};

// Indexed by the enum of DigestFields, so both must keep the same order; lower case, as
// sameNoCase() lowers only its first argument.
constexpr std::string_view kDigestNames[DigestFields::Count] = {"username", "realm",    "nonce",    "uri",      "qop",
                                                           "nc",       "cnonce",   "response", "algorithm"};

// The name="value" or name=token pairs after "Digest"; false when malformed or a name the
// check reads comes twice.
bool digestParameters(std::string_view header, DigestFields& out) {
    if (!startsWithNoCase(header, "digest ")) return false;
    std::size_t i = 7;
    const auto skipSpace = [&] {
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t' || header[i] == ',')) ++i;
    };
    // Commas are skipped like blanks, so empty list elements and a trailing comma do no harm.
    for (skipSpace(); i < header.size(); skipSpace()) {
        const std::size_t equals = header.find('=', i);
        if (equals == std::string_view::npos) return false;
        std::string_view name = header.substr(i, equals - i);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // A name that is not in the table keeps -1: its value is still scanned, to find where the
        // next pair starts, but is dropped and may repeat.
        int field = -1;
        for (int k = 0; k < DigestFields::Count; ++k)
            if (sameNoCase(name, kDigestNames[k])) field = k;
        i = equals + 1;
        std::string_view value;
        std::string* unescaped = field >= 0 ? &out.unescaped[field] : nullptr;
        if (i < header.size() && header[i] == '"') {
            const std::size_t first = ++i;
            bool escaped = false;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. One that is the header's last character leaves the quote unclosed, and the
            // header is refused.
            for (; i < header.size() && header[i] != '"'; ++i)
                if (header[i] == '\\' && i + 1 < header.size()) ++i, escaped = true;
            if (i >= header.size()) return false;
            value = header.substr(first, i - first);
            ++i;
            if (escaped && unescaped) {
                // For a\"b, j meets the backslash at 1, steps to 2 and appends the quote. The scan
                // above took backslashes in pairs with what follows, so ++j stays inside the
                // value.
                for (std::size_t j = 0; j < value.size(); ++j) *unescaped += value[value[j] == '\\' ? ++j : j];
                value = *unescaped;
            }
        } else {
            const std::size_t first = i;
            while (i < header.size() && header[i] != ',' && header[i] != ' ') ++i;
            value = header.substr(first, i - first);
        }
        if (field < 0) continue;
        if (out.given[field]) return false;
        out.given[field] = true;
        out.value[field] = value;
    }
    return true;
}

// The time taken does not tell how many leading characters agree. CRYPTO_memcmp needs equal
// lengths, hence the size test first.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// MD5 of the pieces joined, as 32 lower-case hexadecimal digits in `out`.
void md5Of(std::initializer_list<std::string_view> pieces, char out[32]) {
    // Fetched once: an implicit fetch on every digest takes the provider store's locks.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    // One context for each thread, started anew by the init below; this lets check() compute
    // digests without holding the lock.
    thread_local std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex(context.get(), md5, nullptr);
    bool first = true;
    for (const auto& piece : pieces) {
        // The colon goes between pieces, not after the last: {method, uri} hashes as method:uri,
        // and a single piece is hashed as it is.
        if (!first) EVP_DigestUpdate(context.get(), ":", 1);
        first = false;
        EVP_DigestUpdate(context.get(), piece.data(), piece.size());
    }
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char* digits = "0123456789abcdef";
    // High half first: byte 0xAF becomes "af". No terminating zero is written, so callers must
    // pass the length 32 along.
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
}

// The whole file, or none when it cannot be read now.
std::optional<std::string> fileText(const std::string& path) {
    try {
        return aeris::atomicFile::read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a password file's text can be whole: a writer caught mid-way leaves it empty or
// ending inside a line (a whole last line without its line end is taken).
bool looksWhole(std::string_view text) {
    if (text.empty()) return false;
    if (text.back() == '\n') return true;
    std::string_view last = text.substr(text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
    if (!last.empty() && last.back() == '\r') last.remove_suffix(1);
    // A whole line is name:realm:hash. "bob:home:" with 32 digits has 41 characters, so the colon
    // before the hash is at 41 - 33 = 8, and another must stand in the "bob:home" before it.
    if (last.size() < 35 || last[last.size() - 33] != ':') return false;
    const std::string_view hash = last.substr(last.size() - 32);
    return last.substr(0, last.size() - 33).find(':') != std::string_view::npos &&
           std::all_of(hash.begin(), hash.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string md5Hex(const std::string& text) {
    char out[32];
    md5Of({text}, out);
    return std::string(out, 32);
}

DigestGate::DigestGate(std::string realm, std::string passwordsFile, Clock clock)
    : realm_(std::move(realm)), passwordsFile_(std::move(passwordsFile)), clock_(std::move(clock)) {}

// Nonce ages, waits and the pace of file looks go by this clock; the age of the password file is
// taken from the wall clock instead, since file times are.
std::chrono::steady_clock::time_point DigestGate::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// The change time and inode are compared too, so a rewrite that keeps the size and modification
// time, or a file renamed into place, is still noticed.
bool DigestGate::FileState::operator==(const FileState& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

std::optional<const std::string*> DigestGate::passwordHash(std::string_view user) {
    const auto t = now();
    // After a failed read the one-second pause is skipped, so recovery is seen at the next call.
    if (!fileRead_ || readFailed_ || t - fileLooked_ >= std::chrono::seconds(1)) {
        fileLooked_ = t;
        struct stat st {};
        FileState state;
        // A file missing (as for a moment while the panel writes it anew) tells no more
        // than one that cannot be read now: no password is judged against it.
        if (::stat(passwordsFile_.c_str(), &st) != 0) return readFailed_ = true, std::nullopt;
        // Taken before the text is read: if the file changes in between, the stored state is the
        // older one, and the next look finds a difference and reads again.
        state = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
        if (!fileRead_ || readFailed_ || !(state == file_)) {
            const auto text = fileText(passwordsFile_);
            // Being written: as unreadable for now, until it is whole.
            if (!text || !looksWhole(*text)) return readFailed_ = true, std::nullopt;
            // Filled aside and moved in at the end, so the old table stays in use unless a whole
            // text was read.
            std::map<std::string, std::string, std::less<>> hashes;
            const std::string tail = ":" + realm_ + ":";
            for (std::size_t start = 0; start < text->size();) {
                const std::size_t end = std::min(text->find('\n', start), text->size());
                std::string_view line = std::string_view(*text).substr(start, end - start);
                start = end + 1;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                // Leaves room for a name of at least one character, and keeps the subtraction
                // below from wrapping.
                if (line.size() < tail.size() + 33) continue;
                // Counted from the line's end. With realm "home" the tail ":home:" has 6
                // characters, so in a 41-character line it starts at 41 - 32 - 6 = 3, after "bob".
                const std::size_t at = line.size() - 32 - tail.size();
                if (line.substr(at, tail.size()) != tail) continue;
                // emplace keeps the first line when a name comes twice.
                hashes.emplace(line.substr(0, at), line.substr(at + tail.size()));
            }
            hashes_ = std::move(hashes);
            file_ = state;
            fileRead_ = true;
            readFailed_ = false;
        }
    }
    const auto it = hashes_.find(user);
    if (it != hashes_.end()) return &it->second;
    // A writer part-way may not have reached the name's line yet: in a file changed within
    // the last second a missing name is waited for, not counted.
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    // The nanosecond part may be negative and the sum still holds: 10.1 s against 9.8 s gives 1 s
    // - 0.7 s = 0.3 s. A modification time in the future gives a negative age, which is not waited
    // for.
    const auto since = std::chrono::seconds(wall.tv_sec - file_.modified.tv_sec) +
                       std::chrono::nanoseconds(wall.tv_nsec - file_.modified.tv_nsec);
    if (since >= std::chrono::seconds(0) && since < std::chrono::seconds(1)) return std::nullopt;
    return nullptr;
}

// With 5 as the highest, count 7 shifts the bits by 2: bit 0 now stands for 7, bit 2 for 5, and
// bit 1 is clear. A late 6 is then taken once through bit 1, and refused the second time.
std::optional<bool> DigestGate::takeCount(Nonce& nonce, std::uint32_t count) {
    if (count > nonce.highest) {
        const std::uint32_t step = count - nonce.highest;
        // A jump of the whole window or more leaves no earlier count inside it, so the bits start
        // empty.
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
    const std::string nonce = aeris::randomHex(16);
    {
        std::lock_guard lock(mutex_);
        if (nonces_.size() >= kMostNonces) {
            // Making room drops the nonce issued longest ago; a client still using it is answered
            // Stale and can sign in again with a new one.
            auto oldest = std::min_element(nonces_.begin(), nonces_.end(),
                                           [](const auto& a, const auto& b) { return a.second.issued < b.second.issued; });
            nonces_.erase(oldest);
        }
        nonces_[nonce] = Nonce{now(), 0, {}};
    }
    std::string realm;
    for (char c : realm_) {
        // digestParameters() undoes these escapes when the client sends the realm back, so check()
        // can compare it with realm_ directly.
        if (c == '"' || c == '\\') realm += '\\';
        realm += c;
    }
    return "Digest realm=\"" + realm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\"" +
           (stale ? ", stale=true" : "");
}

// Asking does not extend the time; only a pass in check() renews it.
bool DigestGate::signedIn(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto it = passed_.find(address);
    return it != passed_.end() && now() - it->second < std::chrono::seconds(kSignedInSeconds);
}

// The caller holds the lock. Failures do not expire with time; a pass removes the entry, so after
// a wait has run out the next failure brings a longer one.
DigestGate::Outcome DigestGate::fail(const std::string& address) {
    auto& a = addresses_[address];
    ++a.failures;
    if (a.failures >= kFailuresBeforeWait) {
        // The fifth failure waits 5 s, the sixth 10 s, the tenth 160 s; the eleventh would give
        // 320 s and is cut to 300. The cap of 16 keeps the shift within an int however many
        // failures follow.
        const int doublings = std::min(a.failures - kFailuresBeforeWait, 16);
        const int wait = std::min(kLongestWaitSeconds, kFirstWaitSeconds << doublings);
        a.waitUntil = now() + std::chrono::seconds(wait);
        return {Verdict::Waiting, wait, {}};
    }
    return {Verdict::Challenge, 0, {}};
}

DigestGate::Outcome DigestGate::check(const std::string& method, const std::string& uri, const char* authorization,
                                      const std::string& address) {
    // Reading the header and the digests run outside the lock; the server's threads
    // would otherwise queue on it.
    DigestFields p;
    const bool parsed = authorization && digestParameters(authorization, p);
    const auto get = [&](int field) { return p.value[field]; };
    const std::string_view nonce = get(p.Nonce), nc = get(p.Nc), cnonce = get(p.Cnonce), qop = get(p.Qop);
    const std::string_view algorithm = get(p.Algorithm), user = get(p.Username);
    char ha1[32];
    std::uint32_t count = 0;
    {
        std::lock_guard lock(mutex_);
        const auto t = now();
        // Tested before anything else, so during a wait even a right password is not looked at,
        // and no further failure is counted.
        if (auto a = addresses_.find(address); a != addresses_.end() && a->second.waitUntil > t) {
            // The cast drops the fraction, so one is added: with 4.2 s left the answer is 5, and a
            // client that obeys it does not return too early.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(a->second.waitUntil - t).count() + 1;
            return {Verdict::Waiting, int(left), {}};
        }
        // Basic and other schemes carry no proof we take: asked again, not counted.
        if (!parsed) return {Verdict::Challenge, 0, {}};
        // With the size test below, this accepts "md5" in any case; a header without the parameter
        // is taken as MD5.
        if (!algorithm.empty() && !startsWithNoCase(algorithm, "md5")) return fail(address);
        if (algorithm.size() > 3) return fail(address);  // MD5-sess and others
        auto n = nonces_.find(nonce);
        // An unknown or expired nonce counts as no failure, since an honest client holds one after
        // five minutes or an eviction.
        if (n == nonces_.end() || t - n->second.issued > std::chrono::seconds(kNonceLifetimeSeconds)) {
            if (n != nonces_.end()) nonces_.erase(n);
            return {Verdict::Stale, 0, {}};
        }
        // The signed uri must be the one requested; otherwise a response made for one target would
        // serve for another.
        if (qop != "auth" || cnonce.empty() || nc.size() != 8 || get(p.Uri) != uri || get(p.Realm) != realm_)
            return fail(address);
        for (char c : nc) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return fail(address);
            // "0000001f" gives 1 * 16 + 15 = 31; eight digits just fill the 32 bits.
            count = count * 16 +
                    std::uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        const auto hash = passwordHash(user);
        if (!hash) return {Verdict::Unavailable, 1, {}};
        if (!*hash || (*hash)->size() != sizeof ha1) return fail(address);
        // Copied while the lock is held, because another thread may replace the table, and the
        // string with it, once it is released.
        std::memcpy(ha1, (*hash)->data(), sizeof ha1);
    }
    char ha2[32], expected[32];
    md5Of({method, uri}, ha2);
    // The response covers HA1, nonce, nc, cnonce, qop and HA2 in this order; nc goes in as the
    // text sent, not as the parsed number.
    md5Of({std::string_view(ha1, 32), nonce, nc, cnonce, qop, std::string_view(ha2, 32)}, expected);
    std::lock_guard lock(mutex_);
    // Compared before the count is taken, so a request with a wrong response uses up no count of
    // the nonce.
    if (!sameText(std::string_view(expected, 32), get(p.Response))) return fail(address);
    // A count seen before is a replay; one too old to tell (or a nonce dropped meanwhile)
    // asks for a new nonce.
    auto n = nonces_.find(nonce);
    const auto fresh = n == nonces_.end() ? std::nullopt : takeCount(n->second, count);
    if (!fresh) return {Verdict::Stale, 0, {}};
    if (!*fresh) return fail(address);
    if (!addresses_.empty()) addresses_.erase(address);
    if (passed_.size() >= kMostNonces)
        std::erase_if(passed_,
                      [&](const auto& p) { return p.second + std::chrono::seconds(kSignedInSeconds) < now(); });
    if (passed_.size() < kMostNonces) passed_[address] = now();
    // `user` is a view into the header or into `p`, so the name is copied out here.
    return {Verdict::Pass, 0, std::string(user)};
}

}  // namespace extension::native
