/*
 * Runs the start-up as a chain of asynchronous steps, in which the answer to one starts the next:
 * configuration, resource listing (from a package or a loose file), the listed files, their
 * resources, theme and application, extensions, and last the application's start. One watchdog
 * timer is armed anew for each wait. The first failure is kept in iStartupError, and answers
 * arriving after it are dropped. Once the application runs, the same object wraps input and
 * accelerometer events in messages and passes them to the workspace or to registered targets.
 * Listeners and timers made here hold the framework weakly, so a pending load does not keep it
 * alive through them.
 */
#include "neb/application/NEBFramework.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/Warnings.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLLoaderDataFormat.h"
#include "aeris/net/URLRequest.h"
#include "aeris/window/Accelerometer.h"
#include "aeris/window/Mouse.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBContainer.h"
#include "neb/application/NEBDebugHandler.h"
#include "neb/application/NEBDocument.h"
#include "neb/application/NEBDriverInterface.h"
#include "neb/application/NEBExtensionHandler.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBSettingRule.h"
#include "neb/application/NEBVersion.h"
#include "neb/application/NEBWorksetManager.h"
#include "neb/core/NEBChainDispatcher.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/cursor/NEBMobileCursor.h"
#include "neb/resource/NEBDocumentResource.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/theme/NEBTheme.h"

namespace neb {

namespace {

constexpr const char* CONFIG_FILE = "NEBConfig.xml";
// The listing of the resource files. Its name is appended to iResourceURL, and the resulting path
// serves for the loose file as well as for the lookup in the package.
constexpr const char* TOC_FILE = "resources.nebtoc";

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool isSet(const Value& value) { return !value.isNullOrUndefined(); }

// Names a resource for error texts. An element with the id "logo" gives "'logo' of" and the file's
// URL; one without an id at index 2 gives its element name followed by "#3", as people count from
// 1.
std::string describeElement(const aeris::XML& element, std::size_t index, const std::string& fileURL) {
    std::string name = "<" + element.localName() + ">";
    if (element.hasAttribute("id")) {
        name = "'" + element.attribute("id") + "'";
    } else {
        name += " #" + std::to_string(index + 1);
    }
    return name + " of " + fileURL;
}

}  // namespace

NEBFramework::NEBFramework() = default;
NEBFramework::~NEBFramework() = default;

void NEBFramework::defineClasses() {
    NEBClass::define<NEBContainer, NEBMessageHandler>("neb::NEBContainer");
    NEBClass::define<NEBApplication, NEBContainer>("neb::NEBApplication");
    NEBClass::define<NEBModule, NEBContainer>("neb::NEBModule");
    NEBClass::define<NEBDocument, NEBContainer>("neb::NEBDocument");
    // Unlike its neighbours this line registers no class: it hands the resource class a pointer to
    // a function of NEBDocument, to be called from there.
    NEBDocumentResource::set_addDocumentInfoFunction(&NEBDocument::addDocumentInfo);
    NEBClass::define<NEBReferenceDispatcher, NEBMessageHandler>("neb::NEBReferenceDispatcher");
    NEBClass::define<NEBDebugHandler, NEBMessageHandler>("neb::NEBDebugHandler");
    NEBClass::define<NEBWorksetManager, NEBMessageHandler>("neb::NEBWorksetManager");
    NEBResourceClasses::define();
    NEBTheme::defineClasses();
}

void NEBFramework::construct(const aeris::XML& xml) {
    // The order is definitions, then consolidation, then the first objects. A class defined after
    // consolidateClasses() would not be there when the definitions are brought together.
    defineClasses();
    NEBClasses::consolidateClasses();
    // The three instance pointers are set before the chain dispatcher and the locale are created,
    // so code running in their construction can already find the framework. cInstance owns a
    // reference, which keeps this object alive until it is replaced or resetForTesting() clears
    // it.
    cInstance = sharedAs<NEBFramework>();
    NEBFrameworkInterface::set_instance(cInstance);
    NEBFrameworkResourceInterface::set_instance(cInstance);

    // The name is matched by part and in lower case, so "Windows 10" gives OS_WINDOWS. Without a
    // match iOS keeps the value it had.
    const std::string os = lower(aeris::Capabilities::os());
    if (contains(os, "windows")) {
        iOS = OS_WINDOWS;
    } else if (contains(os, "mac")) {
        iOS = OS_MACOS;
    } else if (contains(os, "linux")) {
        iOS = OS_LINUX;
    }
    // The first match decides: "Desktop" gives RT_AERIS, while "PlugIn" and "ActiveX" both give
    // RT_PLUGIN. An unknown player type leaves iRuntime as it was.
    const std::string player = lower(aeris::Capabilities::playerType());
    if (contains(player, "standalone")) {
        iRuntime = RT_FLARION;
    } else if (contains(player, "desktop")) {
        iRuntime = RT_AERIS;
    } else if (contains(player, "plugin") || contains(player, "activex")) {
        iRuntime = RT_PLUGIN;
    } else if (contains(player, "external")) {
        iRuntime = RT_EXTERNAL;
    }
    // The manufacturer is tested after the system name and overrides it. A device that calls its
    // system "Linux" but has "Android" in the manufacturer's text gets OS_LINUX first and ends
    // with OS_ANDROID.
    const std::string maker = lower(aeris::Capabilities::manufacturer());
    if (contains(maker, "android")) iOS = OS_ANDROID;
    if (contains(maker, "ios")) iOS = OS_IOS;

    NEBObject::create<NEBChainDispatcher>();
    NEBObject::create<NEBLocale>();
    NEBMessageHandler::construct(xml);
}

const char* NEBFramework::get_buildVersion() { return NEBVersion::buildVersion; }

const char* NEBFramework::get_buildNumber() { return NEBVersion::buildNumber; }

const char* NEBFramework::get_buildDate() { return NEBVersion::buildDate; }

// ---- start-up -------------------------------------------------------------------------

void NEBFramework::guarded(const std::function<void()>& step) {
    // An exception derived from std::exception becomes a failed start here, so it does not travel
    // on into the event loop or the sender of a message.
    try {
        step();
    } catch (const std::exception& error) {
        startupFailed(error.what());
    }
}

// Just the first failure counts, and none is accepted once the start-up is complete. A non-empty
// iStartupError is the mark that the other steps test, which is why an empty text is replaced by
// "unknown error".
void NEBFramework::startupFailed(const std::string& text) {
    if (iStartupComplete || !iStartupError.empty()) return;
    iStartupError = text.empty() ? "unknown error" : text;
    disarmWatchdog();
    // Ends a package download that is still running, since bindStep() would drop its answer
    // anyway. The loader is null when no package was asked for.
    if (iPackageLoader) iPackageLoader->close();
    // Later answers are ignored, and the messages, which answer to the framework, would
    // keep it.
    iPendingResources.clear();
    aeris::logWarning("start-up failed: " + iStartupError);
    if (startupErrorFunction) {
        // Called through a copy, so the receiver may replace or clear startupErrorFunction without
        // destroying the function that is running.
        StartupErrorFunction report = startupErrorFunction;
        report(iStartupError);
    }
}

// Arming cancels the timer before it, so each step gets the full time limit and not what the last
// one left. What is waited for is passed as a function and asked when the time is up, so the error
// text names what is open at that moment.
void NEBFramework::armWatchdog(std::function<std::string()> pending) {
    disarmWatchdog();
    auto loop = aeris::MainLoop::instance();
    std::weak_ptr<NEBFramework> weak = sharedAs<NEBFramework>();
    // Copied, so the text reports the time that was really scheduled, even if cStartupTimeLimit is
    // changed in the meantime.
    const double limit = cStartupTimeLimit;
    iWatchdogLoop = loop;
    iWatchdog = loop->schedule(limit, [weak, limit, pending = std::move(pending)] {
        auto self = weak.lock();
        if (!self) return;
        // The timer has fired, so its id is spent. It is cleared first because startupFailed()
        // calls disarmWatchdog(), which would otherwise cancel an id that no longer belongs to a
        // waiting timer.
        self->iWatchdog = 0;
        self->startupFailed("no answer within " + aeris::numberToString(limit) + " ms from " + pending());
    });
}

void NEBFramework::disarmWatchdog() {
    // An id of 0 means that no watchdog is armed, so a second call does nothing. The loop is held
    // weakly; if it is gone, there is nothing to cancel and just the id is cleared.
    if (iWatchdog != 0) {
        if (auto loop = iWatchdogLoop.lock()) loop->cancel(iWatchdog);
        iWatchdog = 0;
    }
}

// Takes the text from the loader that sent the event: from its raw bytes if it has them, otherwise
// from the text it offers itself. An event without such a loader gives an empty string.
std::string NEBFramework::loadedText(const aeris::EventPtr& event) {
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    if (!loader) return {};
    if (auto bytes = loader->bytes()) {
        // Decoded like the runtime's text conversion: UTF-8, or what a byte-order mark names.
        bytes->setPosition(0);
        return bytes->toString();
    }
    return loader->text();
}

// Prefers the text of an error event. An empty text or another kind of event gives the event's
// type, and a null event gives "no event", so the message shown to the user has some reason in it.
std::string NEBFramework::errorText(const aeris::EventPtr& event) {
    if (auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event)) {
        if (!error->text().empty()) return error->text();
    }
    return event ? event->type() : std::string("no event");
}

