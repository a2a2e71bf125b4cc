/*
 * Turns clicks on displayed objects into tracker data and answers a host page's questions about
 * the movie. Once the movie is on the stage, one listener on its root hands each click to
 * sendClickMapEvent, which names the target by its path and may send a link call through the
 * tracker. The page functions go the other way: they read tracker settings or walk the display
 * tree when called. Both kinds of callback hold a weak reference to iAlive and do nothing once the
 * module is gone.
 */
#include "metrion/TallyscopeClickMap.h"

#include <cmath>
#include <vector>

#include "aeris/core/Conversions.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/ExternalInterface.h"
#include "metrion/Tallyscope.h"

namespace metrion {

namespace {

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail.
bool endsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

// The flag is raised before the first registration, so a failure part way is not retried by a
// later tracker. The functions stay bound to the module that registered them and answer null after
// it is destroyed.
Tallyscope_Module_ClickMap::Tallyscope_Module_ClickMap(Tallyscope& tracker) : s(tracker) {
    try {
        if (aeris::ExternalInterface::available() && !isExternalSet) {
            isExternalSet = true;
            using Args = std::span<const aeris::Value>;
            const std::weak_ptr<bool> alive = iAlive;
            auto add = [&](const char* name, std::string (Tallyscope_Module_ClickMap::*getter)() const) {
                aeris::ExternalInterface::addCallback(name, [this, alive, getter](Args) -> aeris::Value {
                    if (!alive.lock()) return nullptr;
                    return (this->*getter)();
                });
            };
            add("s_getDOMIndex", &Tallyscope_Module_ClickMap::getDOMIndex);
            add("s_getTrackClickMap", &Tallyscope_Module_ClickMap::getTrackClickMap);
            add("s_getAccount", &Tallyscope_Module_ClickMap::getAccount);
            add("s_getPageName", &Tallyscope_Module_ClickMap::getPageName);
            add("s_getPageURL", &Tallyscope_Module_ClickMap::getPageURL);
            add("s_getMovieID", &Tallyscope_Module_ClickMap::getMovieID);
            add("s_getVersion", &Tallyscope_Module_ClickMap::getVersion);
            add("s_getCharSet", &Tallyscope_Module_ClickMap::getCharSet);
            add("s_getCMFURL", &Tallyscope_Module_ClickMap::getCMFURL);
        }
    } catch (const std::exception&) {
        // A page that refuses a function leaves the rest unregistered.
    }
}

// iAlive goes first, so a callback that still fires finds its weak reference expired before it
// touches this object.
Tallyscope_Module_ClickMap::~Tallyscope_Module_ClickMap() {
    iAlive.reset();
    if (auto root = iClickRoot.lock()) root->removeEventListener(iClickListener);
}

std::shared_ptr<aeris::DisplayObject> Tallyscope_Module_ClickMap::movieObject() const {
    return s.movie().asObject<aeris::DisplayObject>();
}

// May be called repeatedly: the same root keeps its listener, and a new root gets one after the
// old root's is removed, so a click is not handled twice. A movie without a root serves as its
// own.
void Tallyscope_Module_ClickMap::onAddedToStage() {
    const auto movie = movieObject();
    if (!movie) return;
    const auto root = movie->root() ? movie->root() : movie;
    if (iClickRoot.lock() == root) return;
    if (auto old = iClickRoot.lock()) old->removeEventListener(iClickListener);
    const std::weak_ptr<bool> alive = iAlive;
    iClickListener = root->addEventListener(
        aeris::MouseEvent::CLICK,
        [this, alive](const std::shared_ptr<aeris::Event>& event) {
            if (alive.lock()) onMouseClick(event);
        },
        true);
    iClickRoot = root;
}

void Tallyscope_Module_ClickMap::onMouseClick(const std::shared_ptr<aeris::Event>& event) {
    try {
        if (auto object = event->targetAs<aeris::DisplayObject>()) sendClickMapEvent(object);
    } catch (const std::exception&) {
        // A click the map cannot name is not counted.
    }
}

// The object id is stored before the link call is made. The link call needs autoTrack to be a real
// boolean true, not a text, and a movie URL that is not empty.
void Tallyscope_Module_ClickMap::sendClickMapEvent(const std::shared_ptr<aeris::DisplayObject>& object) {
    const std::string url = s.getMovieURL();
    if (Tallyscope::isSet(s.get("trackClickMap"))) s.set("objectID", getObjectID(object));
    if (s.get("autoTrack").isBool() && s.get("autoTrack").asBool() && !url.empty()) {
        std::string name = url.substr(0, url.find('?'));
        // Keeps the end of the address, where the file name is: of 100 characters before the '?',
        // the first 23 are dropped.
        if (name.size() > 77) name = name.substr(name.size() - 77);
        s.trackLink(url, "o", "Tallyscope.AutoTrack:" + name);
    }
}

std::string Tallyscope_Module_ClickMap::getObjectID(const std::shared_ptr<aeris::DisplayObject>& object) const {
    const std::string path = getFullPath(object);
    if (path.empty()) return path;
    return getMovieID() + ":" + path;
}

// Walks from the object upwards, putting each name in front. With a stage holding "app", then
// "menu", then "ok", the path of the last is "app.menu.ok".
std::string Tallyscope_Module_ClickMap::getFullPath(const std::shared_ptr<aeris::DisplayObject>& object) {
    if (!object) return "";
    std::vector<std::string> names;
    std::shared_ptr<aeris::DisplayObject> at = object;
    // The stage, the one ancestor without a parent, is not part of the path; an object
    // off every list is named by itself.
    do {
        names.insert(names.begin(), at->name());
        at = at->parent();
    } while (at && at->parent());
    std::string path;
    for (const std::string& name : names) path += (path.empty() ? "" : ".") + name;
    if (endsWith(path, ".frs") || endsWith(path, ".fds")) path.resize(path.size() - 4);
    return path;
}

// A configured movieID wins; otherwise the file name of the movie's URL is used without folder or
// extension, so "media/player.abc" gives "player". A dot before the last slash belongs to a folder
// and is ignored: "v1.2/player" also gives "player".
std::string Tallyscope_Module_ClickMap::getMovieID() const {
    const std::string url = getCMFURL();
    std::string id = Tallyscope::isSet(s.get("movieID")) ? s.get("movieID").asString() : std::string();
    if (id.empty() && !url.empty()) {
        const std::size_t slash = url.rfind('/');
        const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
        const std::size_t dot = url.rfind('.');
        id = url.substr(from, dot == std::string::npos || dot < from ? std::string::npos : dot - from);
    }
    return id.empty() ? "movieID undefined" : id;
}

std::string Tallyscope_Module_ClickMap::getCMFURL() const {
    if (!Tallyscope::isSet(s.movie())) return "";
    if (movieObject()) return text("movieFileURL");
    return s.getMovieClipURL(s.movie());
}

// Starts with the stage size and adds one "|path,x,y,w,h" entry per descendant of the movie, as in
// "800,600|app.menu,10,20,100,50". The movie itself gets no entry, and without a stage the result
// is empty.
std::string Tallyscope_Module_ClickMap::getIndex() const {
    const auto movie = movieObject();
    if (!movie) return "";
    const auto stage = movie->stage();
    if (!stage) return "";
    std::string index = aeris::numberToString(stage->stageWidth()) + "," + aeris::numberToString(stage->stageHeight());
    if (const auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(movie))
        index += indexChildren(*container);
    return index;
}

// Depth first: a container's own entry comes directly before those of its children.
std::string Tallyscope_Module_ClickMap::indexChildren(const aeris::DisplayObjectContainer& container) const {
    std::string index;
    for (int i = 0; i < container.numChildren(); ++i) {
        const auto child = container.getChildAt(i);
        if (!child) continue;
        index.push_back('|');
        index.append(getDOMID(child));
        if (const auto nested = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(child))
            index += indexChildren(*nested);
    }
    return index;
}

std::string Tallyscope_Module_ClickMap::getDOMID(const std::shared_ptr<aeris::DisplayObject>& object) {
    if (!object) return "";
    const Geometry g = getGeom(object);
    auto n = [](double v) { return aeris::numberToString(v); };
    return getFullPath(object) + "," + n(g.x) + "," + n(g.y) + "," + n(g.w) + "," + n(g.h);
}

// The recursion ends at the object without a parent, which counts as 0,0 with no size. Rounding
// happens at every level, so a child adds its position to a parent position that is already whole:
// 10.4 inside 5.3 gives 10.4 + 5, rounded to 15.
Tallyscope_Module_ClickMap::Geometry Tallyscope_Module_ClickMap::getGeom(const std::shared_ptr<aeris::DisplayObject>& object) {
    Geometry g;
    if (!object || !object->parent()) return g;
    const Geometry parent = getGeom(object->parent());
    g.x = object->x() + parent.x;
    g.y = object->y() + parent.y;
    g.w = object->width();
    g.h = object->height();
    g.x = std::floor(g.x + 0.5);
    g.y = std::floor(g.y + 0.5);
    g.w = std::ceil(g.w);
    g.h = std::ceil(g.h);
    return g;
}

std::string Tallyscope_Module_ClickMap::text(const char* name) const {
    const aeris::Value& value = s.get(name);
    return value.isNullOrUndefined() ? std::string() : value.asString();
}

// Uses the same isSet test as sendClickMapEvent, so the page is told what a click would really do.
std::string Tallyscope_Module_ClickMap::getTrackClickMap() const {
    return Tallyscope::isSet(s.get("trackClickMap")) ? "true" : "false";
}
std::string Tallyscope_Module_ClickMap::getAccount() const { return text("account"); }
std::string Tallyscope_Module_ClickMap::getPageName() const { return text("pageName"); }
std::string Tallyscope_Module_ClickMap::getPageURL() const { return text("pageURL"); }
std::string Tallyscope_Module_ClickMap::getVersion() const { return text("version"); }
std::string Tallyscope_Module_ClickMap::getCharSet() const { return text("charSet"); }

}  // namespace metrion
