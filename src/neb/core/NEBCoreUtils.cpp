/*
 * Gathers the framework's static helpers: building objects from XML, joining URLs, shortening
 * text, making identifiers, angle arithmetic, stopwatches and the mouse. Object building works in
 * nested scopes: startObjectFromXML opens one, createObjectFromXML adds to the innermost, and
 * endObjectFromXML runs postCreate on its objects and closes it. createObjectTree wraps these
 * three steps and restores the scopes on failure. The scope stack, the factory hook and the
 * stopwatches live in one shared state, so each start call needs its matching end call.
 */
#include "neb/core/NEBCoreUtils.h"

#include <cerrno>
#include <cmath>
#include <numbers>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/window/Mouse.h"
#include "neb/core/NEBChainDispatcher.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBMobileCursorInterface.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBTextFieldInterface.h"
#include "neb/core/NullReference.h"

namespace neb {

namespace {

struct CreationState {
    // cInitStack, innermost last; its last entry is cCurrentObjList.
    std::vector<std::shared_ptr<NEBCoreUtils::ObjectList>> cInitStack;
    NEBCoreUtils::FactoryFunction cFactoryFunction;
    // cStopWatchArray: created by the first startStopwatch.
    std::unique_ptr<std::vector<std::int32_t>> cStopWatchArray;

