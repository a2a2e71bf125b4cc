#pragma once

#include <span>

namespace app {

// One row of the application's class-id table: the element id the XML resources name
// and the class's qualified name. `byModule` rows are registered by the module that
// builds the class (the panel system, the theme), in the same call.
struct QKClassRow {
    const char* id;
    const char* qualifiedName;
    bool byModule;
};

// The application's classes in the framework's class registry: 257 element ids, "qk"
// and the class name in lower case ("shaderSource" and "shaderManager" the only others),
// matched exactly. A row names no base element: the registry derives it from the
// class's direct base when it consolidates. A class whose module is not built yet gets a
// handle under its qualified name and answers lookups, but cannot be constructed; its
// module must bind its type under that same name.
class QKClasses {
public:
    // Queues every row for the registry (the framework consolidates them when it is
    // built). Once per process; a second call changes nothing.
    static void registerQKClasses();

    static std::span<const QKClassRow> table();
};

}  // namespace app
