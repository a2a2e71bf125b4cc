/*
 * Finds, downloads, verifies and installs a newer package of the application in a chain of
 * asynchronous steps. checkUpdate loads the description, descriptionLoaded picks an entry and
 * hands its URL to loadUpdater, and packageLoaded verifies and stores the file; startLoad wires
 * both transfers alike. One reply message travels along and gathers the versions, the error text
 * and the file. When it comes back to stateMessage, the user is asked and runUpdate installs.
 * iChecking spans both transfers until finish clears it, while the described size, hash and
 * signature stay in members for a second verification.
 */
#include "neb/driver/NEBAerisUpdater.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/Updater.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "neb/application/NEBFramework.h"
#include "neb/composite/NEBAlert.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {

constexpr const char* kUpdaterSelector = "checkUpdate";
constexpr const char* kUpdaterResponseOk = "responseOk";

// The first "%n" of the text replaced by the value.
void updaterFillIn(std::string& text, const char* marker, const std::string& value) {
    // The replaced length is fixed at two characters, so a marker must be exactly that long, like
    // "%1"; a text without the marker stays unchanged.
    const auto at = text.find(marker);
    if (at != std::string::npos) text.replace(at, 2, value);
}

// A missing configuration entry and an empty one both give an empty string, which
// descriptionLoaded takes as a reason to stop before the download.
std::string updaterPublicKey() {
    auto config = NEBConfiguration::getConfig(NEBAerisUpdater::PUBLIC_KEY_CONFIG);
    return config ? config->get_value() : std::string();
}

std::string updaterErrorText(const aeris::EventPtr& event) {
    auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
    return error ? error->text() : std::string("The transfer failed.");
}

}  // namespace

NEBAerisUpdater::NEBAerisUpdater() = default;

// Whatever is neither macOS nor Linux maps to "Win", including the empty string that
// descriptionLoaded passes outside Linux when there is no framework.
std::string NEBAerisUpdater::platformToken(const std::string& os) {
    if (os == NEBFramework::OS_MACOS) return "Mac";
    if (os == NEBFramework::OS_LINUX) return "Linux";
    return "Win";
}

// Ends a check without telling the caller. The described size, hash and signature are left in
// place, because runUpdateFile verifies against them after the check is over.
void NEBAerisUpdater::finish() {
    iChecking = false;
    if (iLoader) iLoader->close();
    iLoader.reset();
}

// Ends the check with a state for the caller. finish comes first, so iChecking is already false
// when the message is sent and its receiver can start a new check at once. Versions already in the
// reply's map stay beside the error; data that is no map is replaced.
void NEBAerisUpdater::answer(const std::shared_ptr<NEBStateMessage>& reply, const char* state,
                             const std::string& error) {
    finish();
    if (!reply) return;
    Value data = reply->get_data();
    if (!data.isMap()) data = Value::map();
    data.set("error", error);
    reply->set_data(data);
    reply->set_state(state);
    reply->send();
}

void NEBAerisUpdater::checkUpdate(const std::string& url, const std::string& currentVersion,
                                  const std::shared_ptr<NEBStateMessage>& reply) {
    if (iChecking) return;
    // Without a caller's reply the updater makes a message for itself, with the selector that
    // stateMessage tests, so the answer returns there and leads to the alert.
    auto message = reply ? reply : std::make_shared<NEBStateMessage>(kUpdaterSelector, sharedAs<NEBObject>());
    // descriptionLoaded sets keys without testing the type, so the data has to be a map from here
    // on.
    if (!message->get_data().isMap()) message->set_data(Value::map());
    iChecking = true;
    iCurrentVersion = currentVersion;
    startLoad(url, "text", message, STATE_UPDATE_INFO_LOAD_ERROR, MAX_DESCRIPTION_BYTES,
              "The update description is too large.", &NEBAerisUpdater::descriptionLoaded);
}

// Shared by both transfers: they differ in format, limit, error state and the member function that
// takes over on completion. errorState and tooLarge are captured as pointers, so the strings
// passed in must outlive the transfer, as literals do.
void NEBAerisUpdater::startLoad(const std::string& url, const char* format,
                                const std::shared_ptr<NEBStateMessage>& reply, const char* errorState, double limit,
                                const char* tooLarge,
                                void (NEBAerisUpdater::*loaded)(const std::shared_ptr<NEBStateMessage>&)) {
    iLoader = std::make_shared<aeris::URLLoader>();
    iLoader->setDataFormat(format);
    // The updater owns the loader and the loader holds these listeners; a shared pointer in them
    // would close a cycle and keep both alive. An updater that is gone makes the events do
    // nothing.
    std::weak_ptr<NEBAerisUpdater> self = sharedAs<NEBAerisUpdater>();
    auto failed = [self, reply, errorState](const aeris::EventPtr& event) {
        if (auto updater = self.lock()) updater->answer(reply, errorState, updaterErrorText(event));
    };
    iLoader->addEventListener(aeris::Event::COMPLETE, [self, reply, loaded](const aeris::EventPtr&) {
        if (auto updater = self.lock()) (updater.get()->*loaded)(reply);
    });
    iLoader->addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    iLoader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, failed);
    // The transfer stops as soon as it outgrows its bound.
    iLoader->addEventListener(aeris::ProgressEvent::PROGRESS,
                              [self, reply, errorState, limit, tooLarge](const aeris::EventPtr&) {
                                  auto updater = self.lock();
                                  // Exactly the limit passes: with 1048576, a count of 1048576
                                  // goes on and 1048577 ends the transfer. The iLoader test covers
                                  // events that come after finish has dropped the loader.
                                  if (updater && updater->iLoader && updater->iLoader->bytesLoaded() > limit)
                                      updater->answer(reply, errorState, tooLarge);
                              });
    iLoader->load(aeris::URLRequest(url));
}

