/*
 * Follows media items from opening to closing and turns what their players do into tracking calls.
 * Each open item has a record in a list keyed by its cleaned name, and the public steps all end in
 * one central handler that updates the record, informs the monitor callback and decides whether a
 * call is due. That call is filled either as context data or as one packed text before the tracker
 * sends it. Two kinds of one-second timer drive it between player events: one per item started by
 * _play, and one per watched player. An item must be opened before its events count; automatic
 * events open it themselves.
 */
#include "metrion/TallyscopeMedia.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "metrion/Tallyscope.h"

namespace metrion {

namespace {

std::string numberText(double v) { return aeris::numberToString(v); }

// Empty entries are kept, so "25,,50" gives three parts and "" gives one; callers skip the empty
// ones. At the last part the count passed to substr is far too large, and substr cuts it at the
// end of the text.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// Searches from the start after each removal, so an occurrence formed by joining the two sides is
// removed as well. The text to remove must not be empty, or the loop would never end.
void eraseAll(std::string& text, const std::string& what) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

bool present(const aeris::Value& v) { return Tallyscope::isSet(v); }
bool present(const std::string& v) { return !v.empty(); }
// Zero and NaN both count as not given, so a threshold of 0 switches its feature off. Negative
// numbers do count as given.
bool present(double v) { return v != 0 && !std::isnan(v); }

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF.
std::string lowerText(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* mediaEventName(int type) {
    switch (type) {
    case 1: return "PLAY";
    case 2: return "STOP";
    case 3: return "MONITOR";
    case 4: return "TRACK";
    case 5: return "FLUSH";
    default: return "CLOSE";
    }
}

}  // namespace

Tallyscope_Module_Media::Tallyscope_Module_Media(Tallyscope& tracker) : s(tracker) {}

// iAlive is dropped before the timers are stopped, so a tick that still arrives finds the module
// gone. Entries can be null after an item or a player has ended.
Tallyscope_Module_Media::~Tallyscope_Module_Media() {
    iAlive.reset();
    for (auto& [name, record] : list)
        if (record && record->monitor) record->monitor->stop();
    for (auto& m : monitorList)
        if (m && m->timer) m->timer->stop();
    if (autoTrackInterval) autoTrackInterval->stop();
}

// Names serve as list keys and are also packed between separators by buildPageEvent, where a
// separator inside a name would shift the later fields. The separator is removed last, so one that
// only appears once a line break is gone is caught too.
std::string Tallyscope_Module_Media::cleanName(const std::string& name) {
    std::string clean = name;
    eraseAll(clean, "\n");
    eraseAll(clean, "\r");
    eraseAll(clean, SEPARATOR);
    return clean;
}

// Gives null both for a name never opened and for one already deleted. The name must be cleaned
// already.
std::shared_ptr<MediaRecord> Tallyscope_Module_Media::item(const std::string& name) const {
    for (const auto& [key, record] : list)
        if (key == name) return record;
    return nullptr;
}


// Flags and trackSeconds are brought to their proper type first, and the result is written back
// into the map as well as applied.
void Tallyscope_Module_Media::variableOverridesApply(aeris::Value overrides) {
    if (!overrides.isMap()) return;
    static const char* kFlags[] = {"autoTrack",           "autoTrackNetStreams",       "autoTrackMediaLengthRequired",
                                   "segmentByMilestones", "segmentByOffsetMilestones", "trackUsingContextData"};
    for (const std::string& key : overrides.keys()) {
        aeris::Value value = overrides.get(key);
        if (std::any_of(std::begin(kFlags), std::end(kFlags), [&](const char* f) { return key == f; })) {
            // Only the word "true", in upper or lower case, switches a flag on by text; "1" and
            // "yes" read as false.
            if (value.isString()) value = lowerText(value.asString()) == "true";
            else if (!value.isBool()) value = false;
            overrides.set(key, value);
        } else if (key == "trackSeconds") {
            if (value.isString()) value = aeris::parseInt(value.asString());
            else if (!value.isNumber()) value = 0;
            overrides.set(key, value);
        }
        // The mapping is the one setting that may be a map, so it is taken before this test has an
        // effect. For the other keys a null or structured value leaves the current setting as it
        // is.
        const bool plain = value.isString() || value.isNumber() || value.isBool();
        if (key == "contextDataMapping") contextDataMapping = value;
        else if (!plain) continue;
        else if (key == "autoTrack") setAutoTrack(value.asBool());
        else if (key == "autoTrackNetStreams") autoTrackNetStreams = value.asBool();
        else if (key == "autoTrackPlayerName" || key == "playerName") setPlayerName(value.asString());
        else if (key == "autoTrackMediaName") autoTrackMediaName = value.asString();
        else if (key == "autoTrackMediaLengthRequired") autoTrackMediaLengthRequired = value.asBool();
        else if (key == "autoTrackMediaLength") autoTrackMediaLength = value;
        else if (key == "autoTrackMediaOffset") autoTrackMediaOffset = value;
        else if (key == "autoTrackMediaSegmentNum") autoTrackMediaSegmentNum = value;
        else if (key == "autoTrackMediaSegment") autoTrackMediaSegment = value.asString();
        else if (key == "autoTrackMediaSegmentLength") autoTrackMediaSegmentLength = value;
        else if (key == "trackUsingContextData") trackUsingContextData = value.asBool();
        else if (key == "trackSeconds") trackSeconds = value.asNumber();
        else if (key == "trackMilestones") trackMilestones = value.asString();
        else if (key == "trackOffsetMilestones") trackOffsetMilestones = value.asString();
        else if (key == "trackVars") trackVars = value.asString();
        else if (key == "trackEvents") trackEvents = value.asString();
        else if (key == "segmentByMilestones") segmentByMilestones = value.asBool();
        else if (key == "segmentByOffsetMilestones") segmentByOffsetMilestones = value.asBool();
    }
}

void Tallyscope_Module_Media::_open(const std::string& rawName, double length, const std::string& playerName,
                                    const aeris::Value& playerID) {
    const std::string name = cleanName(rawName);
    // An unknown length is stored as -1; later code tests for length > 0 before it computes a
    // percentage.
    if (!present(length)) length = -1;
    if (name.empty() || playerName.empty()) return;
    // Reopening a name closes the earlier item first, so its end is handled while its record still
    // exists.
    if (item(name)) playerEvent(name, EVENT_CLOSE, -1, 0, "", -1, nullptr);
    const std::string id = present(playerID) ? playerID.asString() : std::string();
    if (!id.empty()) {
        // A player shows one item at a time, so what it had open before is closed. The names are
        // gathered first because closing changes list entries and calls out to the monitor, which
        // should not happen during a walk over the list.
        std::vector<std::string> sameId;
        for (const auto& [key, record] : list)
            if (record && record->playerID == id) sameId.push_back(record->name);
        for (const std::string& other : sameId) playerEvent(other, EVENT_CLOSE, -1, 0, "", -1, nullptr);
    }
    auto record = std::make_shared<MediaRecord>();
    record->name = name;
    record->length = length;
    record->playerName = cleanName(autoTrackPlayerName.empty() ? playerName : autoTrackPlayerName);
    record->playerID = id;
    // The wall clock is in milliseconds; the record keeps whole seconds.
    record->timestamp = std::floor(s.wallClock() / 1000);
    record->lastEventTimestamp = record->timestamp;
    // A deleted item leaves its key with a null record. Reusing that slot keeps each name in the
    // list once, which item relies on as it stops at the first match.
    for (auto& [key, entry] : list)
        if (key == name) {
            if (entry && entry->monitor) entry->monitor->stop();
            entry = record;
            return;
        }
    list.emplace_back(name, record);
}

// The first play of a record also starts its one-second timer; later plays just pass the event on.
// A name that is not open gives no record and nothing is started.
void Tallyscope_Module_Media::_play(const std::string& name, double offset, double segmentNum,
                                    const std::string& segment, double segmentLength) {
    const auto record = playerEvent(name, EVENT_PLAY, offset, segmentNum, segment, segmentLength, nullptr);
    if (!record || record->monitorStarted) return;
    record->monitorStarted = true;
    const std::string key = record->name;
    updateItemMonitor(key);
    if (item(key) != record) return;  // the first report ended it
    record->monitor = std::make_shared<aeris::Timer>(1000, 0);
    const std::weak_ptr<bool> alive = iAlive;
    // The listener captures the name, not the record: the record owns the timer, and a strong
    // reference back would keep both alive for good. Looking the name up at each tick also copes
    // with a deleted item.
    record->monitor->addEventListener(aeris::TimerEvent::TIMER, [this, alive, key](const std::shared_ptr<aeris::Event>&) {
        if (alive.lock()) updateItemMonitor(key);
    });
    record->monitor->start();
}

// Reports only while the item is playing. The offset of -1 asks event to work out the position
// from the clock.
void Tallyscope_Module_Media::updateItemMonitor(const std::string& name) {
    const auto record = item(name);
    if (record && record->lastEventType == 1) playerEvent(record->name, EVENT_MONITOR, -1, 0, "", -1, nullptr);
}

// The slot is emptied but not erased, so walks over the list and positions in it stay valid. A
// caller that holds the record can go on using it.
void Tallyscope_Module_Media::_delete(const std::string& rawName) {
    const std::string name = cleanName(rawName);
    for (auto& [key, entry] : list)
        if (key == name) {
            if (entry && entry->monitor) entry->monitor->stop();
            entry = nullptr;
        }
}

std::shared_ptr<MediaRecord> Tallyscope_Module_Media::playerEvent(const std::string& name, int eventType,
                                                                 double offset, double segmentNum,
                                                                 const std::string& segment, double segmentLength,
                                                                 aeris::Value eventData) {
    return event(name, eventType, offset, segmentNum, segment, segmentLength, std::move(eventData), false);
}

// Runs in stages: settle the position, drop events that change nothing, decide whether a call is
// wanted, update segment and time, handle the end, then report and send. It calls itself for a
// flush or a stop, and those inner calls work on the same record. The result is null only if no
// item of that name is open.
std::shared_ptr<MediaRecord> Tallyscope_Module_Media::event(const std::string& rawName, int type, double offset,
                                                           double segmentNum, std::string segment,
                                                           double segmentLength, aeris::Value eventData,
                                                           bool ending) {
    const double now = s.wallClock() / 1000;
    const bool segByOffset = segmentByOffsetMilestones, segByPercent = segmentByMilestones;
    const double seconds = trackSeconds;
    const std::string milestones = trackMilestones, offsetMilestones = trackOffsetMilestones;
    std::string vars = trackVars, events = trackEvents;
    aeris::Value data = aeris::Value::map();
    const std::string name = cleanName(rawName);
    const auto r = name.empty() ? nullptr : item(name);
    if (!r) return nullptr;

    if (offset < 0) {
        // While playing, the position is estimated from the time since the last event: last seen
        // at 40 and 5 seconds ago gives 45. Otherwise the item has not moved.
        if (r->lastEventType == 1 && r->lastEventTimestamp > 0) offset = now - r->lastEventTimestamp + r->lastEventOffset;
        else offset = r->lastEventOffset;
    }
    if (r->length > 0 && offset >= r->length) offset = r->length;
    if (offset < 0) offset = 0;
    r->offset = offset;
    if (r->length > 0) r->percent = std::min(100.0, offset / r->length * 100);
    // A negative last offset means no event so far; starting from the present position keeps the
    // time before it from counting as played.
    if (r->lastEventOffset < 0) r->lastEventOffset = offset;
    // Compared again before sending: if an inner flush or stop has sent a call meanwhile, this
    // event does not send a second one.
    const int trackCountBefore = r->trackCount;

    // Until the first call has been sent, the event is named OPEN whatever its type.
    std::string eventName = r->lastTrackOffset < 0 ? "OPEN" : mediaEventName(type);
    data.set("name", name);
    data.set("length", r->length);
    data.set("openTime", r->timestamp * 1000);
    data.set("offset", offset);
    data.set("percent", r->percent);
    data.set("playerName", r->playerName);
    // Keeps the local name and both fields of the reported data in step.
    auto nameEvent = [&](const std::string& e) {
        eventName = e;
        data.set("event", e);
        data.set("mediaEvent", e);
    };
    nameEvent(eventName);
    // Player data is remembered, so events raised without it, such as those of the item timer,
    // still carry the last known data.
    if (present(eventData)) r->playerData = eventData;
    else if (present(r->playerData)) eventData = r->playerData;
    data.set("player", eventData);

    // A play is dropped if the item is already playing, and a stop if it is not; the remaining
    // types pass. The record's offset and percentage have been updated even for a dropped event.
    const bool processed = type > 2 || (type != r->lastEventType && type != EVENT_STOP) ||
                           (type == EVENT_STOP && r->lastEventType == 1);
    if (!processed) return r;

    // No segment given means the current one continues, together with its number and length.
    if (segment.empty()) {
        segmentNum = r->segmentNum;
        segment = r->segment;
        segmentLength = r->segmentLength;
    }
    bool wanted = true;
    if (type != EVENT_CLOSE) {
        if (type == EVENT_PLAY) r->lastEventOffset = offset;
        const bool positional = type == EVENT_PLAY || type == EVENT_STOP || type == EVENT_MONITOR;
        // After the first call, play, stop and monitor events are not sent by themselves. A
        // milestone or enough played seconds must make them wanted again.
        if (positional && r->lastTrackOffset >= 0) {
            vars = "None";
            wanted = false;
            if (r->lastTrackOffset != offset) {
                double start = r->lastTrackOffset;
                // After a jump back the range starts near the new position, so milestones there
                // can be met again. With the last call at 60 and a play at 10, a monitor event at
                // 11 checks from 10 to 11.
                if (offset < start) start = std::min(offset, r->lastEventOffset);
                if (r->length > 0 && present(milestones) && offset >= start)
                    for (const std::string& entry : splitAtCommas(milestones)) {
                        const double v = entry.empty() ? 0 : aeris::parseFloat(entry);
                        // The start is exclusive and the end inclusive, so a milestone hit exactly
                        // is not met again from that position. With length 200, start 45 and
                        // offset 52, the range is 22.5 to 26 percent and 25 is reached. The first
                        // listed match ends the search.
                        if (present(v) && start / r->length * 100 < v && v <= r->percent) {
                            nameEvent("MILESTONE");
                            data.set("milestone", v);
                            r->lastMilestone = v;
                            wanted = true;
                            break;
                        }
                    }
                if (present(offsetMilestones) && offset >= start)
                    for (const std::string& entry : splitAtCommas(offsetMilestones)) {
                        const double v = entry.empty() ? 0 : aeris::parseFloat(entry);
                        if (present(v) && v > start && v <= offset) {
                            // If both kinds are reached at once, this name replaces MILESTONE, but
                            // the record keeps both values for the context data.
                            nameEvent("OFFSET_MILESTONE");
                            data.set("offsetMilestone", v);
                            r->lastOffsetMilestone = v;
                            wanted = true;
                            break;
                        }
                    }
            }
            events = "None";
        }
        // A segment named by the player is left alone. Generated ones are worked out anew at each
        // event, as the position may have left them.
        if (r->segmentGenerated || segment.empty()) {
            if (segByPercent && present(milestones) && r->length > 0) {
                std::vector<std::string> entries = splitAtCommas(milestones);
                // Closes the last range. With "25,50" at 30 percent the entries are 25, 50 and
                // 100, which gives segment "M:25-50" with number 2. At 100 percent no range
                // matches and the current segment stays.
                entries.push_back("100");
                double previous = 0;
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const double v = aeris::parseFloat(entries[i]);
                    if (!present(v)) continue;
                    if (r->percent < v) {
                        segment = "M:" + numberText(previous) + "-" + numberText(v);
                        segmentNum = static_cast<double>(i + 1);
                        break;
                    }
                    previous = v;
                }
            } else if (segByOffset && present(offsetMilestones)) {
                std::vector<std::string> entries = splitAtCommas(offsetMilestones);
                // The last range ends at the length, or at "E" if that is unknown. With "10,30"
                // and offset 40, a length of 60 gives "O:30-60" and no length gives "O:30-E", both
                // with number 3.
                entries.push_back(r->length > 0 ? numberText(r->length) : "E");
                double previous = 0;
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const bool end = entries[i] == "E";
                    const double v = aeris::parseFloat(entries[i]);
                    if (!present(v) && !end) continue;
                    if (end || offset < v) {
                        segment = "O:" + numberText(previous) + "-" + (end ? std::string("E") : numberText(v));
                        segmentNum = static_cast<double>(i + 1);
                        break;
                    }
                    previous = v;
                }
            }
            if (!segment.empty()) r->segmentGenerated = true;
        }
        // Inside the stop that ends an item no segment change is handled: it would flush,
        // whose end would stop again, without end.
        if (type != EVENT_FLUSH && !ending && (!segment.empty() || !r->segment.empty()) &&
            (segment != r->segment || segmentNum != r->segmentNum)) {
            // The flush comes before the new segment is stored, so the time up to here is reported
            // under the old one. It is needed only if a call has been sent for this item.
            if (r->lastTrackOffset >= 0) event(name, EVENT_FLUSH, offset, 0, "", -1, eventData, false);
            r->segmentNum = segmentNum;
            r->segment = segment;
            r->segmentLength = segmentLength;
            r->segmentChanged = true;
        }
        // Only forward movement counts as played time. A play event has already moved the last
        // offset to its own position, so a jump adds nothing, and after an inner flush the
        // difference is zero, so time is not added twice.
        if (type >= EVENT_STOP && r->lastEventOffset < offset) {
            r->timePlayed += offset - r->lastEventOffset;
            r->timePlayedSinseTrack += offset - r->lastEventOffset;
        }
        // Builds the trace of starts and stops for the packed text, as in "S12E30". A monitor
        // event on an item that has had no play or stop counts as its start.
        if (type == EVENT_PLAY || type == EVENT_STOP || (type == EVENT_MONITOR && r->lastEventType == 0)) {
            r->session += (type == EVENT_STOP ? "E" : "S") + numberText(std::floor(offset));
            r->lastEventType = type == EVENT_MONITOR ? 1 : type;
        }
        // The last chance for a positional event to be sent: no milestone was reached, but enough
        // time has been played since the last call.
        if (positional && !wanted && r->lastTrackOffset >= 0 && present(seconds) && r->timePlayedSinseTrack >= seconds) {
            nameEvent("SECONDS");
            wanted = true;
        }
        if (type == EVENT_FLUSH) vars = events = "None";
        r->lastEventTimestamp = now;
        r->lastEventOffset = offset;
    }
    if (type == EVENT_CLOSE || r->percent >= 100) {
        vars = "None";
        // The inner stop adds the remaining time and the end mark. Reaching 100 percent makes that
        // stop come here too, but its own inner stop finds the item no longer playing and returns
        // early, which ends the recursion.
        event(name, EVENT_STOP, -1, 0, "", -1, eventData, true);
        events = "None";
        // An item that has played to its end is treated as closed from here on, so its record is
        // deleted below.
        type = EVENT_CLOSE;
    }
    std::string key = eventName;
    // The value becomes part of the key, so each milestone has a first time of its own:
    // "MILESTONE_25" is separate from "MILESTONE_50".
    if (eventName == "MILESTONE") key += "_" + numberText(data.get("milestone").asNumber());
    if (eventName == "OFFSET_MILESTONE") key += "_" + numberText(data.get("offsetMilestone").asNumber());
    const bool firstTime = std::find(r->firstEventList.begin(), r->firstEventList.end(), key) == r->firstEventList.end();
    if (firstTime) r->firstEventList.push_back(key);
    data.set("eventFirstTime", firstTime);
    data.set("timePlayed", r->timePlayed);
    data.set("segmentNum", r->segmentNum);
    data.set("segment", r->segment);
    data.set("segmentLength", r->segmentLength);
    // Track events are not reported; otherwise a monitor that raises one itself would be called
    // again without end.
    if (monitor && type != EVENT_TRACK) monitor(s, data);
    // The list lets go of the record here, while the local pointer keeps it usable for the call
    // below.
    if (type == EVENT_CLOSE) _delete(name);

