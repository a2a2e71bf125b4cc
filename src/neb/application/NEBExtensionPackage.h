#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/application/NEBResourcePackage.h"

namespace aeris {
class ByteArray;
}

namespace neb {

// One packed extension: a UTF text version, then entries laid out as in a resource
// package (NEBResourcePackage: count, then path, type, compressed flag, size, data; all
// checked against the data and the inflate limit). The name is the file's name without
// its extension. A package that cannot be read whole has success() false and keeps what
// was read up to the fault.
class NEBExtensionPackage {
public:
    NEBExtensionPackage() = default;
    NEBExtensionPackage(const std::string& fileName, const std::shared_ptr<aeris::ByteArray>& bytes) {
        process(fileName, bytes);
    }

    void process(const std::string& fileName, const std::shared_ptr<aeris::ByteArray>& bytes);

    const std::string& name() const { return iName; }
    const std::string& version() const { return iVersion; }
    bool success() const { return iParsedSuccess; }
    const std::vector<NEBPackageEntry>& files() const { return iFileList; }
    const std::shared_ptr<aeris::ByteArray>& internal_data() const { return iInternalData; }

private:
    std::string iName;
    bool iParsedSuccess = false;
    std::string iVersion;
    std::vector<NEBPackageEntry> iFileList;
    std::shared_ptr<aeris::ByteArray> iInternalData;
};

}  // namespace neb
