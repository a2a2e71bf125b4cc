#pragma once

// A web engine for tests whose pages never come: each of its calls does nothing. A test's
// engine derives from it and says what its loads come to through `client`.

#include <memory>
#include <string>

#include "aeris/window/StageWebView.h"

namespace lumora::test {

class PagelessWebEngine : public aeris::WebEngine {
public:
    explicit PagelessWebEngine(Client& client) : client(client) {}
    void loadURL(const std::string&) override {}
    void loadString(const std::string&, const std::string&) override {}
    void stop() override {}
    void place(const std::shared_ptr<aeris::Stage>&, const aeris::Rectangle&) override {}
    std::string location() const override { return {}; }
    std::string title() const override { return {}; }
    void reload() override {}
    void historyBack() override {}
    void historyForward() override {}
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    void assignFocus() override {}

protected:
    Client& client;
};

}  // namespace lumora::test
