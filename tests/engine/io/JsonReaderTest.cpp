#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "IoTestUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/CJSONDocument.h"
#include "engine/io/CVelMemoryStream.h"
#include "engine/io/CVelStringReader.h"

namespace ts {
namespace {

using Doc = CJSONDocument;
using Holder = CVelAutoPtr<Doc::CValue>;

struct Parsed {
  bool ok;
  Holder value;
  std::string err;
};

Parsed Parse(const std::string& text) {
  Parsed p;
  CVelString sErr(u"untouched");
  p.ok = JSONParseUtf8(CVelStringA(text.data(), static_cast<int>(text.size())), p.value, sErr);
  p.err = test::U8(sErr);
  return p;
}

std::string Str(const Doc::CValue* v) {
  CVelString s;
  return v && v->GetStr(s) ? test::U8(s) : "<none>";
}

TEST(JsonReader, LenientObjects) {
  auto p = Parse("{a: b, 'c': 'd', e_1: true}");
  ASSERT_TRUE(p.ok) << p.err;
  ASSERT_TRUE(p.value->IsObject());
  const Doc::CPropList* props = nullptr;
  ASSERT_TRUE(static_cast<const Doc::CValue*>(p.value.Get())->GetPropList(props));
  ASSERT_EQ(props->size(), 3u);
  Doc::CValue* b = p.value->FindValueByPath(CVelString(u"a"));
  EXPECT_EQ(Str(b), "b");
  EXPECT_FALSE(b->IsQuoted());
  EXPECT_FALSE(b->IsLiteral(u"b"));
  EXPECT_TRUE(p.value->FindValueByPath(CVelString(u"c"))->IsQuoted());
  Doc::CValue* t = p.value->FindValueByPath(CVelString(u"e_1"));
  EXPECT_EQ(Str(t), "true");
  EXPECT_TRUE(t->IsLiteral(u"true"));

  struct Case {
    const char* text;
    size_t props;
  } const counts[] = {{"{,,'a':1,,}", 1}, {"{'a':1 'b':2}", 2}, {"{a:1, a:2}", 2}, {"{}", 0}};
  for (const auto& c : counts) {
    auto q = Parse(c.text);
    ASSERT_TRUE(q.ok) << c.text << ": " << q.err;
    const Doc::CPropList* list = nullptr;
    ASSERT_TRUE(static_cast<const Doc::CValue*>(q.value.Get())->GetPropList(list));
    EXPECT_EQ(list->size(), c.props) << c.text;
  }
  auto dup = Parse("{a:1, a:2}");
  int32_t n = 0;
  ASSERT_TRUE(dup.value->GetIntByPath(CVelString(u"a"), n));
  EXPECT_EQ(n, 1);  // the first one
}

TEST(JsonReader, ArraysWithEmptyElements) {
  struct Case {
    const char* text;
    std::string kinds;  // one letter per element: n number, u empty
  } const cases[] = {
      {"[,]", "u"}, {"[,,]", "u"}, {"[1,,2]", "nun"}, {"[,1]", "un"}, {"[1,]", "n"}, {"[1 2]", "nn"}, {"[]", ""},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.text);
    ASSERT_TRUE(p.ok) << c.text << ": " << p.err;
    std::string kinds;
    for (int i = 0; i < p.value->GetCount(); ++i) kinds += p.value->GetAt(i)->IsUndefined() ? 'u' : 'n';
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
}

TEST(JsonReader, Numbers) {
  struct Case {
    const char* text;
    bool ok;
    bool isFloat;
    double d;
    int64_t n64;
    std::string err;
  } const cases[] = {
      {"[-.5]", true, true, -0.5, 0, ""},
      {"[+5]", true, false, 0, 5, ""},
      {"[1e3]", true, true, 1000, 0, ""},
      {"[2.5E-1]", true, true, 0.25, 0, ""},
      {"[0.12345678901234999999]", true, true, 0.12345678901234, 0, ""},
      {"[5000000000]", true, false, 0, 5000000000LL, ""},
      {"[-9223372036854775808]", true, false, 0, INT64_MIN, ""},
      {"[18446744073709551616]", false, false, 0, 0, "<memory>(1): wrong format: number too large"},
      {"[-9223372036854775809]", false, false, 0, 0, "<memory>(1): wrong format: number too large"},
      {"[.5]", false, false, 0, 0, "<memory>(1): wrong format: expected value"},
      {"[1.]", false, false, 0, 0, "<memory>(1): wrong format: expected fraction part of a floating point number"},
      {"[1e]", false, false, 0, 0, "<memory>(1): wrong format: expected exponent"},
      {"[-]", false, false, 0, 0, "<memory>(1): wrong format: expected number"},
      {"[\xd9\xa3]", false, false, 0, 0, "<memory>(1): wrong format: expected number"},  // Arabic-Indic three
      {"[1e999999999999]", false, false, 0, 0, "<memory>(1): wrong format: number too large"},
      {"[1e-999999999999]", true, true, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.text);
    ASSERT_EQ(p.ok, c.ok) << c.text << ": " << p.err;
    if (!c.ok) {
      EXPECT_EQ(p.err, c.err) << c.text;
      continue;
    }
    Doc::CValue* v = p.value->GetAt(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->IsFloat(), c.isFloat) << c.text;
    double d = 0;
    int64_t n = 0;
    if (c.isFloat) {
      ASSERT_TRUE(v->GetFloat(d));
      EXPECT_DOUBLE_EQ(d, c.d) << c.text;
      EXPECT_FALSE(v->GetInt(n));
    } else {
      ASSERT_TRUE(v->GetInt(n));
      EXPECT_EQ(n, c.n64) << c.text;
      EXPECT_FALSE(v->GetFloat(d));
    }
  }
  auto big = Parse("[5000000000]");
  int32_t n32 = 0;
  ASSERT_TRUE(big.value->GetAt(0)->GetInt(n32));
  EXPECT_EQ(n32, static_cast<int32_t>(5000000000LL - 4294967296LL));
}

// Ids and sizes in replies use the whole unsigned 64-bit range: they are read exactly
// (the writer gives them back unchanged); the signed getter refuses what it cannot hold.
TEST(JsonReader, UnsignedSixtyFourBitNumbers) {
  struct Case {
    const char* text;
    bool bSigned;
    int64_t n64;
    bool bUnsigned;
    uint64_t u64;
  } const cases[] = {
      {"18446744073709551615", false, 0, true, UINT64_MAX},
      {"9223372036854775808", false, 0, true, 9223372036854775808ull},
      {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807ull},
      {"0", true, 0, true, 0},
      {"-1", true, -1, false, 0},
  };
  for (const auto& c : cases) {
    auto p = Parse(std::string("{id: ") + c.text + "}");
    ASSERT_TRUE(p.ok) << c.text << ": " << p.err;
    int64_t n = 0;
    uint64_t u = 0;
    EXPECT_EQ(p.value->GetInt64ByPath(CVelString(u"id"), n), c.bSigned) << c.text;
    if (c.bSigned) {
      EXPECT_EQ(n, c.n64) << c.text;
    }
    EXPECT_EQ(p.value->GetUInt64ByPath(CVelString(u"id"), u), c.bUnsigned) << c.text;
    if (c.bUnsigned) {
      EXPECT_EQ(u, c.u64) << c.text;
    }
  }
}

// A reply line with a bad byte fails the reply; neither the error text nor the trace
// may carry the rest of the line, which can hold a token.
TEST(JsonReader, BadBytesAreQuotedOnlyAroundTheFault) {
  static std::u16string traced;
  traced.clear();
  VelSetTraceSink([](void*, const char16_t* line) { traced += line; }, nullptr);
  const std::string token = "tok-4f1d9c2a7b6e5d4c3b2a1f0e9d8c7b6a";
  auto p = Parse("{\"access_token\": \"" + token + "\", \"name\": \"" + std::string(30, 'n') + "\xff\"}");
  VelTrace(u"\n");
  VelSetTraceSink(nullptr, nullptr);
  EXPECT_FALSE(p.ok);
  EXPECT_NE(p.err.find("bad UTF-8 sequence"), std::string::npos) << p.err;
  EXPECT_EQ(p.err.find(token.substr(4, 8)), std::string::npos) << p.err;
  EXPECT_LT(p.err.size(), 120u) << p.err;
  EXPECT_EQ(test::U8(CVelString(traced.c_str())).find(token.substr(4, 8)), std::string::npos);
}

TEST(JsonReader, StringsAndEscapes) {
  struct Case {
    const char* text;
    bool ok;
    std::u16string value;
    std::string err;
  } const cases[] = {
      {"['\\u41']", true, u"A", ""},
      {"['\\uD83D\\uDE00']", true, u"\U0001F600", ""},
      {"[\"it's \\\"x\\\" \\/ \\b\\f\\n\\r\\t\"]", true, u"it's \"x\" / \b\f\n\r\t", ""},
      {"['\\uDE00']", true, u"\xDE00", ""},
      {"['line\nbreak']", true, u"line\nbreak", ""},
      {"['\\uD83Dx']", false, u"", "<memory>(1): wrong format: expecting '\\'"},
      {"['\\uD83D\\n']", false, u"", "<memory>(1): wrong format: expecting second part of UTF16 surrogate pair"},
      {"['\\'']", false, u"", "<memory>(1): wrong format: wrong escape sequence"},
      {"['\\ux']", false, u"", "<memory>(1): wrong format: expected hex char code"},
      {"['open", false, u"", "untouched"},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.text);
    ASSERT_EQ(p.ok, c.ok) << c.text << ": " << p.err;
    if (!c.ok) {
      EXPECT_EQ(p.err, c.err) << c.text;
      continue;
    }
    CVelString s;
    ASSERT_TRUE(p.value->GetAt(0)->GetStr(s));
    EXPECT_EQ(std::u16string(s.GetString(), static_cast<size_t>(s.GetLength())), c.value) << c.text;
  }
}

TEST(JsonReader, ParenthesesNamedObjectsAndTheEnd) {
  auto paren = Parse("(5)");
  ASSERT_TRUE(paren.ok);
  EXPECT_TRUE(paren.value->IsInParens());
  EXPECT_EQ(Parse("( 5)").err, "<memory>(1): wrong format: expected value");
  EXPECT_FALSE(Parse("(5 )").ok);

  auto named = Parse("new Date(1, 2)");
  ASSERT_TRUE(named.ok) << named.err;
  ASSERT_TRUE(named.value->IsNamedObj());
  CVelString name;
  ASSERT_TRUE(named.value->GetName(name));
  EXPECT_EQ(test::U8(name), "Date");
  EXPECT_EQ(named.value->GetParamList()->GetCount(), 2);
  auto newWord = Parse("[new, 1]");
  ASSERT_TRUE(newWord.ok);
  EXPECT_EQ(Str(newWord.value->GetAt(0)), "new");
  EXPECT_FALSE(Parse("new Date 5").ok);

  // The appended line feed ends a lone number or word; a reader without it does not.
  EXPECT_TRUE(Parse("42").ok);
  EXPECT_TRUE(Parse("word").ok);
  for (const char* bare : {"42", "word"}) {
    std::string text = bare;
    CVelMemoryStream m;
    m.SetReadBuffer(text.data(), static_cast<int>(text.size()));
    CVelStringReader r(&m, enUtf8);
    Holder h;
    CVelString sErr(u"untouched");
    EXPECT_FALSE(JSONParse(r, h, sErr)) << bare;
    EXPECT_EQ(test::U8(sErr), "untouched");
  }
  EXPECT_TRUE(Parse("{'a':1} junk").ok);
  EXPECT_EQ(Parse("").err, "untouched");
  EXPECT_EQ(Parse("  \n ").err, "untouched");
}

TEST(JsonReader, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    std::string err;
  } const cases[] = {
      {"{1: 2}", "<memory>(1): wrong format: expected property name"},
      {"{'a' 1}", "<memory>(1): wrong format: expected ':'"},
      {"{\n'a': 1,\n'b': ?\n}", "<memory>(3): wrong format: expected value"},
      {"[\xff]", ""},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    if (!c.err.empty()) {
      EXPECT_EQ(p.err, c.err) << c.text;
    }
  }
}

TEST(JsonReader, HostileNestingIsRefused) {
  for (const char* open : {"[", "{a:", "new X(", "[(new X({a:"}) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += open;
    auto p = Parse(text);
    EXPECT_FALSE(p.ok) << open;
    EXPECT_NE(p.err.find("nesting too deep"), std::string::npos) << open << ": " << p.err.substr(0, 80);
  }
  std::string ok;
  for (int i = 0; i < Doc::kMaxDepth; ++i) ok += "[";
  for (int i = 0; i < Doc::kMaxDepth; ++i) ok += "]";
  EXPECT_TRUE(Parse(ok).ok);
}

}  // namespace
}  // namespace ts
