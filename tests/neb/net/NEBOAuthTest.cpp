// OAuth 1.0 signing: RFC 5849's examples with their nonce and time, python3-oauthlib's
// signature-only endpoint accepting GET with a query and POST forms, with and without a
// token, and a thousand signatures with a thousand nonces, and a table of request shapes
// sent to a loopback server that checks each with oauthlib (oauth_checker.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"
#include "neb/net/NEBHTTPClient.h"
#include "neb/net/NEBOAuthAuthenticationHelper.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace neb::test {
namespace {

using Helper = NEBOAuthAuthenticationHelper;

// Opens the signing step to the tests. setupURLRequest works on the method's own request, so
// prepare() builds and signs that request without a client or a network. The this-> is needed
// because Base is a template parameter, and its members are not found by plain name.
template <class Base>
class Signable : public Base {
public:
    using Base::Base;
    void prepare() { this->setupURLRequest(*this->iURLRequest); }
};

// Returns the value of the first Authorization header, or an empty string when the request has
// none, so an unsigned request shows up as a failed comparison and not as a crash.
std::string authorizationOf(NEBHTTPMethod& m) {
    for (const auto& h : m.get_urlRequest()->requestHeaders())
        if (h.name == "Authorization") return h.value;
    return "";
}

// Works through the standard's examples from the inside out: base string, parameters, base URI,
// encoding, then a whole header. A failure in an early step explains a failure in a later one.
TEST(OAuthTest, RFC5849Examples) {
    // 3.4.1.1: the base string of the example request, its form body included.
    const Helper::Parameters parameters = {
        {"b5", "=%3D"}, {"a3", "a"}, {"c@", ""}, {"a2", "r b"}, {"c2", ""}, {"a3", "2 q"},
        {"oauth_consumer_key", "9dagj38o78pch4q4"}, {"oauth_token", "kkg2d1bg8f75shh5"},
        {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", "137131201"}, {"oauth_nonce", "7d8f3e4a"},
        {"oauth_signature", "djosJKDKJSD8743243%2Fjdk33klY%3D"}};
    // The verb goes in as lower case and must come out as POST. The URL's query is dropped, since
    // its values are already in the list; otherwise a2 would appear twice. oauth_signature is left
    // out as well. Sorting is by name, then value, so a3=2 q precedes a3=a. Values are encoded
    // twice: "r b" becomes r%20b, then r%2520b.
    EXPECT_EQ(Helper::signatureBaseString("post", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b", parameters),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D"
              "%26c2%3D%26oauth_consumer_key%3D9dagj38o78pch4q4%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-"
              "SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
    // The same parameters as the request itself carries them.
    auto form = NEBObject::create<Signable<NEBHTTPPost>>("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b");
    // Form fields count towards an OAuth signature only when the body is URL-encoded, so the
    // content type has to be set for c2 and the second a3 to appear below.
    form->set_contentType(NEBHTTPMethod::CONTENTTYPE_URLENCODED);
    form->addFormField("c2", "");
    form->addFormField("a3", "2 q");
    auto fromRequest = Helper::requestParameters(*form);
    // Query values are decoded exactly once: %3D%253D gives "=%3D", not "==". The two a3 entries,
    // one from the query and one from the form, must both survive.
    EXPECT_EQ(fromRequest, (Helper::Parameters{{"b5", "=%3D"}, {"a3", "a"}, {"c@", ""}, {"a2", "r b"}, {"c2", ""}, {"a3", "2 q"}}));

    // 3.4.1.2: base string URIs.
    EXPECT_EQ(Helper::baseStringURI("HTTP://EXAMPLE.COM:80/r%20v/X?id=123"), "http://example.com/r%20v/X");
    // Only the default port of the scheme is dropped. 8080 is not the default for https and stays,
    // while 443 goes in the next check, where the missing path also becomes "/".
    EXPECT_EQ(Helper::baseStringURI("https://www.example.net:8080/?q=1"), "https://www.example.net:8080/");
    EXPECT_EQ(Helper::baseStringURI("https://Example.net:443"), "https://example.net/");
    // A space must become %20 and not a plus, and a plus must become %2B. The marks !*'() are
    // escaped too, which many URL encoders leave alone; of the punctuation here only the tilde
    // passes through.
    EXPECT_EQ(Helper::encode("Ladies + Gentlemen!*'()~"), "Ladies%20%2B%20Gentlemen%21%2A%27%28%29~");

    // 1.2: the signed photo request, with the example's time and nonce.
    auto helper = std::make_shared<Helper>("dpf43f3p2l4k3l03", "kd94hf93k423kf44");
    helper->set_token("nnpp935s01sl7vtp");
    helper->set_secret("pfsferu6ol9j7j98");
    // The realm is written into the header but takes no part in the signature.
    helper->set_realm("Photos");
    // An empty version leaves oauth_version out of the header and so out of the signature. The
    // example has none, and with one the expected signature would not match.
    helper->set_version("");
    // The clock and the nonce source are replaced by fixed answers because both values are signed.
    // With the real ones the signature would differ on each run.
    helper->set_clock([] { return 137131202; });
    helper->set_nonceSource([] { return "chapoH"; });
    auto get = NEBObject::create<Signable<NEBHTTPGet>>("http://photos.example.net/photos");
    get->addQueryParameter("file", "vacation.jpg");
    get->addQueryParameter("size", "original");
    // The helper must be in place before prepare(), because that is where the request gets signed.
    get->set_authenticationHelper(helper);
    get->prepare();
    // The signature is base64 text, percent-encoded for the header: its slash appears as %2F and
    // its closing equals sign as %3D.
    EXPECT_EQ(authorizationOf(*get),
              "OAuth realm=\"Photos\",oauth_consumer_key=\"dpf43f3p2l4k3l03\",oauth_signature_method=\"HMAC-SHA1\","
              "oauth_timestamp=\"137131202\",oauth_nonce=\"chapoH\",oauth_token=\"nnpp935s01sl7vtp\","
              "oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"");
    // A second preparation signs again instead of adding a second header.
    get->prepare();
    int count = 0;
    // Each match adds one, as true converts to 1. A header that was appended rather than replaced
    // would give 2.
    for (const auto& h : get->get_urlRequest()->requestHeaders()) count += h.name == "Authorization";
    EXPECT_EQ(count, 1);
}

// Signs a thousand requests in memory, writes them to a file and lets a Python script judge them
// all in one run. Nothing is sent over a network.
TEST(OAuthTest, OauthlibAcceptsGetAndPostWithAndWithoutTokenAndEveryNonce) {
    lumora::test::TempDir dir;
    struct Signed {
        std::string verb, url, body, authorization;
    };
    std::vector<Signed> requests;
    std::set<std::string> nonces;
    for (int i = 0; i < 1000; ++i) {
        // A new helper for each request, with its own clock and nonce source left in place. The
        // key holds a non-ASCII letter and the secret holds reserved marks, so both depend on
        // correct encoding.
        auto helper = std::make_shared<Helper>("client key \xC3\xA9", "client secret!*&");
        // Odd numbers get a token, and the remainder by 4 picks the verb, so all four pairs occur:
        // 0 is a GET without a token, 1 a GET with one, 2 a POST without, 3 a POST with.
        if (i % 2) {
            // The digit after the slash ties a token to its secret. Request 3 has "token/3" and
            // "token secret &=3", and the script rebuilds that secret from the part after the
            // slash. Both lines must use the same remainder.
            helper->set_token("token/" + std::to_string(i % 7));
            helper->set_secret("token secret &=" + std::to_string(i % 7));
        }
        helper->set_realm("Lumora test realm");
        std::shared_ptr<NEBHTTPMethod> m;
        if (i % 4 < 2) {
            // The capitals in the host and the default port 443 must be normalised before signing.
            // The plus in the query stands for a space and has to be signed as one.
            auto get = NEBObject::create<Signable<NEBHTTPGet>>("https://Service.Example:443/api/files?fixed=1+2");
            get->addQueryParameter("name", "caf\xC3\xA9 & (friends)!");
            // Added in descending order on purpose: the signature needs equal names sorted by
            // value, so a=1 has to come before a=2.
            get->addQueryParameter("a", "2");
            get->addQueryParameter("a", "1");
            get->set_authenticationHelper(helper);
            get->prepare();
            m = get;
        } else {
            auto post = NEBObject::create<Signable<NEBHTTPPost>>("http://service.example:8080/api/upload");
            post->set_contentType(NEBHTTPMethod::CONTENTTYPE_URLENCODED);
            post->addFormField("title", "a+b c*'");
            post->addFormField("n", std::to_string(i));
            post->set_authenticationHelper(helper);
            post->prepare();
            m = post;
        }
        std::string body;
        // A form is held as URLVariables in the request's data. When the data is of another kind
        // the body stays empty, and the script then passes no body.
        if (auto* v = std::get_if<std::shared_ptr<aeris::URLVariables>>(&m->get_urlRequest()->data())) body = (*v)->toString();
        requests.push_back({m->get_type(), m->get_urlRequest()->url(), body, authorizationOf(*m)});
        const auto& h = requests.back().authorization;
        // The search text oauth_nonce=" is 13 characters long, so this is the position of the
        // first character of the nonce. The next line reads up to the closing quote.
        const auto at = h.find("oauth_nonce=\"") + 13;
        nonces.insert(h.substr(at, h.find('"', at) - at));
    }
    // A set keeps one copy of equal values, so a size of 1000 means that no nonce was repeated.
    EXPECT_EQ(nonces.size(), 1000u);
    {
        std::ofstream out(dir / "requests.txt", std::ios::binary);
        // Four lines for each request, which the script reads back in steps of four. An empty body
        // still takes its line; without it every later group would shift. The enclosing block
        // closes the file before Python opens it.
        for (const auto& r : requests) out << r.verb << "\n" << r.url << "\n" << r.body << "\n" << r.authorization << "\n";
    }
    // The validator remembers each nonce and refuses one it has seen, which is what makes the
    // replay of the first request fail at the end. It insists on 20 to 50 characters for a nonce,
    // and it turns enforce_ssl off because the POST requests use plain http.
    dir.write("check.py", R"PY(
import sys
from oauthlib.oauth1 import RequestValidator, SignatureOnlyEndpoint
seen = set()
class V(RequestValidator):
    enforce_ssl = False
    safe_characters = set(map(chr, range(32, 127))) | set('\u00e9')
    client_key_length = (3, 50)
    access_token_length = (3, 50)
    nonce_length = (20, 50)
    realms = ['Lumora test realm']
    def check_client_key(self, k): return True
    def check_access_token(self, t): return True
    def check_nonce(self, n): return True
    def validate_client_key(self, k, r): return k == 'client key \u00e9'
    def validate_access_token(self, c, t, r): return True
    def validate_timestamp_and_nonce(self, c, ts, nonce, r, request_token=None, access_token=None):
        if nonce in seen: return False
        seen.add(nonce); return True
    def get_client_secret(self, k, r): return 'client secret!*&'
    def get_access_token_secret(self, c, t, r): return 'token secret &=' + t.split('/')[1]
    @property
    def dummy_client(self): return 'dummy'
    @property
    def dummy_access_token(self): return 'dummy'
e = SignatureOnlyEndpoint(V())
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
ok = 0
for i in range(0, len(lines) - 1, 4):
    verb, url, body, auth = lines[i:i + 4]
    headers = {'Authorization': auth}
    if body: headers['Content-Type'] = 'application/x-www-form-urlencoded'
    valid, _ = e.validate_request(url, verb, body or None, headers)
    if valid: ok += 1
    else: print('refused', verb, url, auth)
# A replayed request is refused: its nonce was seen.
verb, url, body, auth = lines[0:4]
print(ok, 'accepted', 'replay accepted' if e.validate_request(url, verb, body or None, {'Authorization': auth})[0] else 'replay refused')
)PY");
    FILE* pipe = popen(("/usr/bin/python3 " + (dir / "check.py").string() + " " + (dir / "requests.txt").string()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    // The pipe is read to its end before it is closed, so the script can finish writing. A status
    // of 0 means that it ran through without an exception.
    EXPECT_EQ(pclose(pipe), 0);
    // A refused request prints its verb, URL and header ahead of the totals, so a mismatch here
    // also shows which request failed.
    EXPECT_EQ(out, "1000 accepted replay refused\n");
}

// What the server answered: its status and text, or the client's error.
class Answer : public NEBObject, public NEBHTTPDelegate {
public:
    // The text starts with the status and a line break, so it is never empty after an answer, even
    // when the body is. The waiting loop in the test relies on that.
    void onHTTPClientComplete(const std::shared_ptr<NEBHTTPMethod>& m, const std::string&, const aeris::Value& data,
                              std::uint32_t) override {
        text = std::to_string(m->get_httpStatus()) + "\n" + (data.isString() ? data.asString() : "");
    }
    // A failure also fills the text, so the wait ends at once and the comparison shows the status,
    // the error type and whatever body came, instead of a timeout.
    void onHTTPClientError(const std::shared_ptr<NEBHTTPMethod>& m,
                           const std::shared_ptr<aeris::ErrorEvent>& e) override {
        const aeris::Value body = NEBHTTPClient::getMethodData(m);
        text = "error " + std::to_string(m->get_httpStatus()) + " " + e->type() + " " +
               (body.isString() ? body.asString() : "");
    }
    void onHTTPClientProgress(const std::shared_ptr<NEBHTTPMethod>&,
                              const std::shared_ptr<aeris::ProgressEvent>&) override {}
    // Empty means that no answer has come yet; the test clears it before each request.
    std::string text;
};

// Each request as a caller builds it goes out signed, and oauthlib, reading what arrives,
// agrees with the signature and reads the parameters the caller meant.
TEST(OAuthTest, OauthlibAgreesOnEveryRequestShapeAsSent) {
    // The loop and the class state are declared first and so are destroyed last, after the client,
    // the helper and the delegate that are created under them.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    const int port = ts::test::FreePort();
    // Without the variable the script is looked for relative to the working directory, which then
    // has to be the top of the source tree.
    const char* src = std::getenv("LUMORA_SOURCE_DIR");
    lumora::test::TempDir dir;
    ts::test::ChildProcess checker;
    // The checker is told the same key, secrets and token that the helper signs with; the two sets
    // must be changed together. The wait for the port keeps the first request from arriving before
    // the server listens.
    ASSERT_TRUE(checker.Start({"/usr/bin/python3", std::string(src ? src : ".") + "/tests/neb/net/oauth_checker.py",
                               std::to_string(port), "lumora-key", "consumer secret&!", "tok-1234", "token secret=%"},
                              dir / "checker.log") &&
                ts::test::WaitForPort(checker, port));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // One helper serves all the cases. Only its token and token secret change between them.
    auto helper = std::make_shared<Helper>("lumora-key", "consumer secret&!");
    auto answer = NEBObject::create<Answer>();
    auto client = NEBObject::create<NEBAerisHTTPClient>();
    client->set_delegate(answer);

    using Get = std::function<void(NEBHTTPGet&)>;
    using Post = std::function<void(NEBHTTPPost&)>;
    // Exactly one of get and post is set in each row; the other is nullptr, which makes an empty
    // std::function that tests as false.
    const struct {
        const char* shape;
        std::string path;
        Get get;    // a GET when set,
        Post post;  // else a URL-encoded POST
        bool token;
        const char* read;  // the parameters oauthlib read, sorted
    } cases[] = {
        {"GET with a query", "/files?fixed=1+2",
         [](NEBHTTPGet& m) { m.addQueryParameter("name", "caf\xC3\xA9 & (friends)!"); }, nullptr, true,
         "fixed=1 2\nname=caf\xC3\xA9 & (friends)!\n"},
        {"repeated query names", "/files",
         [](NEBHTTPGet& m) {
             // A query keeps both values of a repeated name, so the server reads a=1 and a=2. The
             // repeated form names further down behave differently.
             m.addQueryParameter("a", "2");
             m.addQueryParameter("a", "1");
         },
         nullptr, true, "a=1\na=2\n"},
        {"POST form without a token", "/upload", nullptr,
         [](NEBHTTPPost& m) {
             m.addFormField("title", "a+b c*'");
             m.addFormField("n", "7");
         },
         false, "n=7\ntitle=a+b c*'\n"},
        {"repeated form names", "/upload", nullptr,
         [](NEBHTTPPost& m) {
             // In a form the last value added under a name replaces the earlier ones: red and blue
             // are gone, and the server reads only tag=green.
             m.addFormField("tag", "red");
             m.addFormField("size", "9");
             m.addFormField("tag", "blue");
             m.addFormField("tag", "green");
         },
         true, "size=9\ntag=green\n"},
        {"values added encoded already", "/files",
         [](NEBHTTPGet& m) {
             // With false as the last argument the text counts as encoded already and must not be
             // encoded again: %2F arrives as a slash, %2B as a plus, and the bare plus in sun+sea
             // as a space. With true, as for "plain", it is encoded here.
             m.addQueryParameter("path", "%2FMy%20Photos%2Fred%2Bone.png", false);
             m.addQueryParameter("q", "sun+sea", false);
             m.addQueryParameter("plain", "as it is", true);
             // The flag covers the name as well as the value: my%20name is read as "my name".
             m.addQueryParameter("my%20name", "%C3%A9", false);
         },
         nullptr, true, "my name=\xC3\xA9\npath=/My Photos/red+one.png\nplain=as it is\nq=sun sea\n"},
        {"non-ASCII and special query names", "/files",
         [](NEBHTTPGet& m) {
             m.addQueryParameter("caf\xC3\xA9 n&m=e", "1");
             m.addQueryParameter("\xE6\x97\xA5", "\xE6\x9C\xAC");
         },
         nullptr, true, "caf\xC3\xA9 n&m=e=1\n\xE6\x97\xA5=\xE6\x9C\xAC\n"},
        {"a verifier", "/access_token", [](NEBHTTPGet& m) { m.addQueryParameter("oauth_verifier", "v3r1f13r"); },
         nullptr, true, "oauth_verifier=v3r1f13r\n"},
        {"a callback in a form", "/request_token", nullptr,
         [](NEBHTTPPost& m) {
             // An oauth_ parameter given as a form field has to be signed along with the rest, and
             // its own ?, = and & must not split the form.
             m.addFormField("oauth_callback", "http://127.0.0.1/done?x=1&y=a b");
             m.addFormField("scope", "files");
         },
         false, "oauth_callback=http://127.0.0.1/done?x=1&y=a b\nscope=files\n"},
        {"special characters", "/files", [](NEBHTTPGet& m) { m.addQueryParameter("v", "!*'()~ :/?#[]@$&+,;=%"); },
         nullptr, true, "v=!*'()~ :/?#[]@$&+,;=%\n"},
        {"special characters in form names", "/upload", nullptr,
         [](NEBHTTPPost& m) { m.addFormField("a b&c=d", "%41"); }, true, "a b&c=d=%41\n"},
        {"empty values", "/files?flag=", [](NEBHTTPGet& m) { m.addQueryParameter("empty", ""); }, nullptr, true,
         "empty=\nflag=\n"},
        {"an empty form", "/upload", nullptr, [](NEBHTTPPost&) {}, true, "_@@emptyField@@_=true\n"},
        {"non-ASCII", "/files/%C3%A9t%C3%A9", nullptr,
         [](NEBHTTPPost& m) {
             // The text mixes characters of one to four UTF-8 bytes. The letter e is written as
             // \x65 because a hex escape takes in every hex digit that follows, so a plain e after
             // \xA9 would become part of it.
             m.addFormField("na\xC3\xAFve",
                            "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
         },
         true, "na\xC3\xAFve=cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // Empty strings take away the token that an earlier case left in the shared helper.
        helper->set_token(c.token ? "tok-1234" : "");
        helper->set_secret(c.token ? "token secret=%" : "");
        std::shared_ptr<NEBHTTPMethod> m;
        if (c.get) {
            auto get = NEBObject::create<NEBHTTPGet>(base + c.path);
            c.get(*get);
            m = get;
        } else {
            auto post = NEBObject::create<NEBHTTPPost>(base + c.path);
            post->set_contentType(NEBHTTPMethod::CONTENTTYPE_URLENCODED);
            // May add nothing at all: the empty form is still sent, and the server reads the
            // single field _@@emptyField@@_=true from it.
            c.post(*post);
            m = post;
        }
        m->set_authenticationHelper(helper);
        // Must come before the request is sent. With the previous answer still there, the wait
        // below would end at once and compare the wrong text.
        answer->text.clear();
        client->executeMethod(m);
        ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !answer->text.empty(); }));
        EXPECT_EQ(answer->text, std::string("200\n") + c.read);
    }
}

}  // namespace
}  // namespace neb::test
