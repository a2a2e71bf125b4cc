// Request descriptions and POST bodies without a network: query strings (judged by node's
// encodeURIComponent), URL parts, header lookups, preparing twice, and multipart bodies
// read back by Python's email parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/net/NEBHTTPClient.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

// Runs a shell command and returns what it printed. A non-zero exit fails the calling test but
// still returns the output, and a pipe that cannot be opened gives an empty string.
std::string runTool(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// Lets a test prepare a request as the client does.
class Prepared : public NEBHTTPPost {
public:
    using NEBHTTPPost::NEBHTTPPost;
    // Works on the request object the method itself holds, so a test can call it repeatedly and
    // look at the result through get_urlRequest().
    void prepare() { setupURLRequest(*iURLRequest); }
};

// Signs with a running number, so the header value tells how often signing took place: "sig 2"
// after two preparations.
class Signer : public NEBHTTPAuthenticationHelper {
public:
    void authenticate(NEBHTTPMethod& m) override { m.addRequestHeader("Authorization", "sig " + std::to_string(++calls)); }
    int calls = 0;
};

TEST(HTTPMethodTest, QueryValuesAreEncodedAsNodesEncodeURIComponent) {
    // The third value holds characters of two, three and four UTF-8 bytes. "%41" checks that text
    // which already looks encoded has its percent sign encoded again.
    const std::vector<std::string> values = {
        "plain", "a b&c=d", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "-_.!~*'()", "/?#[]@$,;:+", "%41", "\"<>\\^`{|}",
        std::string("tab\tnl\ncr\r"), ""};
    lumora::test::TempDir dir;
    std::ofstream list(dir / "values.json");
    list << "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        list << (i ? "," : "") << "\"";
        // The unsigned type matters: as a negative char, a UTF-8 byte above 0x7F would count as
        // less than 0x20 and be escaped.
        for (unsigned char c : values[i]) {
            char b[8];
            if (c < 0x20 || c == '"' || c == '\\') std::snprintf(b, sizeof b, "\\u%04x", c), list << b;
            else list << c;
        }
        list << "\"";
    }
    list << "]";
    // Closed before node starts, since buffered text would otherwise be missing from the file it
    // reads.
    list.close();
    // The script is passed to the shell in double quotes, so it uses only single quotes itself.
    const std::string script = "const v = require('" + (dir / "values.json").string() +
                               "'); for (const s of v) console.log(encodeURIComponent(s));";
    std::istringstream node(runTool("node -e \"" + script + "\""));
    // Output lines and values stay in step, because encoding turns line breaks into %0A and %0D,
    // and the empty value still prints an empty line.
    for (const auto& v : values) {
        std::string expected;
        std::getline(node, expected);
        EXPECT_EQ(NEBHTTPMethod::encodeComponent(v), expected) << v;
    }

    NEBHTTPGet get("http://h/p");
    EXPECT_EQ(get.getURL(), "http://h/p");
    get.addQueryParameter("q", "a b&c");
    // The false switches encoding off, so the ampersand in "x&y" goes into the URL as it is.
    get.addQueryParameter("raw", "x&y", false);
    get.addQueryParameter("q", "second");
    EXPECT_EQ(get.getURL(), "http://h/p?q=a%20b%26c&raw=x&y&q=second");
    EXPECT_EQ(get.getQueryParameter("q"), "a b&c");
    // Removes only the first parameter of that name; the later q stays in its place.
    get.removeQueryParameter("q");
    EXPECT_EQ(get.getURL(), "http://h/p?raw=x&y&q=second");
    EXPECT_EQ(get.getQueryParameter("none"), std::nullopt);
    // Parameters survive a change of URL. As this one already has a query, they are joined with an
    // ampersand instead of a question mark.
    get.set_url("http://h/p?a=1");
    EXPECT_EQ(get.getURL(), "http://h/p?a=1&raw=x&y&q=second");
}

