/*
 * Tests a container of named data that is saved to bytes and read back, in a compressed binary
 * form and an XML form. The helpers make repeatable byte patterns and move contents between
 * vectors and byte arrays, and a scope object sets the configuration value for the XML case. A
 * Python script reads the binary form independently, so a mistake shared by writer and reader
 * would still show. The other tests cover id clashes, the static stack of current packages, and
 * damaged input, which must be refused without touching the package it was meant for.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBConfiguration.h"
#include "support/TempDir.h"
#include "utils/QKPackage.h"

using aeris::ByteArray;
using utils::QKPackage;

namespace {

// The content depends on n and seed alone, so a test can call this again for the expected bytes
// instead of keeping the first array.
std::shared_ptr<ByteArray> bytesOf(std::size_t n, unsigned seed) {
    auto b = std::make_shared<ByteArray>();
    for (std::size_t i = 0; i < n; ++i) b->writeByte(int((i * seed) ^ (i >> 3)));
    b->setPosition(0);
    return b;
}
// Takes the whole array from its start, whatever its position, and does not move it.
std::vector<std::uint8_t> contentOf(const ByteArray& b) { return {b.data(), b.data() + b.length()}; }
std::shared_ptr<ByteArray> copyOf(const std::vector<std::uint8_t>& v) {
    auto b = std::make_shared<ByteArray>();
    // An empty vector skips the copy and gives an empty array; the prefix test needs that for n =
    // 0.
    if (!v.empty()) {
        b->setLength(v.size());
        std::copy(v.begin(), v.end(), b->data());
    }
    return b;
}

// Sets "writeBinary" for a test and takes it away again.
class WriteBinaryScope {
public:
    explicit WriteBinaryScope(const std::string& value) {
        // The configuration is static, so anything an earlier test left is cleared before the new
        // document is read. The value goes into an XML attribute unescaped and must not contain
        // quotes, ampersands or angle brackets.
        neb::NEBConfiguration::resetRegistryForTesting();
        neb::NEBConfiguration::initConfigs(aeris::XML::parse("<configs><config name=\"writeBinary\" value=\"" + value +
                                                             "\" isStatic=\"true\"/></configs>"));
    }
    ~WriteBinaryScope() { neb::NEBConfiguration::resetRegistryForTesting(); }
};

}  // namespace

TEST(QKPackage, BinaryFormRoundTripsAndPythonReadsIt) {
    QKPackage package;
    // 14000 bytes are 70 * 50 pixels of 4 bytes, in keeping with the sizes in the XML datum.
    auto thumbnail = bytesOf(14000, 7);
    package.addData("thumbnail", thumbnail, QKPackage::DATA_TYPE_BITMAP);
    package.addXMLData("thumbnailXMLData", aeris::XML::parse("<info w=\"70\" h=\"50\"/>"));
    auto out = package.createByteArray();
    EXPECT_EQ(out->position(), 0u);
    // The file starts with the version as a big-endian int, so its low byte is at index 3.
    EXPECT_EQ(out->data()[3], 2);
    EXPECT_EQ(QKPackage::getPackageVersion(*out), 2);
    // Asking for the version must not move the position, or the createPackage call on the same
    // array would start in the wrong place.
    EXPECT_EQ(out->position(), 0u);

    lumora::test::TempDir dir;
    const auto file = dir / "package.bin";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before Python opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(out->data()), std::streamsize(out->length()));
    // The layout it checks: version and body length as big-endian ints, then a zlib stream.
    // Unpacked, that is a count followed by the entries, each a 16-bit id length, the id, an int
    // type, an int data length and the data. The final assert demands that the entries end exactly
    // where the body does.
    const std::string script =
        "import struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read(); v,n=struct.unpack('>ii',d[:8]); assert v==2 and n==len(d)-8\n"
        "b=zlib.decompress(d[8:]); (c,)=struct.unpack('>i',b[:4]); p=4; ids=[]\n"
        "for _ in range(c):\n"
        "  (k,)=struct.unpack('>H',b[p:p+2]); ids.append(b[p+2:p+2+k].decode()); p+=2+k\n"
        "  t,l=struct.unpack('>ii',b[p:p+8]); p+=8+l\n"
        "assert p==len(b) and ids==['thumbnail','thumbnailXMLData'], ids\n";
    std::ofstream(dir / "check.py") << script;
    // A failed assert makes Python exit with a non-zero status, and that is what the test sees.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir / "check.py").string() + " " + file.string()).c_str()), 0);

    auto back = QKPackage::createPackage(out);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->entries().size(), 2u);
    EXPECT_EQ(back->entries()[0].id, "thumbnail");
    EXPECT_EQ(back->entries()[0].type, QKPackage::DATA_TYPE_BITMAP);
    EXPECT_EQ(contentOf(*back->getData("thumbnail")), contentOf(*thumbnail));
    // Data comes back rewound and can be read from its start.
    EXPECT_EQ(back->getData("thumbnail")->position(), 0u);
    EXPECT_EQ(back->getXMLData("thumbnailXMLData").attribute("w"), "70");

    QKPackage empty;
    auto bytes = empty.createByteArray();
    ByteArray body;
    // A package without entries is still a full file: the 8-byte header and a compressed body that
    // holds just the count 0.
    body.writeInt(0);
    body.compress();
    EXPECT_EQ(bytes->length(), 8 + body.length());
}

TEST(QKPackage, IdsDisposeAndTheStack) {
    QKPackage package;
    auto data = bytesOf(4, 1);
    // An id already taken gets a number appended, counting from 0, and addData returns the id
    // really used. The second "layer1" becomes "layer10" and the third "layer11", so callers must
    // keep the returned id.
    EXPECT_EQ(package.addData("layer1", data), "layer1");
    EXPECT_EQ(package.addData("layer1", data), "layer10");
    EXPECT_EQ(package.addData("layer1", data), "layer11");
    // This compares pointers: the package holds the caller's array, not a copy.
    EXPECT_EQ(package.getData("layer10"), data);
    EXPECT_FALSE(package.getData("nope"));
    EXPECT_TRUE(package.removeData("layer10"));
    EXPECT_FALSE(package.removeData("layer10"));
    package.dispose();
    // Three entries less the removed one leave two. Disposing empties their data but keeps the
    // entries listed.
    EXPECT_EQ(package.entries().size(), 2u);
    // The array is shared with the package, so the caller's own pointer now sees it empty too.
    EXPECT_EQ(data->length(), 0u);

    // The stack is static. This test needs it empty at the start and pops as often as it pushes,
    // so it leaves it empty.
    EXPECT_FALSE(QKPackage::currentPackage());
    auto a = std::make_shared<QKPackage>(), b = std::make_shared<QKPackage>();
    QKPackage::push(a);
    QKPackage::push(b);
    EXPECT_EQ(QKPackage::currentPackage(), b);
    QKPackage::pop();
    EXPECT_EQ(QKPackage::currentPackage(), a);
    QKPackage::pop();
    EXPECT_FALSE(QKPackage::currentPackage());
}

TEST(QKPackage, XmlFormOnlyWhenEveryDatumIsXml) {
    WriteBinaryScope config("false");
    QKPackage xmlOnly;
    xmlOnly.addXMLData("mainXML", aeris::XML::parse("<doc a=\"1\"><b/></doc>"));
    auto text = xmlOnly.createByteArray();
    // The first byte tells the forms apart: '<' opens the XML form, while the binary form begins
    // with the high byte of the version, 0.
    ASSERT_EQ(text->data()[0], '<');
    EXPECT_EQ(QKPackage::getPackageVersion(*text), 2);
    QKPackage read;
    ASSERT_TRUE(read.setFromByteArray(*text));
    EXPECT_EQ(read.getXMLData("mainXML").attribute("a"), "1");

    QKPackage mixed;
    mixed.addXMLData("mainXML", aeris::XML::parse("<doc/>"));
    mixed.addData("binary", bytesOf(100, 3));
    auto bytes = mixed.createByteArray();
    ASSERT_NE(bytes->data()[0], '<');  // the bytes would be lost in the XML form
    auto back = QKPackage::createPackage(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(contentOf(*back->getData("binary")), contentOf(*bytesOf(100, 3)));

    QKPackage none;
    // Calling the XML writer directly on an empty package still gives a root element from which
    // the version can be read.
    auto emptyRoot = none.createXMLByteArray();
    EXPECT_EQ(QKPackage::getPackageVersion(*emptyRoot), 2);
}

TEST(QKPackage, EveryPrefixAndByteFlipIsRefusedAndKeepsThePackage) {
    QKPackage package;
    package.addData("a", bytesOf(300, 5), QKPackage::DATA_TYPE_BITMAP);
    package.addXMLData("x", aeris::XML::parse("<x/>"));
    const auto good = contentOf(*package.createByteArray());
    QKPackage target;
    target.addData("keep", bytesOf(3, 1));
    // Covers the empty input, cuts inside the 8-byte header and cuts inside the compressed body,
    // down to one missing byte.
    for (std::size_t n = 0; n < good.size(); ++n) {
        auto prefix = copyOf(std::vector<std::uint8_t>(good.begin(), good.begin() + long(n)));
        ASSERT_FALSE(target.setFromByteArray(*prefix)) << n;
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        auto bad = good;
        // Inverts all eight bits of one byte, in turn through the version, the length and the
        // compressed stream with its checksum.
        bad[at] ^= 0xFF;
        if (bad[0] == '<') continue;  // that is the XML form's first byte
        ASSERT_FALSE(QKPackage::createPackage(copyOf(bad))) << at;
    }
    // All the refused prefixes went to this target. What it held before must survive, so a read
    // may replace the entries only once the whole input has proved good.
    ASSERT_EQ(target.entries().size(), 1u);
    EXPECT_EQ(target.entries()[0].id, "keep");

    // Hand-made bodies: an unknown type, a length past the body, bytes left over.
    auto packageOf = [](const std::function<void(ByteArray&)>& fill) {
        ByteArray body;
        fill(body);
        // Compressing comes before the length is written, because the header counts compressed
        // bytes. The header is then right and the fault lies in the body alone.
        body.compress();
        auto out = std::make_shared<ByteArray>();
        out->writeInt(2);
        out->writeInt(int(body.length()));
        out->writeBytes(body);
        out->setPosition(0);
        return out;
    };
    const std::function<void(ByteArray&)> bodies[] = {
        [](ByteArray& b) {
            b.writeInt(1);
            b.writeShort(1);
            b.writeUTFBytes("a");
            // Type 7 is the unknown one; the rest of the entry is well formed with no data.
            b.writeInt(7);
            b.writeInt(0);
        },
        [](ByteArray& b) {
            b.writeInt(1);
            b.writeShort(1);
            b.writeUTFBytes("a");
            b.writeInt(1);
            // Announces 99 bytes of data where the body has already ended.
            b.writeInt(99);
        },
        [](ByteArray& b) {
            b.writeInt(0);
            // The count of 0 is complete, so this second int is left over.
            b.writeInt(0);
        },
        [](ByteArray& b) { b.writeInt(0x7FFFFFFF); },
    };
    // The last body promises 2147483647 entries and contains none, so the count cannot be believed
    // before the entries are read.
    for (const auto& fill : bodies) EXPECT_FALSE(QKPackage::createPackage(packageOf(fill)));
    auto future = packageOf([](ByteArray& b) { b.writeInt(0); });
    // The body is a valid empty package; raising the version's low byte from 2 to 3 is the one
    // reason to refuse it.
    future->data()[3] = 3;
    EXPECT_FALSE(QKPackage::createPackage(future));
}
