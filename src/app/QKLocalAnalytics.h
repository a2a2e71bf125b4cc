#pragma once

#include <string>

namespace app {

// The analytics client the application installs while none is built: it keeps the user's
// answers to the start-up dialogs in the local shared store STORE_NAME and sends nothing.
// The agreement is stored only when the user accepted it; the opt-in value as answered.
// Main thread only.
class QKLocalAnalytics {
public:
    static constexpr const char* STORE_NAME = "startupAnswers";
    static constexpr const char* KEY_EULA_ACCEPTED = "eulaAccepted";
    static constexpr const char* KEY_OPT_IN = "optInValue";

    QKLocalAnalytics() = delete;
    // Fills the analytics client's hooks (create, read and save the answers).
    static void install();
};

}  // namespace app