    if (wanted && r->trackCount == trackCountBefore) {
        aeris::Value overrides = aeris::Value::map();
        overrides.set("contextData", aeris::Value::map());
        overrides.set("bindable", aeris::Value::map({{"media", data}}));
        overrides.set("linkTrackVars", vars);
        overrides.set("linkTrackEvents", events);
        if (trackUsingContextData) buildContextData(overrides, *r);
        else buildPageEvent(overrides, *r, type, offset);
        // The overrides are built before this point because they read the session, the played time
        // and the last track offset, which are reset next.
        s.track(overrides);
        r->session.clear();
        // Must come before the played time is reduced. It clears the flag under the same condition
        // that lets buildContextData report a segment view, so a view not yet reported stays
        // pending.
        if (r->timePlayedSinseTrack > 0) r->segmentChanged = false;
        r->lastOffsetMilestone = r->lastMilestone = 0;
        // Calls with context data report whole seconds, so the fraction is carried over: of 12.7
        // seconds, 12 are reported and 0.7 counts towards the next call.
        r->timePlayedSinseTrack -= std::floor(r->timePlayedSinseTrack);
        r->lastTrackOffset = offset;
        ++r->trackCount;
    }
    return r;
}

// Packs the item into one text: name, length, player name, seconds played, opening time and the
// trace of positions. The first call for a record has its own link type and marks the view as
// tracked.
void Tallyscope_Module_Media::buildPageEvent(aeris::Value& overrides, MediaRecord& record, int eventType,
                                             double offset) {
    std::string linkType = "m_o";
    if (record.viewTracked) {
        if (eventType == EVENT_TRACK) linkType = "m_i";
    } else {
        linkType = "m_s";
        record.viewTracked = true;
    }
    std::string packed = Tallyscope::ape(record.name) + SEPARATOR;
    // An unknown length is written as 1.
    packed += numberText(record.length > 0 ? std::floor(record.length) : 1) + SEPARATOR;
    packed += Tallyscope::ape(record.playerName) + SEPARATOR;
    packed += numberText(std::floor(record.timePlayed)) + SEPARATOR;
    packed += numberText(record.timestamp) + SEPARATOR;
    // The trace runs from the last sent position through the starts and stops since then to the
    // present one. Last sent at 10 and closed at 30 gives "L10E30"; a track event at 20 gives
    // "L10L20". A stop or close needs no final mark, as its end mark is already in the session.
    if (record.lastTrackOffset >= 0) packed += "L" + numberText(std::floor(record.lastTrackOffset));
    packed += record.session;
    if (eventType != EVENT_CLOSE && eventType != EVENT_STOP) packed += "L" + numberText(std::floor(offset));
    overrides.set("pe", linkType);
    overrides.set("pev3", packed);
}

