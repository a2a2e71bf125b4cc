// The framework's digests and Base64: the RFCs' vectors, random buffers and keys judged by
// Python's hashlib and hmac, the text forms and the decoder's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "neb/crypto/NEBBase64.h"
#include "neb/crypto/NEBCryptoUtils.h"
#include "neb/crypto/NEBHMAC.h"
#include "neb/crypto/NEBIntUtil.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/crypto/NEBSHA1.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

// Works for SHA-1 and HMAC results as well, because the hex form depends only on the bytes given.
std::string hexOf(const aeris::ByteArray& b) { return NEBMD5::hex(b.bytes()); }

// Builds the long test texts; a count of 0 gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The lengths matter as much as the texts. The 56-byte text needs a second block, since data, one
// padding byte and the 8-byte length make 65 bytes and a block holds 64; the 80 and 640 byte texts
// run over several blocks.
TEST(CryptoTest, DigestsMatchTheRFCVectors) {
    struct Case {
        std::string text;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
         "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
        {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {repeat("a", 1000000), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {repeat("01234567", 80), "ffeaeb581c29c85301f6d7252808fa3d", "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const auto& c : cases) {
        // Cut to 20 characters plus the length, so that a failure with the million-letter text
        // stays readable.
        const std::string label = c.text.substr(0, 20) + " (" + std::to_string(c.text.size()) + ")";
        EXPECT_EQ(NEBCryptoUtils::hashMD5(c.text), c.md5) << label;
        EXPECT_EQ(NEBCryptoUtils::hashSHA1(c.text), c.sha1) << label;
        aeris::ByteArray bytes(c.text);
        // With the position at the end, a digest that read only from the position onward would see
        // an empty buffer. The digests must cover the whole buffer and leave the position where it
        // was.
        bytes.setPosition(bytes.length());
        EXPECT_EQ(NEBCryptoUtils::hashBytesMD5(bytes), NEBCryptoUtils::hashMD5(c.text)) << label;
        EXPECT_EQ(hexOf(*NEBSHA1::hashBytes(bytes)), c.sha1) << label;
        EXPECT_EQ(bytes.position(), bytes.length()) << label;
    }
    // Texts are their UTF-8 bytes for every digest, so no two texts share one.
    EXPECT_EQ(NEBCryptoUtils::hashMD5("\xC3\xA9"), NEBMD5::hex(NEBMD5::raw(std::vector<std::uint8_t>{0xC3, 0xA9})));
    // These two bytes are the UTF-8 form of U+0141, whose low byte is 0x41, the code of "A".
    // Cutting characters down to one byte would make both texts digest and encode alike.
    EXPECT_NE(NEBCryptoUtils::hashSHA1("\xC5\x81"), NEBCryptoUtils::hashSHA1("A"));
    EXPECT_NE(NEBCryptoUtils::encodeBase64("\xC5\x81"), NEBCryptoUtils::encodeBase64("A"));
    EXPECT_EQ(NEBCryptoUtils::encodeBase64("\xC5\x81"), "xYE=");

    // The result comes back at position 0, ready to be read. digest() is compared as a pointer: it
    // must hand out this very object, so it is asked before the next digest is taken.
    auto raw = NEBCryptoUtils::hashMD5ToBytes("abc");
    EXPECT_EQ(raw->length(), 16u);
    EXPECT_EQ(raw->position(), 0u);
    EXPECT_EQ(NEBMD5::digest(), raw);
    EXPECT_EQ(hexOf(*raw), NEBCryptoUtils::hashMD5("abc"));
    // By default the lowest byte is written first, the order MD5 uses for its words; the flag
    // turns it round to the highest first, as SHA-1 needs.
    EXPECT_EQ(NEBIntUtil::toHex(0x01020304u), "04030201");
    EXPECT_EQ(NEBIntUtil::toHex(0x01020304u, true), "01020304");
    // The top bit wraps round to bit 0: 0x80000001 turned left by one is 2 + 1.
    EXPECT_EQ(NEBIntUtil::rol(0x80000001u, 1), 3u);
}

// A null digest means that the row has no vector for that algorithm, as the RFC uses 16-byte keys
// for MD5 and 20-byte keys for SHA-1 in those rows. The 80-byte keys exceed the 64-byte block and
// therefore must be hashed before use.
TEST(CryptoTest, HMACMatchesRFC2202) {
    struct Case {
        std::string key;
        std::string data;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
        {std::string(20, '\x0b'), "Hi There", nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6", nullptr},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), nullptr, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        const aeris::ByteArray key(c.key), data(c.data);
        if (c.md5) EXPECT_EQ(hexOf(*NEBHMAC::hashBytes(key, data, NEBHMAC::Algorithm::MD5)), c.md5) << c.data;
        if (c.sha1) {
            // Without an algorithm argument hashBytes uses SHA-1. The text form below must give
            // the same result, even for keys of 0xAA bytes, which are not valid UTF-8.
            EXPECT_EQ(hexOf(*NEBHMAC::hashBytes(key, data)), c.sha1) << c.data;
            EXPECT_EQ(hexOf(*NEBCryptoUtils::hashHMACSHA1(c.key, c.data)), c.sha1) << c.data;
        }
    }
}

// Random buffers of 0 to 1,000 bytes and keys around the 64-byte block, against hashlib.
TEST(CryptoTest, RandomBuffersAndKeysAgreeWithHashlib) {
    lumora::test::TempDir dir;
    // A fixed seed gives the same buffers on every run, so a failure can be repeated.
    std::mt19937 random(76);
    std::vector<std::string> buffers;
    // Sizes on both sides of the padding limits: 55 bytes plus 1 padding byte and 8 length bytes
    // fill one block exactly, and 56 need a second. 119 and 120 are the same limit one block
    // later.
    for (int n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 1000}) buffers.push_back(std::string(n, '\0'));
    for (int i = 0; i < 40; ++i) buffers.push_back(std::string(random() % 1001, '\0'));
    for (auto& b : buffers)
        for (char& c : b) c = static_cast<char>(random());
    // Must stay equal to the list in the script, in the same order, because the digests are read
    // back by position. The key formula is repeated there too; a key of 20 bytes starts 20, 27,
    // 34.
    const int keyLengths[] = {0, 20, 63, 64, 65, 200};
    std::ofstream list(dir / "cases.txt");
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        dir.write("b" + std::to_string(i), buffers[i]);
        list << i << "\n";
    }
    // Closing writes out what is still buffered; otherwise the script could read a list that is
    // cut short.
    list.close();
    const std::string script =
        "import hashlib, hmac, sys\n"
        "D = sys.argv[1]\n"
        "for line in open(D + '/cases.txt'):\n"
        "    b = open(D + '/b' + line.strip(), 'rb').read()\n"
        "    out = [hashlib.md5(b).hexdigest(), hashlib.sha1(b).hexdigest()]\n"
        "    for n in (0, 20, 63, 64, 65, 200):\n"
        "        key = bytes((i * 7 + n) % 256 for i in range(n))\n"
        "        out += [hmac.new(key, b, 'md5').hexdigest(), hmac.new(key, b, 'sha1').hexdigest()]\n"
        "    print(' '.join(out))\n";
    dir.write("oracle.py", script);
    const std::string command = "/usr/bin/python3 " + (dir / "oracle.py").string() + " " + dir.path().string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // The output has been read to its end before this, so the script cannot hang on a full pipe. A
    // nonzero status means that Python failed, and its digests would be incomplete.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(output);
    // The script prints one line per buffer in list order: two plain digests, then an MD5 and a
    // SHA-1 HMAC for each of the six keys, 14 words in all.
    for (const auto& b : buffers) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream words(line);
        std::string md5, sha1;
        words >> md5 >> sha1;
        const aeris::ByteArray bytes(b);
        EXPECT_EQ(NEBCryptoUtils::hashBytesMD5(bytes), md5) << b.size();
        EXPECT_EQ(hexOf(*NEBSHA1::hashBytes(bytes)), sha1) << b.size();
        for (int n : keyLengths) {
            std::string key(n, '\0');
            for (int i = 0; i < n; ++i) key[i] = static_cast<char>((i * 7 + n) % 256);
            std::string hmacMD5, hmacSHA1;
            words >> hmacMD5 >> hmacSHA1;
            EXPECT_EQ(hexOf(*NEBHMAC::hashBytes(aeris::ByteArray(key), bytes, NEBHMAC::Algorithm::MD5)), hmacMD5)
                << b.size() << " key " << n;
            EXPECT_EQ(hexOf(*NEBHMAC::hashBytes(aeris::ByteArray(key), bytes)), hmacSHA1) << b.size() << " key " << n;
        }
    }
}

// Pieces of any size digest as one buffer (bench/ digests 300 MiB, past the 32-bit bit
// count, against hashlib).
TEST(CryptoTest, PiecesDigestAsOneBuffer) {
    std::vector<std::uint8_t> all(300000);
    // Without the shifted term the pattern would repeat every 256 bytes, that is every four
    // blocks, and a block taken from the wrong place could go unnoticed.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    NEBMD5::Context md5;
    NEBSHA1::Context sha1;
    std::size_t at = 0;
    // The sizes meet the 64-byte block in different ways: nothing at all, 1 byte left waiting, 63
    // that complete it, one whole block, one block and a byte, then 127 that end on a boundary
    // again. The last piece leaves 33 bytes waiting when the rest is added.
    for (std::size_t piece : {0, 1, 63, 64, 65, 127, 4096, 100001}) {
        md5.update(std::span(all).subspan(at, piece));
        sha1.update(std::span(all).subspan(at, piece));
        at += piece;
    }
    md5.update(std::span(all).subspan(at));
    sha1.update(std::span(all).subspan(at));
    EXPECT_EQ(md5.finish(), NEBMD5::raw(all));
    EXPECT_EQ(sha1.finish(), NEBSHA1::raw(all));
}

TEST(CryptoTest, Base64EncodesRFC4648AndBreaksLines) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string(57, '\0'), std::string(76, 'A') + "\n"},
        {std::string(58, '\0'), std::string(76, 'A') + "\nAA=="},
    };
    // A line break follows every 76 characters, even at the very end: 57 bytes give exactly 76
    // characters and a break. Decoding here checks only the length, but it does have to pass over
    // those breaks.
    for (const auto& c : cases) {
        EXPECT_EQ(NEBCryptoUtils::encodeBytesBase64(aeris::ByteArray(c.bytes)), c.text) << c.bytes.size();
        EXPECT_EQ(NEBCryptoUtils::decodeBase64(c.text)->bytes().size(), c.bytes.size()) << c.text;
    }
    // Each call pads its own tail; a flushed object is empty.
    NEBBase64 coder;
    // Two calls do not join their bytes: "A" and "BC" give "QQ==" and "QkM=", where "ABC" in one
    // call would give "QUJD". Reading the text also empties the coder.
    coder.encodeBytes(aeris::ByteArray("A"));
    coder.encodeBytes(aeris::ByteArray("BC"));
    EXPECT_EQ(coder.toString(), "QQ==QkM=");
    EXPECT_EQ(coder.toString(), "");
    coder.insertNewLines = false;
    // 60 bytes make 80 characters, enough to pass the limit of 76, so a break would appear if the
    // switch had no effect.
    coder.encodeBytes(aeris::ByteArray(std::string(60, 'x')));
    EXPECT_EQ(coder.flush().find('\n'), std::string::npos);
    // The numbers are offset and length: three characters from index 1 are "ell".
    coder.encode("hello", 1, 3);
    EXPECT_EQ(coder.flush(), "ZWxs");
}

