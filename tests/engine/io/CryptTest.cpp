#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IoTestUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/CVelTempBuffer.h"
#include "engine/io/VelCrypt.h"

namespace ts {
namespace {

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* in;
    const char* hex;
  } const cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::A(VelMd5HexA(CVelStringA(c.in))), c.hex) << c.in;
  EXPECT_EQ(TsStringCrc("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(TsStringCrc("", 0), 0u);
}

std::string Encode(const std::string& in, int nFlags) {
  int n = Base64EncodeGetRequiredLength(static_cast<int>(in.size()), nFlags);
  std::string out(static_cast<size_t>(n), '#');
  int nOut = n;
  EXPECT_TRUE(Base64Encode(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), out.data(), &nOut,
                           nFlags));
  out.resize(static_cast<size_t>(nOut));
  return out;
}

std::string Decode(const std::string& in) {
  int n = 0;
  EXPECT_FALSE(Base64Decode(in.data(), static_cast<int>(in.size()), nullptr, &n));
  std::string out(static_cast<size_t>(n), '\0');
  int nOut = n;
  EXPECT_TRUE(Base64Decode(in.data(), static_cast<int>(in.size()), reinterpret_cast<uint8_t*>(out.data()), &nOut));
  EXPECT_EQ(nOut, n);
  return out;
}

TEST(Base64, Rfc4648VectorsBothWays) {
  struct Case {
    const char* plain;
    const char* encoded;
  } const cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.plain, kBase64NoCrLf), c.encoded);
    EXPECT_EQ(test::A(VelBase64EncodeString(CVelStringA(c.plain))), c.encoded);
    EXPECT_EQ(Decode(c.encoded), c.plain);
  }
  EXPECT_EQ(Encode("f", kBase64NoCrLf | kBase64NoPad), "Zg");
  EXPECT_EQ(Base64EncodeGetRequiredLength(1, 0), 6);
  EXPECT_EQ(Base64EncodeGetRequiredLength(1, kBase64NoCrLf), 4);
}

TEST(Base64, LinesOf76) {
  std::string s57(57, 'x'), s56(56, 'x');
  std::string e57 = Encode(s57, 0), e56 = Encode(s56, 0);
  EXPECT_EQ(e57.size(), 78u);
  EXPECT_EQ(e57.substr(76), "\r\n");
  EXPECT_EQ(e56.size(), 76u);
  std::string big(200, 'y');
  std::string broken = Encode(big, 0);
  EXPECT_EQ(broken.substr(76, 2), "\r\n");
  EXPECT_EQ(broken.find("\r\n", 78), 154u);
  EXPECT_EQ(Decode(broken), big);
  // Stray characters do not shift the groups.
  EXPECT_EQ(Decode("Zm 9v\r\nY=m F*y"), "foobar");
  // Too little room: only whole groups that fit, and the full length.
  uint8_t room[4] = {};
  int n = 4;
  EXPECT_FALSE(Base64Decode("Zm9vYmFy", 8, room, &n));
  EXPECT_EQ(n, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room), 3), "foo");
  char small[3];
  int nSmall = 3;
  EXPECT_FALSE(Base64Encode(reinterpret_cast<const uint8_t*>("foo"), 3, small, &nSmall, kBase64NoCrLf));
}

class Encryption : public ::testing::Test {
 protected:
  void SetUp() override { VelSetTraceSink(&Encryption::Sink, this); }
  void TearDown() override {
    VelSetTraceSink(nullptr, nullptr);
    TsSetEncryptionSalt(CVelStringA("Hq2mZwLe"));
  }
  static void Sink(void* p, const char16_t* line) { static_cast<Encryption*>(p)->traces += test::U8(CVelString(line)); }
  std::string traces;
};

TEST_F(Encryption, RoundTripsAreStableAndTraceNothingSecret) {
  const CVelString phrase = TsGetConnectPassPhrase();
  EXPECT_EQ(test::U8(phrase), "Rb7oKdWq2N");
  EXPECT_EQ(test::A(TsGetEncryptionSalt()), "Hq2mZwLe");
  for (const char16_t* plain : {u"p", u"correct horse battery staple", u"caf\u00e9 \u4e2d\U0001F600",
                                u"0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abc"
                                u"defghijklmnopqrstuvwxyz0123456789abcdef"}) {
    CVelStringA enc1, enc2;
    CVelString sErr, back;
    ASSERT_TRUE(TsEncryptString(CVelString(plain), phrase, enc1, sErr)) << test::U8(sErr);
    ASSERT_TRUE(TsEncryptString(CVelString(plain), phrase, enc2, sErr));
    EXPECT_EQ(test::A(enc1), test::A(enc2));  // no random salt or IV: equal in, equal out
    EXPECT_EQ(enc1.GetLength() % 4, 0);
    ASSERT_TRUE(TsDecryptString(enc1, phrase, back, sErr)) << test::U8(sErr);
    EXPECT_EQ(test::U8(back), test::U8(CVelString(plain)));
    EXPECT_EQ(traces.find(test::U8(CVelString(plain))), std::string::npos);
    EXPECT_EQ(traces.find("Rb7oKdWq2N"), std::string::npos);
  }
  CVelStringA empty;
  CVelString sErr, out(u"x");
  ASSERT_TRUE(TsEncryptString(CVelString(), phrase, empty, sErr));
  EXPECT_TRUE(empty.IsEmpty());
  ASSERT_TRUE(TsDecryptString(CVelStringA(), phrase, out, sErr));
  EXPECT_TRUE(out.IsEmpty());
}

