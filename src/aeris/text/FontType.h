#pragma once

namespace aeris {

// EMBEDDED: a face registered from a font file shipped with the application
// (Font::registerFont); DEVICE: a face installed on the system.
struct FontType {
    static constexpr const char* EMBEDDED = "embedded";
    static constexpr const char* EMBEDDED_CFF = "embeddedCFF";
    static constexpr const char* DEVICE = "device";
};

}  // namespace aeris
