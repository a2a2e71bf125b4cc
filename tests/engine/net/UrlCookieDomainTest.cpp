/*
 * Covers the text handling around HTTP requests: splitting and escaping URLs, reading and writing
 * cookies, deriving a site's domain from a URL and choosing a media type by file extension. The
 * tests are tables of inputs and expected results and need no network. Cookies pass through a jar
 * in both directions, from text into the jar and back out as a header or in the file form. The
 * expected values also pin down the odd cases, such as stray percent signs and upper-case
 * extensions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/engine/NetTestServers.h"
#include "engine/net/CVelUrl.h"
#include "engine/net/RfDomainFromUrl.h"
#include "engine/net/VelHttpCookies.h"
#include "engine/net/VelSocketProxyHttp.h"

namespace ts::test {
namespace {

TEST(UrlTest, CrackUrlParts) {
  struct Case {
    std::u16string url;
    bool ok;
    std::string scheme, host, user, pass;
    int port;
    std::string path, extra;
    // The number GetScheme returns; -1 stands for an unknown scheme as well as for a URL that
    // failed to parse.
    int kind;
  };
  // A missing port becomes the scheme's default, 80 or 21 here, but an explicit 0 stays 0. The
  // extra part starts at '?' or '#', except for file URLs, which keep the query in the path. 99999
  // does not fit a port and fails the whole URL.
  const Case cases[] = {
      {u"http://h1/a/b?x=1", true, "http", "h1", "", "", 80, "/a/b", "?x=1", 2},
      {u"http://us:pw@h1:8080/p", true, "http", "h1", "us", "pw", 8080, "/p", "", 2},
      {u"file:///C:/d/f?x", true, "file", "", "", "", 0, "/C:/d/f?x", "", 4},
      {u"http://h1", true, "http", "h1", "", "", 80, "", "", 2},
      {u"http:/abs/path", true, "http", "", "", "", 80, "/abs/path", "", 2},
      {u"https://h1:0/x", true, "https", "h1", "", "", 0, "/x", "", 3},
      {u"ftp://h1/x", true, "ftp", "h1", "", "", 21, "/x", "", 0},
      {u"xyz://h1/x", true, "xyz", "h1", "", "", 0, "/x", "", -1},
      {u"mailto:a@b", true, "mailto", "b", "a", "", 0, "", "", 6},
      {u"http://h1/p#frag", true, "http", "h1", "", "", 80, "/p", "#frag", 2},
      {u"mailto://a", false, "", "", "", "", 0, "", "", -1},
      {u"no colon", false, "", "", "", "", 0, "", "", -1},
      {u"http://h:99999/", false, "", "", "", "", 0, "", "", -1},
  };
  for (const Case& c : cases) {
    CVelUrl url;
    EXPECT_EQ(url.CrackUrl(c.url.c_str()), c.ok) << U8(c.url.c_str());
    EXPECT_EQ(U8(url.GetSchemeName()), c.scheme);
    EXPECT_EQ(U8(url.GetHostName()), c.host);
    EXPECT_EQ(U8(url.GetUserName()), c.user);
    EXPECT_EQ(U8(url.GetPassword()), c.pass);
    EXPECT_EQ(url.GetPortNumber(), c.port) << U8(c.url.c_str());
    EXPECT_EQ(U8(url.GetUrlPath()), c.path);
    EXPECT_EQ(U8(url.GetExtraInfo()), c.extra);
    EXPECT_EQ(url.GetScheme(), c.kind);
  }
}

TEST(UrlTest, OverlongPartsFailWithAClearedRecord) {
  // With its leading slash the path in the second case is 2049 characters long. One overlong part
  // rejects the whole URL, and the parts that would have fitted are not kept either.
  const std::u16string cases[] = {
      u"http://" + std::u16string(257, u'h') + u"/",
      u"http://h/" + std::u16string(2048, u'p'),
      u"http://u:" + std::u16string(129, u'p') + u"@h/",
  };
  for (const std::u16string& text : cases) {
    CVelUrl url;
    EXPECT_FALSE(url.CrackUrl(text.c_str()));
    EXPECT_EQ(url.GetScheme(), -1);
    EXPECT_EQ(url.GetHostName()[0], 0);
    EXPECT_EQ(url.GetUrlPath()[0], 0);
  }
  CVelUrl url;
  // On a fresh record there is no user name, and a password without one is refused; an empty
  // password is accepted.
  EXPECT_FALSE(url.SetPassword(u"x"));
  EXPECT_TRUE(url.SetPassword(u""));
}

TEST(UrlTest, EscapingAndUnescaping) {
  CVelStringA out;
  // Percent mode escapes '%' and '?' as well but keeps '/'. Browser mode leaves '%' alone and
  // stops escaping at the '?', so the blank in "e f" stays.
  ASSERT_TRUE(VelAtlEscapeUrlA("a b/c%d?e f", out, kVelEscapePercent));
  EXPECT_EQ(S(out), "a%20b/c%25d%3Fe%20f");
  ASSERT_TRUE(VelAtlEscapeUrlA("a b/c%d?e f", out, kVelEscapeBrowserMode));
  EXPECT_EQ(S(out), "a%20b/c%d?e f");
  // The text is turned into UTF-8 before escaping: U+00E9 becomes the bytes C3 A9. On the way back
  // a lone C3 is an incomplete sequence and fails.
  VelEncodeAndEscapePath(out, u"/\u00e9");
  EXPECT_EQ(S(out), "/%C3%A9");
  CVelString path, sErr;
  ASSERT_TRUE(TsDecodeAndUnescapePath(out, path, sErr));
  EXPECT_TRUE(path == CVelString(u"/\u00e9"));
  EXPECT_FALSE(TsDecodeAndUnescapePath("%C3", path, sErr));

  // Malformed escapes do not fail. "%4" takes its single digit as the value 4, "%zz" loses only
  // the percent sign, "%%" gives one, and a percent sign at the end is dropped.
  const std::pair<const char*, std::string> unescapes[] = {
      {"%41%4", std::string("A\x04")}, {"%zz", "zz"}, {"%%", "%"}, {"a%", "a"}, {"%2f%2F", "//"}};
  for (const auto& [in, expected] : unescapes) {
    VelUnescapeUrlA(out, in);
    EXPECT_EQ(S(out), expected) << in;
  }
  // A room too small stops writing but still counts.
  char buf[4];
  uint32_t n = 0;
  // "a b" becomes "a%20b", 5 characters without a terminator, which the 4-byte buffer cannot hold;
  // n still reports the length needed.
  EXPECT_FALSE(AtlEscapeUrl("a b", buf, &n, sizeof buf, 0));
  EXPECT_EQ(n, 5u);
}

// Splits a Cookie header at "; " and sorts the pieces, so that two headers compare equal in any
// order. An empty header gives one empty piece.
std::vector<std::string> Pairs(const std::string& header) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= header.size()) {
    size_t j = header.find("; ", i);
    if (j == std::string::npos) j = header.size();
    out.push_back(header.substr(i, j - i));
    i = j + 2;
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CookieTest, CookieTextsIntoTheJar) {
  struct Case {
    std::string text;
    std::string jar;  // as the Cookie header over TLS
    bool changed;
  };
  // Only ';' separates cookies: "a=1 b=2" and "a=1, b=2" are each one cookie with a longer value.
  // The first '=' ends the name, so "b=x=y" has the value "x=y". Attributes such as path and
  // HttpOnly do not become cookies. "x=;" puts an empty cookie into the jar without reporting a
  // change.
  const Case cases[] = {
      {"a=1", "a=1", true},           {"a=1; path=/; b=x=y", "a=1; b=x=y", true},
      {"secure; c=3", "c=3", true},   {"a=1 b=2", "a=1 b=2", true},
      {"a=1, b=2", "a=1, b=2", true}, {"a=1 ; b=2", "a=1 ; b=2", true},
      {"x=;", "x=", false},           {"SID=abc; Path=/; HttpOnly", "SID=abc", true},
  };
  for (const Case& c : cases) {
    VelCookieJar jar;
    bool bChanged = false;
    VelParseCookies(A8(c.text), jar, &bChanged);
    CVelStringA header;
    VelHttpCookieHeader(jar, true, &header);
    // The order follows the jar: compare the pairs as sets.
    EXPECT_EQ(Pairs(S(header)), Pairs(c.jar)) << c.text;
    EXPECT_EQ(bChanged, c.changed) << c.text;
  }
  VelCookieJar jar;
  bool bChanged = false;
  VelParseCookies("a=1", jar, &bChanged);
  // Cleared by hand so that the first call's result cannot hide what the second does: storing an
  // equal value is no change.
  bChanged = false;
  VelParseCookies("a=1", jar, &bChanged);
  EXPECT_FALSE(bChanged);
}

TEST(CookieTest, SecureCookiesAndTheFileForm) {
  VelCookieJar jar;
  bool bChanged = false;
  VelParseCookieLines("a=1; Path=/\ns=2; Secure; HttpOnly", jar, &bChanged);
  CVelStringA header;
  VelHttpCookieHeader(jar, false, &header);
  EXPECT_EQ(S(header), "a=1");
  // The file form must keep the Secure mark: after the round trip, s is still left out of the
  // plain header.
  CVelStringA text = VelCookieFileText(jar);
  VelCookieJar back;
  VelParseCookieLines(text, back, &bChanged);
  VelHttpCookieHeader(back, false, &header);
  EXPECT_EQ(S(header), "a=1");
  VelHttpCookieHeader(back, true, &header);
  // "a=1; s=2" has 8 characters in either order, so the length shows that both cookies are there.
  EXPECT_EQ(header.GetLength(), 8);
  // The older one-line file form.
  VelCookieJar old;
  VelParseCookieLines("a=1; b=x y", old, &bChanged);
  EXPECT_EQ(old.GetCount(), 2);
}

TEST(DomainTest, RegistrableDomainsOfUrls) {
  struct Case {
    std::u16string url;
    bool suffix, scheme, capital;
    std::string domain;
  };
  const Case cases[] = {
      {u"http://www.example.com", true, false, false, "example.com"},
      {u"http://a.b.example.com", true, false, false, "example.com"},
      {u"http://example.co.uk", true, false, false, "example.co.uk"},
      {u"http://shop.example.com.au", true, false, false, "example.com.au"},
      {u"http://city.ca.us", true, false, false, "city.ca.us"},
      {u"http://x.gc.ca", true, false, false, "x.gc.ca"},
      {u"http://foo.spb.ru", true, false, false, "foo.spb.ru"},
      {u"http://localhost", true, false, false, "localhost"},
      {u"http://127.0.0.1", true, false, false, "localhost"},
      {u"http://192.168.1.2", true, false, false, "192.168.1.2"},
      {u"http://example", true, false, false, "example"},
      {u"about:blank", true, false, false, ""},
      {u"http://", true, false, false, ""},
      {u"file:///x", true, false, false, "(file)"},
      {u"mailto:x", true, false, false, "(unparseable)"},
      {u"http://www2.example.org", true, false, false, "example.org"},
      {u"ftp://ftp.example.net", true, true, false, "ftp://example.net"},
      {u"http://example.com", true, false, true, "Example.com"},
      {u"http://www.example.com", false, false, false, "example"},
      {u"http://user:pw@Host.Example.COM:8080/x", true, false, false, "example.com"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U8(RfDomainFromUrl(c.url.c_str(), c.suffix, c.scheme, c.capital)), c.domain) << U8(c.url.c_str());
}

TEST(DomainTest, AddressForms) {
  // An IPv6 address may stand in brackets, but an opened bracket must be closed. Five decimal
  // parts or nine groups are too many.
  for (const char16_t* s : {u"1.2.3.4", u"::1", u"[fe80::1]", u"::ffff:1.2.3.4"})
    EXPECT_TRUE(RfIsIpAddress(s)) << U8(s);
  for (const char16_t* s : {u"", u"a.b", u"[::1", u"1.2.3.4.5", u"1:2:3:4:5:6:7:8:9"})
    EXPECT_FALSE(RfIsIpAddress(s)) << U8(s);
}

TEST(MimeTest, MediaTypesByExtension) {
  // The text after the last dot counts, so "archive.tar.gz" is looked up as gz. Letter case
  // matters: "JPG" is not found although "jpg" is. A name ending in a dot has no extension.
  const std::pair<const char16_t*, const char*> cases[] = {{u"photo.jpg", "image/jpeg"},
                                                           {u"photo.JPG", "not found"},
                                                           {u"README", "no extension in file name"},
                                                           {u"archive.tar.gz", "application/x-gzip"},
                                                           {u"movie.IVF", "video/x-ivf"},
                                                           {u"name.", "no extension in file name"}};
  for (const auto& [name, expected] : cases) {
    CVelStringA type;
    CVelString sErr;
    bool ok = VelConvertExtensionToMimeType(name, type, sErr);
    EXPECT_EQ(ok ? S(type) : U8(sErr), expected) << U8(name);
  }
}

}  // namespace
}  // namespace ts::test