std::optional<NEBAerisUpdater::DescribedUpdate> NEBAerisUpdater::parseDescription(std::string_view text,
                                                                                  const std::string& platform) {
    const aeris::XML description = aeris::XML::parse(text);
    auto updates = description.child("update");
    for (std::size_t i = 0; i < updates.length(); ++i) {
        const aeris::XML entry = updates[i];
        if (entry.attribute("platform") != platform) continue;
        DescribedUpdate update;
        update.version = entry.attribute("version");
        update.url = entry.attribute("url");
        const std::string size = entry.attribute("size");
        // Ten digits at most keep std::stoull from overflowing, and the digit test keeps it from
        // throwing or taking a sign. "1073741824" is accepted as the largest size; "1073741825"
        // passes the text tests but exceeds MAX_PACKAGE_BYTES, so size stays 0.
        if (!size.empty() && size.size() <= 10 && size.find_first_not_of("0123456789") == std::string::npos &&
            std::stoull(size) <= MAX_PACKAGE_BYTES)
            update.size = std::stoull(size);
        update.sha256 = entry.attribute("sha256");
        update.signature = entry.attribute("signature");
        return update;
    }
    return std::nullopt;
}

void NEBAerisUpdater::descriptionLoaded(const std::shared_ptr<NEBStateMessage>& reply) {
    const std::string text = iLoader ? iLoader->text() : std::string();
    iLoader.reset();
    // This and the other plain finish returns below are silent: the reply is not sent, so a caller
    // gets no message when there is nothing to update.
    if (std::string(NEBFramework::get_buildNumber()) == "none") return finish();
    auto framework = NEBFramework::get_instance();
#if defined(__linux__)
    const std::string ownSystem = NEBFramework::OS_LINUX;
#else
    const std::string ownSystem;
#endif
    std::optional<DescribedUpdate> entry;
    try {
        entry = parseDescription(text, platformToken(framework ? framework->get_os() : ownSystem));
    } catch (const aeris::Error&) {
        return answer(reply, STATE_UPDATE_INFO_LOAD_ERROR, "The update description cannot be read.");
    }
    if (!entry) return finish();
    iLatestVersion = entry->version;
    // Filled in before the remaining tests, so that a later error answer and the alert both carry
    // the two versions.
    Value data = reply->get_data();
    data.set("currentVersion", iCurrentVersion);
    data.set("latestVersion", iLatestVersion);
    reply->set_data(data);
    if (iCurrentVersion.empty() || iLatestVersion == "NOUPDATE") return finish();
    // A comparison without a result counts as 0, that is as not newer, and ends the check.
    if (aeris::Updater::compareVersions(iLatestVersion, iCurrentVersion).value_or(0) <= 0) return finish();
    // Without a key nothing could be trusted: no download at all.
    if (updaterPublicKey().empty()) return finish();

    iSize = entry->size;
    // Tested after the version and the key, so a missing size is reported just when a newer build
    // is on offer. A 0 must not go on as the transfer limit, since the first byte would exceed it.
    if (iSize == 0) return answer(reply, STATE_UPDATER_LOAD_ERROR, "The update description gives no usable size.");
    iSha256 = entry->sha256;
    iSignature = entry->signature;
    loadUpdater(entry->url, reply);
}

void NEBAerisUpdater::loadUpdater(const std::string& url, const std::shared_ptr<NEBStateMessage>& reply) {
    // Already true when descriptionLoaded calls; a direct call needs it set, so that checkUpdate
    // is refused while the package loads.
    iChecking = true;
    startLoad(url, "binary", reply, STATE_UPDATER_LOAD_ERROR, static_cast<double>(iSize),
              "The update is larger than described.", &NEBAerisUpdater::packageLoaded);
}