// Fills the context data and, if a mapping is set, translates it into the tracker's own variables
// and events. Works on copies of the two link lists, which must be written back at the end.
void Tallyscope_Module_Media::buildContextData(aeris::Value& overrides, MediaRecord& record) {
    std::string varList = overrides.get("linkTrackVars").asString();
    std::string eventList = overrides.get("linkTrackEvents").asString();
    std::string linkType = "m_i";
    aeris::Value context = overrides.get("contextData");
    const std::string p = "a.media.";
    context.set("a.contentType", "video");
    context.set(p + "name", record.name);
    context.set(p + "playerName", record.playerName);
    if (record.length > 0) context.set(p + "length", record.length);
    context.set(p + "timePlayed", std::floor(record.timePlayedSinseTrack));
    // The view is reported once per record.
    if (!record.viewTracked) {
        context.set(p + "view", true);
        linkType = "m_s";
        record.viewTracked = true;
    }
    if (!record.segment.empty()) {
        context.set(p + "segmentNum", record.segmentNum);
        context.set(p + "segment", record.segment);
        if (record.segmentLength > 0) context.set(p + "segmentLength", record.segmentLength);
        // A new segment counts as viewed only once some of it has been played; event clears the
        // flag after sending.
        if (record.segmentChanged && record.timePlayedSinseTrack > 0) context.set(p + "segmentView", true);
    }
    if (record.lastMilestone > 0) context.set(p + "milestone", record.lastMilestone);
    if (record.lastOffsetMilestone > 0) context.set(p + "offsetMilestone", record.lastOffsetMilestone);
    // Only a list that already has an entry is extended. "None" is such an entry, so even a call
    // without configured variables names its context data.
    if (!varList.empty())
        for (const std::string& key : context.keys()) varList += ",contextData." + key;
    overrides.set("pe", linkType);
    overrides.set("pev3", "video");
    if (present(contextDataMapping) && contextDataMapping.isMap()) {
        std::string events2;
        if (!varList.empty()) varList += ",events";
        auto addEvent = [&](const std::string& item) { events2 += (events2.empty() ? "" : ",") + item; };
        // Each mapping key names a context value, and its text lists the targets, separated by
        // commas, so one value can fill several variables.
        for (const auto& [key, value] : contextDataMapping.entries()) {
            // Stays empty for a key outside the media prefix or equal to it: "a.media.name" gives
            // "name". Such keys are skipped, apart from the content type handled above that test.
            const std::string shortName = key.size() > p.size() && key.rfind(p, 0) == 0 ? key.substr(p.size()) : "";
            if (value.isString()) {
                for (const std::string& part : splitAtCommas(value.asString())) {
                    if (key == "a.contentType") {
                        if (!varList.empty()) varList += "," + part;
                        overrides.set(part, context.get(key));
                    } else if (shortName.empty()) {
                        continue;
                    } else if (shortName == "view" || shortName == "segmentView" || shortName == "timePlayed") {
                        if (!eventList.empty()) eventList += "," + part;
                        if (shortName == "timePlayed") {
                            // Played time is sent as an event with a value, as in "e1=12"; the two
                            // view events are bare names and are added only if the context holds
                            // true.
                            if (present(context.get(key))) addEvent(part + "=" + context.get(key).asString());
                        } else if (context.get(key) == aeris::Value(true)) {
                            addEvent(part);
                        }
                    } else {
                        if (!varList.empty()) varList += "," + part;
                        // Number and name of the segment share one variable: number 2 of "M:25-50"
                        // becomes "2:M:25-50".
                        if (shortName == "segment" && present(context.get(key + "Num")))
                            overrides.set(part, context.get(key + "Num").asString() + ":" + context.get(key).asString());
                        else
                            overrides.set(part, context.get(key));
                    }
                }
            } else if (shortName == "milestones" || shortName == "offsetMilestones") {
                // The mapping key is the plural of the context key: "a.media.milestones" holds a
                // map from reached values to event names. With 25 reached and "25" mapped to "e5",
                // "e5" is added.
                const std::string milestoneKey = key.substr(0, key.size() - 1);
                const aeris::Value& reached = context.get(milestoneKey);
                const aeris::Value& names = contextDataMapping.get(milestoneKey + "s");
                if (present(reached) && names.isMap() && present(names.get(reached.asString()))) {
                    const std::string eventName = names.get(reached.asString()).asString();
                    if (!eventList.empty()) eventList += "," + eventName;
                    addEvent(eventName);
                }
            }
        }
        overrides.set("events2", events2);
        // The values now stand under their mapped names, so the raw context data is taken out of
        // the call.
        overrides.set("contextData", nullptr);
    }
    overrides.set("linkTrackVars", varList);
    overrides.set("linkTrackEvents", eventList);
}

