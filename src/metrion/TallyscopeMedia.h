#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/Value.h"

namespace aeris {
class Timer;
}

namespace metrion {

class Tallyscope;
class TallyscopeNetMonitor;

// One open media item.
struct MediaRecord {
    std::string name;
    double length = -1;
    double offset = 0;
    double percent = 0;
    std::string playerName;
    std::string playerID;
    double timePlayed = 0;
    double timePlayedSinseTrack = 0;
    double timestamp = 0;  // whole seconds of the open time
    int lastEventType = 0;
    double lastEventTimestamp = 0;
    double lastEventOffset = -1;
    std::string session;
    double lastTrackOffset = -1;
    int trackCount = 0;
    std::vector<std::string> firstEventList;
    bool viewTracked = false;
    double segmentNum = 0;
    std::string segment;
    double segmentLength = 0;
    bool segmentGenerated = false;
    bool segmentChanged = false;
    double lastMilestone = 0;
    double lastOffsetMilestone = 0;
    aeris::Value playerData;
    std::shared_ptr<aeris::Timer> monitor;  // once a second while the item is open
    bool monitorStarted = false;
};

// The tracker's media module: items opened by name, their play and stop positions turned
// into player events, milestones, segments and played seconds deciding when a media
// request goes out through the tracker. Players attached automatically report through
// `autoEvent`. Nothing in Lumora plays media, so the module stays idle there.
class Tallyscope_Module_Media {
public:
    static constexpr int EVENT_CLOSE = 0, EVENT_PLAY = 1, EVENT_STOP = 2, EVENT_MONITOR = 3, EVENT_TRACK = 4,
                         EVENT_FLUSH = 5, EVENT_CUEPOINT = 6;
    static constexpr const char* SEPARATOR = "--**--";
    using Hook = std::function<aeris::Value(std::span<const aeris::Value> args)>;

    explicit Tallyscope_Module_Media(Tallyscope& s);
    ~Tallyscope_Module_Media();
    Tallyscope_Module_Media(const Tallyscope_Module_Media&) = delete;
    Tallyscope_Module_Media& operator=(const Tallyscope_Module_Media&) = delete;

    // Settings.
    bool segmentByOffsetMilestones = false;
    bool trackUsingContextData = false;
    bool autoTrackMediaLengthRequired = true;
    bool segmentByMilestones = false;
    bool autoTrackNetStreams = false;
    bool trackWhilePlaying = true;
    std::string trackVars;
    std::string trackEvents;
    std::string trackMilestones;
    std::string trackOffsetMilestones;
    double trackSeconds = 0;
    aeris::Value contextDataMapping = nullptr;
    // Called with the tracker and the event data of each processed event but TRACK.
    std::function<void(Tallyscope&, const aeris::Value& eventData)> monitor;

    // Auto-tracking values: hooks, then settings, then what the player reported.
    Hook getAutoTrackMediaName, getAutoTrackMediaLength, getAutoTrackMediaOffset, getAutoTrackMediaSegmentNum,
        getAutoTrackMediaSegment, getAutoTrackMediaSegmentLength;
    aeris::Value autoTrackMediaName = nullptr;
    aeris::Value autoTrackMediaLength, autoTrackMediaOffset, autoTrackMediaSegmentNum, autoTrackMediaSegmentLength;
    aeris::Value autoTrackMediaSegment = nullptr;
    const std::string& playerName() const { return autoTrackPlayerName; }
    void setPlayerName(const std::string& name) { autoTrackPlayerName = name; }
    bool autoTrack() const { return _autoTrack; }
    // Auto-tracking: once the tracker has an account, the movie's display tree is walked
    // (again every second until a player is attached) or, with `autoTrackNetStreams`, the
    // runtime's streams are taken as they come.
    void setAutoTrack(bool on);
    void doAutoTrack();
    bool attach(const aeris::Value& node) { return autoAttach(node, false); }
    bool autoAttach(const aeris::Value& node, bool automatic);
    using Handler = std::function<bool(const aeris::Value& node)>;
    bool addAutoTrackHandler(Handler handler);
    bool autoTrackDone = false;
    // The stream step: attaches a "NetStream" object.
    bool _attach(const aeris::Value& node);

    void open(const std::string& name, double length, const std::string& playerName,
              const aeris::Value& playerID = nullptr) {
        _open(name, length, playerName, playerID);
    }
    void play(const std::string& name, double offset, double segmentNum = 0, const std::string& segment = "",
              double segmentLength = -1) {
        _play(name, offset, segmentNum, segment, segmentLength);
    }
    void stop(const std::string& name, double offset) { playerEvent(name, EVENT_STOP, offset, 0, "", -1, nullptr); }
    void close(const std::string& name) { playerEvent(name, EVENT_CLOSE, -1, 0, "", -1, nullptr); }
    void track(const std::string& name) { playerEvent(name, EVENT_TRACK, -1, 0, "", -1, nullptr); }
    static std::string cleanName(const std::string& name);
    // Media settings by name; flags and numbers given as text are normalised in `overrides`.
    void variableOverridesApply(aeris::Value overrides);

