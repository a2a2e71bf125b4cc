/*
 * Stores named byte arrays in a package and converts the package to and from one byte sequence,
 * binary or XML. createByteArray chooses the form through writesXML, and setFromByteArray chooses
 * the reader by the first byte. Both readers collect entries in a local list and touch the members
 * only after the whole input has passed, so a failure halfway leaves the package as it was.
 * Separately, a stack shared by the whole program tells which package is current.
 */
#include "utils/QKPackage.h"

#include <cstring>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "neb/core/NEBConfiguration.h"

namespace utils {

using aeris::ByteArray;

namespace {

// A local static is built on first use, so the stack is ready even for code that runs during
// static initialisation. It shares ownership: a pushed package lives at least until it is popped.
std::vector<std::shared_ptr<QKPackage>>& stack() {
    static std::vector<std::shared_ptr<QKPackage>> cPackageStack;
    return cPackageStack;
}

std::shared_ptr<ByteArray> utf8Bytes(const std::string& text) {
    auto bytes = std::make_shared<ByteArray>();
    bytes->writeUTFBytes(text);
    bytes->setPosition(0);
    return bytes;
}

// Takes the whole array, wherever its position stands, and leaves that position alone.
std::string textOf(const ByteArray& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length());
}

// Reads the body of a binary package: a cursor that refuses to pass the end.
class BodyReader {
public:
    // Borrows the array's storage, so the array must outlive the reader and must not be resized
    // while it is in use.
    explicit BodyReader(const ByteArray& body) : p_(body.data()), end_(body.data() + body.length()) {}
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = std::uint32_t(p_[0]) << 24 | std::uint32_t(p_[1]) << 16 | std::uint32_t(p_[2]) << 8 | p_[3];
        p_ += 4;
        return true;
    }
    bool u16(std::uint32_t& v) {
        if (left() < 2) return false;
        v = std::uint32_t(p_[0]) << 8 | p_[1];
        p_ += 2;
        return true;
    }
    // Compares n with the bytes left instead of advancing first, so an oversized length cannot
    // push the pointer past the end. The result points into the body and is not a copy.
    bool bytes(std::size_t n, const std::uint8_t*& out) {
        if (left() < n) return false;
        out = p_;
        p_ += n;
        return true;
    }
    std::size_t left() const { return std::size_t(end_ - p_); }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Being unsigned, the value needs only an upper bound: a stored -1 arrives as 0xFFFFFFFF and is
// refused.
bool knownType(std::uint32_t type) { return type <= std::uint32_t(QKPackage::DATA_TYPE_BITMAP); }

}  // namespace

QKPackage::QKPackage() = default;

std::shared_ptr<QKPackage> QKPackage::currentPackage() { return stack().empty() ? nullptr : stack().back(); }

std::shared_ptr<QKPackage> QKPackage::createPackage(const std::shared_ptr<ByteArray>& bytes) {
    auto package = std::make_shared<QKPackage>();
    if (bytes && !package->setFromByteArray(*bytes)) return nullptr;
    return package;
}

void QKPackage::push(const std::shared_ptr<QKPackage>& package) { stack().push_back(package); }
void QKPackage::pop() {
    if (!stack().empty()) stack().pop_back();
}

// The number is always added to the original id, not to the last candidate. With "a" and "a0"
// taken, a new "a" becomes "a1". Callers must therefore use the id addData returns.
std::string QKPackage::createID(const std::string& id) const {
    std::string candidate = id;
    for (int i = 0; getInfoForID(candidate); ++i) candidate = id + std::to_string(i);
    return candidate;
}

QKPackage::Entry QKPackage::createDataInfo(const std::string& id, std::shared_ptr<ByteArray> data, int type) {
    return Entry{id, std::move(data), type};
}

// The pointer leads into iDataArray and is good only until entries are added, removed or read in.
// If an id occurs twice, the first entry is found.
const QKPackage::Entry* QKPackage::getInfoForID(const std::string& id) const {
    for (const auto& e : iDataArray)
        if (e.id == id) return &e;
    return nullptr;
}

std::string QKPackage::addData(const std::string& id, std::shared_ptr<ByteArray> data, int type) {
    std::string used = createID(id);
    iDataArray.push_back(createDataInfo(used, std::move(data), type));
    return used;
}

