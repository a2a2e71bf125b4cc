/*
 * Checks the SHA-1, integer and Base64 helpers against fixed values and against what python3 and
 * sha1sum print, so those tools must be on the path. run() collects a command's output, and
 * bytesOf() builds the same input in C++ that the python snippets build for themselves. The byte
 * formula therefore has to change in both places at once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "metrion/Base64Encoder.h"
#include "metrion/SHA1.h"

namespace metrion {
namespace {

// The exit status is not looked at: a command that cannot run shows up only as empty or short
// output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string bytesOf(int length) {
    std::string text;
    // The mask wraps the value into one byte: for i = 7, 7 * 37 + 11 = 270 becomes 14.
    for (int i = 0; i < length; ++i) text += static_cast<char>((i * 37 + 11) & 0xFF);
    return text;
}

// Every length across the padding boundaries (55/56/64 bytes and two blocks), against
// python's hashlib, and the Base64 of each digest against python's base64.
TEST(SHA1, AgreesWithHashlibForLengthsUpTo130) {
    const std::string expected = run(
        "python3 -c \"import hashlib, base64\n"
        "for n in range(131):\n"
        "  d = bytes((i * 37 + 11) & 255 for i in range(n))\n"
        "  print(hashlib.sha1(d).hexdigest(), base64.b64encode(hashlib.sha1(d).digest()).decode())\"");
    std::string ours;
    for (int n = 0; n <= 130; ++n) ours += SHA1::hash(bytesOf(n)) + " " + SHA1::hashToBase64(bytesOf(n)) + "\n";
    // Reports a python that did not run as such, before the long comparison.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ours, expected);
}

TEST(SHA1, KnownVectorsAndTextsAsUtf8) {
    EXPECT_EQ(SHA1::hash(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(SHA1::hash("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(SHA1::hashToBase64("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    // Two texts that share their low bytes do not share a digest.
    EXPECT_NE(SHA1::hash("\xC4\x80"), SHA1::hash("\x00"));
    // Octal 303 and 251 are the bytes C3 and A9. The cut keeps the 40 hex digits and drops the
    // file name column.
    EXPECT_EQ(SHA1::hash("\xC3\xA9"), run("printf '\\303\\251' | sha1sum | cut -c1-40 | tr -d '\\n'"));
}

TEST(IntUtil, RotationsAndHex) {
    EXPECT_EQ(IntUtil::toHex(-1, true), "ffffffff");
    EXPECT_EQ(IntUtil::toHex(-1, false), "ffffffff");
    // -1 looks alike in either byte order, so 1 tells them apart: true puts the highest byte
    // first, false the lowest.
    EXPECT_EQ(IntUtil::toHex(1, true), "00000001");
    EXPECT_EQ(IntUtil::toHex(1, false), "01000000");
    EXPECT_EQ(IntUtil::rol(0x40000001, 0), 0x40000001);
    // The top bit leaves on the left and returns at the bottom: 2 + 1 = 3. The ror check undoes
    // this.
    EXPECT_EQ(IntUtil::rol(static_cast<std::int32_t>(0x80000001u), 1), 3);
    EXPECT_EQ(IntUtil::ror(3, 1), 0x80000001u);
}

TEST(Base64Encoder, RfcVectorsLineBreaksAndSplitInput) {
    const struct {
        const char* in;
        const char* out;
    } vectors[] = {{"", ""},       {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    // One encoder serves all the cases, so they also show that flush() leaves nothing behind for
    // the next input.
    Base64Encoder encoder;
    for (const auto& v : vectors) {
        encoder.encode(v.in);
        EXPECT_EQ(encoder.flush(), v.out) << v.in;
    }
    // Split input is one stream: never "YWI=Yw==".
    encoder.encode("ab");
    encoder.encode("c");
    EXPECT_EQ(encoder.flush(), "YWJj");
    // The second argument is the start offset, leaving "cde". Below, a length of 99 from offset 1
    // is cut to the four bytes present.
    encoder.encode("abcde", 2);
    EXPECT_EQ(encoder.flush(), "Y2Rl");
    encoder.encode("abcde", 1, 99);
    EXPECT_EQ(encoder.flush(), "YmNkZQ==");
    // 57 bytes make exactly one line; python's encodebytes ends every line with a line feed.
    const std::string expected = run(
        "python3 -c \"import base64, sys\nfor n in (57, 58, 200):\n"
        "  sys.stdout.write(base64.encodebytes(bytes((i * 37 + 11) & 255 for i in range(n))).decode() + '#')\"");
    std::string ours;
    // 58 bytes spill one byte onto a second line. The 200-byte input also holds a zero byte, at
    // index 145, where 145 * 37 + 11 = 21 * 256.
    for (int length : {57, 58, 200}) {
        encoder.encode(bytesOf(length));
        std::string text = encoder.flush();
        // Evens out the final line feed, so only the breaks between lines are compared.
        if (text.empty() || text.back() != '\n') text += '\n';
        ours += text + "#";
    }
    EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace metrion
