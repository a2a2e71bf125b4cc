#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/Value.h"

namespace aeris {
class Timer;
}

namespace metrion {

class Tallyscope_XML;
class Tallyscope_Module_ClickMap;
class Tallyscope_Module_Media;

// A player that hosts the tracker: its stage once the experience is ready, and a call when
// it becomes ready.
class TallyscopePlayerHost : public aeris::Object {
public:
    // Null while the experience is not ready.
    virtual aeris::Value experienceStage() = 0;
    virtual void onComplete(std::function<void()> ready) = 0;
};

// The tracker: page variables by name, per-call overrides, the query string and the
// collection request URL of one tracking call. Requests always use HTTPS; the URL goes to
// `sender`, which owns delivery (the offline queue waits for the collector's answer).
class Tallyscope {
public:
    static constexpr const char* VERSION = "QAS-3.4.4";
    static constexpr int FLARION_AS_VERSION = 3;
    // The domain of derived collection hosts; a deployment setting, empty by default.
    std::string defaultCollectionDomain;

    using Sender = std::function<void(const std::string& url)>;

    Tallyscope();
    ~Tallyscope();
    Tallyscope(const Tallyscope&) = delete;
    Tallyscope& operator=(const Tallyscope&) = delete;

    static const std::vector<std::string>& accountVarList();
    static const std::vector<std::string>& requiredVarList();
    static const std::vector<std::string>& accountConfigList();

    aeris::Value& vars() { return iVars; }
    const aeris::Value& get(const std::string& name) const { return iVars.get(name); }
    // A set "configURL" fetches the remote configuration, applied when it arrives.
    void set(const std::string& name, aeris::Value value);

    // Copies the listed variables into `backup`; unset ones also as "!" markers unless
    // only a snapshot is wanted.
    void variableOverridesBuild(aeris::Value& backup, bool snapshotOnly) const;
    // Lays `overrides` over the variables (it is changed on the way: flags normalised,
    // objects merged, dotted keys nested).
    void variableOverridesApply(aeris::Value overrides);
    Tallyscope_XML* configXML() const { return iConfigXML.get(); }
    Tallyscope_Module_ClickMap& clickMap() { return *iClickMap; }
    Tallyscope_Module_Media& media() { return *iMedia; }
    // Media settings by name, laid over the media module.
    void setModuleMediaVariables(const aeris::Value& variables);

    // A value written as a binding ("{s.pageName}", "{media.player.x}", "{list[0]}")
    // resolved against the tracker, `sources` and the bindable objects; anything else comes
    // back unchanged. Bindings call no functions.
    aeris::Value getBoundValue(const aeris::Value& value, const aeris::Value& sources) const;
    static aeris::Value getValue(const aeris::Value& object, const std::vector<aeris::Value>& path, std::size_t index);

    // Methods a module offers by name, to overrides and to the host's service calls.
    using Method = std::function<aeris::Value(std::span<const aeris::Value> args)>;
    void setModuleMethods(const std::string& module, std::map<std::string, Method> methods);
    // The tracker's own method of that name with one argument (the remote configuration's
    // "variableOverridesApply"); false when there is none.
    bool callMethod(const std::string& name, const aeris::Value& argument);

    // The host: a display object (or an object of its loader's URL and parameters) that
    // describes the tracked page; on the stage, its clicks reach the click map. And
    // the page's script bridge (unavailable here, so every script call answers null).
    const aeris::Value& movie() const { return iVars.get("movie"); }
    void setMovie(aeris::Value movie);
    bool useExternalVariables() const { return iUseExternalVariables; }
    void setUseExternalVariables(bool on);
    aeris::Value externalVariables = aeris::Value::map();
    aeris::Value callJavaScript(const std::string& script) const;
    std::string getMovieURL() const;
    std::string getMovieClipURL(const aeris::Value& object) const;
    aeris::Value getMovieReferrer() const;
    static const std::string& referrerScript();
    // The message to the debug trace unchanged and to the page's console.
    void logDebug(const std::string& message) const;
    std::function<void(const std::string&)> debugTrace;
    void updateExternalVariables();
    void setInterface(const aeris::Value& host);
    // One pass of the host's service calls ("_svc_<method>_call", "_param_<n>",
    // "_result"); only tracking calls and module methods are reachable. Runs every second
    // once a host is attached.
    void setVariableCallHandler();
    static aeris::Value getClass(const std::string& name);
    static std::string getClassName(const aeris::Value& value);
    static std::string epa(const std::string& text);

