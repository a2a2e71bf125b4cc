#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Rectangle.h"
#include "extension/QKNEUtils.h"

namespace aeris {
class ExtensionContext;
}

namespace extension {

// The script side of the "printer" context: whether a type can be printed, and the print
// sheet for encoded image bytes pointing at `origin`. The context is made once, when the
// class is first used; isAvailable never tries again. Main thread only.
class QKPrinter {
public:
    QKPrinter() = delete;
    static constexpr const char* cExtensionId = "com.orvane.lumora.extension";
    static constexpr const char* cContextType = "printer";

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();
    static bool isPrintingAvailable(const std::string& mimeType = "image/jpeg");
    // cleanup first, then the sheet; true when it was shown.
    static bool print(const ByteArrayPtr& bytes, const std::string& mimeType = "image/jpeg",
                      const std::optional<aeris::Rectangle>& origin = std::nullopt);
    static void cleanup();

    static void resetForTesting();
};

}  // namespace extension