// Reports the failure itself before it returns false, so callers simply return. The argument
// "what" opens the error text and should name the source of the XML.
bool NEBFramework::parseXML(const std::string& text, const std::string& what, aeris::XML& out) {
    try {
        out = aeris::XML::parse(text);
    } catch (const aeris::Error& error) {
        startupFailed(what + " is not well-formed XML: " + error.what());
        return false;
    }
    // Text can get through the parser without yielding an element, so this is tested apart from
    // the parser's own errors.
    if (out.isNull() || !out.isElement()) {
        startupFailed(what + " holds no XML element");
        return false;
    }
    return true;
}

// Fails the start for a missing entry only. One that exists with an empty value passes, and
// judging the value is left to the rule checks.
bool NEBFramework::requireConfig(const std::string& name, std::string& value) {
    auto entry = NEBConfiguration::getConfig(name);
    if (!entry) {
        startupFailed(std::string(CONFIG_FILE) + " has no entry \"" + name + "\"");
        return false;
    }
    value = entry->get_value();
    return true;
}

void NEBFramework::start(const std::shared_ptr<aeris::DisplayObjectContainer>& root, double width, double height,
                         const std::shared_ptr<NEBDriverInterface>& driver) {
    // These three checks throw to the caller, because guarded() begins with the last line of this
    // method. The root container must already be on a stage when start() is called, as the frame
    // rate is read from there.
    if (!root) throwNullReference("root container");
    if (!driver) throwNullReference("driver");
    auto stage = root->stage();
    if (!stage) throwNullReference("root container's stage");
    iFrameRate = stage->frameRate();
    iDriver = driver;
    iResourceURL = driver->get_resourceURL();
    iRootContainer = root;
    iInitWidth = width;
    iInitHeight = height;
    guarded([this] { loadConfigXML(); });
}

namespace {

// Makes a load listener out of a member function. The listener holds the framework weakly, drops
// the answer if a failure is already recorded, and turns an exception from the step into
// startupFailed(). The steps bound this way need none of these checks themselves.
template <class Method>
NEBLoadManager::Handler bindStep(const std::shared_ptr<NEBFramework>& framework, Method method) {
    std::weak_ptr<NEBFramework> weak = framework;
    return [weak, method](const aeris::EventPtr& event) {
        if (auto self = weak.lock()) {
            if (!self->get_startupError().empty()) return;
            try {
                ((*self).*method)(event);
            } catch (const std::exception& error) {
                self->startupFailed(error.what());
            }
        }
    };
}

}  // namespace

void NEBFramework::loadConfigXML() {
    // Armed before the request goes out. A request answered at once would run the next steps
    // inside addDataRequest(), and arming afterwards would replace the watchdog of a later step
    // with this one.
    armWatchdog([] { return std::string(CONFIG_FILE); });
    auto self = sharedAs<NEBFramework>();
    NEBLoadManager::get_instance()->addDataRequest(CONFIG_FILE, bindStep(self, &NEBFramework::configXMLLoaded),
                                                   bindStep(self, &NEBFramework::configXMLError), "text");
}

void NEBFramework::configXMLLoaded(const aeris::EventPtr& event) {
    disarmWatchdog();
    aeris::XML xml;
    if (!parseXML(loadedText(event), CONFIG_FILE, xml)) return;
    iSettingsProblems.clear();
    if (const std::string named = aeris::File::systemConfigNamedAside(); !named.empty()) {
        settingsProblem("LUMORA_SYSTEM_CONFIG_DIR is \"" + named + "\", which is no absolute path; " +
                        aeris::File::systemConfigPath().string() + " was read instead");
    }
    // The layers are laid over the shipped XML in this order, so a user's value wins over the
    // system's where both set the same entry. It has to happen before initConfigs(), which takes
    // the entries from the merged XML.
    for (const auto& folder : {aeris::File::systemConfigPath(), aeris::File::userConfigPath()})
        overlayConfig(xml, folder / CONFIG_FILE);
    Value parameters = iDriver->get_parameters();
    // The presence of the parameter is enough; its value is not read.
    if (parameters.isMap() && isSet(parameters["reset"])) NEBConfiguration::reset();
    NEBConfiguration::initConfigs(xml);
    // Kept with the layers applied, because checkSavedConfigs() and configLoaded() hand it to
    // NEBSettingRule when they test a value.
    iConfigXML = xml;
    // The values can be checked only now that the entries exist, and must be before configLoaded()
    // reads them. On false the failure has been reported.
    if (!checkSavedConfigs()) return;
    configLoaded();
}