TEST(HTTPMethodTest, URLPartsHeadersStatusesAndTypes) {
    NEBHTTPGet m("http://H:8080/a/b?c=d");
    EXPECT_EQ(m.get_host(), "H:8080");
    EXPECT_EQ(m.get_requestURI(), "/a/b?c=d");
    // There is no slash after the host here, and the host of the previous URL is still reported.
    m.set_url("https://nothing-after-host");
    EXPECT_EQ(m.get_host(), "H:8080");
    struct Remote {
        const char* url;
        bool remote;
    } remotes[] = {{"https://x/", true}, {"http://x/", true}, {"HTTP://x/", false}, {"file:///x", false}, {"", false}};
    for (const auto& r : remotes) {
        m.set_url(r.url);
        EXPECT_EQ(m.isRemoteCall(), r.remote) << r.url;
    }
    // Covers both edges of the success range: 200 and 299 are in, 199 and 300 are out.
    for (auto [status, ok] : std::vector<std::pair<int, bool>>{{0, false}, {199, false}, {200, true}, {299, true}, {300, false}}) {
        m.set_httpStatus(status);
        EXPECT_EQ(m.isStatusSuccess(), ok) << status;
    }
    // Response headers are found only by their exact spelling. A missing one gives nullopt, while
    // a missing request header gives an empty string.
    m.set_responseHeader({{"content-type", "text/plain"}});
    EXPECT_EQ(m.getResponseHeader("Content-Type"), std::nullopt);
    EXPECT_EQ(m.getResponseHeader("content-type"), "text/plain");
    EXPECT_EQ(m.getRequestHeader("Missing"), "");
    EXPECT_EQ(NEBHTTPMethod::getContentTypeFromExtension("png"), "image/png");
    EXPECT_EQ(NEBHTTPMethod::getContentTypeFromExtension("PNG"), "application/octet-stream");
    EXPECT_EQ(NEBHTTPMethod::getContentTypeFromExtension("jpg"), "application/octet-stream");
    m.close();  // never started: nothing to stop
    m.release();
    // Releasing drops the request body but keeps the response headers, as the next line checks.
    EXPECT_EQ(m.getRequestBody(), nullptr);
    EXPECT_EQ(m.getResponseHeader("content-type"), "text/plain");

    // Verbs are matched with their case, so a lower-case "get" is an error. HEAD is served by the
    // GET class and PUT by the POST class, each keeping its own verb as its type.
    EXPECT_THROW(NEBHTTPClient::createMethod("get", "http://x/"), aeris::ArgumentError);
    auto head = NEBHTTPClient::createMethod("HEAD", "http://x/");
    EXPECT_NE(std::dynamic_pointer_cast<NEBHTTPGet>(head), nullptr);
    EXPECT_EQ(head->get_type(), "HEAD");
    auto put = NEBHTTPClient::createMethod("PUT", "http://x/");
    EXPECT_NE(std::dynamic_pointer_cast<NEBHTTPPost>(put), nullptr);
    EXPECT_EQ(put->get_type(), "PUT");
}

TEST(HTTPMethodTest, PreparingTwiceAddsTheQueryAndTheSignatureOnce) {
    auto signer = std::make_shared<Signer>();
    auto m = NEBObject::create<Prepared>("http://h/p");
    m->addQueryParameter("a", "1");
    m->addRequestHeader("X-Mine", "kept");
    m->set_authenticationHelper(signer);
    m->prepare();
    // The second preparation must not append the query again, which would give "?a=1&a=1". The
    // signature is renewed and replaces the old one, so there are still two headers.
    m->prepare();
    EXPECT_EQ(m->get_url(), "http://h/p?a=1");
    EXPECT_EQ(m->get_requestURI(), "/p?a=1");
    EXPECT_EQ(m->get_urlRequest()->url(), "http://h/p?a=1");
    const auto headers = m->get_urlRequest()->requestHeaders();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].name, "X-Mine");
    EXPECT_EQ(headers[1].value, "sig 2");
    EXPECT_EQ(m->getRequestHeader("Authorization"), "sig 2");
    // The placeholder of a request without fields is added once.
    ASSERT_EQ(m->get_fields().size(), 1u);
    EXPECT_EQ(m->get_fields()[0].name, NEBHTTPPost::EMPTY_FIELD_NAME);
}

