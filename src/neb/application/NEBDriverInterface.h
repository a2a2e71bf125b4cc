#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/Value.h"

namespace neb {

class NEBExtensionHandler;

// What the framework reads of the platform driver that starts it: the resource folder,
// what the driver forces (language, zoom, theme), the start-up parameters, the extension
// handler and the progress listener of the package download. NEBDriver implements it.
class NEBDriverInterface {
public:
    using ProgressFunction = std::function<void(const aeris::EventPtr&)>;

    virtual ~NEBDriverInterface() = default;

    // The resource folder, ending in "/".
    virtual std::string get_resourceURL() const = 0;
    // A language or theme the driver forces; nullopt when it forces none.
    virtual std::optional<std::string> get_language() const = 0;
    virtual std::optional<std::string> get_themeName() const = 0;
    // A zoom the driver forces; NaN or 0 when none.
    virtual double get_zoomFactor() const = 0;
    // The start-up parameters ("reset", "lang", "zoom", "theme"): a map; undefined when
    // there are none.
    virtual Value get_parameters() const = 0;
    // Made on first read.
    virtual std::shared_ptr<NEBExtensionHandler> get_extensionHandler() = 0;
    // Receives the progress events of the resource package download; empty for none.
    virtual ProgressFunction get_progressFunction() const = 0;
    // The framework's own resource files, relative to the resource folder, read after the
    // files of the table of contents (so an application's item of the same id wins).
    virtual std::vector<std::string> get_frameworkResourceFiles() const { return {}; }
};

using NEBDriverInterfacePtr = std::shared_ptr<NEBDriverInterface>;

}  // namespace neb
