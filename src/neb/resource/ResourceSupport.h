#pragma once

#include <memory>
#include <string>

namespace aeris {
class ByteArray;
class Event;
}  // namespace aeris

// Small helpers shared by the resource classes; not part of the module's interface.
namespace neb::resource_support {

// The bytes as UTF-8 text (a leading byte-order mark skipped, ending at a NUL byte,
// malformed sequences replaced), without moving the buffer's position.
std::string textFromBytes(const aeris::ByteArray& bytes);
// Every CR LF pair as a single CR.
std::string crlfToCr(const std::string& text);
// An absolute URL that reaches the network ("http://", "https://", "ftp://", any case).
bool isNetworkURL(const std::string& url);
// The text of an error event, or its type for other events.
std::string eventText(const std::shared_ptr<aeris::Event>& event);

}  // namespace neb::resource_support
