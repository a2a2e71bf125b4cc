/*
 * Finds the extensions in the user's folder at start-up and installs, updates or removes them on
 * request. installExtension picks the question, handleRequest shows it and stores the package in
 * iAsked, and stateMessage receives the answer and does the work. A finished change leads to a
 * second alert offering a restart, whose answer also arrives in stateMessage and goes on to
 * reboot. The application's reply to that quit request comes back the same way.
 * getUserExtensionsFolder decides whether there is a folder at all, and the work on disk depends
 * on it.
 */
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
#include "aeris/io/NativeApplication.h"
#include "aeris/io/Warnings.h"
#include "aeris/io/ZipArchive.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/composite/NEBAlert.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBDialog.h"

namespace neb {

NEBAerisExtensionHandler::NEBAerisExtensionHandler() = default;

// Gives the path without checking that the folder exists: a home of /home/user and the suffix
// Plugins give /home/user/Plugins. Null without a usable suffix, without a framework or on a
// system other than Linux; callers must test for that.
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

// There is no shared folder here; continueLoadExtensions skips the null, and a subclass can supply
// one.
std::shared_ptr<aeris::File> NEBAerisExtensionHandler::getGlobalExtensionsFolder() const { return nullptr; }

void NEBAerisExtensionHandler::continueLoadExtensions() {
    // The global folder comes first, so its records would stand before the user's in iExtList.
    for (const auto& folder : {getGlobalExtensionsFolder(), getUserExtensionsFolder()}) {
        std::error_code failed;
        // The error_code overload makes a folder that does not exist read as false instead of
        // throwing.
        if (!folder || !std::filesystem::is_directory(folder->nativePath(), failed)) continue;
        // An install killed part way is finished first: the old or the new folder under its name.
        aeris::atomicFile::sweep(folder->nativePath());
        std::vector<std::filesystem::path> found;
        // A sub-folder without a regular manifest file is passed over and gets no record.
        for (const auto& entry : std::filesystem::directory_iterator(folder->nativePath(), failed))
            if (entry.is_directory(failed) && std::filesystem::is_regular_file(entry.path() / MANIFEST, failed))
                found.push_back(entry.path());
        // Directory iteration has no defined order; sorting makes the load order the same on each
        // start. Paths compare by character code, so "Zeta" comes before "alpha".
        std::sort(found.begin(), found.end());
        for (const auto& path : found) {
            Value record = Value::map();
            record.set("name", path.filename().string());
            record.set("canRemove", true);
            // The closing slash lets a relative file name be appended directly to the URL.
            record.set("extFolder", aeris::File(path.string()).url() + "/");
            record.set("resources", aeris::File((path / RESOURCES).string()).url() + "/");
            iExtList.push(record);
        }
    }
    // Runs once after both folders are collected, even when nothing was found.
    loadFoundExtensions();
}

void NEBAerisExtensionHandler::addAdditionalExtension(const std::string&) {
    aeris::logWarning("an extension named on the command line is not loaded");
}

// The name is joined to the extension folder as a single path component. An empty one would
// address the extension folder itself, ".." its parent and "a/b" a deeper level, while the system
// ends a path at a NUL. Other names beginning with a dot are accepted.
bool NEBAerisExtensionHandler::isSafeExtensionName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// An empty result covers several cases: no folder, an unusable name, no manifest or one that does
// not parse. It therefore does not prove that nothing is installed, which is why installExtension
// looks for the directory itself.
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

// The order matters: each check on the package is made before replaceFolder is called, so a
// refused package has not touched the disk.
void NEBAerisExtensionHandler::doInstallExtension(const NEBExtensionPackage& package) {
    auto folder = getUserExtensionsFolder();
    if (!folder) throw aeris::IOError("This system has no extension folder.", aeris::errorIds::FILE_NOT_FOUND);
    if (!package.success()) throw aeris::IOError("The extension package is damaged.", aeris::errorIds::FILE_IO);
    if (!isSafeExtensionName(package.name()) || !isSafeExtensionName(package.version()))
        throw aeris::ArgumentError("The extension package has no usable name or version.",
                                   aeris::errorIds::ILLEGAL_PATH);
    std::set<std::string> paths;
    for (const auto& entry : package.files()) {
        // Only files are accepted, so a path ending in a slash is refused. The insert fails for a
        // path already in the set, which catches a second "manifest.xml" that would otherwise
        // overwrite the first.
        if (!aeris::ZipArchive::isSafeName(entry.path) || entry.path.back() == '/' || !paths.insert(entry.path).second)
            throw aeris::ArgumentError("The extension package holds a path that leads elsewhere or twice.",
                                       aeris::errorIds::ILLEGAL_PATH);
    }
    // The callback fills the work folder it is handed, never the installed one. The lambda
    // captures by reference, so it must run before this method returns.
    aeris::atomicFile::replaceFolder(
        std::filesystem::path(folder->nativePath()) / package.name(), [&](const std::filesystem::path& work) {
            for (const auto& entry : package.files()) {
                const auto path = work / entry.path;
                // An entry such as "lib/a.xml" needs "lib" first; for a file at the top level the
                // parent is the work folder itself.
                std::filesystem::create_directories(path.parent_path());
                const auto& bytes = *entry.byteArray;
                // The view carries an explicit length, so zero bytes in the content are kept, and
                // it copies nothing. Mode 0644 lets the owner write and everybody read, without
                // execute permission.
                aeris::atomicFile::write(
                    path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.length()), 0644);
            }
        });
}