// Picks the first of three sources that has a value: the hook, the setting, then the text given by
// the caller. The choice is resolved with the player data bound under "media", and an empty
// outcome falls back to the given text. The hook receives the player data as its last argument.
std::string Tallyscope_Module_Media::textRule(const Hook& hook, const aeris::Value& setting, const std::string& given,
                                              std::vector<aeris::Value> hookArgs, const aeris::Value& playerData) {
    const aeris::Value inner = aeris::Value::map({{"player", playerData}});
    const aeris::Value bound = aeris::Value::map({{"media", inner}});
    aeris::Value candidate = "";
    if (hook) {
        hookArgs.push_back(inner);
        const aeris::Value result = hook(hookArgs);
        candidate = result.isNullOrUndefined() ? aeris::Value(nullptr) : aeris::Value(result.asString());
    }
    if (!present(candidate) && present(setting)) candidate = setting;
    const aeris::Value answer = s.getBoundValue(present(candidate) ? candidate : aeris::Value(given), bound);
    const std::string result = answer.isNullOrUndefined() ? std::string() : answer.asString();
    return result.empty() ? given : result;
}

// Follows the order of textRule, but a number from the hook or the setting must be above zero to
// be chosen. Texts and other values pass on to be resolved and then read as a number. If nothing
// positive results, the given value is returned even if it is zero or negative, so an offset of 0
// or a length of -1 survives.
double Tallyscope_Module_Media::numberRule(const Hook& hook, const aeris::Value& setting, const aeris::Value& given,
                                           std::vector<aeris::Value> hookArgs, const aeris::Value& playerData,
                                           NumberReading reading) {
    const aeris::Value inner = aeris::Value::map({{"player", playerData}});
    const aeris::Value bound = aeris::Value::map({{"media", inner}});
    auto usable = [](const aeris::Value& v) { return present(v) && (!v.isNumber() || v.asNumber() > 0); };
    aeris::Value candidate = -1;
    if (hook) {
        hookArgs.push_back(inner);
        candidate = hook(hookArgs);
    }
    if (!usable(candidate) && usable(setting)) candidate = setting;
    if (!usable(candidate)) candidate = given;
    if (!candidate.isNumber()) {
        const aeris::Value answer = s.getBoundValue(candidate, bound);
        // A missing answer becomes a text that does not read as a number, so the fallback to the
        // given value applies.
        const std::string text = answer.isNullOrUndefined() ? std::string("null") : answer.asString();
        const double v = reading == NumberReading::Int ? aeris::parseInt(text) : aeris::parseFloat(text);
        return present(v) && v > 0 ? v : given.asNumber();
    }
    if (!(candidate.asNumber() > 0)) return given.asNumber();
    return candidate.asNumber();
}