// For faults that do not stop the start, unlike startupFailed(). The line is collected for display
// and also logged; configXMLLoaded() empties the collection before the layers are read.
void NEBFramework::settingsProblem(const std::string& line) {
    iSettingsProblems.push_back(line);
    aeris::logWarning(line);
}

namespace {

// The reason without the runtime's error number and the parser's heading.
std::string parserReason(std::string why) {
    // Two prefixes are cut, one after the other: "Error #7: XML parser failure: bad tag" first
    // loses everything up to the first colon and space, then the heading, and leaves "bad tag". A
    // text without them comes back unchanged.
    if (why.rfind("Error #", 0) == 0 && why.find(": ") != std::string::npos) why = why.substr(why.find(": ") + 2);
    const std::string heading = "XML parser failure: ";
    if (why.rfind(heading, 0) == 0) why = why.substr(heading.size());
    return why;
}

// What keeps a file's bytes from being settings text, or empty.
std::string notUtf8Text(const std::string& bytes) {
    // FF FE and FE FF are the byte-order marks of UTF-16. Without a mark, a NUL among the first
    // two bytes gives it away: the opening angle bracket of an XML file is stored as 3C 00 or 00
    // 3C.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
        (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))) {
        return "it is UTF-16 text, and settings files are read as UTF-8 (save it as UTF-8)";
    }
    // Tested after UTF-16, whose text is full of NUL bytes too and would otherwise get this less
    // helpful reason.
    if (bytes.find('\0') != std::string::npos) return "it holds NUL bytes: it is no text file";
    return {};
}

// The attributes an entry in a settings layer may carry. For an entry that the shipped file knows,
// "version" and "isStatic" are accepted without effect, as only the value is taken over.
constexpr const char* kLayerAttributes[] = {"name", "value", "version", "isStatic"};

}  // namespace

void NEBFramework::overlayConfig(aeris::XML& shipped, const std::filesystem::path& path) {
    // An administrator's typo must not stop every user's program: what is wrong is left
    // out, named in the window, and the start goes on with the rest.
    const auto problem = [&](const std::string& what) { settingsProblem(path.string() + ": " + what); };
    // For faults that cost the whole file: nothing of it is taken, and the log gets an error. The
    // other helper, "problem", is for a single entry. Both return nothing, which allows "return
    // damaged(...)" in this void method.
    const auto damaged = [&](const std::string& why) {
        iSettingsProblems.push_back(path.string() + ": " + why);
        aeris::logError("the settings in " + path.string() + " were not read: " + why);
    };
    // The error_code variants report trouble in this variable. The throwing ones would end the
    // whole start through bindStep() because of one unreadable folder.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error == std::errc::too_many_symbolic_link_levels) return damaged("its symbolic links lead round in a loop");
    // A missing file or folder is the ordinary case and goes on to the exists() test, which
    // returns without a word. Other errors, such as a folder without read permission, are
    // reported.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        iSettingsProblems.push_back(path.parent_path().string() + ": the folder cannot be read (" + error.message() +
                                    "), so its " + CONFIG_FILE + " was left out");
        aeris::logError("the settings in " + path.string() + " were not read: " + error.message());
        return;
    }
    if (!std::filesystem::exists(status)) return;
    if (std::filesystem::is_directory(status)) return damaged("it is a folder, not a file");
    // A pipe would hold the start until something writes to it, a device would never end.
    if (!std::filesystem::is_regular_file(status)) return damaged("it is no ordinary file (a pipe, socket or device)");
    // 1 << 20 is 1,048,576 bytes. Testing the size first avoids reading a big file at all. If the
    // size cannot be determined this test is passed over, and the limit after the read still
    // holds.
    constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;
    if (const auto size = std::filesystem::file_size(path, error); !error && size > kMaxSettingsBytes)
        return damaged("it is " + std::to_string(size) + " bytes, and a settings file may hold 1 MiB");
    std::ifstream in(path, std::ios::binary);
    // One byte more than allowed is asked for. A file of exactly 1,048,576 bytes leaves the last
    // byte unused and passes; a longer one fills the buffer and is refused below.
    std::string bytes(kMaxSettingsBytes + 1, '\0');
    if (in) in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reading a file shorter than the buffer sets both the fail and the end-of-file state, which
    // is the normal outcome here. A stream that could not be opened has failed without reaching an
    // end and counts as unreadable.
    if (in.bad() || (!in && !in.eof())) return damaged("it cannot be read");
    // Cuts the buffer to the bytes really read. The zeros it was filled with would otherwise look
    // like NUL bytes in the file to notUtf8Text().
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // Grown since its size was taken.
    if (bytes.size() > kMaxSettingsBytes) return damaged("it holds more than 1 MiB, all a settings file may hold");
    if (const std::string why = notUtf8Text(bytes); !why.empty()) return damaged(why);
    aeris::XML overlay;
    try {
        overlay = aeris::XML::parse(bytes);
    } catch (const aeris::Error& e) {
        return damaged(parserReason(e.what()));
    }
    if (overlay.isNull() || !overlay.isElement()) return damaged("it holds no XML element (expected <config>)");
    if (overlay.localName() != "config")
        return damaged("its outer element is <" + overlay.localName() + ">, not <config>");
    const aeris::XMLList entries = shipped.elements("entry");
    // Each "continue" ends the handling of one entry and leaves the shipped value as it is. The
    // checks run from the element's own name over its attributes to its name= and then its value,
    // so the message names the most basic fault.
    for (const aeris::XML& entry : overlay.elements()) {
        const std::string name = entry.attribute("name");
        const std::string called = name.empty() ? std::string("an entry") : "the entry \"" + name + "\"";
        if (entry.localName() != "entry") {
            problem("<" + entry.localName() + "> is no settings element (expected <entry>); it was left out");
            continue;
        }
        const auto attributes = entry.attributes();
        // One attribute outside the list rejects the whole entry. A misspelt "valeu" is thus
        // reported by name, not just as a missing value.
        auto unknown = std::find_if(attributes.begin(), attributes.end(), [](const aeris::XML::Attribute& a) {
            return std::find(std::begin(kLayerAttributes), std::end(kLayerAttributes), a.name) ==
                   std::end(kLayerAttributes);
        });
        if (unknown != attributes.end()) {
            problem(called + " has the attribute " + unknown->name +
                    "=, which a settings entry does not take (name= and value=); it was left out");
            continue;
        }
        if (name.empty()) {
            problem("an <entry> has no name=; it was left out");
            continue;
        }
        auto known = std::find_if(entries.begin(), entries.end(),
                                  [&](const aeris::XML& e) { return e.attribute("name") == name; });
        if (known == entries.end()) {
            // A misspelt name would leave a service off without a word.
            problem("it names the entry \"" + name + "\", which Lumora does not know");
            // No shipped entry exists to compare with, so the entry is judged by its own XML.
            if (const std::string takes = NEBSettingRule::refusal(shipped, entry, entry.attribute("value"));
                !takes.empty()) {
                problem(called + " is " + NEBSettingRule::shown(entry, entry.attribute("value")) + ", but it takes " +
                        takes + "; it was left out");
                continue;
            }
            // The entry was reported as unknown, yet its value broke no rule, so it is taken: it
            // joins the merged XML and reaches initConfigs() together with the shipped ones.
            shipped.appendChild(entry);
            continue;
        }
        // Stands for the same node of the shipped document, not for a separate copy: the
        // setAttribute() at the end of the loop relies on this to change "shipped".
        aeris::XML target = *known;
        const std::string before = target.attribute("value");
        const std::string value = entry.attribute("value");
        const std::string kept = "; it stays " + NEBSettingRule::shown(target, before);
        // Whether an entry is static and its version stay the shipped ones.
        if (target.attribute("isStatic") == "true") {
            // A static entry repeated with its shipped value and without child elements passes
            // silently, so a settings file made by copying the shipped one brings no complaints
            // about fixed entries.
            if (value != before || entry.elements().length() > 0)
                problem(called + " is fixed as Lumora ships it and cannot be set here" + kept);
            continue;
        }
        // A missing value= is told apart from an empty one, which goes on to the rule check.
        if (!entry.hasAttribute("value")) {
            problem(called + " has no value=" + kept);
            continue;
        }
        if (const std::string takes = NEBSettingRule::refusal(shipped, target, value); !takes.empty()) {
            problem(called + " is " + NEBSettingRule::shown(target, value) + ", but it takes " + takes + kept);
            continue;
        }
        target.setAttribute("value", value);
    }
}

