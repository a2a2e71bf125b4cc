#pragma once

#include <memory>
#include <string>

namespace aeris {
class ByteArray;
}

namespace neb {

// What resource loading reads of the framework: the entries of the open resource
// package and the URL of the resource file whose resources are being built. The
// framework implements it and sets itself as the instance when it is constructed;
// without an instance no package is open and the current file's URL is empty.
class NEBFrameworkResourceInterface {
public:
    virtual ~NEBFrameworkResourceInterface() = default;

    // The bytes of the package entry for a path under the resource folder (the same
    // buffer each time), or null when the package has none or no package is open.
    virtual std::shared_ptr<aeris::ByteArray> getPkgDataForPath(const std::string& path) = 0;
    // The URL of the listed file whose resources are being handed to loadResource.
    virtual std::string get_currentResFileURL() const = 0;

    static std::shared_ptr<NEBFrameworkResourceInterface> get_instance() { return cInstance; }
    static void set_instance(std::shared_ptr<NEBFrameworkResourceInterface> framework) {
        cInstance = std::move(framework);
    }

private:
    static inline std::shared_ptr<NEBFrameworkResourceInterface> cInstance;
};

}  // namespace neb