std::string Tallyscope_Module_Media::_getAutoTrackMediaName(const std::string& name, const aeris::Value& playerData) {
    return textRule(getAutoTrackMediaName, autoTrackMediaName, name, {name}, playerData);
}

double Tallyscope_Module_Media::_getAutoTrackMediaLength(const std::string& name, const aeris::Value& length,
                                                        const aeris::Value& playerData) {
    return numberRule(getAutoTrackMediaLength, autoTrackMediaLength, length, {name, length}, playerData,
                      NumberReading::Float);
}

double Tallyscope_Module_Media::_getAutoTrackMediaOffset(const std::string& name, const aeris::Value& offset,
                                                        const aeris::Value& playerData) {
    return numberRule(getAutoTrackMediaOffset, autoTrackMediaOffset, offset, {name, offset}, playerData,
                      NumberReading::Float);
}

// The one rule read with parseInt, as segment numbers are whole. The hook gets the name, then the
// value in question, then the rest, an order the sibling rules share.
double Tallyscope_Module_Media::_getAutoTrackMediaSegmentNum(const std::string& name, const aeris::Value& segmentNum,
                                                            const std::string& segment, double length, double offset,
                                                            const aeris::Value& playerData) {
    return numberRule(getAutoTrackMediaSegmentNum, autoTrackMediaSegmentNum, segmentNum,
                      {name, segmentNum, segment, length, offset}, playerData, NumberReading::Int);
}