// Each entry has two values to compare: the layered one in the XML and the one in force, which may
// come from an earlier run. A layered value that breaks its rule fails the start; a saved one that
// does is replaced by the layered value.
bool NEBFramework::checkSavedConfigs() {
    for (const auto& config : NEBConfiguration::get_configList()) {
        const aeris::XML& entry = config->get_xml();
        if (entry.attribute("name").empty()) continue;
        const std::string layered = entry.attribute("value");
        if (const std::string takes = NEBSettingRule::refusal(iConfigXML, entry, layered); !takes.empty()) {
            // The file Lumora ships is wrong: nothing better to fall back on.
            startupFailed(std::string(CONFIG_FILE) + ": the entry \"" + config->get_name() + "\" is " +
                          NEBSettingRule::shown(entry, layered) + ", but it takes " + takes);
            return false;
        }
        // An equal value has just passed the check above, so a second one is needed only where the
        // two differ.
        if (config->get_value() == layered) continue;
        if (const std::string takes = NEBSettingRule::refusal(iConfigXML, entry, config->get_value()); !takes.empty()) {
            settingsProblem("the saved setting \"" + config->get_name() + "\" was " +
                            NEBSettingRule::shown(entry, config->get_value()) + ", but it takes " + takes +
                            "; it is back to " + NEBSettingRule::shown(entry, layered));
            config->setValue(layered);
        }
    }
    return true;
}

void NEBFramework::configXMLError(const aeris::EventPtr& event) {
    startupFailed("cannot load " + std::string(CONFIG_FILE) + ": " + errorText(event) + "; looked in " +
                  aeris::File::applicationDirectoryPath().string() +
                  " (an installed Lumora keeps it in share/lumora beside its bin folder; set "
                  "LUMORA_APPLICATION_DIR to a folder holding NEBConfig.xml and resource/, such as a build folder)");
}

// Settles zoom, theme and language, then starts loading the resources. A later source overrides an
// earlier one: configuration, driver, start-up parameters. Accepted start-up parameters are also
// written into their configuration entries, while the driver's values are kept in this object
// alone.
void NEBFramework::configLoaded() {
    std::string zoom, theme, language, usePackage;
    if (!requireConfig("zoom", zoom) || !requireConfig("theme", theme) || !requireConfig("language", language) ||
        !requireConfig("useResourcePackage", usePackage)) {
        return;
    }
    iZoomFactor = aeris::toNumber(zoom);
    iThemeName = theme;
    iLanguage = language;
    // The detected language is put into iLanguage only. The entry keeps "auto", so that the system
    // can be asked again at the next start. The support test follows, because it must see the
    // final code.
    if (iLanguage == "auto") iLanguage = NEBLocale::getSupportedSystemLanguage();
    if (!NEBLocale::isSupportedLanguage(iLanguage)) {
        settingsProblem("the language \"" + iLanguage + "\" is not one Lumora has; " + NEBLocale::getDefaultLanguage() +
                        " is used");
        iLanguage = NEBLocale::getDefaultLanguage();
    }
    // A zoom the settings do not allow would make the stage's bitmaps empty or huge.
    const auto zoomAllowed = [this](double value, const char* from) {
        // The rule of the zoom entry and the plain number test are both needed. Where the rule
        // refuses nothing, NaN, infinity, 0 and negative numbers still have to be kept out.
        const auto entry = NEBConfiguration::getConfig("zoom");
        const std::string takes =
            entry ? NEBSettingRule::refusal(iConfigXML, entry->get_xml(), aeris::numberToString(value)) : "";
        if (takes.empty() && std::isfinite(value) && value > 0) return true;
        aeris::logWarning(std::string(from) + " zoom " + aeris::numberToString(value) + " ignored: it takes " +
                          (takes.empty() ? std::string("a number above 0") : takes));
        return false;
    };

    if (auto forced = iDriver->get_language()) {
        // An unsupported language from the driver or the start-up parameters falls back to the
        // default without a message; the one from the settings above is reported.
        iLanguage = *forced;
        if (!NEBLocale::isSupportedLanguage(iLanguage)) iLanguage = NEBLocale::getDefaultLanguage();
    }
    const double forcedZoom = iDriver->get_zoomFactor();
    // NaN and 0 both mean that the driver asks for no zoom, so they are passed over without the
    // warning that zoomAllowed() would log.
    if (!std::isnan(forcedZoom) && forcedZoom != 0 && zoomAllowed(forcedZoom, "the driver's")) iZoomFactor = forcedZoom;
    if (auto forced = iDriver->get_themeName()) iThemeName = *forced;

    Value parameters = iDriver->get_parameters();
    if (parameters.isMap()) {
        if (const Value& lang = parameters["lang"]; isSet(lang)) {
            iLanguage = lang.asString();
            if (!NEBLocale::isSupportedLanguage(iLanguage)) iLanguage = NEBLocale::getDefaultLanguage();
            // The result needs no null test: requireConfig() has found "language" at the top of
            // this method. The same goes for "zoom" and "theme" below.
            NEBConfiguration::getConfig("language")->setValue(iLanguage);
        }
        if (const Value& zoomParameter = parameters["zoom"];
            isSet(zoomParameter) && zoomAllowed(zoomParameter.asNumber(), "start-up parameter")) {
            iZoomFactor = zoomParameter.asNumber();
            NEBConfiguration::getConfig("zoom")->setValue(aeris::numberToString(iZoomFactor));
        }
        if (const Value& themeParameter = parameters["theme"]; isSet(themeParameter)) {
            // The theme name replaces "THEME" in resource paths, so only a plain name is
            // taken; anything else keeps the configured theme.
            const std::string name = themeParameter.asString();
            if (NEBSettingRule::isPlainName(name)) {
                iThemeName = name;
                NEBConfiguration::getConfig("theme")->setValue(iThemeName);
            } else {
                aeris::logWarning("start-up parameter \"theme\" ignored: not a plain theme name");
            }
        }
    }

    // Read before any resource answers, because the loads report later.
    if (auto autoUpdate = NEBConfiguration::getConfig("autoUpdate")) {
        iAutoUpdate = autoUpdate->get_value() == "true";
        // Read whenever an "autoUpdate" entry exists, even if that entry switches the update off.
        if (auto url = NEBConfiguration::getConfig("updateInfoURL")) iUpdateInfoURL = url->get_value();
    }
    // Only the exact text "true" chooses the package; other values load loose files.
    if (usePackage == "true") {
        loadResourcePackage();
    } else {
        loadResourceXML();
    }
}

