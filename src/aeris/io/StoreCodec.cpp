/*
 * Turns a tree of values into one checked block of bytes and back. A header with magic, CRC-32 and
 * payload length precedes the payload, where each value is a tag byte followed by its contents.
 * Writer and Reader number arrays and maps in the same order, as they first meet them and parents
 * before children, so a reference by number restores a container that was shared. encode() throws
 * for a value that holds itself; decode() answers nullopt for bytes that do not check out.
 */
#include "aeris/io/StoreCodec.h"

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"

namespace aeris::storeCodec {

namespace {

constexpr char kMagic[8] = {'L', 'M', 'S', 'T', 'O', 'R', 'E', '1'};
// 8 + 4 + 8 = 20 bytes: the checksum sits at offset 8, the length at 12 and the payload at 20.
constexpr std::size_t kHeader = sizeof kMagic + 4 + 8;
// Bounds the Reader's recursion, so deeply nested input is refused before it can exhaust the
// stack. The root is at depth 0.
constexpr int kMaxDepth = 512;

// These numbers are what the files contain, so the order is part of the format: a new tag belongs
// at the end, since one put in between would change the meaning of stored data.
enum Tag : std::uint8_t {
    TAG_UNDEFINED,
    TAG_NUL,
    TAG_FALSE,
    TAG_TRUE,
    TAG_INT,
    TAG_UINT,
    TAG_NUMBER,
    TAG_STRING,
    TAG_ARRAY,
    TAG_MAP,
    TAG_REF,
    TAG_XML_NODE,
    TAG_XML_NULL,
    TAG_BYTES
};

// Seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02,
// and values below 128 take one byte.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// Fixed-size numbers are little-endian.
template <class T>
void putFixed(std::string& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller checks that sizeof(T) bytes are there. Going through uint8_t keeps a byte such as
// 0xFF from being sign-extended over the higher ones.
template <class T>
T getFixed(const char* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<std::uint8_t>(p[i])) << (8 * i);
    return v;
}

void putText(std::string& out, std::string_view s) {
    putVarint(out, s.size());
    out.append(s);
}

// The XML settings are global, so they are put back on both ways out. Pretty printing is off
// because the Reader keeps whitespace, and added indentation would come back as text.
std::string markupOf(const XML& xml) {
    auto saved = XML::settings();
    auto plain = saved;
    plain.prettyPrinting = false;
    XML::setSettings(plain);
    std::string markup;
    try {
        markup = xml.toXMLString();
    } catch (...) {
        XML::setSettings(saved);
        throw;
    }
    XML::setSettings(saved);
    return markup;
}

// Builds one payload in out. The numbering belongs to that payload, so each encode() uses a new
// Writer.
class Writer {
public:
    std::string out;

    void write(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Undefined: out += char(TAG_UNDEFINED); return;
            case Value::Kind::Null: out += char(TAG_NUL); return;
            case Value::Kind::Bool: out += char(v.asBool() ? TAG_TRUE : TAG_FALSE); return;
            case Value::Kind::Int:
                out += char(TAG_INT);
                // The cast keeps the bit pattern: -1 is stored as FF FF FF FF, and the Reader
                // casts it back to a signed number.
                putFixed(out, static_cast<std::uint32_t>(v.asInt()));
                return;
            case Value::Kind::UInt:
                out += char(TAG_UINT);
                putFixed(out, v.asUInt());
                return;
            case Value::Kind::Number:
                out += char(TAG_NUMBER);
                // Stores the bits of the double, so no digits are lost and negative zero keeps its
                // sign.
                putFixed(out, std::bit_cast<std::uint64_t>(v.asNumber()));
                return;
            case Value::Kind::String:
                out += char(TAG_STRING);
                putText(out, v.stringView());
                return;
            case Value::Kind::Array:
            case Value::Kind::Map: writeContainer(v); return;
            case Value::Kind::XML: {
                XML xml = v.asXML();
                // A null XML has its own tag, so it comes back as XML and not as a plain null.
                if (!xml) {
                    out += char(TAG_XML_NULL);
                    return;
                }
                out += char(TAG_XML_NODE);
                putText(out, markupOf(xml));
                return;
            }
            case Value::Kind::Object:
                // ByteArray is the one object class stored; any other object is written as null.
                // Byte arrays take no number, so one held in two places is written twice.
                if (auto bytes = v.asObject<ByteArray>()) {
                    out += char(TAG_BYTES);
                    putText(out, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->length()));
                } else {
                    out += char(TAG_NUL);
                }
                return;
        }
    }

private:
    // Identity of a container: its storage. Empty arrays have none to show, so they are
    // told apart by comparing with the ones seen before.
    std::unordered_map<const void*, std::uint64_t> seen_;
    std::vector<std::pair<Value, std::uint64_t>> emptyArrays_;
    std::uint64_t next_ = 0;
    // The containers being written (the current one and those around it): meeting one
    // of them again is a cycle.
    std::unordered_set<const void*> open_;

