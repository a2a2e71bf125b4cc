#include "app/QKLocalAnalytics.h"

#include <memory>
#include <string>

#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "aeris/io/SharedObject.h"
#include "app/QKApplication.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/TallyscopeClient.h"

namespace app {

namespace {

using utils::QKMetrionWrapper;

aeris::Value& stored() { return aeris::SharedObject::getLocal(QKLocalAnalytics::STORE_NAME)->data(); }

// The answers hold for the run whether or not the disk takes them; a refused write is said
// as a failed preferences write is, or the next start would ask again without a word.
void flush() {
    try {
        aeris::SharedObject::getLocal(QKLocalAnalytics::STORE_NAME)->flush(0);
    } catch (const aeris::Error& error) {
        std::string cause = error.what();
        if (cause.rfind("Error #", 0) == 0 && cause.find(": ") != std::string::npos)
            cause.erase(0, cause.find(": ") + 2);
        if (auto application = QKApplication::get_instance())
            application->showPrefsFailure("Your answers could not be saved: " + cause);
    }
}

int storedOptIn() {
    const aeris::Value& value = stored().get(QKLocalAnalytics::KEY_OPT_IN);
    return value.isNumber() ? static_cast<int>(value.asNumber()) : QKMetrionWrapper::OPT_UNKNOWN;
}

// Records nothing; it only knows the opt-in value, as answered in the dialog.
class LocalClient : public utils::TallyscopeClient {
public:
    void setupMetrion() override {}
    void optInWorkflowStart() override { iOptIn = storedOptIn(); }
    std::string visitorId() const override { return "local"; }
    int optIn() const override { return iOptIn; }
    void track(const std::string&, const aeris::Value&, bool) override {}
    void trackApp(const aeris::Value&) override {}
    void restartOptInWorkflowWithValue(int value, bool, int) override { iOptIn = value; }

private:
    int iOptIn = QKMetrionWrapper::OPT_UNKNOWN;
};

}  // namespace

void QKLocalAnalytics::install() {
    auto& hooks = utils::TallyscopeClient::hooks();
    hooks.create = [](const std::string&, const std::string&, const std::string&, bool) {
        return std::make_shared<LocalClient>();
    };
    hooks.getEulaAndOptInState = [] {
        const int optIn = storedOptIn();
        return aeris::Value::map({{"eulaEnabled", !stored().get(KEY_EULA_ACCEPTED).asBool()},
                                  {"optInEnabled", optIn == QKMetrionWrapper::OPT_UNKNOWN},
                                  {"optInValue", optIn},
                                  {"optInWasLocal", optIn != QKMetrionWrapper::OPT_UNKNOWN}});
    };
    hooks.saveEulaAndOptInState = [](const aeris::Value& state, const aeris::Value& answers,
                                     const std::shared_ptr<utils::TallyscopeClient>&) {
        const bool accepted = answers.get("wasEulaAccepted").asBool();
        if (state.get("eulaEnabled").asBool() && !accepted) return false;
        // Only an acceptance the user gave is stored.
        if (accepted) stored().set(KEY_EULA_ACCEPTED, true);
        if (state.get("optInEnabled").asBool() && answers.has("wasOptInAccepted"))
            stored().set(KEY_OPT_IN, answers.get("wasOptInAccepted").asBool() ? QKMetrionWrapper::OPT_IN
                                                                              : QKMetrionWrapper::OPT_OUT);
        flush();
        return true;
    };
}

}  // namespace app