void NEBFramework::loadResourcePackage() {
    std::string folder = iResourceURL;
    // Drops the last character, which is taken to be the closing slash: "resource/" with the
    // language "en" becomes "resource_en.nebpkg", a file beside the folder.
    if (!folder.empty()) folder.pop_back();
    iPackageURL = folder + "_" + iLanguage + ".nebpkg";
    // Held in a member, so that startupFailed() and resetForTesting() can close a load that is
    // still under way.
    iPackageLoader = std::make_shared<aeris::URLLoader>();
    iPackageLoader->setDataFormat(aeris::URLLoaderDataFormat::BINARY);
    auto self = sharedAs<NEBFramework>();
    auto loaded = bindStep(self, &NEBFramework::resourcePkgLoaded);
    auto failed = bindStep(self, &NEBFramework::resourcePkgError);
    iPackageLoader->addEventListener(aeris::Event::COMPLETE, loaded);
    iPackageLoader->addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    // Refused URLs end the load too; without this the package would be waited for ever.
    iPackageLoader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, failed);
    if (auto progress = iDriver->get_progressFunction()) {
        iPackageLoader->addEventListener(aeris::ProgressEvent::PROGRESS, progress);
    }
    armWatchdog([url = iPackageURL] { return "the resource package " + url; });
    iPackageLoader->load(aeris::URLRequest(iPackageURL));
}

void NEBFramework::resourcePkgLoaded(const aeris::EventPtr& event) {
    disarmWatchdog();
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    auto bytes = loader ? loader->bytes() : nullptr;
    if (!bytes) {
        startupFailed("the resource package " + iPackageURL + " delivered no data");
        return;
    }
    try {
        // From here on getPkgDataForPath() answers from this list, beginning with the listing
        // itself a few lines below.
        iPackageList = NEBResourcePackage::read(*bytes);
    } catch (const aeris::Error& error) {
        iPackageList.clear();
        startupFailed("the resource package " + iPackageURL + " cannot be read: " + error.what());
        return;
    }
    auto toc = getPkgDataForPath(iResourceURL + TOC_FILE);
    if (!toc) {
        startupFailed("the resource package " + iPackageURL + " has no " + TOC_FILE);
        return;
    }
    // The byte array is shared with iPackageList and remembers how far it was read, so it is
    // rewound before its text is taken.
    toc->setPosition(0);
    aeris::XML xml;
    if (!parseXML(toc->toString(), std::string(TOC_FILE) + " of " + iPackageURL, xml)) return;
    loadResourceFiles(xml);
}

void NEBFramework::resourcePkgError(const aeris::EventPtr& event) {
    startupFailed("cannot load the resource package " + iPackageURL + ": " + errorText(event));
}

// Looks a full path up in the package. With iResourceURL "resource/", the path "resource/a/b.xml"
// is searched as "a/b.xml", and the first entry with that path wins. Null is the answer for a path
// outside the folder, for a file not in the package, and for a start without a package, when the
// list is empty.
std::shared_ptr<aeris::ByteArray> NEBFramework::getPkgDataForPath(const std::string& path) {
    if (!path.starts_with(iResourceURL)) return nullptr;
    const std::string_view relative = std::string_view(path).substr(iResourceURL.size());
    for (const auto& entry : iPackageList) {
        if (entry.path == relative) return entry.byteArray;
    }
    return nullptr;
}

// The way without a package. It loads the listing as a loose file and meets the package way again
// in loadResourceFiles().
void NEBFramework::loadResourceXML() {
    const std::string url = iResourceURL + TOC_FILE;
    armWatchdog([url] { return url; });
    auto self = sharedAs<NEBFramework>();
    NEBLoadManager::get_instance()->addDataRequest(url, bindStep(self, &NEBFramework::resourceXMLLoaded),
                                                   bindStep(self, &NEBFramework::resourceXMLError), "text");
}

void NEBFramework::resourceXMLLoaded(const aeris::EventPtr& event) {
    disarmWatchdog();
    aeris::XML xml;
    if (!parseXML(loadedText(event), iResourceURL + TOC_FILE, xml)) return;
    loadResourceFiles(xml);
}

void NEBFramework::resourceXMLError(const aeris::EventPtr& event) {
    startupFailed("cannot load " + iResourceURL + TOC_FILE + ": " + errorText(event));
}

// Makes one record for each file. What the package holds is parsed on the spot, and the rest is
// requested, so a listed file missing from the package is still loaded on its own.
void NEBFramework::loadResourceFiles(const aeris::XML& toc) {
    auto self = sharedAs<NEBFramework>();
    // The order of this list becomes the order of iResFileList, and loadResources() hands the
    // resources out in that order, no matter which answer arrives first.
    std::vector<std::string> urls;
    for (const aeris::XML& file : toc.elements())
        urls.push_back(NEBCoreUtils::concatURL(iResourceURL, file.attribute("url")));
    // The framework's own files come last, each once, so the application's items of the
    // same ids are registered first and win.
    for (const std::string& own : iDriver->get_frameworkResourceFiles()) {
        std::string url = NEBCoreUtils::concatURL(iResourceURL, own);
        if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
    }
    for (const std::string& fileURL : urls) {
        ResFileRecord record;
        record.url = fileURL;
        if (auto data = getPkgDataForPath(record.url)) {
            data->setPosition(0);
            if (!parseXML(data->toString(), record.url, record.xml)) return;
            record.loaded = true;
            iResFileList.push_back(std::move(record));
        } else {
            // Appended before the request starts: its answer looks the record up by loader.
            iResFileList.push_back(std::move(record));
            const std::string url = iResFileList.back().url;
            auto loader = NEBLoadManager::get_instance()->addDataRequest(
                url, bindStep(self, &NEBFramework::resourceFileXMLLoaded),
                bindStep(self, &NEBFramework::resourceFileXMLError), "text");
            // A file listed twice has two records with the same URL. The loader goes to the first
            // one that is still open and has none.
            for (auto& pending : iResFileList) {
                if (pending.url == url && !pending.loaded && !pending.loader) {
                    pending.loader = loader;
                    break;
                }
            }
        }
        // A request can fail before addDataRequest() returns. The start is over then, and no
        // further file is asked for.
        if (!iStartupError.empty()) return;
    }
    // One watchdog covers all the files together. Its text is put together when the time is up and
    // names the records not loaded by then.
    armWatchdog([weak = std::weak_ptr<NEBFramework>(self)] {
        std::string names;
        if (auto framework = weak.lock()) {
            for (const auto& record : framework->iResFileList) {
                if (record.loaded) continue;
                names += (names.empty() ? "" : ", ") + record.url;
            }
        }
        return "the listed files " + names;
    });
    // Needed when everything came out of the package or nothing is listed at all: no answer would
    // follow to set off this check.
    checkResFilesComplete();
}

