#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace metrion {

// Players outside the program as the media module's auto-tracking meets them. Nothing in
// Lumora plays media; an object that plays implements the interface of its kind beside its
// aeris::Object (display object) base. Events arrive as values with the members each kind
// names.
using TallyscopePlayerListener = std::function<void(const aeris::Value& event)>;

// A video player of a hosted player experience: "videoStart", "videoProgress" (with a
// number "position" in seconds), "videoStop", "startBuffering", "seek", "videoComplete".
class TallyscopeVideoPlayer {
public:
    virtual ~TallyscopeVideoPlayer() = default;
    virtual void addEventListener(const std::string& type, TallyscopePlayerListener listener) = 0;
    // The current video: "id" and "length" (milliseconds); null when none.
    virtual aeris::Value getCurrentVideo() = 0;
    virtual aeris::Value getVideoPosition() = 0;
    virtual bool isPlaying() = 0;
};

// The container of a player experience; its video player once the experience is ready.
class TallyscopePlayerContainer {
public:
    virtual ~TallyscopePlayerContainer() = default;
    // Null while the experience is not ready. The player is also an aeris::Object.
    virtual std::shared_ptr<aeris::Object> readyVideoPlayer() = 0;
};

// A playback component: "stateChange" (with "state" and "playheadTime") and "complete".
class TallyscopePlaybackComponent {
public:
    virtual ~TallyscopePlaybackComponent() = default;
    virtual void addEventListener(const std::string& type, TallyscopePlayerListener listener) = 0;
    virtual aeris::Value source() = 0;
    virtual double totalTime() = 0;
    virtual double playheadTime() = 0;
    virtual std::string state() = 0;
};

// A network stream (class name "NetStream"): "netStatus" events with "info"."code"; its
// info with "uri", "resourceName" and "metaData" ("duration", "audiodelay", "mediaName",
// "title").
class TallyscopeNetStream {
public:
    virtual ~TallyscopeNetStream() = default;
    virtual void addEventListener(const std::string& type, TallyscopePlayerListener listener) = 0;
    virtual double time() = 0;
    virtual aeris::Value info() = 0;
};

// The runtime's stream monitor, registered as the class "flarion.net.NetMonitor" where one
// exists: the streams there are, and each one made later.
class TallyscopeNetMonitor {
public:
    virtual ~TallyscopeNetMonitor() = default;
    virtual std::vector<aeris::Value> listStreams() = 0;
    virtual void onStreamCreate(std::function<void(const aeris::Value& stream)> created) = 0;
};
class TallyscopeNetMonitorClass : public aeris::Object {
public:
    virtual std::shared_ptr<TallyscopeNetMonitor> construct() = 0;
};

}  // namespace metrion
