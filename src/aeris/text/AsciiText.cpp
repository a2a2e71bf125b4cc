/*
 * Cuts and normalises short strings, with the list splitter relying on the trimmer to find blank
 * items.
 */
#include "aeris/text/AsciiText.h"

#include <algorithm>
#include <cctype>

namespace aeris {

std::string asciiLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(std::string_view s, std::string_view blanks) {
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    // `b` found a non-blank, so the search from the end finds one too: "  ab " gives 2 and 3, a
    // length of 2.
    return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

std::vector<std::string> listItems(std::string_view list, char separator, std::string_view blanks) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        // A missing separator is clamped to the size, so `start` then passes it and ends the loop.
        const std::size_t end = std::min(list.find(separator, start), list.size());
        std::string item = trimmed(list.substr(start, end - start), blanks);
        if (!item.empty()) items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

}  // namespace aeris