    void _open(const std::string& name, double length, const std::string& playerName, const aeris::Value& playerID);
    void _play(const std::string& name, double offset, double segmentNum, const std::string& segment,
               double segmentLength);
    void _delete(const std::string& name);
    // The item's record after the event, or null when the item is not open. A negative
    // offset is estimated from the time since the last event.
    std::shared_ptr<MediaRecord> playerEvent(const std::string& name, int eventType, double offset, double segmentNum,
                                             const std::string& segment, double segmentLength,
                                             aeris::Value eventData);
    void buildPageEvent(aeris::Value& overrides, MediaRecord& record, int eventType, double offset);
    void buildContextData(aeris::Value& overrides, MediaRecord& record);
    // The open item of that name (null when closed or never opened).
    std::shared_ptr<MediaRecord> item(const std::string& name) const;

    // A player report: values through the rules below, then open/events.
    void autoEvent(const std::string& name, double length, const std::string& playerName, int eventType,
                   double offset, double segmentNum, const std::string& segment, double segmentLength,
                   const aeris::Value& playerData, const aeris::Value& player);
    std::string _getAutoTrackMediaName(const std::string& name, const aeris::Value& playerData);
    double _getAutoTrackMediaLength(const std::string& name, const aeris::Value& length, const aeris::Value& playerData);
    double _getAutoTrackMediaOffset(const std::string& name, const aeris::Value& offset, const aeris::Value& playerData);
    double _getAutoTrackMediaSegmentNum(const std::string& name, const aeris::Value& segmentNum,
                                        const std::string& segment, double length, double offset,
                                        const aeris::Value& playerData);
    std::string _getAutoTrackMediaSegment(const std::string& name, const std::string& segment, double segmentNum,
                                          double length, double offset, const aeris::Value& playerData);
    double _getAutoTrackMediaSegmentLength(const std::string& name, const aeris::Value& segmentLength,
                                           double segmentNum, const std::string& segment, double length,
                                           double offset, const aeris::Value& playerData);

    // Player monitors: `tick` once at once and then every second while `alive` holds; one
    // per node.
    struct PlayerMonitor {
        const void* node = nullptr;
        std::function<bool()> alive;
        std::function<void()> tick;
        std::shared_ptr<aeris::Timer> timer;
    };
    void startMonitor(const void* node, std::function<bool()> alive, std::function<void()> tick);
    std::size_t monitorCount() const;

private:
    bool attachPlayerContainer(const aeris::Value& node);
    bool attachPlaybackComponent(const aeris::Value& node);
    void videoPlayerReport(const aeris::Value& player, int code, double offset);
    void componentReport(const aeris::Value& component, int code, double offset);
    struct StreamRecord;
    void streamEvent(const std::shared_ptr<StreamRecord>& record, const aeris::Value& event, int code, double offset);
    void startAutoTrackInterval(double ms);

    std::shared_ptr<MediaRecord> event(const std::string& name, int eventType, double offset, double segmentNum,
                                       std::string segment, double segmentLength, aeris::Value eventData,
                                       bool ending);
    void updateItemMonitor(const std::string& name);
    enum class NumberReading { Float, Int };
    double numberRule(const Hook& hook, const aeris::Value& setting, const aeris::Value& given,
                      std::vector<aeris::Value> hookArgs, const aeris::Value& playerData, NumberReading reading);
    std::string textRule(const Hook& hook, const aeris::Value& setting, const std::string& given,
                         std::vector<aeris::Value> hookArgs, const aeris::Value& playerData);

    Tallyscope& s;
    bool _autoTrack = false;
    std::string autoTrackPlayerName;
    // Open items by cleaned name in the order opened; a closed item's entry is null.
    std::vector<std::pair<std::string, std::shared_ptr<MediaRecord>>> list;
    std::vector<std::shared_ptr<PlayerMonitor>> monitorList;
    std::vector<aeris::Value> attachList;
    std::vector<Handler> handlerList;
    std::shared_ptr<aeris::Timer> autoTrackInterval;
    std::shared_ptr<TallyscopeNetMonitor> netMonitor;
    std::vector<std::shared_ptr<StreamRecord>> streams;
    std::shared_ptr<bool> iAlive = std::make_shared<bool>(true);

};

}  // namespace metrion