void NEBFramework::resourceFileXMLLoaded(const aeris::EventPtr& event) {
    auto target = event ? event->target() : nullptr;
    for (auto& record : iResFileList) {
        // The loader that sent the event identifies the record, as answers can come in any order.
        // Records filled from the package have no loader and are passed over.
        if (!record.loader || record.loader != target) continue;
        aeris::XML xml;
        if (!parseXML(loadedText(event), record.url, xml)) return;
        record.xml = xml;
        record.loaded = true;
        break;
    }
    checkResFilesComplete();
}

void NEBFramework::resourceFileXMLError(const aeris::EventPtr& event) {
    auto target = event ? event->target() : nullptr;
    // The wording used when no record belongs to the loader of this event.
    std::string url = "a listed resource file";
    for (const auto& record : iResFileList) {
        if (record.loader && record.loader == target) url = record.url;
    }
    startupFailed("cannot load " + url + ": " + errorText(event));
}

void NEBFramework::checkResFilesComplete() {
    // Runs after each loaded file and once at the end of loadResourceFiles(). It moves on when no
    // record is open, and an empty list counts as complete.
    if (!iStartupError.empty()) return;
    for (const auto& record : iResFileList) {
        if (!record.loaded) return;
    }
    disarmWatchdog();
    loadResources();
}

void NEBFramework::loadResources() {
    struct Job {
        aeris::XML element;
        std::string fileURL;
        std::shared_ptr<NEBStateMessage> message;
    };
    auto self = sharedAs<NEBFramework>();
    // Every resource is counted before the first is loaded: a resource that answers
    // inside loadResource must not finish the count while later ones are still unread.
    // Each gets its own message, so answers arriving later cannot overwrite each other's
    // state.
    std::vector<Job> jobs;
    for (const auto& record : iResFileList) {
        std::size_t index = 0;
        for (const aeris::XML& element : NEBResource::resourcesOfFile(record.xml)) {
            auto message = std::make_shared<NEBStateMessage>(SELECTOR_STARTUP, self, "loadResourceXML");
            // Counted from 1 across all files: if the first file holds 3 resources, the first one
            // of the second file gets 4.
            message->get_data()["resourceCount"] = static_cast<std::int32_t>(jobs.size() + 1);
            // The message pointer is the key by which startupState() finds this entry again; the
            // text beside it is for the error and time-out reports.
            iPendingResources.emplace_back(message, describeElement(element, index++, record.url));
            jobs.push_back({element, record.url, message});
        }
    }
    armWatchdog([weak = std::weak_ptr<NEBFramework>(self)] {
        std::string names;
        if (auto framework = weak.lock()) {
            for (const auto& [message, name] : framework->iPendingResources) {
                names += (names.empty() ? "" : ", ") + name;
            }
        }
        return "the resources " + names;
    });
    // While this is set, an answer that empties iPendingResources does not go on to the next step.
    // Without it, a last resource answering inside loadResource() would build the application from
    // within this loop.
    iHandingOutResources = true;
    for (const Job& job : jobs) {
        // The resource before may have failed inside its own call, which ends the start.
        if (!iStartupError.empty()) break;
        // Names the right file during the call below. A resource that goes on loading afterwards
        // may find the file of a later job here.
        iCurrentResFileURL = job.fileURL;
        // False means that the element was not accepted as a resource at all. A resource that is
        // accepted and then fails says so through its message, in startupState().
        if (!NEBResource::loadResource(job.element, job.message)) {
            std::string name;
            for (const auto& [message, pendingName] : iPendingResources) {
                if (message == job.message) name = pendingName;
            }
            startupFailed("the resource " + name + " is no resource");
            break;
        }
    }
    iHandingOutResources = false;
    // Covers the cases in which no later answer is to be expected: there were no resources, or
    // each one answered within the loop.
    if (iStartupError.empty() && iPendingResources.empty()) resourcesComplete();
}

bool NEBFramework::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    // Messages with another selector are declined with false. For a start-up message the result is
    // true even if the step fails, because guarded() has then recorded the failure.
    if (message->get_selector() != SELECTOR_STARTUP) return false;
    guarded([&] { startupState(message); });
    return true;
}

bool NEBFramework::startupState(const std::shared_ptr<NEBStateMessage>& message) {
    if (iStartupComplete || !iStartupError.empty()) return true;
    const std::string& state = message->get_state();
    if (state == NEBResource::STATE_LOADED || state == NEBResource::STATE_ERROR) {
        // The entry is found by message identity and removed with the first answer. A second
        // answer from the same resource finds nothing and cannot be counted twice.
        auto pending = std::find_if(iPendingResources.begin(), iPendingResources.end(),
                                    [&](const auto& entry) { return entry.first == message; });
        if (pending == iPendingResources.end()) return true;
        // Copied first, because erase() destroys the string in the list.
        const std::string name = pending->second;
        iPendingResources.erase(pending);
        if (state == NEBResource::STATE_ERROR) {
            // The description in the message is preferred, then the one the sending resource
            // holds. With neither, the text simply ends after "failed".
            std::string reason = message->get_data()["errorDescription"].asString();
            if (auto resource = std::dynamic_pointer_cast<NEBResource>(message->get_sender())) {
                if (reason.empty()) reason = resource->get_errorDescription();
            }
            startupFailed("the resource " + name + " failed" + (reason.empty() ? "" : ": " + reason));
            return true;
        }
        // While resources are still being handed out, loadResources finishes the count.
        if (!iHandingOutResources && iPendingResources.empty()) resourcesComplete();
        return true;
    }
    // The extension handler's answer to loadExtensions(), and the last one the start-up waits for.
    if (state == NEBExtensionHandler::EXTENSIONS_LOADED) startApplication();
    return true;
}

