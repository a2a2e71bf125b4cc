#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aeris/core/Value.h"

namespace utils {

// The analytics client's facade as the wrapper uses it. The client itself, with its
// requests and offline queue, is metrion's TallyscopeWrapper, above this module: a program
// installs it (or another) through Hooks; without one the wrapper records nothing.
class TallyscopeClient {
public:
    virtual ~TallyscopeClient() = default;
    virtual void setupMetrion() = 0;
    // Reads the stored opt-in answer.
    virtual void optInWorkflowStart() = 0;
    virtual std::string visitorId() const = 0;
    // -1 no answer, 1 in, 0 out.
    virtual int optIn() const = 0;
    virtual void track(const std::string& eventName, const aeris::Value& props, bool flag) = 0;
    virtual void trackApp(const aeris::Value& props) = 0;
    virtual void restartOptInWorkflowWithValue(int value, bool force, int extra) = 0;

    static constexpr const char* EVENT_LAUNCH = "Launch";
    static constexpr const char* EVENT_EXIT = "Exit";
    static constexpr const char* EVENT_FOREGROUND = "Enter Foreground";
    static constexpr const char* EVENT_BACKGROUND = "Enter Background";
    static constexpr const char* EVENT_ASSET_SHARE_EMAIL = "Asset Shared: Email";
    static constexpr const char* EVENT_ASSET_SHARE_SERVICE = "Asset Shared: Service";
    static constexpr const char* EVENT_ASSET_UPLOAD = "Asset Upload";
    static constexpr const char* EVENT_ASSET_DOWNLOAD = "Asset Download";
    static constexpr const char* EVENT_ASSET_VIEWED = "Asset Viewed";

    // The client's class operations.
    struct Hooks {
        std::function<std::shared_ptr<TallyscopeClient>(const std::string& appName, const std::string& reportSuite,
                                                        const std::string& mode, bool trace)>
            create;
        // {"eulaEnabled", "optInEnabled", "optInValue", "optInWasLocal"}.
        std::function<aeris::Value()> getEulaAndOptInState;
        std::function<bool(const aeris::Value& state, const aeris::Value& answers,
                           const std::shared_ptr<TallyscopeClient>& client)>
            saveEulaAndOptInState;
    };
    static Hooks& hooks() { return cHooks; }
    static void resetForTesting() { cHooks = {}; }

private:
    static inline Hooks cHooks;
};

}  // namespace utils