TEST_F(Encryption, SaltAndPassPhraseAreSettings) {
  CVelStringA underDefault, underOther;
  CVelString sErr, back;
  ASSERT_TRUE(TsEncryptString(CVelString(u"secret"), CVelString(u"phrase"), underDefault, sErr));
  EXPECT_FALSE(TsSetEncryptionSalt(CVelStringA("short")));
  ASSERT_TRUE(TsSetEncryptionSalt(CVelStringA("Zz9yXx8w")));
  ASSERT_TRUE(TsEncryptString(CVelString(u"secret"), CVelString(u"phrase"), underOther, sErr));
  EXPECT_NE(test::A(underDefault), test::A(underOther));
  ASSERT_TRUE(TsDecryptString(underOther, CVelString(u"phrase"), back, sErr));
  EXPECT_EQ(test::U8(back), "secret");
  EXPECT_FALSE(TsDecryptString(underDefault, CVelString(u"phrase"), back, sErr));
  TsSetConnectPassPhrase(CVelString(u"another one"));
  EXPECT_EQ(test::U8(TsGetConnectPassPhrase()), "another one");
  TsSetConnectPassPhrase(CVelString(u"Rb7oKdWq2N"));
}

TEST_F(Encryption, BadInputFailsWithoutEndingTheProcess) {
  CVelStringA enc;
  CVelString sErr;
  ASSERT_TRUE(TsEncryptString(CVelString(u"secret"), CVelString(u"right"), enc, sErr));
  struct Case {
    std::string text;
    const char16_t* phrase;
    std::vector<std::string> errs;
  } const cases[] = {
      {"!!!!", u"right", {"TsDecryptString: input too short"}},
      {"QUJD", u"right", {"TsDecryptString: input too short"}},
      {test::A(enc), u"wrong", {"TsEncryptString: Failed to complete decryption", "TsDecryptString: Bad CRC"}},
      {(test::A(enc)[0] == 'A' ? "B" : "A") + test::A(enc).substr(1),
       u"right",
       {"TsEncryptString: Failed to complete decryption", "TsDecryptString: Bad CRC"}},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       u"right",
       {"TsEncryptString: Failed to complete decryption", "TsDecryptString: Bad CRC"}},
  };
  for (const auto& c : cases) {
    CVelString out(u"unchanged");
    EXPECT_FALSE(TsDecryptString(CVelStringA(c.text.c_str()), CVelString(c.phrase), out, sErr)) << c.text;
    bool bKnown = false;
    for (const auto& e : c.errs) bKnown |= test::U8(sErr) == e;
    EXPECT_TRUE(bKnown) << c.text << ": " << test::U8(sErr);
    EXPECT_EQ(test::U8(out), "unchanged");
  }
}

TEST(Garbled, OldFormIsReadIncludingBytesThatCodePageWouldLose) {
  for (const char16_t* plain : {u"plain ascii", u"\u0100\u0110 \u00e9", u"\u0141\u00f3d\u017a"}) {
    CVelString back, sErr;
    ASSERT_TRUE(TsUngarblePassword(TsGarblePassword(CVelString(plain)), back, sErr)) << test::U8(sErr);
    EXPECT_EQ(test::U8(back), test::U8(CVelString(plain)));
  }
  // A garbled text that is no UTF-8 once ungarbled.
  CVelString bad;
  bad.AppendChar(static_cast<char16_t>(0xFF));
  CVelString back, sErr;
  EXPECT_FALSE(TsUngarblePassword(bad, back, sErr));
  EXPECT_EQ(test::U8(sErr).rfind("cannot decrypt password: ", 0), 0u);
  CVelString wide(u"\u4e2d");
  EXPECT_FALSE(TsUngarblePassword(wide, back, sErr));
}

TEST(TempBuffer, SmallStaysInside) {
  CVelTempBuffer small(128), large(129);
  EXPECT_FALSE(small.IsOnHeap());
  EXPECT_TRUE(large.IsOnHeap());
  large.GetData()[128] = 1;
}

}  // namespace
}  // namespace ts