TEST(HTTPMethodTest, BodyShapesFollowTheContentType) {
    auto post = NEBObject::create<Prepared>("http://h/");
    EXPECT_EQ(post->get_type(), "POST");
    const std::string type = post->get_contentType();
    ASSERT_EQ(type.rfind("multipart/form-data; charset=utf-8; boundary=", 0), 0u);
    // The boundary after the prefix is 32 characters long.
    EXPECT_EQ(type.size(), std::string("multipart/form-data; charset=utf-8; boundary=").size() + 32);
    EXPECT_NE(NEBObject::create<NEBHTTPPost>()->get_boundary(), post->get_boundary());
    // This name is refused although "Filename" is accepted. The count of one below shows that the
    // refused field was not stored.
    EXPECT_THROW(post->addFormField("myfilename", "x"), aeris::ArgumentError);
    EXPECT_NO_THROW(post->addFormField("Filename", "x"));
    EXPECT_EQ(post->get_fields().size(), 1u);

    auto form = NEBObject::create<Prepared>("http://h/");
    form->set_contentType(NEBHTTPMethod::CONTENTTYPE_URLENCODED);
    form->addFormField("a", "1");
    form->addFileField("f", "x.bin", std::make_shared<aeris::ByteArray>("bytes"));
    // The same name again replaces the first value, so "a" ends as "2 &", encoded as 2%20%26. The
    // file field between them has no place in this form and is left out.
    form->addFormField("a", "2 &");
    form->prepare();
    // std::get throws when the data is of another kind, so this line also checks which form the
    // body was given.
    auto vars = std::get<std::shared_ptr<aeris::URLVariables>>(form->get_urlRequest()->data());
    EXPECT_EQ(vars->toString(), "a=2%20%26");
    EXPECT_EQ(form->get_urlRequest()->contentType(), NEBHTTPMethod::CONTENTTYPE_URLENCODED);
    EXPECT_EQ(form->getRequestBody()->length(), 0u);

    auto xml = NEBObject::create<Prepared>("http://h/");
    xml->set_contentType(NEBHTTPMethod::CONTENTTYPE_XML);
    EXPECT_EQ(xml->get_contentType(), "application/xml");
    xml->addFormField("a", "<first/>");
    xml->addFormField("b", "<second/>");
    xml->prepare();
    // Only the first field becomes the XML body; the second is not appended.
    EXPECT_EQ(std::get<std::string>(xml->get_urlRequest()->data()), "<first/>");

    auto raw = NEBObject::create<Prepared>("http://h/");
    raw->set_contentType("image/png");
    auto png = std::make_shared<aeris::ByteArray>("\x89PNG");
    raw->addFileField("f", "a.png", png);
    raw->prepare();
    // Compares pointers: the caller's byte array itself is sent, not a copy.
    EXPECT_EQ(std::get<std::shared_ptr<aeris::ByteArray>>(raw->get_urlRequest()->data()), png);
    EXPECT_EQ(raw->get_urlRequest()->contentType(), "image/png");

    // A file field without bytes fails the preparation, to be reported by the client.
    auto broken = NEBObject::create<Prepared>("http://h/");
    broken->addFileField("f", "none", nullptr);
    EXPECT_THROW(broken->prepare(), aeris::ArgumentError);
}

