#pragma once

#include <memory>
#include <optional>

#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
class ExtensionContext;
}  // namespace aeris

namespace extension {

class QKPreflightResult;

// The script side of the "bigdata" context. Each object makes and owns its own context,
// once, in its constructor; an object whose context could not be made stays invalid.
class QKBigDataExtension : public std::enable_shared_from_this<QKBigDataExtension> {
public:
    // Makes the object and opens its context (the context's script data is the object).
    static std::shared_ptr<QKBigDataExtension> create();
    ~QKBigDataExtension();

    bool isValid() const { return iContext != nullptr; }
    const std::shared_ptr<aeris::ExtensionContext>& context() const { return iContext; }

    // Runs the native "preflight" over `rect` (the whole bitmap when absent); null without
    // a context, when the native side has no such function or answers anything else.
    std::shared_ptr<QKPreflightResult> preflight(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                 const std::optional<aeris::Rectangle>& rect = std::nullopt);
    void dispose();

private:
    QKBigDataExtension() = default;
    bool createContext();
    void disposeContext();

    std::shared_ptr<aeris::ExtensionContext> iContext;
};

}  // namespace extension