    std::string track(const aeris::Value& variableOverrides = nullptr);
    std::string trackLight(const std::string& profileID, double storeForSeconds = 0, double incrementBy = 0,
                           const aeris::Value& variableOverrides = nullptr);
    // The page view sent once, as soon as the tracker has an account and a movie.
    void setTrackOnLoad(bool on);
    void doTrackOnLoad();
    // Composes (unless `url` is given) and queues one request; sent at once, or after the
    // start delay (`delayTracking` ms) of the tracker's first request.
    std::string makeRequest(const std::string& cacheBuster, const std::string& query, const std::string& url);
    void flushRequestList();
    void delayTrackingDone();
    // Calls made while the remote configuration loads wait, each with its own variables.
    bool bufferTrack(const aeris::Value& variableOverrides);
    void bufferTrackCheck();
    std::size_t bufferedCalls() const { return iBufferTrackQueue.size(); }
    static double flarionVersion();
    // A hook run before every request while "usePlugins" is set.
    std::function<void(Tallyscope&)> doPlugins;
    // Debug output of each request (it names the visitor) only in development builds.
    bool developmentBuild = false;

    void clearVars();
    // One call: overrides laid over the variables, the request composed and handed to the
    // sender, the variables restored. Answers the URL, or empty when nothing was sent.
    std::string _track(const aeris::Value& variableOverrides);
    void setSender(Sender sender) { iSender = std::move(sender); }
    // Wall clock (ms since 1970), random [0, 1), screen size; injectable for tests.
    std::function<double()> wallClock;
    std::function<double()> random;
    double screenWidth = 0;
    double screenHeight = 0;

    // The parts of one request.
    std::string requestHost() const;
    std::string requestURL(const std::string& cacheBuster, const std::string& query) const;
    std::string queryStringAccountVariables() const;
    std::string queryStringLinkTracking() const;
    // A link call: "d" download, "e" exit, anything else "o"; `linkObject` a URL text or
    // an object with "url"/"URL"/"href"/"HREF" or an htmlText with href="...".
    std::string trackLink(const aeris::Value& linkObject, const std::string& linkType, const std::string& linkName,
                          const aeris::Value& variableOverrides = nullptr);
    std::string cacheBuster(double nowMs) const;
    static std::string timeText(double nowMs);

    // The language's set test: not undefined, null, "", false, 0 or NaN.
    static bool isSet(const aeris::Value& value);
    static std::string ape(const aeris::Value& value);
    static std::string serializeToQueryString(std::string prefix, const aeris::Value& vars,
                                              const std::string* nested = nullptr);
    // Only keys the filter passes (written with `filterPrefix` "." in front when set).
    static std::string serializeToQueryString(std::string prefix, const aeris::Value& vars, const std::string& filter,
                                              const std::string& filterPrefix, const std::string* nested = nullptr);
    static const std::vector<std::string>& lightRequiredVarList();
    static const std::vector<std::string>& lightVarList();
    std::string queryStringClickMap() const;

private:
    void startServiceCalls();

    aeris::Value iVars = aeris::Value::map();
    Sender iSender;
    std::unique_ptr<Tallyscope_XML> iConfigXML;
    std::unique_ptr<Tallyscope_Module_ClickMap> iClickMap;
    std::unique_ptr<Tallyscope_Module_Media> iMedia;
    bool iUseExternalVariables = false;
    std::map<std::string, std::map<std::string, Method>> iModules;
    std::shared_ptr<aeris::Timer> iServiceTimer;
    std::vector<std::string> iRequestList;
    int iDelayTrackingStage = 0;
    std::shared_ptr<aeris::Timer> iDelayTimer;
    struct BufferedCall {
        aeris::Value setVariables;
        aeris::Value variableOverrides = nullptr;
    };
    std::vector<BufferedCall> iBufferTrackQueue;
    std::shared_ptr<aeris::Timer> iBufferTimer;
    std::shared_ptr<aeris::Timer> iTrackOnLoadTimer;
    bool iOnLoadTracked = false;
    std::shared_ptr<bool> iAlive = std::make_shared<bool>(true);
};

}  // namespace metrion
