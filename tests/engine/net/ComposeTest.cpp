/*
 * Checks the engine's UTF-16 composition against a reference that Python computes at run time,
 * then against a short hand-written table. The first test writes a script into a temporary
 * directory, runs it and reads its output line by line: P lines fill a map of pairs, S lines are
 * compared at once. The map then drives a probe of known first characters with known second ones,
 * so pairs that must stay apart are tested too. It needs python3 on the path, since a non-zero
 * exit status ends the test.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "support/engine/NetTestServers.h"
#include "engine/net/RfComposeUnicode.h"

namespace ts::test {
namespace {

// Python's database of Unicode 3.2 judges: every primary composition inside the Basic
// Multilingual Plane (Hangul aside), and NFC of random strings in which each letter
// carries at most one mark (where the engine's composition and NFC agree).
const char kFixture[] = R"PY(
import random, unicodedata
ucd = unicodedata.ucd_3_2_0
for cp in range(0x10000):
    if 0xD800 <= cp <= 0xDFFF or 0xAC00 <= cp <= 0xD7A3: continue
    d = ucd.decomposition(chr(cp))
    if not d or d.startswith('<'): continue
    parts = [int(x, 16) for x in d.split()]
    if len(parts) == 2 and max(parts) <= 0xFFFF and ucd.normalize('NFC', chr(parts[0]) + chr(parts[1])) == chr(cp):
        print('P %x %x %x' % (parts[0], parts[1], cp))
rnd = random.Random(7)
bases = 'aeiouAEOUcnsyzwCNSZ' + '\u304b\u306f\u30cf\u3046'
marks = '\u0300\u0301\u0302\u0303\u0308\u030a\u030c\u0327\u0328\u3099\u309a\u0323'
for _ in range(2000):
    s = ''
    for _ in range(rnd.randint(1, 12)):
        s += rnd.choice(bases)
        if rnd.random() < 0.6: s += rnd.choice(marks)
    print('S ' + ' '.join('%x' % ord(c) for c in s) + ' | ' + ' '.join('%x' % ord(c) for c in ucd.normalize('NFC', s)))
)PY";

// Reads hex units up to a "|" or the end of the stream. The separator is consumed, so a second
// call on the same stream goes on with the other half: "65 301 | e9" gives two units, then one.
std::u16string Units(std::istringstream& in) {
  std::u16string s;
  std::string tok;
  while (in >> tok && tok != "|") s += static_cast<char16_t>(std::stoul(tok, nullptr, 16));
  return s;
}

TEST(ComposeTest, AgreesWithTheUnicode32DatabaseOnEveryPairAndRandomStrings) {
  lumora::test::TempDir dir;
  std::filesystem::path script = dir.write("fixture.py", kFixture);
  int status = -1;
  std::string out = ts::test::Run("python3 " + script.string(), &status);
  ASSERT_EQ(status, 0) << out;
  std::map<std::pair<char16_t, char16_t>, char16_t> pairs;
  std::set<char16_t> firsts, seconds;
  int nStrings = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Drops the kind letter and the space after it, which both kinds of line begin with.
    std::istringstream in(line.substr(2));
    if (line[0] == 'P') {
      unsigned a, b, c;
      in >> std::hex >> a >> b >> c;
      pairs[{char16_t(a), char16_t(b)}] = char16_t(c);
      firsts.insert(char16_t(a));
      seconds.insert(char16_t(b));
    } else {
      std::u16string input = Units(in);
      std::u16string expected = Units(in);
      EXPECT_EQ(U8(RfComposeUnicode(input.c_str())), U8(expected.c_str()));
      ++nStrings;
    }
  }
  // Guards against a script that ran but printed too little: with an empty map the loops below
  // would pass without checking a single pair.
  ASSERT_EQ(pairs.size(), 917u);
  EXPECT_EQ(seconds.size(), 53u);
  EXPECT_EQ(nStrings, 2000);
  // Every pair of a known first and a known second: the database's answer or none.
  for (char16_t a : firsts)
    for (char16_t b : seconds) {
      auto it = pairs.find({a, b});
      // Zero is the answer for "does not compose", so it is also what a pair absent from the map
      // must give.
      ASSERT_EQ(RfComposePair(a, b), it == pairs.end() ? 0 : it->second) << std::hex << int(a) << " " << int(b);
      if (it != pairs.end()) {
        ASSERT_TRUE(RfIsComposingMark(b));
      }
    }
}

TEST(ComposeTest, CompositionCases) {
  // Marks are taken in the order given: A, U+0323, U+0302 reaches U+1EAC in two steps through
  // U+1EA0, while the opposite order composes the first mark and leaves U+0323 behind it. The
  // Balinese pair is younger than Unicode 3.2 and stays apart.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"e\u0301", u"\u00e9"},
      {u"\u00e9", u"\u00e9"},
      {u"\u1100\u1161", u"\uac00"},
      {u"\u1100\u1161\u11a8", u"\uac01"},
      {u"\u0301a", u"\u0301a"},
      {u"x\u0301", u"x\u0301"},
      {u"A\u0302\u0323", u"\u00c2\u0323"},
      {u"A\u0323\u0302", u"\u1eac"},
      {u"\u1b05\u1b35", u"\u1b05\u1b35"},
      {u"\u304b\u3099", u"\u304c"},
      {u"\U0001F600e\u0301", u"\U0001F600\u00e9"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(U8(RfNormalizeNFC(in.c_str())), U8(out.c_str())) << U8(in.c_str());
}

}  // namespace
}  // namespace ts::test