    // Never deleted, so it outlives the other static objects.
    static CreationState& get() {
        static CreationState* state = new CreationState;
        return *state;
    }
};

std::shared_ptr<NEBFrameworkInterface> framework() {
    auto framework = NEBFrameworkInterface::get_instance();
    if (!framework) throwNullReference("NEBFramework.instance");
    return framework;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Characters of a UTF-8 text, counted as code points so that cutting never splits one.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is two bytes
        // but counts as one.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Cuts where character n would begin: for "aéb" and 2 it stops at byte 3 and returns "aé". A text
// of n characters or fewer comes back whole.
std::string firstCharacters(const std::string& text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

}  // namespace

// Null when no scope is open. The returned pointer keeps the list alive after its scope has
// closed.
std::shared_ptr<const NEBCoreUtils::ObjectList> NEBCoreUtils::get_currentObjList() {
    auto& stack = CreationState::get().cInitStack;
    if (stack.empty()) return nullptr;
    return stack.back();
}

const NEBCoreUtils::FactoryFunction& NEBCoreUtils::get_factoryFunction() {
    return CreationState::get().cFactoryFunction;
}

void NEBCoreUtils::set_factoryFunction(FactoryFunction function) {
    CreationState::get().cFactoryFunction = std::move(function);
}

void NEBCoreUtils::startObjectFromXML() { CreationState::get().cInitStack.push_back(std::make_shared<ObjectList>()); }

// Asks the factory hook first and falls back to the class registered under the element's name when
// the hook gives null. An unknown name returns null and adds nothing to the scope. The object
// joins the scope only after its construction, so getObjectForID cannot find it there before that.
std::shared_ptr<NEBObject> NEBCoreUtils::createObjectFromXML(const aeris::XML& element) {
    auto& state = CreationState::get();
    if (state.cInitStack.empty()) throwNullReference("NEBCoreUtils.currentObjList");
    if (element.isNull()) throwNullReference("element");
    std::string name = element.localName();
    std::shared_ptr<NEBObject> object;
    if (state.cFactoryFunction) {
        // Copied: the hook may replace itself while it runs.
        FactoryFunction factory = state.cFactoryFunction;
        object = factory(name, element);
    }
    if (!object) {
        const NEBClass* cls = NEBClasses::classForName(name);
        if (!cls) return nullptr;
        object = cls->construct(element);
    }
    // The innermost scope now, which is the one this call started in: scopes opened by
    // the construction are closed again by it.
    state.cInitStack.back()->push_back(object);
    return object;
}

// Calls postCreate from the last object to the first. The scope stays open meanwhile, so a
// postCreate can still look up its neighbours with getObjectForID.
void NEBCoreUtils::endObjectFromXML() {
    auto& stack = CreationState::get().cInitStack;
    if (stack.empty()) throwNullReference("NEBCoreUtils.currentObjList");
    std::shared_ptr<ObjectList> list = stack.back();
    // By index: a postCreate may append to this scope, and only the objects present when
    // the scope ends are finished here.
    for (std::size_t i = list->size(); i-- > 0;) {
        // Held by its own pointer, because an append during postCreate may reallocate the list.
        std::shared_ptr<NEBObject> object = (*list)[i];
        object->postCreate();
    }
    stack.pop_back();
}

std::shared_ptr<NEBObject> NEBCoreUtils::createObjectTree(const aeris::XML& element) {
    auto& stack = CreationState::get().cInitStack;
    startObjectFromXML();
    // Counts the scope just opened: with two open before, depth is 3 and a failure cuts the stack
    // back to 2, including inner scopes left open.
    const std::size_t depth = stack.size();
    try {
        std::shared_ptr<NEBObject> object = createObjectFromXML(element);
        endObjectFromXML();
        return object;
    } catch (...) {
        // Leave the scopes as they were before the call, so that a failed build does not
        // swallow the objects of later ones.
        if (stack.size() >= depth) stack.resize(depth - 1);
        throw;
    }
}

// Searches the innermost scope only, newest first, so of two objects with the same id the later
// one is found. An empty id and "targetChain" are answered without an open scope.
std::shared_ptr<NEBObject> NEBCoreUtils::getObjectForID(const std::string& id) {
    if (id.empty()) return nullptr;
    if (id == "targetChain") return NEBChainDispatcher::get_instance();
    auto list = get_currentObjList();
    if (!list) throwNullReference("NEBCoreUtils.currentObjList");
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (*it && (*it)->get_id() == id) return *it;
    }
    return nullptr;
}

std::string NEBCoreUtils::concatURL(const std::string& base, const std::string& path) {
    std::string relative = path;
    if (auto pos = relative.find("LANGUAGE"); pos != std::string::npos) {
        relative.replace(pos, 8, framework()->get_language());
    }
    if (auto pos = relative.find("THEME"); pos != std::string::npos) {
        relative.replace(pos, 5, framework()->get_themeName());
    }

    std::string scheme;
    std::string rest = base;
    if (auto pos = base.find("://"); pos != std::string::npos) {
        scheme = base.substr(0, pos + 2);
        rest = base.substr(pos + 2);
    }
    // Drops the file name after the last slash; a base without a slash contributes nothing.
    if (rest.empty() || rest.back() != '/') {
        auto slash = rest.rfind('/');
        rest = slash == std::string::npos ? std::string() : rest.substr(0, slash + 1);
    }
    // Has to come before the slashes are collapsed, which would shorten the "//" of an absolute
    // address.
    if (startsWith(relative, "http://") || startsWith(relative, "https://") || startsWith(relative, "ftp://")) {
        return relative;
    }
    std::string url;
    for (char c : rest + relative) {
        if (c == '/' && !url.empty() && url.back() == '/') continue;
        url += c;
    }
    const bool leadingSlash = scheme.empty() && !url.empty() && url.front() == '/';

    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        auto slash = url.find('/', start);
        segments.push_back(url.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    while (true) {
        std::size_t index = 0;
        while (index < segments.size() && segments[index] != "..") ++index;
        // A ".." at the very front has no folder to remove and stays, as in "../x" with an empty
        // base.
        if (index == segments.size() || index == 0) break;
        // Removes the ".." and the segment before it, then searches again from the start, since
        // the indexes have shifted.
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(index - 1),
                       segments.begin() + static_cast<std::ptrdiff_t>(index + 1));
    }
    if (leadingSlash) scheme += "/";
    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) joined += '/';
        joined += segments[i];
    }
    return scheme + joined;
}

