#pragma once

#include <functional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace metrion {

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

    static const std::vector<std::string>& accountVarList();
    static const std::vector<std::string>& requiredVarList();

    aeris::Value& vars() { return iVars; }
    const aeris::Value& get(const std::string& name) const { return iVars.get(name); }
    void set(const std::string& name, aeris::Value value) { iVars.set(name, std::move(value)); }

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

private:
    aeris::Value iVars = aeris::Value::map();
    Sender iSender;
};

}  // namespace metrion
