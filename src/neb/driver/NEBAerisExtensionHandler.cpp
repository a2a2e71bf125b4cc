#include "neb/driver/NEBAerisExtensionHandler.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "aeris/io/File.h"
#include "aeris/io/Warnings.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBConfiguration.h"

namespace neb {

NEBAerisExtensionHandler::NEBAerisExtensionHandler() = default;

std::shared_ptr<aeris::File> NEBAerisExtensionHandler::getUserExtensionsFolder() const {
    auto suffix = NEBConfiguration::getConfig("plugin-suffix");
    if (!suffix || suffix->get_value().empty()) return nullptr;
    // The suffix names one folder: it may not lead elsewhere.
    const std::string& name = suffix->get_value();
    if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return nullptr;
    auto framework = NEBFramework::get_instance();
    if (!framework || framework->get_os() != NEBFramework::OS_LINUX) return nullptr;
    std::string path = aeris::File::userDirectory()->nativePath();
    path += LINUX_APP_SUPPORT;
    path += name;
    return std::make_shared<aeris::File>(path);
}

std::shared_ptr<aeris::File> NEBAerisExtensionHandler::getGlobalExtensionsFolder() const { return nullptr; }

void NEBAerisExtensionHandler::continueLoadExtensions() {
    for (const auto& folder : {getGlobalExtensionsFolder(), getUserExtensionsFolder()}) {
        std::error_code failed;
        if (!folder || !std::filesystem::is_directory(folder->nativePath(), failed)) continue;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder->nativePath(), failed))
            if (entry.is_directory(failed) && std::filesystem::is_regular_file(entry.path() / MANIFEST, failed))
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        for (const auto& path : found) {
            Value record = Value::map();
            record.set("name", path.filename().string());
            record.set("canRemove", true);
            record.set("extFolder", aeris::File(path.string()).url() + "/");
            record.set("resources", aeris::File((path / RESOURCES).string()).url() + "/");
            iExtList.push(record);
        }
    }
    loadFoundExtensions();
}

void NEBAerisExtensionHandler::addAdditionalExtension(const std::string&) {
    aeris::logWarning("an extension named on the command line is not loaded");
}

}  // namespace neb
