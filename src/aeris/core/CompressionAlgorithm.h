#pragma once

#include "aeris/core/Errors.h"

#include <string_view>

namespace aeris {

// Stream formats of ByteArray::compress/uncompress: ZLIB is a zlib stream (RFC 1950 around
// RFC 1951), DEFLATE the bare deflate data (RFC 1951).
enum class CompressionAlgorithm : unsigned char { ZLIB, DEFLATE };

inline const char* compressionAlgorithmName(CompressionAlgorithm algorithm) {
    return algorithm == CompressionAlgorithm::ZLIB ? "zlib" : "deflate";
}

// The algorithm named by the runtime's text ("zlib", "deflate"); any other text is an
// ArgumentError (#2008).
inline CompressionAlgorithm compressionAlgorithmFromName(std::string_view name) {
    if (name == "zlib") return CompressionAlgorithm::ZLIB;
    if (name == "deflate") return CompressionAlgorithm::DEFLATE;
    throw ArgumentError("Error #2008: Parameter algorithm has a value that is not allowed.",
                        errorIds::PARAMETER_NOT_ACCEPTED);
}

}  // namespace aeris
