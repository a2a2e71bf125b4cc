// MD5 and SHA-1 of a 300 MiB buffer (past the 32-bit bit count) beside OpenSSL's digests of
// the same bytes, which also judge the result. Counter "ratio": our time / OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/crypto/NEBSHA1.h"

namespace {

// The bytes are made once, on the first call, and both digest benchmarks then share them.
const std::vector<std::uint8_t>& buffer() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(std::size_t{300} << 20);
        std::uint32_t x = 76;
        // The state wraps modulo 2^32 and its top 8 bits become the byte. The seed is fixed, so
        // every run hashes the same data: 76 steps to 1140408123, giving 67 first.
        for (auto& v : b) v = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        return b;
    }();
    return bytes;
}

std::vector<std::uint8_t> reference(const EVP_MD* md, const std::vector<std::uint8_t>& bytes) {
    // Sized for the longest digest, then cut to the length written (16 bytes for MD5, 20 for
    // SHA-1), since comparing vectors compares their lengths too.
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

template <class Hash>
void digest300MiB(benchmark::State& state, const EVP_MD* md) {
    // Fetched before the loop, so filling the buffer is never timed.
    const auto& bytes = buffer();
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        // Declared outside both lambdas so that the digests outlive the measuring and are compared
        // after it.
        std::vector<std::uint8_t> ours, theirs;
        ratio.measure([&] {
            const auto d = Hash::raw(bytes);
            ours.assign(d.begin(), d.end());
        }, [&] { theirs = reference(md, bytes); });
        if (ours != theirs) state.SkipWithError("digest differs from OpenSSL's");
    }
    ratio.report("ratio");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_MD5_300MiB(benchmark::State& state) { digest300MiB<neb::NEBMD5>(state, EVP_md5()); }
void BM_SHA1_300MiB(benchmark::State& state) { digest300MiB<neb::NEBSHA1>(state, EVP_sha1()); }

}  // namespace

BENCHMARK(BM_MD5_300MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SHA1_300MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A thousand OAuth 1.0 signatures of one GET with a query (goal: within a second).
#include "neb/core/NEBObject.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/net/NEBOAuthAuthenticationHelper.h"

namespace {

class SignedGet : public neb::NEBHTTPGet {
public:
    using NEBHTTPGet::NEBHTTPGet;
    // Gives the benchmark a public way to set up the request without sending it.
    void prepare() { setupURLRequest(*iURLRequest); }
};

void BM_OAuth1000Signatures(benchmark::State& state) {
    auto helper = std::make_shared<neb::NEBOAuthAuthenticationHelper>("consumer key", "consumer secret");
    helper->set_token("token");
    helper->set_secret("token secret");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto m = neb::NEBObject::create<SignedGet>("https://service.example/api/files");
            // The UTF-8 é, the spaces and the ampersand all need percent-encoding, as in
            // caf%C3%A9%20%26%20friends.
            m->addQueryParameter("name", "caf\xC3\xA9 & friends");
            // A new page number gives each of the thousand requests a different query to sign.
            m->addQueryParameter("page", std::to_string(i));
            m->set_authenticationHelper(helper);
            m->prepare();
            benchmark::DoNotOptimize(m->getRequestHeader("Authorization"));
        }
    }
}

}  // namespace

// One iteration is 1000 signatures, so the milliseconds shown read as microseconds per signature.
BENCHMARK(BM_OAuth1000Signatures)->Unit(benchmark::kMillisecond);