namespace {

constexpr const char* kExtensionErrorKey =
    "$$$/NEBAerisExtensionHandler/installExtension/error=Could not install this plugin:";

// Shared by the two places where an install can fail: before the question in installExtension and
// after the answer in stateMessage.
void extensionInstallFailed(const std::string& name) {
    NEBAlert::error(nullptr, "", NEBLocale::getStringForKey(kExtensionErrorKey), name);
}

}  // namespace

// Deletes the folder only; the records in iExtList are left to removeExtension. The name check
// matters most here, since an empty name would join to the whole extension folder. With quiet set,
// no restart is offered.
void NEBAerisExtensionHandler::doUninstallExtensionByName(const std::string& name, bool quiet) {
    auto folder = getUserExtensionsFolder();
    if (!folder || !isSafeExtensionName(name)) return;
    try {
        aeris::atomicFile::removeEntry(std::filesystem::path(folder->nativePath()) / name);
    } catch (const aeris::Error&) {
        // Left as it was: the next start loads it again.
    }
    if (quiet) return;
    // Naming this object and CHECK_REBOOT routes the answer to stateMessage.
    NEBAlert::info(sharedAs<NEBObject>(), CHECK_REBOOT,
                   NEBLocale::getStringForKey("$$$/NEBAerisExtensionHandler/removeExtension/reboot=The plugin has "
                                              "been removed and a reboot is now required. Would you like to "
                                              "reboot now?"),
                   "", "", NEBAlert::CANCEL_TITLE, NEBAlert::OK_TITLE);
}

void NEBAerisExtensionHandler::doUninstallExtension(const NEBExtensionPackage& package) {
    doUninstallExtensionByName(package.name(), false);
}

void NEBAerisExtensionHandler::installExtension(const std::shared_ptr<NEBFile>& file) {
    if (!file) return;
    try {
        // Content already held by the file object is used as it is; otherwise the load blocks
        // until it is read.
        if (!file->get_filedata()) file->loadFile_sync();
    } catch (const aeris::Error&) {
        extensionInstallFailed(file->get_name());
        return;
    }
    NEBExtensionPackage package(file->get_name(), file->get_filedata());
    // Checked before asking, so the user is not offered an install that has nowhere to go. The
    // alert falls back to the file name when the package has no name.
    if (!getUserExtensionsFolder() || !isSafeExtensionName(package.name())) {
        extensionInstallFailed(package.name().empty() ? file->get_name() : package.name());
        return;
    }
    std::error_code failed;
    // The directory alone counts as installed, even with an unreadable manifest. Its version is
    // then empty, so a package that has a version is offered as an update.
    const bool installed = std::filesystem::is_directory(
        std::filesystem::path(getUserExtensionsFolder()->nativePath()) / package.name(), failed);
    // Versions are compared as text and only for equality, so "1.0" and "1.0.0" count as
    // different.
    if (installed && package.version() == getInstalledVersion(package.name())) {
        handleRequest(package,
                      NEBLocale::getStringForKey("$$$/NEBAerisExtensionHandler/removeExtension/message=An already "
                                                 "installed plugin has been chosen to be opened. Would you like "
                                                 "to remove this plugin now?"),
                      CHECK_UNINSTALL);
    } else if (installed) {
        handleRequest(package,
                      NEBLocale::getStringForKey("$$$/NEBAerisExtensionHandler/updateExtension/message=A newer "
                                                 "version of an already installed plugin has been chosen to be "
                                                 "opened. Would you like to update this plugin now?"),
                      CHECK_INSTALL);
    } else {
        handleRequest(package,
                      NEBLocale::getStringForKey("$$$/NEBAerisExtensionHandler/installExtension/message=A plugin "
                                                 "has been chosen to be opened. Would you like to install this "
                                                 "plugin now?"),
                      CHECK_INSTALL);
    }
}