TEST(CryptoTest, Base64DecoderSkipsStopsAndRefusesCutGroups) {
    struct Case {
        std::string text;
        std::string bytes;  // "!" for an error
    } cases[] = {
        {"QUJD", "ABC"},          {"Q U\nJ\r\nD", "ABC"},    {"QQ==QUJD", "A"},   {"QUI=", "AB"},
        {"QUJDRA==", "ABCD"},     {"QUJ", "!"},              {"QUJDR", "!"},      {"Q===", "!"},
        {"====", "!"},            {"QQ=A", "!"},             {"", ""},            {"\xC3\xA9QUJD", "ABC"},
    };
    // Blanks, line breaks and bytes outside the alphabet are skipped, and complete padding ends
    // the decoding, so "QQ==QUJD" gives only "A". An error is expected when a group is left
    // incomplete ("QUJ", "QUJDR") or its padding is wrong, as in "Q===" or "QQ=A".
    for (const auto& c : cases) {
        if (c.bytes == "!") {
            EXPECT_THROW(NEBCryptoUtils::decodeBase64(c.text), aeris::ArgumentError) << c.text;
            continue;
        }
        auto out = NEBCryptoUtils::decodeBase64(c.text);
        EXPECT_EQ(std::string(out->bytes().begin(), out->bytes().end()), c.bytes) << c.text;
        EXPECT_EQ(out->position(), 0u);
    }
    const std::uint8_t* table = NEBBase64::inverse();
    int inAlphabet = 0;
    // The value 64 marks a byte outside the alphabet, as real entries run from 0 to 63. Each entry
    // must lead back to its own byte, so no two bytes share one, and a count of 64 then means that
    // the whole alphabet is covered.
    for (int c = 0; c < 256; ++c) {
        if (table[c] == 64) continue;
        ++inAlphabet;
        EXPECT_EQ(NEBBase64::ALPHABET_CHAR_CODES[table[c]], c);
    }
    EXPECT_EQ(inAlphabet, 64);
    EXPECT_EQ(table[static_cast<unsigned char>('=')], 64);

    // Drains hand out what came since the last one.
    NEBBase64 coder;
    coder.decode("QUJD");
    EXPECT_EQ(coder.decoderDrain()->length(), 3u);
    // The first drain took "ABC", so only the new byte may appear here.
    coder.decode("RA==");
    EXPECT_EQ(coder.decoderDrain()->toString(), "D");
}

}  // namespace
}  // namespace neb::test
