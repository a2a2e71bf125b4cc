#include "aeris/core/Amf3.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Date.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Utf8.h"
#include "aeris/core/XML.h"

namespace aeris::amf3 {

namespace {

enum Marker : std::uint8_t {
    UNDEFINED = 0x00,
    NUL = 0x01,
    FALSE = 0x02,
    TRUE = 0x03,
    INTEGER = 0x04,
    DOUBLE = 0x05,
    STRING = 0x06,
    XML_DOC = 0x07,
    DATE = 0x08,
    ARRAY = 0x09,
    OBJECT = 0x0A,
    XML_NODE = 0x0B,
    BYTE_ARRAY = 0x0C,
    VECTOR_INT = 0x0D,
    VECTOR_UINT = 0x0E,
    VECTOR_DOUBLE = 0x0F,
    VECTOR_OBJECT = 0x10,
    DICTIONARY = 0x11,
};

constexpr std::int32_t INT_MIN29 = -(1 << 28);
constexpr std::int32_t INT_MAX29 = (1 << 28) - 1;
constexpr std::uint32_t U29_MAX = (1u << 29) - 1;
constexpr int UNREADABLE = 2173;
// A string reference takes a byte or two; as a value it shares the string it names, but
// as a member's name or a dictionary's key it is a copy: the copies one read makes may
// come to this many times its input, and a few megabytes besides, far more than records
// of real names take.
constexpr std::size_t kCopiedTextRatio = 64;
constexpr std::size_t kCopiedTextSlack = std::size_t{4} << 20;

[[noreturn]] void fault(const std::string& why) {
    throw IOError("The object data cannot be read: " + why + ".", UNREADABLE);
}

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void value(const Value& v) {
        switch (v.kind()) {
            case Value::Kind::Undefined: return byte(UNDEFINED);
            case Value::Kind::Null: return byte(NUL);
            case Value::Kind::Bool: return byte(v.asBool() ? TRUE : FALSE);
            case Value::Kind::Int:
            case Value::Kind::UInt:
            case Value::Kind::Number: return number(v.asNumber());
            case Value::Kind::String: byte(STRING); return string(v.stringView());
            case Value::Kind::Array: return array(v);
            case Value::Kind::Map: return map(v);
            case Value::Kind::XML:
                byte(XML_NODE);
                if (reference(v.identity())) return;
                return inlineText(v.asXML().toXMLString());
            case Value::Kind::Object: return object(v);
        }
    }

private:
    void byte(std::uint8_t b) { out_.push_back(b); }
    void u29(std::uint32_t v) {
        if (v > U29_MAX) throw RangeError("A length or count is too large for the object format.", 2006);
        if (v < 0x80) {
            byte(static_cast<std::uint8_t>(v));
        } else if (v < 0x4000) {
            byte(static_cast<std::uint8_t>(0x80 | (v >> 7)));
            byte(v & 0x7F);
        } else if (v < 0x200000) {
            byte(static_cast<std::uint8_t>(0x80 | (v >> 14)));
            byte(static_cast<std::uint8_t>(0x80 | ((v >> 7) & 0x7F)));
            byte(v & 0x7F);
        } else {
            byte(static_cast<std::uint8_t>(0x80 | (v >> 22)));
            byte(static_cast<std::uint8_t>(0x80 | ((v >> 15) & 0x7F)));
            byte(static_cast<std::uint8_t>(0x80 | ((v >> 8) & 0x7F)));
            byte(v & 0xFF);
        }
    }
    void number(double d) {
        if (d == std::trunc(d) && d >= INT_MIN29 && d <= INT_MAX29 && !(d == 0 && std::signbit(d))) {
            byte(INTEGER);
            return u29(static_cast<std::uint32_t>(static_cast<std::int32_t>(d)) & U29_MAX);
        }
        byte(DOUBLE);
        doubleBits(d);
    }
    void doubleBits(double d) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        for (int shift = 56; shift >= 0; shift -= 8) byte(static_cast<std::uint8_t>(bits >> shift));
    }
    void raw(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void inlineText(std::string_view s) {
        u29(static_cast<std::uint32_t>(std::min<std::size_t>(s.size(), U29_MAX + 1)) << 1 | 1);
        raw(s);
    }
    // A string body: by reference after its first appearance (never the empty string).
    void string(std::string_view s) {
        if (!s.empty()) {
            auto [it, fresh] = strings_.emplace(std::string(s), strings_.size());
            if (!fresh) return u29(static_cast<std::uint32_t>(it->second) << 1);
        }
        inlineText(s);
    }
    // True (and the reference written) when the object was written before.
    bool reference(const void* id) {
        auto [it, fresh] = objects_.emplace(id, objects_.size());
        if (fresh) return false;
        u29(static_cast<std::uint32_t>(it->second) << 1);
        return true;
    }
    // A container met again while its own members are being written holds itself: such a
    // value could only be read back as a cycle, which nothing would ever free.
    void refuseCycle(const Value& v) const {
        if (open_.count(v.identity()))
            throw ArgumentError("A value that holds itself cannot be written in the object format.",
                                errorIds::PARAMETER_NOT_ACCEPTED);
    }
    void array(const Value& v) {
        refuseCycle(v);
        byte(ARRAY);
        if (reference(v.identity())) return;
        u29(static_cast<std::uint32_t>(v.size()) << 1 | 1);
        byte(0x01);  // no named members
        open_.insert(v.identity());
        for (const Value& item : v.items()) value(item);
        open_.erase(v.identity());
    }
    void map(const Value& v) {
        refuseCycle(v);
        byte(OBJECT);
        if (reference(v.identity())) return;
        open_.insert(v.identity());
        if (anonymousTraits_ < 0) {
            anonymousTraits_ = traitsCount_++;
            byte(0x0B);  // inline traits, dynamic, no sealed members
            byte(0x01);  // no class name
        } else {
            u29(static_cast<std::uint32_t>(anonymousTraits_) << 2 | 1);
        }
        for (const auto& [key, item] : v.entries()) {
            if (key.empty()) continue;
            string(key);
            value(item);
        }
        byte(0x01);
        open_.erase(v.identity());
    }
    void object(const Value& v) {
        const auto object = v.asObject();
        if (auto date = std::dynamic_pointer_cast<DateObject>(object)) {
            byte(DATE);
            if (reference(object.get())) return;
            byte(0x01);
            return doubleBits(date->date.getTime());
        }
        if (auto bytes = std::dynamic_pointer_cast<ByteArray>(object)) {
            byte(BYTE_ARRAY);
            if (reference(object.get())) return;
            return inlineText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->length()));
        }
        throw TypeError("A " + object->className() + " cannot be written in the object format.");
    }

    std::vector<std::uint8_t>& out_;
    std::unordered_map<std::string, std::size_t> strings_;
    std::unordered_map<const void*, std::size_t> objects_;
    std::unordered_set<const void*> open_;  // containers whose members are being written
    int anonymousTraits_ = -1;
    int traitsCount_ = 0;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in)
        : in_(in), copiesLeft_(kCopiedTextRatio * in.size() + kCopiedTextSlack) {}
    std::size_t position() const { return pos_; }

    // After a failed read: what was built so far may be cyclic, so every array and map is
    // emptied to let it go.
    void discard() {
        for (Value& v : objects_)
            if (v.isArray() || v.isMap()) v.clear();
    }
    // After a read: arrays and maps that only served as dictionary keys are not part of
    // the result; emptied, a cyclic one among them is let go too.
    void releaseUnreachable(const Value& result) {
        std::unordered_set<const void*> reached;
        std::vector<Value> pending{result};
        while (!pending.empty()) {
            const Value v = std::move(pending.back());
            pending.pop_back();
            if (!(v.isArray() || v.isMap()) || !reached.insert(v.identity()).second) continue;
            if (v.isArray())
                pending.insert(pending.end(), v.items().begin(), v.items().end());
            else
                for (const auto& entry : v.entries()) pending.push_back(entry.second);
        }
        for (Value& v : objects_)
            if ((v.isArray() || v.isMap()) && !reached.count(v.identity())) v.clear();
    }

    Value value(int depth = 0) {
        if (depth > MAX_DEPTH) fault("the values are nested too deeply");
        const std::uint8_t marker = byte();
        switch (marker) {
            case UNDEFINED: return Value();
            case NUL: return Value::null();
            case FALSE: return Value(false);
            case TRUE: return Value(true);
            case INTEGER: {
                const std::uint32_t v = u29();
                return Value(static_cast<std::int32_t>(v & 0x10000000 ? v - (1u << 29) : v));
            }
            case DOUBLE: return Value(doubleBits());
            case STRING: return text();
            case XML_DOC:
            case XML_NODE: return xml();
            case DATE: return date();
            case ARRAY: return array(depth);
            case OBJECT: return object(depth);
            case BYTE_ARRAY: return byteArray();
            case VECTOR_INT:
            case VECTOR_UINT:
            case VECTOR_DOUBLE:
            case VECTOR_OBJECT: return vector(marker, depth);
            case DICTIONARY: return dictionary(depth);
            default: fault("unknown type marker " + std::to_string(marker));
        }
    }

