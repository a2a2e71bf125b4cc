#pragma once

namespace convert {

// Binds the manager and the converters to their class ids ("qkconvertermanager",
// "qkconverterbitmapdata", ...) so module resources can build them. Idempotent.
class QKConverterClasses {
public:
    static void define();
};

}  // namespace convert
