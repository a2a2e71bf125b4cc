#include <gtest/gtest.h>

#include <string>

#include "IoTestUtil.h"
#include "engine/io/CJSONDocument.h"
#include "engine/io/CVelMemoryStream.h"
#include "engine/io/CVelStringWriter.h"

namespace ts {
namespace {

using Doc = CJSONDocument;
using Holder = CVelAutoPtr<Doc::CValue>;

Holder ParseWritten(const std::string& text) {
  Holder h;
  CVelString sErr;
  EXPECT_TRUE(JSONParseUtf8(CVelStringA(text.c_str()), h, sErr)) << text << ": " << test::U8(sErr);
  return h;
}

std::string Write(const Doc::CValue& v) {
  CVelMemoryStream m;
  m.SetWriteMode();
  CVelStringWriter w(&m, enLatin1, "\n");
  CVelString sErr;
  EXPECT_TRUE(v.Write(w, 0, sErr));
  return std::string(m.GetWritten().begin(), m.GetWritten().end());
}

TEST(JsonWriter, WritesTheDialectItReads) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"{'a': {'b': 1}, 'c': [1, 2]}", "{\n   'a': {\n      'b': 1\n   },\n   'c': [ 1, 2 ]\n}"},
      {"{}", "{\n}"},
      {"[]", "[  ]"},
      {"[1,,]", "[ 1, , ]"},
      {"[,]", "[ , ]"},
      {"[,,, x]", "[ ,, ,, x ]"},
      {"[1,,2]", "[ 1, ,, 2 ]"},
      {"[a_b, ab, '', \"x\ny\", '\xc3\xa9', '/', '<b>']",
       "[ \"a_b\", ab, '', \"x\\ny\", '\\u00E9', '\\/', '\\u003Cb\\u003E' ]"},
      {"[5000000000, 2.50, 1e3, 3.0, -0.5, 1e20]", "[ 5000000000, 2.5, 1000.0, 3.0, -0.5, 1.0e+20 ]"},
      {"[18446744073709551615, -9223372036854775808]", "[ 18446744073709551615, -9223372036854775808 ]"},
      {"(5)", "(5)"},
      {"new Date(1, 2)", "new Date( 1, 2 )"},
      {"[true, null]", "[ true, null ]"},
      {"[new]", "[ \"new\" ]"},
      {"[\xce\xa5]", "[ \"\\u03A5\" ]"},  // a bare word of escapes alone goes out quoted
  };
  for (const auto& c : cases) {
    Holder h = ParseWritten(c.in);
    ASSERT_TRUE(h.Get()) << c.in;
    const std::string text = Write(*h);
    EXPECT_EQ(text, c.out) << c.in;
    // What is written reads back to the same text.
    Holder again = ParseWritten(text);
    ASSERT_TRUE(again.Get()) << text;
    EXPECT_EQ(Write(*again), text);
  }
}

TEST(JsonWriter, EscapeRules) {
  struct Case {
    std::u16string in;
    std::u16string out;
    bool quotes;
  } const cases[] = {
      {u"ab1", u"ab1", false},
      {u"a_b", u"a_b", true},
      {u"1a", u"1a", true},
      {u"", u"", false},
      {u"\U0001F600", u"\\uD83D\\uDE00", true},
      {u"a/b", u"a\\/b", true},
      {std::u16string(1, u'\0'), u"\\u0000", true},
      {u"it's", u"it's", true},
  };
  for (const auto& c : cases) {
    CVelString out;
    bool bQuotes = false;
    JSONEscapeStr(CVelString(c.in.data(), static_cast<int>(c.in.size())), out, bQuotes);
    EXPECT_EQ(std::u16string(out.GetString(), static_cast<size_t>(out.GetLength())), c.out);
    EXPECT_EQ(bQuotes, c.quotes) << test::U8(CVelString(c.in.c_str()));
  }
}

TEST(JsonPaths, Lookup) {
  Holder h = ParseWritten(
      "{status: {code: 200, message: ok}, data: {uri: x}, list: [5, 6], "
      "items: [{a: 1}, {a: 2}], 'a.b': dotted, when: new Date(7, 8)}");
  int32_t n = 0;
  int64_t n64 = 0;
  CVelString s;
  EXPECT_TRUE(h->GetIntByPath(CVelString(u"status.code"), n));
  EXPECT_EQ(n, 200);
  EXPECT_TRUE(h->GetInt64ByPath(CVelString(u"status.code"), n64));
  EXPECT_TRUE(h->GetStrByPath(CVelString(u"status.message"), s));
  EXPECT_EQ(test::U8(s), "ok");
  EXPECT_FALSE(h->GetStrByPath(CVelString(u"status.code"), s));
  EXPECT_FALSE(h->GetIntByPath(CVelString(u"status.message"), n));
  struct Case {
    const char16_t* path;
    const char* found;  // text or number as text; nullptr = none
  } const cases[] = {
      {u"data.uri.more", nullptr}, {u"data.missing", nullptr}, {u"[0]", nullptr},
      {u"items[1].a", "2"},        {u"items[2].a", nullptr},   {u"list[1]", "6"},
      {u"a\\.b", "dotted"},        {u"when[1]", "8"},          {u"nothing[0]", nullptr},
  };
  for (const auto& c : cases) {
    Doc::CValue* v = h->FindValueByPath(CVelString(c.path));
    std::string got;
    if (v) {
      if (v->GetStr(s))
        got = test::U8(s);
      else if (v->GetInt(n64))
        got = std::to_string(n64);
    }
    EXPECT_EQ(v ? got : std::string("<none>"), c.found ? c.found : "<none>") << test::U8(CVelString(c.path));
  }
  Doc::CValue* second = h->FindValueByPath(CVelString(u"items[1]"));
  ASSERT_TRUE(second && second->IsObject());
  Doc::CValue* params = h->FindValueByPath(CVelString(u"when"));
  ASSERT_TRUE(params && params->IsArray());
  EXPECT_EQ(params->GetCount(), 2);
}

TEST(JsonPaths, SetValueAndArraysOnDemand) {
  Doc::CObj obj;
  obj.SetValue(CVelString(u"x.y"), Holder(std::make_unique<Doc::CStr>(CVelString(u"v"), false, true)));
  obj.SetValue(CVelString(u"z[2]"), Holder(std::make_unique<Doc::CStr>(CVelString(u"third"), false, true)));
  obj.SetValue(CVelString(u"w[1].k"), Holder(std::make_unique<Doc::CNum>(int64_t{9})));
  obj.SetValue(CVelString(u"x.y"), Holder(std::make_unique<Doc::CNum>(int64_t{4})));  // replaces
  EXPECT_EQ(Write(obj),
            "{\n   \"x\": {\n      \"y\": 4\n   },\n   \"z\": [ ,, ,, \"third\" ],\n   \"w\": [ ,, {\n      \"k\": 9\n "
            "  } ]\n}");
  Doc::CArr* arr = nullptr;
  EXPECT_FALSE(obj.GetArrayByPath(CVelString(u"list"), arr, false));
  EXPECT_EQ(obj.GetProp(CVelString(u"list")), nullptr);
  ASSERT_TRUE(obj.GetArrayByPath(CVelString(u"list"), arr, true));
  EXPECT_EQ(arr->GetCount(), 0);
  Doc::CValueList* items = nullptr;
  ASSERT_TRUE(obj.GetArrayByPath(CVelString(u"z"), items, false));
  EXPECT_EQ(items->size(), 3u);
}

}  // namespace
}  // namespace ts