// Parts come back intact from a standard parser, whatever their names and bytes hold.
TEST(HTTPMethodTest, MultipartBodiesParseBackIntact) {
    lumora::test::TempDir dir;
    auto post = NEBObject::create<Prepared>("http://h/");
    post->addFormField("caf\xC3\xA9", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "text/plain", "iso-8859-1");
    // Quotes and line breaks in a name must be escaped, or the text after the break would become a
    // header of its own.
    post->addFormField("say \"hi\"\r\nX-Injected: 1", "quoted");
    std::string big(5 << 20, '\0');
    // The pattern runs through all 256 byte values and shifts by one every 2048 bytes, so a lost
    // or moved block changes the checksum. It also contains zeros and line breaks, which the body
    // must carry unchanged.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 11));
    post->addFileField("upload", "a\"b\r\n.bin", std::make_shared<aeris::ByteArray>(big));
    post->addFileField("empty", "", std::make_shared<aeris::ByteArray>());
    post->prepare();
    // The body holds its first boundary in a value: a new one is chosen.
    auto trap = NEBObject::create<Prepared>("http://h/");
    const std::string first = trap->get_boundary();
    // Sent with the first boundary, this value would end its own part early.
    trap->addFormField("trap", "--" + first);
    trap->prepare();
    EXPECT_NE(trap->get_boundary(), first);

    const auto md5 = [](const std::string& s) {
        return NEBMD5::hex(NEBMD5::raw(std::vector<std::uint8_t>(s.begin(), s.end())));
    };
    for (auto* request : {post.get(), trap.get()}) {
        const auto body = request->getRequestBody();
        dir.write("body", std::string(body->bytes().begin(), body->bytes().end()));
        // Taken after the preparation, because the boundary in the type must be the one finally
        // used in the body.
        dir.write("type", request->get_urlRequest()->contentType());
        // The script puts the content type in front of the body to form a complete message. Any
        // defect the parser finds trips an assert, and the non-zero exit then fails the test in
        // runTool.
        dir.write("check.py",
                  "import sys, email, email.policy\n"
                  "D = sys.argv[1]\n"
                  "head = b'Content-Type: ' + open(D + '/type', 'rb').read() + b'\\r\\n\\r\\n'\n"
                  "m = email.message_from_bytes(head + open(D + '/body', 'rb').read(), policy=email.policy.HTTP)\n"
                  "assert m.is_multipart() and not m.defects, m.defects\n"
                  "for p in m.iter_parts():\n"
                  "    assert not p.defects, p.defects\n"
                  "    data = p.get_payload(decode=True)\n"
                  "    print(p.get_param('name', header='content-disposition'), '|',\n"
                  "          p.get_param('filename', header='content-disposition'), '|', p.get_content_charset(), '|',\n"
                  "          len(data), __import__('hashlib').md5(data).hexdigest())\n"
                  "print(len(list(m.iter_parts())), 'parts')\n");
        const std::string out = runTool("/usr/bin/python3 " + (dir / "check.py").string() + " " + dir.path().string());
        if (request == trap.get()) {
            // The length is 34: two dashes and the 32 characters of the old boundary.
            EXPECT_EQ(out, "trap | None | utf-8 | 34 " + md5("--" + first) + "\n1 parts\n");
            continue;
        }
        // Parts come back in the order they were added. The first is 9 bytes long in UTF-8: two
        // for each accented letter, three for the euro sign, one each for the t and the space.
        // File parts have no charset.
        EXPECT_EQ(out, "caf\xC3\xA9 | None | iso-8859-1 | 9 " + md5("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC") +
                           "\n"
                           "say %22hi%22%0D%0AX-Injected: 1 | None | utf-8 | 6 " + md5("quoted") +
                           "\n"
                           "upload | a%22b%0D%0A.bin | None | 5242880 " + md5(big) +
                           "\n"
                           "empty |  | None | 0 d41d8cd98f00b204e9800998ecf8427e\n"
                           "4 parts\n");
    }
}

}  // namespace
}  // namespace neb::test
