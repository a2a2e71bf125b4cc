#pragma once

#include <string>

#include "aeris/core/Object.h"

namespace convert {

// A project of the store as the readers take it: its path, opened as a local file. The
// store's own file type takes this place when the sync glue brings it.
class QKStoreFile : public aeris::Object {
public:
    explicit QKStoreFile(std::string path) : iPath(std::move(path)) {}
    const std::string& path() const { return iPath; }
    std::string className() const override { return "QKStoreFile"; }

private:
    std::string iPath;
};

}  // namespace convert