    // An address that identifies the container while it is being written: the entry table for a
    // map, even an empty one, and the first element for an array. Null means an empty array.
    static const void* storageOf(const Value& v) {
        if (v.isMap()) return &v.entries();
        return v.items().empty() ? nullptr : v.items().data();
    }

    // Tells whether the container was met before and sets index to its number. A new one is
    // recorded under next_, which the caller must then advance.
    bool known(const Value& v, std::uint64_t& index) {
        if (const void* storage = storageOf(v)) {
            auto [it, fresh] = seen_.emplace(storage, next_);
            index = it->second;
            return !fresh;
        }
        for (const auto& [other, i] : emptyArrays_) {
            if (other == v) {
                index = i;
                return true;
            }
        }
        emptyArrays_.emplace_back(v, next_);
        index = next_;
        return false;
    }

    void writeContainer(const Value& v) {
        const void* storage = storageOf(v);
        // Must come before known(): a container still being written is already recorded there, and
        // would go out as a reference to itself, which the Reader refuses.
        if (storage && open_.count(storage)) throw Error("a value that holds itself cannot be stored");
        std::uint64_t index;
        if (known(v, index)) {
            out += char(TAG_REF);
            putVarint(out, index);
            return;
        }
        // The number is taken before the children are written, matching the Reader. In an array
        // holding the same map twice, the array is 0 and the map 1, and the second place is
        // written as a reference to 1.
        ++next_;
        if (storage) open_.insert(storage);
        if (v.isArray()) {
            out += char(TAG_ARRAY);
            putVarint(out, v.size());
            for (const Value& item : v.items()) write(item);
        } else {
            out += char(TAG_MAP);
            putVarint(out, v.size());
            for (const auto& [key, item] : v.entries()) {
                putText(out, key);
                write(item);
            }
        }
        // Taken out again so that meeting the container later, beside this one and not inside it,
        // counts as sharing and not as a cycle. For an empty array the null key matches nothing.
        open_.erase(storage);
    }
};

// Reads a payload without trusting its lengths: each is checked against the bytes left before use.
// A false from any level ends the whole decode, and the value may then be half filled.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    bool read(Value& v, int depth) {
        if (depth > kMaxDepth || pos_ >= in_.size()) return false;
        auto tag = static_cast<std::uint8_t>(in_[pos_++]);
        switch (tag) {
            case TAG_UNDEFINED: v = Value(); return true;
            case TAG_NUL: v = Value(nullptr); return true;
            case TAG_FALSE: v = false; return true;
            case TAG_TRUE: v = true; return true;
            case TAG_INT: {
                std::uint32_t u;
                if (!fixed(u)) return false;
                v = static_cast<std::int32_t>(u);
                return true;
            }
            case TAG_UINT: {
                std::uint32_t u;
                if (!fixed(u)) return false;
                v = u;
                return true;
            }
            case TAG_NUMBER: {
                std::uint64_t u;
                if (!fixed(u)) return false;
                v = std::bit_cast<double>(u);
                return true;
            }
            case TAG_STRING: {
                std::string_view s;
                if (!text(s)) return false;
                v = s;
                return true;
            }
            case TAG_ARRAY: {
                std::uint64_t count;
                // Each item takes at least one byte, so a count above the bytes left cannot be
                // true and is refused before any item is read.
                if (!varint(count) || count > in_.size() - pos_) return false;
                v = Value::array();
                // Registered before its items are read, to get the number the Writer gave it. The
                // kept handle must share storage with v, so that the items pushed below show
                // through it too.
                std::size_t index = open(v);
                for (std::uint64_t i = 0; i < count; ++i) {
                    Value item;
                    if (!read(item, depth + 1)) return false;
                    v.push(std::move(item));
                }
                // From here on references to this container are accepted; inside its own items
                // they are not.
                finished_[index] = true;
                return true;
            }
            case TAG_MAP: {
                std::uint64_t count;
                // The same bound as for arrays, and a loose one: an entry needs at least two
                // bytes, a key length and a tag.
                if (!varint(count) || count > in_.size() - pos_) return false;
                v = Value::map();
                std::size_t index = open(v);
                for (std::uint64_t i = 0; i < count; ++i) {
                    std::string_view key;
                    Value item;
                    if (!text(key) || !read(item, depth + 1)) return false;
                    v.set(key, std::move(item));
                }
                finished_[index] = true;
                return true;
            }
            case TAG_REF: {
                std::uint64_t index;
                // A container still being read would come to hold itself.
                if (!varint(index) || index >= containers_.size() || !finished_[index]) return false;
                v = containers_[index];
                return true;
            }
            case TAG_XML_NODE: {
                std::string_view markup;
                if (!text(markup)) return false;
                // Comments, processing instructions and whitespace are kept, so that what
                // markupOf() wrote is not thinned out on reading.
                XML::Settings keepAll;
                keepAll.ignoreComments = false;
                keepAll.ignoreProcessingInstructions = false;
                keepAll.ignoreWhitespace = false;
                try {
                    v = XML::parse(markup, keepAll);
                } catch (const Error&) {
                    return false;
                }
                return true;
            }
            case TAG_XML_NULL: v = XML(); return true;
            case TAG_BYTES: {
                std::string_view bytes;
                if (!text(bytes)) return false;
                v = std::make_shared<ByteArray>(bytes);
                return true;
            }
            default: return false;
        }
    }

    bool atEnd() const { return pos_ == in_.size(); }

