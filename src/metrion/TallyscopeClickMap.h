#pragma once

#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"

namespace aeris {
class DisplayObject;
class DisplayObjectContainer;
class Event;
}  // namespace aeris

namespace metrion {

class Tallyscope;

// The tracker's click map: names a display object by "<movie id>:<root>.<…>.<name>",
// stores the clicked object's id for the next call when click maps are on, sends a link
// call per click with auto-tracking, and offers a page that hosts the application (none
// here) the page data and an index of every displayed object with its stage geometry.
class Tallyscope_Module_ClickMap {
public:
    // Host-page functions are registered once per process, however many trackers exist.
    static inline bool isExternalSet = false;

    explicit Tallyscope_Module_ClickMap(Tallyscope& s);
    ~Tallyscope_Module_ClickMap();
    Tallyscope_Module_ClickMap(const Tallyscope_Module_ClickMap&) = delete;
    Tallyscope_Module_ClickMap& operator=(const Tallyscope_Module_ClickMap&) = delete;

    // The tracker's movie is on the stage: every click below its root is seen.
    void onAddedToStage();
    void onMouseClick(const std::shared_ptr<aeris::Event>& event);
    void sendClickMapEvent(const std::shared_ptr<aeris::DisplayObject>& object);

    std::string getObjectID(const std::shared_ptr<aeris::DisplayObject>& object) const;
    static std::string getFullPath(const std::shared_ptr<aeris::DisplayObject>& object);
    std::string getMovieID() const;
    std::string getCMFURL() const;
    std::string getIndex() const;
    std::string getDOMIndex() const { return getIndex(); }
    std::string indexChildren(const aeris::DisplayObjectContainer& container) const;
    static std::string getDOMID(const std::shared_ptr<aeris::DisplayObject>& object);

    struct Geometry {
        double x = 0, y = 0, w = 0, h = 0;
    };
    // Stage geometry: each level's position added to its parent's, x and y rounded, width
    // and height rounded up.
    static Geometry getGeom(const std::shared_ptr<aeris::DisplayObject>& object);

    std::string getTrackClickMap() const;
    std::string getAccount() const;
    std::string getPageName() const;
    std::string getPageURL() const;
    std::string getVersion() const;
    std::string getCharSet() const;

private:
    std::shared_ptr<aeris::DisplayObject> movieObject() const;
    std::string text(const char* name) const;

    Tallyscope& s;
    std::weak_ptr<aeris::DisplayObject> iClickRoot;
    aeris::ListenerId iClickListener;
    std::shared_ptr<bool> iAlive = std::make_shared<bool>(true);
};

}  // namespace metrion