void NEBAerisUpdater::packageLoaded(const std::shared_ptr<NEBStateMessage>& reply) {
    auto bytes = iLoader ? iLoader->bytes() : nullptr;
    iLoader.reset();
    // Built from pointer and length because package data can contain zero bytes. This one string
    // is verified, asked for its version and written, so the three steps see the same content.
    const std::string package =
        bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length()) : std::string();
    try {
        aeris::Updater::verify(package, iSize, iSha256, iSignature, updaterPublicKey());
    } catch (const aeris::Error& e) {
        return answer(reply, STATE_UPDATER_LOAD_ERROR, e.what());
    }
    // The version is read after verification has passed. It must equal the described one as text:
    // "2.1" in the description and "2.1.0" in the package do not match, and the check ends without
    // a message.
    std::string version;
    try {
        version = aeris::Updater::packageVersion(package);
    } catch (const aeris::Error& e) {
        return answer(reply, STATE_UPDATER_LOAD_ERROR, e.what());
    }
    // The package must be the build the description announced, and newer than this one.
    if (version != iLatestVersion || aeris::Updater::compareVersions(version, iCurrentVersion).value_or(0) <= 0)
        return finish();
    auto file = std::make_shared<aeris::File>((aeris::File::applicationStoragePath() / PACKAGE_FILE).string());
    try {
        // The folder has to exist before the write; a failure of either step is answered as a
        // write error.
        aeris::atomicFile::makePrivateDirectories(aeris::File::applicationStoragePath());
        aeris::atomicFile::write(file->nativePath(), package);
    } catch (const aeris::Error& e) {
        return answer(reply, STATE_UPDATER_WRITE_ERROR, e.what());
    }
    finish();
    // With no reply there is nobody to ask, so the installation starts at once.
    if (!reply) return runUpdateFile(file, version, nullptr);
    iIsUpdateAvailable = true;
    Value data = reply->get_data();
    data.set("latestVersion", version);
    // runUpdate reads this entry and "latestVersion" back once the user has agreed.
    data.set("updateFile", file);
    reply->set_data(data);
    reply->set_state(STATE_UPDATE_AVAILABLE);
    reply->send();
}

std::string NEBAerisUpdater::getUpdateFileVersion(std::string_view bytes) {
    try {
        return aeris::Updater::packageVersion(bytes);
    } catch (const aeris::Error&) {
        return "";
    }
}

void NEBAerisUpdater::runUpdateFile(const std::shared_ptr<aeris::File>& file, const std::string& version,
                                    const std::shared_ptr<NEBStateMessage>& reply) {
    try {
        // Thrown inside the try, so a missing file reaches the reply the same way as a failed
        // verification or installation.
        if (!file) throw aeris::IOError("The update package is missing.", aeris::errorIds::FILE_NOT_FOUND);
        // The file may have changed since it was checked: it is checked again.
        auto package = aeris::atomicFile::read(file->nativePath());
        if (!package) throw aeris::IOError("The update package is missing.", aeris::errorIds::FILE_NOT_FOUND);
        aeris::Updater::verify(*package, iSize, iSha256, iSignature, updaterPublicKey());
        auto updater = std::make_shared<aeris::Updater>();
        // Installs the bytes that were just verified instead of going back to the path, so a
        // change to the file after the read has no effect.
        updater->update(*package, version);
    } catch (const aeris::Error& e) {
        if (!reply) return;
        Value data = reply->get_data();
        if (!data.isMap()) data = Value::map();
        data.set("error", e.what());
        reply->set_data(data);
        reply->set_state(STATE_UPDATER_INSTALL_ERROR);
        reply->send();
    }
}

void NEBAerisUpdater::runUpdate(const std::shared_ptr<NEBStateMessage>& reply) {
    if (!reply) return;
    const Value data = reply->get_data();
    runUpdateFile(data.get("updateFile").asObject<aeris::File>(), data.get("latestVersion").asString(), reply);
}

bool NEBAerisUpdater::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    if (!message || message->get_selector() != kUpdaterSelector) return NEBUpdater::stateMessage(message);
    // "updateAvailable" asks the user through an alert, which answers with its response;
    // the confirmation installs, anything else ends the check.
    if (message->get_state() == STATE_UPDATE_AVAILABLE) {
        const Value data = message->get_data();
        // The markers are searched by name, so a translated text may place them in either order.
        std::string description = NEBLocale::getStringForKey(
            "$$$/NEBAerisUpdater/updateAvailable/description=Current version:\t%1\nNew version:\t\t%2");
        updaterFillIn(description, "%1", data.isMap() ? data.get("currentVersion").asString() : "");
        updaterFillIn(description, "%2", data.isMap() ? data.get("latestVersion").asString() : "");
        NEBAlert::info(nullptr, "",
                       NEBLocale::getStringForKey("$$$/NEBAerisUpdater/updateAvailable/message=A newer version of "
                                                  "this application is available. Do you want to update the "
                                                  "application now?"),
                       description, "", NEBAlert::CANCEL_TITLE,
                       NEBLocale::getStringForKey("$$$/NEBAerisUpdater/checkUpdate/button/Update=Update"), message);
    } else if (message->get_state() == kUpdaterResponseOk) {
        runUpdate(message);
    }
    // Error states match neither branch; they still count as handled and do not reach the base
    // class.
    return true;
}

}  // namespace neb