private:
    std::size_t open(const Value& container) {
        containers_.push_back(container);
        finished_.push_back(false);
        return containers_.size() - 1;
    }

    // Accepts at most ten bytes, at shifts 0 to 63. Running out of input, or a tenth byte that
    // still announces another, fails.
    bool varint(std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= in_.size()) return false;
            auto b = static_cast<std::uint8_t>(in_[pos_++]);
            v |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    template <class T>
    bool fixed(T& v) {
        if (in_.size() - pos_ < sizeof(T)) return false;
        v = getFixed<T>(in_.data() + pos_);
        pos_ += sizeof(T);
        return true;
    }
    bool text(std::string_view& s) {
        std::uint64_t n;
        // Compares with the bytes left, because pos_ + n could overflow for a huge n. The
        // resulting view points into the input and copies nothing.
        if (!varint(n) || n > in_.size() - pos_) return false;
        s = in_.substr(pos_, n);
        pos_ += n;
        return true;
    }

    std::string_view in_;
    // Never passes in_.size(), so the subtractions that compute the bytes left cannot wrap.
    std::size_t pos_ = 0;
    std::vector<Value> containers_;
    std::vector<bool> finished_;
};

std::uint32_t checksum(std::string_view payload) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < payload.size()) {
        // zlib takes a 32-bit length, so a large payload is fed in pieces of at most 1 GiB; the
        // running value makes the result the same as for one pass.
        auto n = static_cast<uInt>(std::min<std::size_t>(payload.size() - done, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(payload.data() + done), n);
        done += n;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::string encode(const Value& value) {
    Writer w;
    // The payload is built first, as the checksum and length before it depend on it.
    w.write(value);
    std::string out(kMagic, sizeof kMagic);
    putFixed(out, checksum(w.out));
    putFixed(out, static_cast<std::uint64_t>(w.out.size()));
    out += w.out;
    return out;
}

std::optional<Value> decode(std::string_view bytes) {
    // The size test comes first, so the magic, checksum and length are all read within the input.
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    auto crc = getFixed<std::uint32_t>(bytes.data() + sizeof kMagic);
    auto length = getFixed<std::uint64_t>(bytes.data() + sizeof kMagic + 4);
    std::string_view payload = bytes.substr(kHeader);
    // A cut-off file already fails on the length, without a pass over the payload for the
    // checksum.
    if (length != payload.size() || checksum(payload) != crc) return std::nullopt;
    Reader r(payload);
    Value v;
    // Bytes left over after the root value also make the store unreadable.
    if (!r.read(v, 0) || !r.atEnd()) return std::nullopt;
    return v;
}

}  // namespace aeris::storeCodec