private:
    struct Traits {
        std::vector<std::string> sealed;
        bool dynamic;
    };

    const std::uint8_t* take(std::size_t n) {
        if (n > in_.size() - pos_) throw EOFError("The object data ends early.", 2030);
        const std::uint8_t* p = in_.data() + pos_;
        pos_ += n;
        return p;
    }
    std::size_t remaining() const { return in_.size() - pos_; }
    std::uint8_t byte() { return *take(1); }
    std::uint32_t u29() {
        std::uint32_t v = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        return (v << 8) | byte();
    }
    double doubleBits() {
        const std::uint8_t* p = take(8);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
        return std::bit_cast<double>(bits);
    }
    // A count of items that take at least `each` bytes apiece must fit in what is left.
    std::size_t count(std::uint32_t n, std::size_t each) {
        if (n > remaining() / each)
            throw EOFError("The object data ends before the " + std::to_string(n) + " items it announces.", 2030);
        return n;
    }
    std::string_view inlineBytes(std::uint32_t header) {
        const std::size_t length = header >> 1;
        if (length > remaining()) throw EOFError("The object data ends early.", 2030);
        return {reinterpret_cast<const char*>(take(length)), length};
    }
    // A string read inline (entered in the table), or the table's entry a reference names.
    Value text(bool* referred = nullptr) {
        const std::uint32_t header = u29();
        if (referred) *referred = !(header & 1);
        if (!(header & 1)) {
            const std::uint32_t index = header >> 1;
            if (index >= strings_.size()) fault("a string reference points nowhere");
            return strings_[index];
        }
        Value s(inlineBytes(header));
        if (!s.stringView().empty()) strings_.push_back(s);
        return s;
    }
    // The same as a name or key: a copy, which a reference makes without input to pay for.
    std::string string() {
        bool referred = false;
        const Value s = text(&referred);
        if (referred) copied(s.stringView().size());
        return std::string(s.stringView());
    }
    // The object table entry a reference names, or nullopt for an inline value whose
    // header (low bit set) is returned in `header`.
    std::optional<Value> objectReference(std::uint32_t& header) {
        header = u29();
        if (header & 1) return std::nullopt;
        const std::uint32_t index = header >> 1;
        if (index >= objects_.size()) fault("an object reference points nowhere");
        // A container still being read would come to hold itself, a cycle nothing frees.
        if (!finished_[index]) fault("a value refers to itself");
        return objects_[index];
    }
    // Enters a value in the object table; a container is finished once its members are read.
    std::size_t enter(const Value& v, bool finished) {
        objects_.push_back(v);
        finished_.push_back(finished);
        return objects_.size() - 1;
    }
    Value xml() {
        std::uint32_t header;
        if (auto ref = objectReference(header)) return *ref;
        const std::string_view markup = inlineBytes(header);
        Value v;
        try {
            v = Value(XML::parse(markup));
        } catch (const Error& e) {
            fault(std::string("the XML is malformed (") + e.what() + ")");
        }
        enter(v, true);
        return v;
    }
    Value date() {
        std::uint32_t header;
        if (auto ref = objectReference(header)) return *ref;
        Value v(std::make_shared<DateObject>(Date(doubleBits())));
        enter(v, true);
        return v;
    }
    Value byteArray() {
        std::uint32_t header;
        if (auto ref = objectReference(header)) return *ref;
        const std::string_view bytes = inlineBytes(header);
        Value v(std::make_shared<ByteArray>(bytes));
        enter(v, true);
        return v;
    }
    Value array(int depth) {
        std::uint32_t header;
        if (auto ref = objectReference(header)) return *ref;
        const std::size_t dense = count(header >> 1, 1);
        std::string key = string();
        if (key.empty()) {
            Value v = Value::array();
            const std::size_t index = enter(v, false);
            for (std::size_t i = 0; i < dense; ++i) v.push(value(depth + 1));
            finished_[index] = true;
            return v;
        }
        // Named members: the array becomes a map, dense elements under their indexes.
        Value v = Value::map();
        const std::size_t index = enter(v, false);
        for (; !key.empty(); key = string()) v.set(key, value(depth + 1));
        for (std::size_t i = 0; i < dense; ++i) v.set(std::to_string(i), value(depth + 1));
        finished_[index] = true;
        return v;
    }
    Value object(int depth) {
        std::uint32_t header;
        if (auto ref = objectReference(header)) return *ref;
        const Traits traits = traitsOf(header);  // a copy: members may add traits
        Value v = Value::map();
        const std::size_t index = enter(v, false);
        for (const std::string& name : traits.sealed) {
            // Each object of shared traits names its members anew.
            copied(name.size());
            v.set(name, value(depth + 1));
        }
        if (traits.dynamic)
            for (std::string key = string(); !key.empty(); key = string()) v.set(key, value(depth + 1));
        finished_[index] = true;
        return v;
    }
    const Traits& traitsOf(std::uint32_t header) {
        if (!(header & 2)) {
            const std::uint32_t index = header >> 2;
            if (index >= traits_.size()) fault("a traits reference points nowhere");
            return traits_[index];
        }
        if (header & 4) fault("externalizable objects cannot be rebuilt");
        Traits t;
        t.dynamic = header & 8;
        const std::size_t sealed = count(header >> 4, 1);
        string();  // the class name: every object is read as a plain one
        for (std::size_t i = 0; i < sealed; ++i) t.sealed.push_back(string());
        traits_.push_back(std::move(t));
        return traits_.back();
    }
    Value vector(std::uint8_t marker, int depth) {
        std::uint32_t header;
        if (auto ref = objectReference(header)) return *ref;
        const std::size_t each = marker == VECTOR_DOUBLE ? 8 : marker == VECTOR_OBJECT ? 1 : 4;
        const std::size_t n = count(header >> 1, each);
        byte();                                 // fixed-length flag
        if (marker == VECTOR_OBJECT) string();  // element type name
        Value v = Value::array();
        const std::size_t index = enter(v, false);
        for (std::size_t i = 0; i < n; ++i) {
            if (marker == VECTOR_OBJECT) {
                v.push(value(depth + 1));
                continue;
            }
            if (marker == VECTOR_DOUBLE) {
                v.push(Value(doubleBits()));
                continue;
            }
            const std::uint8_t* p = take(4);
            const std::uint32_t word =
                std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
            v.push(marker == VECTOR_INT ? Value(static_cast<std::int32_t>(word)) : Value(word));
        }
        finished_[index] = true;
        return v;
    }
    Value dictionary(int depth) {
        std::uint32_t header;
        if (auto ref = objectReference(header)) return *ref;
        const std::size_t n = count(header >> 1, 2);
        byte();  // weak-keys flag
        Value v = Value::map();
        const std::size_t index = enter(v, false);
        for (std::size_t i = 0; i < n; ++i) {
            const Value key = value(depth + 1);
            std::string name = key.asString();
            // A key that is no string (a referenced array's text, say) is made, not read.
            if (!key.isString()) copied(name.size());
            v.set(name, value(depth + 1));
        }
        finished_[index] = true;
        return v;
    }

    void copied(std::size_t bytes) {
        if (bytes > copiesLeft_) fault("its references copy far more text than it holds");
        copiesLeft_ -= bytes;
    }

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::size_t copiesLeft_;
    std::vector<Value> strings_;
    std::vector<Value> objects_;
    std::vector<bool> finished_;  // per object table entry
    std::vector<Traits> traits_;
};

}  // namespace

void write(std::vector<std::uint8_t>& out, const Value& value) {
    std::vector<std::uint8_t> staged;
    Writer(staged).value(value);
    out.insert(out.end(), staged.begin(), staged.end());
}

Value read(std::span<const std::uint8_t> bytes, std::size_t& consumed) {
    Reader reader(bytes);
    try {
        Value v = reader.value();
        reader.releaseUnreachable(v);
        consumed = reader.position();
        return v;
    } catch (...) {
        reader.discard();
        throw;
    }
}

}  // namespace aeris::amf3

namespace aeris {

Value ByteArray::readObject() {
    std::size_t consumed = 0;
    Value v = amf3::read(std::span<const std::uint8_t>(data_ + position_, bytesAvailable()), consumed);
    position_ += consumed;
    return v;
}

void ByteArray::writeObject(const Value& value) {
    std::vector<std::uint8_t> bytes;
    amf3::write(bytes, value);
    writeBytes(bytes);
}

}  // namespace aeris
