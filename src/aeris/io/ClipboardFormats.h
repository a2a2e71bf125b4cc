/*
 * Holds the names as C string pointers, so a comparison needs a std::string on one side to compare
 * the characters and not the addresses.
 */
#pragma once

namespace aeris {

// Names of the clipboard's standard formats.
struct ClipboardFormats {
    static constexpr const char* TEXT_FORMAT = "aeris:text";
    static constexpr const char* HTML_FORMAT = "aeris:html";
    static constexpr const char* RICH_TEXT_FORMAT = "aeris:rtf";
    static constexpr const char* URL_FORMAT = "aeris:url";
    static constexpr const char* FILE_LIST_FORMAT = "aeris:fileList";
    static constexpr const char* BITMAP_FORMAT = "aeris:bitmap";
};

}  // namespace aeris