std::string Tallyscope_Module_Media::_getAutoTrackMediaSegment(const std::string& name, const std::string& segment,
                                                              double segmentNum, double length, double offset,
                                                              const aeris::Value& playerData) {
    return textRule(getAutoTrackMediaSegment, autoTrackMediaSegment, segment, {name, segment, segmentNum, length, offset},
                    playerData);
}

double Tallyscope_Module_Media::_getAutoTrackMediaSegmentLength(const std::string& name,
                                                               const aeris::Value& segmentLength, double segmentNum,
                                                               const std::string& segment, double length,
                                                               double offset, const aeris::Value& playerData) {
    return numberRule(getAutoTrackMediaSegmentLength, autoTrackMediaSegmentLength, segmentLength,
                      {name, segmentLength, segmentNum, segment, length, offset}, playerData, NumberReading::Float);
}

// Entry for events seen on a watched player. The order matters: the name is settled first because
// the other rules receive it, the segment number is found from the raw segment, and the segment
// and its length then use the results before them.
void Tallyscope_Module_Media::autoEvent(const std::string& rawName, double rawLength, const std::string& playerName,
                                        int eventType, double rawOffset, double rawSegmentNum,
                                        const std::string& rawSegment, double rawSegmentLength,
                                        const aeris::Value& playerData, const aeris::Value& player) {
    const std::string name = cleanName(_getAutoTrackMediaName(rawName, playerData));
    const double length = _getAutoTrackMediaLength(name, rawLength, playerData);
    const double offset = _getAutoTrackMediaOffset(name, rawOffset, playerData);
    const double segmentNum = _getAutoTrackMediaSegmentNum(name, rawSegmentNum, rawSegment, length, offset, playerData);
    const std::string segment = _getAutoTrackMediaSegment(name, rawSegment, segmentNum, length, offset, playerData);
    const double segmentLength =
        _getAutoTrackMediaSegmentLength(name, rawSegmentLength, segmentNum, segment, length, offset, playerData);
    if (name.empty() || (autoTrackMediaLengthRequired && !(present(length) && length > 0)) || playerName.empty()) return;
    if (!item(name)) {
        // Only a play or monitor event may open an item, so a late stop or close does not bring
        // back one that has ended.
        if (eventType != EVENT_PLAY && eventType != EVENT_MONITOR) return;
        // The player is passed as the id, which closes another item the same player had open.
        _open(name, length, playerName, player);
    }
    playerEvent(name, eventType, offset, segmentNum, segment, segmentLength, playerData);
}

