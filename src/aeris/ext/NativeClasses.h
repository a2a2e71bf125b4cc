#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "aeris/core/Value.h"

namespace aeris::ext {

// The script classes native code may construct by qualified name ("flarion.geom.Rectangle",
// an application's result class). A class is registered by the layer that owns it; a
// factory raises aeris::Error for arguments it cannot take. "flarion.utils.ByteArray" is
// there from the start.
class NativeClasses {
public:
    using Factory = std::function<Value(std::span<const Value> args)>;

    static void registerClass(const std::string& qualifiedName, Factory factory);
    static bool unregisterClass(const std::string& qualifiedName);
    // The factory, or an empty one for an unknown name.
    static Factory find(std::string_view qualifiedName);
};

}  // namespace aeris::ext
