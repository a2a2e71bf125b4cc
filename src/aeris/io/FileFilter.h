#pragma once

#include <string>

namespace aeris {

// A choice of file types offered by a file dialog: a description and the extensions it
// accepts ("*.jpg;*.png").
class FileFilter {
public:
    FileFilter(std::string description, std::string extension, std::string macType = "")
        : description(std::move(description)), extension(std::move(extension)), macType(std::move(macType)) {}

    std::string description;
    std::string extension;
    std::string macType;
};

}  // namespace aeris