// Returns whether the text was changed. The 5 is added to each measurement, so the first check and
// the loop apply the same limit.
bool NEBCoreUtils::truncateText(NEBTextFieldInterface& field, double width) {
    double measured = field.get_textWidth() + 5;
    if (!(measured > width)) return false;
    if (width < 0) {
        field.set_text("");
        return true;
    }
    const std::string text = field.get_text();
    // Estimates the count from the average character width: 21 characters measuring 105 average 5,
    // so a width of 52 starts at 10. The loop then drops one character at a time until the text
    // with its dots fits.
    const double fits = std::floor(width / (measured / static_cast<double>(characterCount(text))));
    std::int32_t n = aeris::toInt32(fits);
    while (measured > width && n >= 0) {
        field.set_text(firstCharacters(text, static_cast<std::size_t>(n)) + "...");
        measured = field.get_textWidth() + 5;
        if (measured > width) --n;
    }
    // Not even the dots alone fitted.
    if (n < 0) field.set_text("");
    return true;
}

// Turns 16 random bytes into 32 digits, high half of each byte first, with dashes before digits 8,
// 12, 16 and 20: groups of 8, 4, 4, 4 and 12, 36 characters in all.
std::string NEBCoreUtils::createGUID() {
    unsigned char bytes[16];
    aeris::secureRandom(bytes, sizeof bytes);
    std::string guid;
    guid.reserve(36);
    for (std::size_t i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) guid += '-';
        unsigned nibble = (i % 2 == 0) ? (bytes[i / 2] >> 4) : (bytes[i / 2] & 0x0F);
        guid += static_cast<char>(ALPHA_CHAR_CODES[nibble]);
    }
    return guid;
}

double NEBCoreUtils::RAD(double degrees) { return std::numbers::pi * (degrees / 180); }

double NEBCoreUtils::DEG(double radians) { return radians / std::numbers::pi * 180; }

// Halves go up, towards positive infinity: with 0 decimals 2.5 gives 3 and -2.5 gives -2.
double NEBCoreUtils::round(double value, double decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::floor(value * scale + 0.5) / scale;
}

// Answers from -pi/2 up to, but not including, 3*pi/2, unlike atan2: (-1, -1) gives 5*pi/4. The
// origin gives pi/2.
double NEBCoreUtils::angleFromPoint(double x, double y) {
    if (x == 0) return y < 0 ? -std::numbers::pi / 2 : std::numbers::pi / 2;
    if (x < 0) return std::numbers::pi - std::atan(y / -x);
    return std::atan(y / x);
}

// Stopwatches nest: each start pushes a time, and the other two calls act on the latest one.
void NEBCoreUtils::startStopwatch() {
    auto& watches = CreationState::get().cStopWatchArray;
    if (!watches) watches = std::make_unique<std::vector<std::int32_t>>();
    watches->push_back(aeris::getTimer());
}

// Restarts the innermost stopwatch from now; does nothing when none is running.
void NEBCoreUtils::deltaStopwatch(const std::string&) {
    auto& watches = CreationState::get().cStopWatchArray;
    if (watches && !watches->empty()) watches->back() = aeris::getTimer();
}

void NEBCoreUtils::endStopwatch() {
    auto& watches = CreationState::get().cStopWatchArray;
    if (watches && !watches->empty()) watches->pop_back();
}

// The touch cursor's position is global and has to be converted to the target's coordinates; the
// target's own mouse position is used when there is no such cursor.
aeris::Point NEBCoreUtils::getMousePos(const aeris::DisplayObject& target) {
    if (auto cursor = NEBMobileCursorInterface::get_instance())
        return target.globalToLocal(cursor->get_touchCursorPos());
    return aeris::Point(target.mouseX(), target.mouseY());
}

// With a touch cursor present, its sprite is updated whatever show says, and the system cursor is
// left alone.
void NEBCoreUtils::showMouse(bool show) {
    if (auto cursor = NEBMobileCursorInterface::get_instance()) {
        cursor->updateCursorSprite();
    } else if (show) {
        aeris::Mouse::show();
    } else {
        aeris::Mouse::hide();
    }
}

}  // namespace neb
