#pragma once

// The small JSON reader of the EXIF description. It parses a private copy of the text in
// place (strings are unescaped where they stand and end with a zero byte) into nodes that
// keep their order; duplicate member names are allowed. It is lenient where the EXIF
// writer does not care (separators are not checked for position) and strict on what could
// hurt: strings, escapes, numbers, nesting (at most kJsonMaxDepth levels), a single root
// object or array.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace extension::native {

inline constexpr int kJsonMaxDepth = 64;

struct JsonNode {
    enum Type : std::uint8_t { Null = 0, Object = 1, Array = 2, String = 3, Integer = 4, Float = 5, Boolean = 6 };

    JsonNode* parent = nullptr;
    JsonNode* next = nullptr;
    JsonNode* firstChild = nullptr;
    JsonNode* lastChild = nullptr;
    const char* name = nullptr;  // object members only
    Type type = Null;
    const char* string = nullptr;  // String: the bytes, zero-terminated
    std::size_t length = 0;        // String: bytes before the terminator (may hold zeros)
    std::int32_t integer = 0;      // Integer and Boolean
    float number = 0;              // Float
};

// Owns the nodes of one parse; all go at once.
class JsonNodes {
public:
    JsonNode* make();

private:
    std::vector<std::unique_ptr<JsonNode[]>> blocks_;
    std::size_t used_ = 0;
};

struct JsonError {
    const char* message = nullptr;  // null when the parse succeeded
    std::size_t position = 0;       // byte offset of the failure
    int line = 1;
};

// Parses text[0, length), which the caller owns and which must be followed by a zero
// byte (text[length] == 0); the text is changed. The root, or null with `error` filled.
JsonNode* parseJson(char* text, std::size_t length, JsonError& error, JsonNodes& nodes);

}  // namespace extension::native
