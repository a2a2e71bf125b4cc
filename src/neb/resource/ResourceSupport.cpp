/*
 * Stateless helpers that decode bytes to text, normalise line ends, test a URL's scheme and word
 * an event.
 */
#include "neb/resource/ResourceSupport.h"

#include <cctype>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"

namespace neb::resource_support {

std::string textFromBytes(const aeris::ByteArray& bytes) {
    // Reading moves a ByteArray's position, so the read runs on a copy and the caller's const
    // buffer stays untouched.
    aeris::ByteArray copy(bytes.bytes());
    return copy.readUTFBytes(copy.length());
}

std::string crlfToCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a pair collapses: "a\r\nb" gives "a\rb", while a lone CR or LF, even at the end,
        // passes through.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\r';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isNetworkURL(const std::string& url) {
    std::string head;
    for (char c : url.substr(0, 8)) head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0 || head.rfind("ftp://", 0) == 0;
}

std::string eventText(const std::shared_ptr<aeris::Event>& event) {
    if (!event) return "no event";
    if (auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event)) {
        return error->text().empty() ? error->type() : error->text();
    }
    return event->type();
}

}  // namespace neb::resource_support