void NEBFramework::resourcesComplete() {
    disarmWatchdog();
    NEBLocale::get_instance()->setup();
    // All resources have answered by now, so the theme's XML can be looked up by its id.
    NEBTheme::createTheme(NEBXMLResource::getXML("theme"));
    if (!NEBApplication::createApplication()) {
        startupFailed("the resource \"application\" builds no application");
        return;
    }
    // A failure can have been recorded while the application was being built, even though
    // createApplication() returned true. The extensions are not loaded then.
    if (!iStartupError.empty()) return;
    // This wait ends when the state EXTENSIONS_LOADED reaches startupState(). A handler that never
    // sends it is caught by the watchdog.
    armWatchdog([] { return std::string("the extension handler"); });
    auto handler = iDriver->get_extensionHandler();
    // Throwing is enough here: the steps leading to this method run inside guarded() or
    // bindStep(), which turn the exception into a failed start.
    if (!handler) throwNullReference("driver's extension handler");
    handler->loadExtensions();
}

void NEBFramework::startApplication() {
    if (iApplicationStarted) return;
    auto application = NEBApplication::get_instance();
    if (!application) throwNullReference("NEBApplication.instance");
    // Set before start() is called, so another "extensions loaded" message arriving meanwhile does
    // not start the application twice. iStartupComplete is set after start() has returned, because
    // startupFailed() ignores errors from then on and an exception from start() must still be
    // reported.
    iApplicationStarted = true;
    disarmWatchdog();
    application->start(iRootContainer, iInitWidth, iInitHeight);
    iStartupComplete = true;
    createTouchCursor();
}

void NEBFramework::createTouchCursor() {
    // FORCE wants the cursor in any case, ALLOW only where the system has no mouse cursor of its
    // own. In the remaining modes none is created.
    const bool wanted = cTouchCursorMode == TOUCH_CURSOR_MODE_FORCE ||
                        (cTouchCursorMode == TOUCH_CURSOR_MODE_ALLOW && !aeris::Mouse::supportsCursor());
    if (!wanted || !iRootContainer) return;
    std::weak_ptr<NEBFramework> weak = sharedAs<NEBFramework>();
    // The cursor class gets two functions: one tells whether the application is running, the other
    // takes the events the cursor sends on.
    NEBMobileCursor::set_framework(
        [] {
            auto application = NEBApplication::get_instance();
            return application && application->get_state() == NEBApplication::STATE_RUN;
        },
        [weak](const aeris::EventPtr& event) {
            auto self = weak.lock();
            // Calls doProcessEvent() and not processEvent(), which would hand the event straight
            // back to the visible cursor and so go round in a circle.
            return self ? self->doProcessEvent(event) : false;
        });
    NEBMobileCursor::createCursor(iRootContainer, iInitWidth, iInitHeight);
}

// ---- event intake ---------------------------------------------------------------------

void NEBFramework::installDefaultEventListeners(const std::shared_ptr<aeris::EventDispatcher>& target) {
    if (!target) throwNullReference("event target");
    std::weak_ptr<NEBFramework> weak = sharedAs<NEBFramework>();
    // Binds a method to an event type. The listener ends quietly if the framework is gone, and it
    // ignores the method's result.
    auto listen = [&](const char* type, bool (NEBFramework::*method)(const aeris::EventPtr&)) {
        target->addEventListener(type, [weak, method](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) ((*self).*method)(event);
        });
    };
    for (const char* type : {aeris::MouseEvent::MOUSE_DOWN, aeris::MouseEvent::MOUSE_MOVE, aeris::MouseEvent::MOUSE_UP,
                             aeris::MouseEvent::MOUSE_OUT, aeris::MouseEvent::MOUSE_WHEEL,
                             aeris::KeyboardEvent::KEY_DOWN, aeris::KeyboardEvent::KEY_UP}) {
        listen(type, &NEBFramework::processEvent);
    }
    // Touches are heard without a touch screen too: a tablet's pen draws through them.
    for (const char* type : {aeris::TouchEvent::TOUCH_BEGIN, aeris::TouchEvent::TOUCH_MOVE, aeris::TouchEvent::TOUCH_END})
        listen(type, &NEBFramework::processCoreTouchEvent);
    for (const char* type :
         {aeris::TouchEvent::PROXIMITY_BEGIN, aeris::TouchEvent::PROXIMITY_END, aeris::TouchEvent::PROXIMITY_MOVE})
        listen(type, &NEBFramework::processCoreProximityEvent);
}

bool NEBFramework::processEvent(const aeris::EventPtr& event) {
    auto cursor = NEBMobileCursor::get_mobileInstance();
    // A visible touch cursor takes the event in place of the application. What it wants the
    // application to see comes back through the function given to it in createTouchCursor().
    if (cursor && !cursor->get_isHidden()) return cursor->processCursorEvent(event);
    return doProcessEvent(event);
}

bool NEBFramework::processCoreTouchEvent(const aeris::EventPtr& event) {
    // The blinker marks where a touch began. The event then goes directly to doProcessEvent(),
    // past the touch cursor that processEvent() would ask first.
    if (cTouchBlinkingEnabled && event->type() == aeris::TouchEvent::TOUCH_BEGIN && iRootContainer) {
        if (auto touch = std::dynamic_pointer_cast<aeris::TouchEvent>(event))
            addTouchBlinker(touch->stageX, touch->stageY);
    }
    return doProcessEvent(event);
}

bool NEBFramework::processCoreProximityEvent(const aeris::EventPtr& event) { return doProcessEvent(event); }

bool NEBFramework::processTouchEvent(const aeris::EventPtr& event) { return doProcessEvent(event); }

bool NEBFramework::doProcessEvent(const aeris::EventPtr& event) {
    // Drawn before the state of the application is tested, so a mouse press is marked even while
    // the application does not yet take events.
    if (cTouchBlinkingEnabled && event->type() == aeris::MouseEvent::MOUSE_DOWN && iRootContainer) {
        if (auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(event))
            addTouchBlinker(mouse->stageX, mouse->stageY);
    }
    auto application = NEBApplication::get_instance();
    // Events that arrive before the application runs are dropped, not kept for later.
    if (!application || application->get_state() != NEBApplication::STATE_RUN) return false;
    auto self = sharedAs<NEBObject>();
    // Stays set after the event has been handled, until the next event replaces it or
    // resetForTesting() clears it.
    cCurrentEventMsg = std::make_shared<NEBEventMessage>(self, event);
    auto workspace = std::dynamic_pointer_cast<NEBObject>(application->get_workspace());
    if (!workspace) throwNullReference("NEBApplication.workspace");
    workspace->takeMessage(cCurrentEventMsg);
    // Broadcast after the workspace is done with the event, so receivers see the state the event
    // has led to. The message is given back right after the broadcast and should not be kept by
    // them.
    auto processed =
        NEBControlMessage::createMessage(SELECTOR_EVENT_PROCESSED, self, false, NEBControlMessage::STATE_NONE);
    NEBMessage::broadcast(processed);
    NEBControlMessage::releaseMessage(processed);
    // The result is false on each way out, so callers cannot tell from it whether something
    // reacted to the event.
    return false;
}