// Polls a player each second until it is gone. The first empty slot is reused, but the walk goes
// on to the end of the list, as the same player may be watched in a later slot.
void Tallyscope_Module_Media::startMonitor(const void* node, std::function<bool()> alive, std::function<void()> tick) {
    std::size_t slot = monitorList.size();
    bool found = false;
    for (std::size_t i = 0; i < monitorList.size(); ++i) {
        if (monitorList[i]) {
            if (node && monitorList[i]->node == node) return;  // watched already
        } else if (!found) {
            slot = i;
            found = true;
        }
    }
    auto m = std::make_shared<PlayerMonitor>();
    m->node = node;
    m->alive = std::move(alive);
    m->tick = std::move(tick);
    if (slot == monitorList.size()) monitorList.push_back(m);
    else monitorList[slot] = m;
    // Holds the monitor weakly, since the monitor owns the timer whose listener holds this
    // function. The local lock keeps the monitor alive while its slot is being cleared.
    auto update = [this, slot, weak = std::weak_ptr<PlayerMonitor>(m)] {
        const auto monitor = weak.lock();
        if (!monitor) return;
        if (!monitor->node || (monitor->alive && !monitor->alive())) {
            if (monitor->timer) monitor->timer->stop();
            // The slot is cleared only if it still holds this monitor, as it may have been given
            // to another. Slots are not erased, so the positions held by other monitors stay
            // right.
            if (slot < monitorList.size() && monitorList[slot] == monitor) monitorList[slot] = nullptr;
            return;
        }
        monitor->tick();
    };
    m->timer = std::make_shared<aeris::Timer>(1000, 0);
    const std::weak_ptr<bool> moduleAlive = iAlive;
    m->timer->addEventListener(aeris::TimerEvent::TIMER, [moduleAlive, update](const std::shared_ptr<aeris::Event>&) {
        if (moduleAlive.lock()) update();
    });
    m->timer->start();
    // The first check runs at once, without waiting a second. A null node is dropped again here.
    update();
}

// Ended monitors leave empty slots, so the size of the list would count too many.
std::size_t Tallyscope_Module_Media::monitorCount() const {
    return static_cast<std::size_t>(std::count_if(monitorList.begin(), monitorList.end(), [](const auto& m) { return m != nullptr; }));
}

}  // namespace metrion
