#include "neb/driver/NEBAerisExtensionHandler.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/Warnings.h"
#include "aeris/io/ZipArchive.h"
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

bool NEBAerisExtensionHandler::isSafeExtensionName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string NEBAerisExtensionHandler::getInstalledVersion(const std::string& name) const {
    auto folder = getUserExtensionsFolder();
    if (!folder || !isSafeExtensionName(name)) return "";
    auto manifest = aeris::atomicFile::read(std::filesystem::path(folder->nativePath()) / name / MANIFEST);
    if (!manifest) return "";
    try {
        return aeris::XML::parse(*manifest).attribute("version");
    } catch (const aeris::Error&) {
        return "";
    }
}

void NEBAerisExtensionHandler::doInstallExtension(const NEBExtensionPackage& package) {
    auto folder = getUserExtensionsFolder();
    if (!folder) throw aeris::IOError("This system has no extension folder.", aeris::errorIds::FILE_NOT_FOUND);
    if (!package.success()) throw aeris::IOError("The extension package is damaged.", aeris::errorIds::FILE_IO);
    if (!isSafeExtensionName(package.name()) || !isSafeExtensionName(package.version()))
        throw aeris::ArgumentError("The extension package has no usable name or version.",
                                   aeris::errorIds::ILLEGAL_PATH);
    std::set<std::string> paths;
    for (const auto& entry : package.files()) {
        if (!aeris::ZipArchive::isSafeName(entry.path) || entry.path.back() == '/' || !paths.insert(entry.path).second)
            throw aeris::ArgumentError("The extension package holds a path that leads elsewhere or twice.",
                                       aeris::errorIds::ILLEGAL_PATH);
    }
    aeris::atomicFile::replaceFolder(
        std::filesystem::path(folder->nativePath()) / package.name(), [&](const std::filesystem::path& work) {
            for (const auto& entry : package.files()) {
                const auto path = work / entry.path;
                std::filesystem::create_directories(path.parent_path());
                const auto& bytes = *entry.byteArray;
                aeris::atomicFile::write(
                    path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.length()), 0644);
            }
        });
}

void NEBAerisExtensionHandler::doUninstallExtensionByName(const std::string& name) {
    auto folder = getUserExtensionsFolder();
    if (!folder || !isSafeExtensionName(name)) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder->nativePath()) / name, ignored);
}

}  // namespace neb