void NEBFramework::registerAccelerometerTarget(const NEBObjectPtr& target) {
    // A null target, a device without the sensor and a target already in the list all leave things
    // as they are. Listing a target once also means that one removal is enough.
    if (!target || !aeris::Accelerometer::isSupported()) return;
    if (std::find(iAccelerometerTargets.begin(), iAccelerometerTargets.end(), target) != iAccelerometerTargets.end())
        return;
    iAccelerometerTargets.push_back(target);
    // The first target starts the sensor, and later ones share it.
    if (iAccelerometer) return;
    iAccelerometer = std::make_shared<aeris::Accelerometer>();
    std::weak_ptr<NEBFramework> weak = sharedAs<NEBFramework>();
    iAccelerometer->addEventListener(aeris::AccelerometerEvent::UPDATE, [weak](const aeris::EventPtr& event) {
        if (auto self = weak.lock()) self->processAccelerometerEvent(event);
    });
    iAccelerometer->start();
}

void NEBFramework::unregisterAccelerometerTarget(const NEBObjectPtr& target) {
    // Only a registered target is removed; an unknown one leaves the list alone.
    auto it = std::find(iAccelerometerTargets.begin(), iAccelerometerTargets.end(), target);
    if (it != iAccelerometerTargets.end()) iAccelerometerTargets.erase(it);
    // The sensor stops with the last target. Clearing the pointer lets the next registration
    // create and start a new one.
    if (iAccelerometerTargets.empty() && iAccelerometer) {
        iAccelerometer->stop();
        iAccelerometer = nullptr;
    }
}

void NEBFramework::processAccelerometerEvent(const aeris::EventPtr& event) {
    auto application = NEBApplication::get_instance();
    if (!application || application->get_state() != NEBApplication::STATE_RUN) return;
    auto self = sharedAs<NEBObject>();
    cCurrentEventMsg = std::make_shared<NEBEventMessage>(self, event);
    // The loop runs over a copy, because a target may register or unregister while it handles the
    // message, which would invalidate an iteration over the member. The copy also keeps each
    // target alive until its turn.
    auto targets = iAccelerometerTargets;
    for (const auto& target : targets) target->takeMessage(cCurrentEventMsg);
    auto processed =
        NEBControlMessage::createMessage(SELECTOR_EVENT_PROCESSED, self, false, NEBControlMessage::STATE_NONE);
    NEBMessage::broadcast(processed);
    NEBControlMessage::releaseMessage(processed);
}

void NEBFramework::addTouchBlinker(double x, double y) {
    auto stage = iRootContainer ? iRootContainer->stage() : nullptr;
    // Without a stage there is nowhere to draw, and the touch is handled without a mark.
    if (!stage) return;
    auto shape = std::make_shared<aeris::Shape>();
    shape->setX(x);
    shape->setY(y);
    stage->addChild(shape);
    shape->graphics().beginFill(16719872, 1);
    // Drawn around the shape's own origin, which was placed at the touch point. The radius follows
    // the zoom: 35 at 1, 52.5 at 1.5.
    shape->graphics().drawCircle(0, 0, 35 * iZoomFactor);
    shape->graphics().endFill();
    shape->setAlpha(0.7);
    cBlinkers.push_back(shape);
    // One timer serves all blinkers. The first one starts it, and processTouchBlinkTimer() stops
    // it when the last has faded.
    if (cBlinkers.size() == 1) {
        cBlinkTimer = std::make_shared<aeris::Timer>(70, 0);
        std::weak_ptr<NEBFramework> weak = sharedAs<NEBFramework>();
        cBlinkTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr& event) {
            if (auto self = weak.lock()) self->processTouchBlinkTimer(event);
        });
        cBlinkTimer->start();
    }
}

void NEBFramework::processTouchBlinkTimer(const aeris::EventPtr&) {
    std::vector<std::shared_ptr<aeris::Shape>> remaining;
    for (const auto& shape : cBlinkers) {
        // The opacity falls from 0.7 by 0.1 per tick, so a mark is gone after about seven ticks of
        // 70 ms, roughly half a second.
        shape->setAlpha(shape->alpha() - 0.1);
        // Compared with a tiny limit and not with 0, because repeated subtraction of 0.1 can leave
        // a small remainder that would cost one more tick.
        if (shape->alpha() <= 1e-9) {
            if (auto parent = shape->parent()) parent->removeChild(shape);
        } else {
            remaining.push_back(shape);
        }
    }
    // The shapes still visible were gathered in a second list, because erasing from cBlinkers
    // inside the loop would upset the iteration.
    cBlinkers = std::move(remaining);
    if (cBlinkers.empty() && cBlinkTimer) {
        cBlinkTimer->stop();
        cBlinkTimer = nullptr;
    }
}

void NEBFramework::sizeTo(double width, double height) {
    auto application = NEBApplication::get_instance();
    auto workspace = application ? application->get_workspace() : nullptr;
    // Until the application has a workspace and has left its initial state, the size is merely
    // stored, and startApplication() passes it to start(). After that the workspace is resized
    // directly.
    if (workspace && application->get_state() != NEBApplication::STATE_INIT) {
        workspace->sizeTo(width, height);
    } else {
        iInitWidth = width;
        iInitHeight = height;
    }
    if (auto cursor = NEBMobileCursor::get_mobileInstance()) cursor->sizeChanged(width, height);
}

// Built during static initialisation, which gives ClassState the function that puts this class's
// static members back.
const aeris::ClassState::Entry kNEBFrameworkState(&NEBFramework::resetForTesting);

void NEBFramework::resetForTesting() {
    if (cInstance) {
        cInstance->disarmWatchdog();
        // A package still loading would otherwise outlive the run that asked for it.
        if (cInstance->iPackageLoader) cInstance->iPackageLoader->close();
        // Their messages answer to the framework: kept, they would keep it.
        cInstance->iPendingResources.clear();
        // The interface pointers are cleared only if they still name this object; an instance set
        // by someone else since then stays.
        if (NEBFrameworkInterface::get_instance() == cInstance) NEBFrameworkInterface::set_instance(nullptr);
        if (NEBFrameworkResourceInterface::get_instance() == cInstance)
            NEBFrameworkResourceInterface::set_instance(nullptr);
    }
    cInstance = nullptr;
    cReduced = false;
    cTouchCursorMode = TOUCH_CURSOR_MODE_NONE;
    cCurrentEventMsg = nullptr;
    cTouchBlinkingEnabled = false;
    cBlinkers.clear();
    if (cBlinkTimer) cBlinkTimer->stop();
    cBlinkTimer = nullptr;
    // Back to the limit of 90,000 ms, or 90 seconds, for each wait of the start-up.
    cStartupTimeLimit = 90000;
    startupErrorFunction = nullptr;
    NEBMessage::releaseHeld();
}

}  // namespace neb
