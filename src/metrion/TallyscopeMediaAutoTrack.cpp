// The media module's auto-tracking: finding players and turning their events into reports.
#include <cmath>

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeMedia.h"
#include "metrion/TallyscopeMediaPlayers.h"

namespace metrion {

namespace {

// Serves both as the player name in each report and as the prefix of the item name that
// videoPlayerReport builds.
constexpr const char* kContainerPlayerName = "Brightcove 3";
constexpr const char* kComponentPlayerName = "Flarion FLVPlayback";

// Resolves the node to its object, then casts across to the interface. The result is null when the
// node holds no object or the object lacks the interface. The pointer is borrowed, so something
// else must keep the object alive while it is used.
template <class Interface>
Interface* as(const aeris::Value& node) {
    const auto object = node.asObject<aeris::Object>();
    return object ? dynamic_cast<Interface*>(object.get()) : nullptr;
}

bool hasText(const aeris::Value& v) { return Tallyscope::isSet(v); }

}  // namespace

// State kept for one attached stream. The module's `streams` list holds the strong reference,
// while listeners, timers and the monitor hold weak ones and do nothing once the record is gone.
struct Tallyscope_Module_Media::StreamRecord {
    aeris::Value player;
    TallyscopeNetStream* stream = nullptr;
    // Position at attach time. The one-shot probe compares against it to notice a stream that was
    // already running.
    double firstTime = 0;
    // Written at the end of streamEvent. Monitor ticks are sent only while it is true, and the
    // probe reports a play only while it is false.
    bool playing = false;
    // True from the first seek start until the position has left `seekStartTime`, so repeated
    // start notices yield a single stop.
    bool seeking = false;
    double seekStartTime = 0;
    std::shared_ptr<aeris::Timer> seekInterval;
    std::shared_ptr<aeris::Timer> firstTimeInterval;
};

// Turning this on starts a 100 ms poll that lasts until doAutoTrack has what it needs. Turning it
// off detaches nothing: videoPlayerReport, componentReport and streamEvent check the flag and
// return early instead.
void Tallyscope_Module_Media::setAutoTrack(bool on) {
    _autoTrack = on;
    if (!on) return;
    startAutoTrackInterval(100);
}

void Tallyscope_Module_Media::startAutoTrackInterval(double ms) {
    // The previous timer is stopped first, otherwise two polls would run side by side after a
    // restart with another interval.
    if (autoTrackInterval) autoTrackInterval->stop();
    autoTrackInterval = std::make_shared<aeris::Timer>(ms, 0);
    // The callback captures `this`, so it first checks this weak handle. `iAlive` is a member and
    // expires together with the module.
    const std::weak_ptr<bool> alive = iAlive;
    autoTrackInterval->addEventListener(aeris::TimerEvent::TIMER, [this, alive](const std::shared_ptr<aeris::Event>&) {
        if (alive.lock()) doAutoTrack();
    });
    autoTrackInterval->start();
}

// One poll step. Returning before the timer is stopped means "try again on the next tick", which
// is how a missing account or movie is waited for.
void Tallyscope_Module_Media::doAutoTrack() {
    if (!Tallyscope::isSet(s.get("account"))) return;
    if (autoTrackNetStreams) {
        const auto monitorClass = Tallyscope::getClass("flarion.net.NetMonitor").asObject<TallyscopeNetMonitorClass>();
        // The assignment keeps the monitor in the member for later stream notices. When the class
        // or the instance is not available, control falls through to the display tree walk.
        if (monitorClass && (netMonitor = monitorClass->construct())) {
            if (autoTrackInterval) autoTrackInterval->stop();
            // Streams that exist already are attached here, and the subscription below brings in
            // those created later. The movie is not walked in this mode.
            for (const aeris::Value& stream : netMonitor->listStreams()) autoAttach(stream, true);
            const std::weak_ptr<bool> alive = iAlive;
            netMonitor->onStreamCreate([this, alive](const aeris::Value& stream) {
                if (alive.lock() && Tallyscope::isSet(stream)) autoAttach(stream, true);
            });
            return;
        }
    }
    if (!Tallyscope::isSet(s.movie())) return;
    // The fast poll ends once the movie exists. If the walk attaches nothing, a one-second timer
    // takes over and calls back here until `autoTrackDone` is set.
    if (autoTrackInterval) autoTrackInterval->stop();
    if (_autoTrack && !autoTrackDone) {
        autoAttach(s.movie(), true);
        if (!autoTrackDone) startAutoTrackInterval(1000);
    }
}

// Handlers are asked in the order they were added, after the built-in stream step, and the first
// to return true claims the node. An empty handler is refused because calling it would throw.
bool Tallyscope_Module_Media::addAutoTrackHandler(Handler handler) {
    if (!handler) return false;
    handlerList.push_back(std::move(handler));
    return true;
}

// Tries the node itself first and its children only if that fails. False can also mean "queued":
// with auto-tracking off and no account yet, a node given explicitly waits in `attachList`, while
// an automatic one is dropped.
bool Tallyscope_Module_Media::autoAttach(const aeris::Value& node, bool automatic) {
    if (!_autoTrack && !Tallyscope::isSet(s.get("account"))) {
        if (!automatic) attachList.push_back(node);
        return false;
    }
    if (!attachList.empty()) {
        // The list is emptied before the loop because each nested call checks it again. Were it
        // still filled, the calls would recurse without end.
        const std::vector<aeris::Value> deferred = std::exchange(attachList, {});
        for (const aeris::Value& waiting : deferred) autoAttach(waiting, false);
    }
    if (!Tallyscope::isSet(node)) return false;
    bool attached = false;
    if (as<TallyscopePlayerContainer>(node)) attached = attachPlayerContainer(node);
    if (!attached && as<TallyscopePlaybackComponent>(node)) attached = attachPlaybackComponent(node);
    else if (!attached) {
        // Reached only by nodes that are not playback components. A player container whose video
        // player is not ready also comes through here and may still be claimed by a handler.
        attached = _attach(node);
        for (std::size_t i = 0; !attached && i < handlerList.size(); ++i) attached = handlerList[i](node);
    }
    if (!attached)
        if (const auto container = node.asObject<aeris::DisplayObjectContainer>()) {
            bool below = false;
            // There is no early exit, so several players under one container are all attached. One
            // success is enough for the container to count as attached.
            for (int i = 0; i < container->numChildren(); ++i)
                if (autoAttach(aeris::Value(std::static_pointer_cast<aeris::Object>(container->getChildAt(i))), automatic))
                    below = true;
            attached = below;
        }
    // Explicit attachments set this too, which ends the repeated walks of doAutoTrack.
    if (attached) autoTrackDone = true;
    return attached;
}

// ---- a player experience's video player

bool Tallyscope_Module_Media::attachPlayerContainer(const aeris::Value& node) {
    // The caller has already checked the interface, so the cast cannot be null. Without a usable
    // video player the result is false and a later walk can try again.
    const auto playerObject = as<TallyscopePlayerContainer>(node)->readyVideoPlayer();
    auto* player = dynamic_cast<TallyscopeVideoPlayer*>(playerObject.get());
    if (!player) return false;
    // Held weakly because the listeners below are registered on this same player, and a strong
    // reference in them could keep it alive for good.
    const std::weak_ptr<aeris::Object> weakPlayer = playerObject;
    const std::weak_ptr<bool> alive = iAlive;
    // Wraps a handler so that it runs only while module and player both exist and the event is
    // set. The locked pointer keeps the player alive until the handler returns.
    auto guarded = [alive, weakPlayer](auto handle) {
        return [alive, weakPlayer, handle](const aeris::Value& event) {
            const auto p = weakPlayer.lock();
            if (alive.lock() && p && Tallyscope::isSet(event)) handle(aeris::Value(p), event);
        };
    };
    // Shared by start and progress events, so a play is reported repeatedly during playback. An
    // event without a numeric position passes -1, which makes videoPlayerReport ask the player.
    auto play = guarded([this](const aeris::Value& p, const aeris::Value& event) {
        if (!as<TallyscopeVideoPlayer>(p)->isPlaying()) return;
        const aeris::Value& position = event.get("position");
        videoPlayerReport(p, EVENT_PLAY, position.isNumber() ? position.asNumber() : -1);
    });
    auto stopped = guarded([this](const aeris::Value& p, const aeris::Value&) { videoPlayerReport(p, EVENT_STOP, -1); });
    auto complete =
        guarded([this](const aeris::Value& p, const aeris::Value&) { videoPlayerReport(p, EVENT_CLOSE, -1); });
    player->addEventListener("videoProgress", play);
    player->addEventListener("videoStart", play);
    player->addEventListener("videoStop", stopped);
    // Buffering and seeking count as stops. The next progress event while the player is playing
    // reports a play again.
    player->addEventListener("startBuffering", stopped);
    player->addEventListener("seek", stopped);
    player->addEventListener("videoComplete", complete);
    startMonitor(
        playerObject.get(), [weakPlayer] { return !weakPlayer.expired(); },
        [this, weakPlayer] {
            const auto p = weakPlayer.lock();
            if (p && dynamic_cast<TallyscopeVideoPlayer*>(p.get())->isPlaying())
                videoPlayerReport(aeris::Value(p), EVENT_MONITOR, -1);
        });
    return true;
}

// Common exit for the listeners and the monitor tick. Nothing is reported without a video id,
// since the item name is built from it.
void Tallyscope_Module_Media::videoPlayerReport(const aeris::Value& playerValue, int code, double offset) {
    auto* player = as<TallyscopeVideoPlayer>(playerValue);
    if (!_autoTrack || !player) return;
    const aeris::Value video = player->getCurrentVideo();
    if (!Tallyscope::isSet(video) || !Tallyscope::isSet(video.get("id"))) return;
    const std::string name = std::string(kContainerPlayerName) + ":" + video.get("id").asString();
    // The player's length is divided by 1000, so 90500 is reported as 90.5.
    const double length = video.get("length").asNumber() / 1000;
    // A negative offset means the event had no position. The player is asked instead, and a NaN
    // answer becomes 0.
    if (offset < 0) {
        offset = player->getVideoPosition().asNumber();
        if (!(offset != 0 && !std::isnan(offset))) offset = 0;
    }
    autoEvent(name, length, kContainerPlayerName, code, offset, 0, "", -1, nullptr, playerValue);
}

// ---- a playback component

bool Tallyscope_Module_Media::attachPlaybackComponent(const aeris::Value& node) {
    auto* component = as<TallyscopePlaybackComponent>(node);
    const std::weak_ptr<aeris::Object> weak = node.asObject<aeris::Object>();
    const std::weak_ptr<bool> alive = iAlive;
    // Completion passes -1, so componentReport reads the playhead itself.
    component->addEventListener("complete", [this, alive, weak](const aeris::Value& event) {
        const auto c = weak.lock();
        if (alive.lock() && c && Tallyscope::isSet(event)) componentReport(aeris::Value(c), EVENT_CLOSE, -1);
    });
    component->addEventListener("stateChange", [this, alive, weak](const aeris::Value& event) {
        const auto c = weak.lock();
        if (!alive.lock() || !c || !Tallyscope::isSet(event) || !hasText(event.get("state"))) return;
        const double offset = event.get("playheadTime").asNumber();
        const std::string state = event.get("state").asString();
        // States other than those named here report nothing. Buffering, rewinding and seeking are
        // stops, just like a pause.
        if (state == "playing") componentReport(aeris::Value(c), EVENT_PLAY, offset);
        else if (state == "stopped" || state == "paused" || state == "buffering" || state == "rewinding" ||
                 state == "seeking")
            componentReport(aeris::Value(c), EVENT_STOP, offset);
    });
    startMonitor(
        weak.lock().get(), [weak] { return !weak.expired(); },
        [this, weak] {
            const auto c = weak.lock();
            // The state is read afresh on each tick, so no playing flag has to be kept for
            // components.
            if (c && dynamic_cast<TallyscopePlaybackComponent*>(c.get())->state() == "playing")
                componentReport(aeris::Value(c), EVENT_MONITOR, -1);
        });
    return true;
}

void Tallyscope_Module_Media::componentReport(const aeris::Value& value, int code, double offset) {
    auto* component = as<TallyscopePlaybackComponent>(value);
    if (!_autoTrack || !component) return;
    const aeris::Value source = component->source();
    const std::string name = source.isNullOrUndefined() ? std::string() : source.asString();
    // Exactly -1 is the marker for "read the playhead"; other values pass through unchanged.
    if (offset == -1) offset = component->playheadTime();
    autoEvent(name, component->totalTime(), kComponentPlayerName, code, offset, 0, "", -1, nullptr, value);
}

// ---- streams

bool Tallyscope_Module_Media::_attach(const aeris::Value& node) {
    const std::string className = Tallyscope::getClassName(node);
    // Matches on the end of the class name, so a class called MyNetStream qualifies too. The size
    // test comes first because the unsigned subtraction would wrap for shorter names.
    if (className.size() < 9 || className.compare(className.size() - 9, 9, "NetStream") != 0) return false;
    auto* stream = as<TallyscopeNetStream>(node);
    if (!stream) return false;
    auto record = std::make_shared<StreamRecord>();
    record->player = node;
    record->stream = stream;
    record->firstTime = stream->time();
    streams.push_back(record);
    const std::weak_ptr<bool> alive = iAlive;
    const std::weak_ptr<StreamRecord> weak = record;
    // The code -1 tells streamEvent to derive the event type from the status text.
    stream->addEventListener("netStatus", [this, alive, weak](const aeris::Value& event) {
        const auto r = weak.lock();
        if (alive.lock() && r) streamEvent(r, event, -1, -1);
    });
    // A stream that already plays when attached is reported from here.
    record->firstTimeInterval = std::make_shared<aeris::Timer>(500, 1);
    record->firstTimeInterval->addEventListener(aeris::TimerEvent::TIMER, [this, alive, weak](const std::shared_ptr<aeris::Event>&) {
        const auto r = weak.lock();
        if (!alive.lock() || !r) return;
        // With a first time of 3 and a time of 3.5 at the probe, the stream is moving and a play
        // is reported. An unchanged time means it is idle.
        if (!r->playing && r->stream->time() != r->firstTime) streamEvent(r, nullptr, EVENT_PLAY, -1);
    });
    record->firstTimeInterval->start();
    startMonitor(
        stream, [weak] { return !weak.expired(); },
        [this, weak] {
            const auto r = weak.lock();
            if (r && r->playing) streamEvent(r, nullptr, EVENT_MONITOR, -1);
        });
    return true;
}

// Called either with a status event and code -1, or with a ready code and a null event. Name,
// length and offset are worked out first because the choice of code for a stop depends on them.
void Tallyscope_Module_Media::streamEvent(const std::shared_ptr<StreamRecord>& record, const aeris::Value& event,
                                          int code, double offset) {
    TallyscopeNetStream* stream = record->stream;
    double length = -1, audioDelay = 0;
    if (!_autoTrack || !stream) return;
    const aeris::Value info = stream->info();
    if (!Tallyscope::isSet(info) || !(hasText(info.get("uri")) || hasText(info.get("resourceName")))) return;
    const aeris::Value metaData = info.get("metaData");
    const aeris::Value playerData = aeris::Value::map({{"player", record->player}, {"metadata", metaData}});
    auto lookup = [&](const char* key) {
        const aeris::Value& v = metaData.isMap() ? metaData.get(key) : aeris::Value::undefined();
        return v.isNullOrUndefined() ? std::string() : v.asString();
    };
    // The name comes from the metadata's mediaName, then its title, then the stream's address
    // parts. A uri of "app" with a resourceName of "clip" gives "app/clip"; either one alone is
    // used as it is, and the text "null" counts as missing.
    std::string name = lookup("mediaName");
    if (name.empty()) name = lookup("title");
    if (name.empty()) {
        if (hasText(info.get("uri")) && info.get("uri").asString() != "null") name = info.get("uri").asString();
        if (hasText(info.get("resourceName")) && info.get("resourceName").asString() != "null")
            name += (name.empty() ? "" : "/") + info.get("resourceName").asString();
    }
    if (name.empty()) return;
    if (!metaData.isNullOrUndefined()) {
        // Without a duration the length stays -1, which the stop rule below treats as unknown.
        if (Tallyscope::isSet(metaData.get("duration"))) length = metaData.get("duration").asNumber();
        audioDelay = metaData.has("audiodelay") ? metaData.get("audiodelay").asNumber() : 0;
    }
    if (offset < 0) {
        // The audio delay is taken off the stream time: 12.5 with a delay of 0.5 gives 12.
        offset = stream->time() - audioDelay;
        if (offset == 0 || std::isnan(offset)) offset = 0;
    }
    if (code < 0 && Tallyscope::isSet(event)) {
        const std::string status = event.get("info").get("code").asString();
        // Play.Stop is ambiguous, so whole seconds decide. With length 60.7, offset 60.1 closes
        // the item since both floor to 60, while offset 42 is only a stop. An unknown or zero
        // length always closes.
        if (status == "NetStream.Unpause.Notify" || status == "NetStream.Play.Start") code = EVENT_PLAY;
        else if (status == "NetStream.Pause.Notify") code = EVENT_STOP;
        else if (status == "NetStream.Play.Stop")
            code = length <= 0 || std::floor(offset) >= std::floor(length) ? EVENT_CLOSE : EVENT_STOP;
        else if (status == "NetStream.SeekStart.Notify") {
            // A further start notice during the same seek leaves the code at -1, so this call ends
            // without a report.
            if (!record->seeking) {
                code = EVENT_STOP;
                record->seeking = true;
                record->seekStartTime = stream->time();
            }
        } else if (status == "NetStream.Seek.Notify") {
            // The seek is announced but the position has not moved yet. A 10 ms poll waits for the
            // change and reports the play with the new offset, so this call itself reports
            // nothing.
            if (stream->time() == record->seekStartTime) {
                if (record->seekInterval) record->seekInterval->stop();
                record->seekInterval = std::make_shared<aeris::Timer>(10, 0);
                const std::weak_ptr<bool> alive = iAlive;
                const std::weak_ptr<StreamRecord> weak = record;
                record->seekInterval->addEventListener(
                    aeris::TimerEvent::TIMER, [this, alive, weak, name, length, audioDelay](const std::shared_ptr<aeris::Event>&) {
                        const auto r = weak.lock();
                        if (!alive.lock() || !r || r->stream->time() == r->seekStartTime) return;
                        // Stopping before the report makes this a single play for the seek.
                        r->seekInterval->stop();
                        r->seeking = false;
                        autoEvent(name, length, "NetStream", EVENT_PLAY, r->stream->time() - audioDelay, 0, "", -1,
                                  nullptr, r->player);
                    });
                record->seekInterval->start();
            } else {
                code = EVENT_PLAY;
                record->seeking = false;
            }
        } else if (status == "NetStream.Play.Switch" || status == "NetStream.Play.Complete") {
            code = EVENT_CLOSE;
        }
    }
    // Unknown statuses and seeks still being polled end here, leaving `playing` untouched.
    if (code < 0) return;
    if (code == EVENT_PLAY) record->playing = true;
    if (code == EVENT_CLOSE || code == EVENT_STOP) record->playing = false;
    autoEvent(name, length, "NetStream", code, offset, 0, "", -1, playerData, record->player);
}

}  // namespace metrion