void NEBAerisExtensionHandler::handleRequest(const NEBExtensionPackage& package, const std::string& text,
                                             const std::string& selector) {
    auto message = std::make_shared<NEBStateMessage>(selector, sharedAs<NEBObject>());
    Value data = Value::map();
    data.set("name", package.name());
    message->set_data(data);
    // Stored before the alert is shown, so the entry is there whenever the answer comes. The
    // package is copied, as the caller's object is gone by then, and the message itself is the
    // key, which keeps two open questions about the same name apart.
    iAsked.emplace_back(message, package);
    NEBAlert::info(nullptr, "", text, package.name(), "", NEBAlert::CANCEL_TITLE, NEBAlert::OK_TITLE, message);
}

void NEBAerisExtensionHandler::removeExtension(const Value& record) {
    const std::string name = record.get("name").asString();
    doUninstallExtensionByName(name, true);
    // Builds a new list instead of erasing from the one being walked. Each record with this name
    // is dropped, not just the first.
    Value kept = Value::array();
    for (const Value& item : iExtList.items())
        if (item.get("name").asString() != name) kept.push(item);
    iExtList = kept;
}

void NEBAerisExtensionHandler::reboot() {
    auto application = NEBApplication::get_instance();
    if (!application) return;
    // Only a request: the application replies with the REBOOT_QUIT message, and the restart is
    // arranged in stateMessage, not here.
    application->applicationShouldTerminate(std::make_shared<NEBStateMessage>(REBOOT_QUIT, sharedAs<NEBObject>()));
}

// Returns true for the four selectors of this class, whatever the answer was; others go to the
// base class. The message must not be null.
bool NEBAerisExtensionHandler::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    // Any state other than OK counts as a refusal. REBOOT_QUIT does not use this, as its state
    // comes from the application and not from a dialog.
    const bool ok = message->get_state() == NEBDialog::RESPONSE_OK;
    if (selector == CHECK_INSTALL || selector == CHECK_UNINSTALL) {
        auto asked =
            std::find_if(iAsked.begin(), iAsked.end(), [&](const auto& entry) { return entry.first == message; });
        // The entry is removed with the first answer, so a repeated one finds nothing and does no
        // work.
        if (asked == iAsked.end()) return true;
        // A copy, because the erase below destroys the stored package. Erasing before the test of
        // ok also clears the entry after a cancel.
        const NEBExtensionPackage package = asked->second;
        iAsked.erase(asked);
        if (!ok) return true;
        if (selector == CHECK_UNINSTALL) {
            // Offers the restart itself, so no second alert follows here.
            doUninstallExtension(package);
            return true;
        }
        try {
            doInstallExtension(package);
        } catch (const aeris::Error&) {
            // What was installed stays; the user learns that the package was not taken.
            extensionInstallFailed(package.name());
            return true;
        }
        NEBAlert::info(sharedAs<NEBObject>(), CHECK_REBOOT,
                       NEBLocale::getStringForKey("$$$/NEBAerisExtensionHandler/installExtension/reboot=The plugin "
                                                  "has been installed and a reboot is now required. Would you like "
                                                  "to reboot now?"),
                       "", "", NEBAlert::CANCEL_TITLE, NEBAlert::OK_TITLE);
        return true;
    }
    if (selector == CHECK_REBOOT) {
        if (ok) reboot();
        return true;
    }
    if (selector == REBOOT_QUIT) {
        // The answer comes before the application ends the run.
        if (message->get_state() == NEBApplication::APPLICATION_STATE_QUIT)
            aeris::NativeApplication::nativeApplication()->relaunchAfterExit();
        return true;
    }
    return NEBExtensionHandler::stateMessage(message);
}

}  // namespace neb
