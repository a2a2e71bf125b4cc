#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/engine/NetTestServers.h"
#include "engine/net/VelHttpMessage.h"
#include "engine/net/vSocket.h"

namespace ts::test {
namespace {

// The reader on one end of a socket pair; a thread writes the peer's bytes and closes.
struct Feed {
  vSocket sock;
  std::thread writer;
  explicit Feed(std::string bytes, bool bClose = true) {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    sock.AttachConnected(sv[0], "peer");
    writer = std::thread([fd = sv[1], bytes = std::move(bytes), bClose] {
      WriteAll(fd, bytes);
      if (bClose) {
        ::close(fd);
        return;
      }
      char c;
      while (::read(fd, &c, 1) > 0) {}
      ::close(fd);
    });
  }
  ~Feed() {
    sock.Close(true);
    writer.join();
  }
};

struct Head {
  bool ok = false;
  int64_t len = 0;
  int status = 0;
  std::string reason;
  bool mustClose = false;
  std::string error;
  int kind = 0;
  VelHttpHeaderMap headers;
  std::string Header(const char* name) const {
    CVelStringA v;
    headers.Lookup(CVelStringA(name), v);
    return S(v);
  }
};

void ReadHead(vSocket& sock, Head& h) {
  VelTErr eErr;
  CVelString sErr;
  CVelStringA reason;
  h.ok = vHttpRecvResponse(sock, &h.len, h.headers, &h.status, &reason, &h.mustClose, eErr, sErr);
  h.reason = S(reason);
  h.error = U8(sErr);
  h.kind = eErr;
}

TEST(HttpMessageTest, StatusLines) {
  struct Case {
    std::string line;
    bool ok;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK", true, 200, "OK"}, {"HTTP/1.0 404", true, 404, ""},  {"HTTP/1.1  200 OK", true, 0, "200 OK"},
      {"HTTP/2 200 OK", false, 0, ""},      {"HTTP/1.1 200OK", false, 0, ""}, {"HTTP/1.1 2000000 X", false, 0, ""},
  };
  for (const Case& c : cases) {
    Feed f(c.line + "\r\n\r\n");
    Head h;
    ReadHead(f.sock, h);
    EXPECT_EQ(h.ok, c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(h.status, c.status) << c.line;
      EXPECT_EQ(h.reason, c.reason) << c.line;
    } else {
      EXPECT_EQ(h.error, "Bad HTTP header Status-Line: '" + c.line + "'");
      EXPECT_EQ(h.kind, 7);
    }
  }
}

TEST(HttpMessageTest, HeaderLinesAndTheirErrors) {
  struct Case {
    std::string headers;
    bool ok;
    int64_t len;
    std::string error;
  };
  const Case cases[] = {
      {"Content-Length: 12 \r\n", true, 12, ""},
      {"Content-Length:\r\n", true, 0, ""},
      {"Content-Length: 12a\r\n", false, 0, "Bad Content-Length HTTP header: 12a"},
      {"Content-Length: 99999999999999999999\r\n", false, 0, "Bad Content-Length HTTP header: 99999999999999999999"},
      {"Content-Length: 1\r\nContent-Length: 1\r\n", false, 0, "Duplicate Content-Length line in HTTP header"},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", true, kVelHttpLenChunked, ""},
      {"Content-Length: 5\r\nTransfer-Encoding: Chunked\r\n", true, kVelHttpLenChunked, ""},
      {"no colon here\r\n", false, 0, "Bad HTTP header line: 'no colon here'"},
      {"X: a\rb\r\n", false, 0, "No LF after CR at the end of line of HTTP header"},
      {"X: " + std::string(8190, 'v') + "\r\n", false, 0, "line too long"},
  };
  for (const Case& c : cases) {
    Feed f("HTTP/1.1 200 OK\r\n" + c.headers + "\r\n");
    Head h;
    ReadHead(f.sock, h);
    EXPECT_EQ(h.ok, c.ok) << c.headers.substr(0, 40);
    if (c.ok)
      EXPECT_EQ(h.len, c.len) << c.headers;
    else
      EXPECT_EQ(h.error, c.error);
  }
}

TEST(HttpMessageTest, HeaderMapKeepsSetCookieLinesApartAndLeavesFramingOut) {
  Feed f(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nX-Two: one\r\nx-two: two;\r\n"
      "Connection: close\r\nContent-Length: 0\r\n\r\n");
  Head h;
  ReadHead(f.sock, h);
  ASSERT_TRUE(h.ok) << h.error;
  EXPECT_EQ(h.Header("set-cookie"), "a=1; path=/\nb=2");
  EXPECT_EQ(h.Header("x-two"), "one; two");
  EXPECT_TRUE(h.mustClose);
  EXPECT_EQ(h.Header("connection"), "");
  EXPECT_EQ(h.Header("content-length"), "");
}

TEST(HttpMessageTest, HeadLimitsHoldAgainstFloodsAndDrips) {
  std::string flood = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 300; ++i) flood += "X-" + std::to_string(i) + ": v\r\n";
  {
    Feed f(flood + "\r\n");
    Head h;
    ReadHead(f.sock, h);
    EXPECT_FALSE(h.ok);
    EXPECT_EQ(h.error, "too many HTTP header lines");
  }
  // One byte at a time, too slowly: the head as a whole misses the time-out.
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  vSocket sock;
  sock.AttachConnected(sv[0], "peer");
  sock.m_nSocketTimeout = 1;
  std::thread dripper([fd = sv[1]] {
    const std::string head = "HTTP/1.1 200 OK\r\nX: 123456789\r\n\r\n";
    for (char c : head) {
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
      ::poll(nullptr, 0, 150);  // the slow server's pace
    }
    ::close(fd);
  });
  Head h;
  ReadHead(sock, h);
  sock.Close(true);
  dripper.join();
  EXPECT_FALSE(h.ok);
  EXPECT_NE(h.error.find("Time out"), std::string::npos) << h.error;
}

TEST(HttpMessageTest, ClosedConnectionsTellWhetherTheRequestMayBeResent) {
  {
    Feed f("");
    Head h;
    ReadHead(f.sock, h);
    EXPECT_EQ(h.error, "socket closed while receiving HTTP header");
    EXPECT_EQ(h.kind, 4);
  }
  {
    Feed f("HTTP/1.1 200 OK\r\n");
    Head h;
    ReadHead(f.sock, h);
    EXPECT_EQ(h.error, "socket closed while receiving HTTP header");
    EXPECT_EQ(h.kind, 3);
  }
}

TEST(HttpMessageTest, ChunkSizeLines) {
  struct Case {
    std::string line;
    bool ok;
    int64_t len;
  };
  const Case cases[] = {{"1a", true, 26},
                        {"1A;name=value", true, 26},
                        {"0", true, 0},
                        {"5 ", true, 5},
                        {"", false, 0},
                        {"zz", false, 0},
                        {"1a-", false, 0},
                        {"7fffffffffffffff", true, INT64_MAX},
                        {"10000000000000000", false, 0}};
  for (const Case& c : cases) {
    int64_t n = -1;
    VelTErr eErr;
    CVelString sErr;
    EXPECT_EQ(TsGetChunkLength(A8(c.line), &n, eErr, sErr), c.ok) << c.line;
    if (c.ok)
      EXPECT_EQ(n, c.len);
    else
      EXPECT_EQ(U8(sErr), "bad chunk length: " + c.line);
  }
}

TEST(HttpMessageTest, BodiesOfEachKind) {
  struct Case {
    std::string wire;
    int64_t len;
    bool tillClose;
    bool ok;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", kVelHttpLenChunked, true, true, "hello", ""},
      {"5;x=y\r\nhello\r\n3\r\nabc\r\n0;last\r\nTrailer: t\r\n\r\n", kVelHttpLenChunked, true, true, "helloabc", ""},
      {"5\r\nhelloX\r\n0\r\n\r\n", kVelHttpLenChunked, true, false, "", "bad chunk closing: X"},
      {"5\r\nhel", kVelHttpLenChunked, true, false, "", "socket closed while receiving chunked content"},
      {"ffffffffffffffffff\r\n", kVelHttpLenChunked, true, false, "", "bad chunk length: ffffffffffffffffff"},
      {"exactly10!", 10, true, true, "exactly10!", ""},
      {"short", 10, true, false, "", "socket closed while receiving message body"},
      {"to the end", kVelHttpLenUnknown, true, true, "to the end", ""},
      {"ignored", kVelHttpLenUnknown, false, true, "", ""},
  };
  for (const Case& c : cases) {
    Feed f(c.wire);
    CVelStringA body;
    VelTErr eErr;
    CVelString sErr;
    bool ok = vHttpReceiveBody(f.sock, c.tillClose, c.len, &body, eErr, sErr);
    EXPECT_EQ(ok, c.ok) << c.wire;
    if (ok)
      EXPECT_EQ(S(body), c.body);
    else
      EXPECT_EQ(U8(sErr), c.error) << c.wire;
  }
  Feed f("");
  CVelStringA body;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_FALSE(vHttpReceiveBody(f.sock, true, kVelHttpMaxKnownBody, &body, eErr, sErr));
  EXPECT_EQ(U8(sErr), "chunk too long: 134217728");
}

TEST(HttpMessageTest, EndlessBodiesStopAtTheMemoryBound) {
  // 1 GiB announced in chunks, and a body that never ends: neither is held whole.
  for (bool bChunked : {true, false}) {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    vSocket sock;
    sock.AttachConnected(sv[0], "peer");
    std::thread flood([fd = sv[1], bChunked] {
      if (bChunked) WriteAll(fd, "40000000\r\n");
      std::string block(65536, 'z');
      while (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {}
      ::close(fd);
    });
    CVelStringA body;
    VelTErr eErr;
    CVelString sErr;
    EXPECT_FALSE(vHttpReceiveBody(sock, true, bChunked ? kVelHttpLenChunked : kVelHttpLenUnknown, &body, eErr, sErr));
    EXPECT_EQ(U8(sErr), "body too long for memory: more than 33554432 bytes");
    EXPECT_EQ(int(eErr), 5);
    EXPECT_FALSE(sock.IsConnected());
    flood.join();
  }
}

TEST(HttpMessageTest, HostileAnswersEndUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the thread sanitizer reserves more address space than the limit";
#endif
#endif
  const std::pair<std::string, int64_t> cases[] = {
      {"40000000\r\n", kVelHttpLenChunked},  // 1 GiB announced in one chunk
      {"", kVelHttpLenUnknown},              // a body that never ends
  };
  for (const auto& [prefix, len] : cases) {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::thread flood([fd = sv[1], prefix = prefix] {
      WriteAll(fd, prefix);
      std::string block(65536, 'z');
      while (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0) {}
    });
    pid_t pid = ::fork();
    if (pid == 0) {
      rlimit limit{512u << 20, 512u << 20};
      ::setrlimit(RLIMIT_AS, &limit);
      vSocket sock;
      sock.AttachConnected(sv[0], "peer");
      CVelStringA body;
      VelTErr eErr;
      CVelString sErr;
      bool ok = vHttpReceiveBody(sock, true, len, &body, eErr, sErr);
      ::_exit(!ok && U8(sErr) == "body too long for memory: more than 33554432 bytes" ? 0 : 1);
    }
    ::close(sv[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    flood.join();  // ends once the reader's side is closed everywhere
    ::close(sv[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(HttpMessageTest, BodyHolderReadsLinesAndNeverPastTheEnd) {
  VelHttpInBody body;
  VelTErr eErr;
  CVelString sErr;
  body.SetFromText("a\r\nb");
  ASSERT_TRUE(body.Open(eErr, sErr));
  CVelStringA line;
  bool bEnd = false;
  ASSERT_TRUE(body.GetLine(&line, 16, &bEnd, eErr, sErr));
  EXPECT_EQ(S(line), "a");
  EXPECT_FALSE(bEnd);
  ASSERT_TRUE(body.GetLine(&line, 16, &bEnd, eErr, sErr));
  EXPECT_TRUE(bEnd);

  body.SetFromText("x\ry\n");
  body.Open(eErr, sErr);
  body.GetLine(&line, 1, &bEnd, eErr, sErr);
  EXPECT_EQ(S(line), "xy");

  body.SetFromText("12345");
  body.Open(eErr, sErr);
  CVelStringA block;
  ASSERT_TRUE(body.ReadBlock(&block, 3, &bEnd, eErr, sErr));
  EXPECT_EQ(S(block), "123");
  EXPECT_FALSE(bEnd);
  ASSERT_TRUE(body.ReadBlock(&block, 3, &bEnd, eErr, sErr));
  EXPECT_EQ(S(block), "45");
  EXPECT_TRUE(bEnd);
  EXPECT_EQ(S(body.Describe()), "complete-in-memory[5]");
}

TEST(HttpMessageTest, TokensAndNumbersOfHeaderValues) {
  CVelStringA value = "realm=\"a b\", qop=auth";
  std::vector<std::string> tokens;
  int nPos = 0;
  bool bEnd = false;
  for (;;) {
    CVelStringA tok;
    VelHttpGetToken(&tok, value, true, &nPos, &bEnd);
    if (bEnd) break;
    tokens.push_back(S(tok));
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"realm", "=", "a b", ",", "qop", "=", "auth"}));

  VelTErr eErr;
  CVelString sErr;
  int n = -1;
  EXPECT_TRUE(VelHttpParseInt("42 ", &n, eErr, sErr));
  EXPECT_EQ(n, 42);
  EXPECT_TRUE(VelHttpParseInt("", &n, eErr, sErr));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(VelHttpParseInt("-1", &n, eErr, sErr));
  EXPECT_EQ(U8(sErr), "bad number: -1");
  EXPECT_FALSE(VelHttpParseInt("99999999999", &n, eErr, sErr));
  uint64_t u = 0;
  VelStrToUInt64A(&u, "99999999999999999999999");
  EXPECT_EQ(u, UINT64_MAX);
}

}  // namespace
}  // namespace ts::test