std::optional<QKPackage::Entry> QKPackage::removeData(const std::string& id) {
    for (auto it = iDataArray.begin(); it != iDataArray.end(); ++it) {
        if (it->id != id) continue;
        // Copied before the erase, which destroys the element. The copy shares the same byte
        // array.
        Entry e = *it;
        iDataArray.erase(it);
        return e;
    }
    return std::nullopt;
}

// Hands out the stored array itself, so changes made by the caller show in the package.
std::shared_ptr<ByteArray> QKPackage::getData(const std::string& id) const {
    const Entry* e = getInfoForID(id);
    return e ? e->data : nullptr;
}

std::string QKPackage::addXMLData(const std::string& id, const aeris::XML& xml) {
    return addData(id, utf8Bytes(xml.toXMLString()), DATA_TYPE_XML);
}

aeris::XML QKPackage::getXMLData(const std::string& id) const {
    auto data = getData(id);
    if (!data) return aeris::XML();
    try {
        return aeris::XML::parse(textOf(*data));
    } catch (const aeris::Error&) {
        return aeris::XML();
    }
}

// The arrays are shared, so anyone else still holding one sees it emptied too.
void QKPackage::dispose() {
    for (auto& e : iDataArray)
        if (e.data) e.data->clear();
}

// A missing setting means binary. An empty package passes the loop, so it follows the setting
// alone.
bool QKPackage::writesXML() const {
    if (!neb::NEBConfiguration::hasConfig("writeBinary")) return false;
    auto config = neb::NEBConfiguration::getConfig("writeBinary");
    if (!config || config->get_value() == "true") return false;
    for (const auto& e : iDataArray)
        if (e.type != DATA_TYPE_XML) return false;
    return true;
}

std::shared_ptr<ByteArray> QKPackage::createByteArray() const {
    if (writesXML()) return createXMLByteArray();
    ByteArray body;
    body.writeInt(std::int32_t(iDataArray.size()));
    for (const auto& e : iDataArray) {
        // The id's length is stored in 16 bits and counts UTF-8 bytes, not characters.
        if (e.id.size() > 0xFFFF) throw aeris::RangeError("A package id is too long.", aeris::errorIds::OUT_OF_BOUNDS);
        body.writeShort(std::int32_t(e.id.size()));
        body.writeUTFBytes(e.id);
        body.writeInt(e.type);
        // An entry without data is written with length 0 and comes back with an empty array
        // instead of null.
        const std::size_t length = e.data ? e.data->length() : 0;
        body.writeInt(std::int32_t(length));
        if (length > 0) body.writeBytes(*e.data, 0, length);
    }
    // Only the body is compressed. The 8 bytes of version and length stay plain, so
    // getPackageVersion can read the version without inflating anything.
    body.compress();
    auto out = std::make_shared<ByteArray>();
    out->writeInt(iVersion);
    out->writeInt(std::int32_t(body.length()));
    out->writeBytes(body);
    out->setPosition(0);
    return out;
}

bool QKPackage::setFromByteArray(ByteArray& bytes) {
    bytes.setPosition(0);
    // A binary package of a known version starts with a zero byte, the top of its 32-bit version,
    // so it cannot be mistaken for "<".
    if (bytes.length() > 0 && bytes.data()[0] == '<') return setFromXMLByteArray(bytes);
    if (bytes.length() < 8) return false;
    BodyReader head(bytes);
    std::uint32_t version = 0, n = 0;
    // The results can be ignored because the length test above guarantees both reads.
    head.u32(version);
    head.u32(n);
    if (version > std::uint32_t(cCurrentVersion) || n != bytes.length() - 8) return false;

    ByteArray body;
    body.writeBytes(bytes, 8, n);
    try {
        body.uncompress(aeris::CompressionAlgorithm::ZLIB, kMaxBodyBytes);
    } catch (const aeris::Error&) {
        return false;
    }
    BodyReader in(body);
    // The 10 below is 2 bytes of id length, 4 of type and 4 of data length. With 25 bytes left a
    // count of 3 is refused before any entry is read.
    std::uint32_t count = 0;
    // Every entry takes at least 10 bytes.
    if (!in.u32(count) || count > in.left() / 10) return false;
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t idLength = 0, type = 0, length = 0;
        const std::uint8_t* id = nullptr;
        const std::uint8_t* data = nullptr;
        // Reads in exactly the order createByteArray writes; each length has to be read before the
        // bytes it measures, and the first failure ends the chain.
        if (!in.u16(idLength) || !in.bytes(idLength, id) || !in.u32(type) || !knownType(type) || !in.u32(length) ||
            !in.bytes(length, data))
            return false;
        auto bytesOut = std::make_shared<ByteArray>();
        // The bytes are copied because body, which data points into, is gone once this function
        // returns.
        if (length > 0) {
            bytesOut->setLength(length);
            std::memcpy(bytesOut->data(), data, length);
        }
        entries.push_back(Entry{std::string(reinterpret_cast<const char*>(id), idLength), bytesOut, int(type)});
    }
    if (in.left() != 0) return false;
    iVersion = int(version);
    iDataArray = std::move(entries);
    bytes.setPosition(0);
    return true;
}

// Entries that are not XML keep their id and type here but not their bytes, which is why writesXML
// asks for XML throughout. Data that does not parse raises the parser's error to the caller.
std::shared_ptr<ByteArray> QKPackage::createXMLByteArray() const {
    aeris::XML root = aeris::XML::element("package");
    root.setAttribute("version", std::to_string(iVersion));
    for (const auto& e : iDataArray) {
        aeris::XML chunk = aeris::XML::element("chunk");
        chunk.setAttribute("id", e.id);
        chunk.setAttribute("type", std::to_string(e.type));
        if (e.type == DATA_TYPE_XML && e.data) chunk.appendChild(aeris::XML::parse(textOf(*e.data)));
        root.appendChild(chunk);
    }
    return utf8Bytes(root.toXMLString());
}

bool QKPackage::setFromXMLByteArray(ByteArray& bytes) {
    bytes.setPosition(0);
    try {
        aeris::XML root = aeris::XML::parse(bytes.toString());
        if (root.localName() != "package") return false;
        const auto version = aeris::parseInt(root.attribute("version"), 10);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // as well.
        if (!(version >= 0 && version <= cCurrentVersion)) return false;
        std::vector<Entry> entries;
        const aeris::XMLList chunks = root.elements("chunk");
        for (std::size_t i = 0; i < chunks.length(); ++i) {
            const aeris::XML chunk = chunks[i];
            const double type = aeris::parseInt(chunk.attribute("type"), 10);
            if (!(type >= 0 && type <= DATA_TYPE_BITMAP)) return false;
            Entry e{chunk.attribute("id"), std::make_shared<ByteArray>(), int(type)};
            if (e.type == DATA_TYPE_XML) {
                // Only the first child element counts as the document; a chunk of XML type without
                // one fails the whole read.
                const aeris::XML first = chunk.elements()[0];
                if (!first) return false;
                e.data = utf8Bytes(first.toXMLString());
            }
            entries.push_back(std::move(e));
        }
        iVersion = int(version);
        iDataArray.insert(iDataArray.end(), entries.begin(), entries.end());
        bytes.setPosition(0);
        return true;
    } catch (const aeris::Error&) {
        bytes.setPosition(0);
        return false;
    }
}

int QKPackage::getPackageVersion(ByteArray& bytes) {
    bytes.setPosition(0);
    if (bytes.length() == 0) return -1;
    if (bytes.data()[0] != '<') {
        if (bytes.length() < 4) return -1;
        // Returned as stored, even above cCurrentVersion, so a caller can tell a newer package
        // from an unreadable one.
        const int version = bytes.readInt();
        bytes.setPosition(0);
        return version;
    }
    const std::string text = textOf(bytes);
    // Only the opening tag is parsed, to avoid reading the whole document. <package
    // version="2"><chunk... is cut to <package version="2" and closed with "/>" below; a tag that
    // already closes itself first loses its slash.
    const std::size_t close = text.find('>');
    std::string tag = text.substr(0, close == std::string::npos ? text.size() : close);
    if (!tag.empty() && tag.back() == '/') tag.pop_back();
    try {
        const double v = aeris::parseInt(aeris::XML::parse(tag + "/>").attribute("version"), 10);
        bytes.setPosition(0);
        return v >= 0 && v <= 2147483647.0 ? int(v) : -1;
    } catch (const aeris::Error&) {
        bytes.setPosition(0);
        return -1;
    }
}

}  // namespace utils
