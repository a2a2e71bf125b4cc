#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aeris/core/ListenerId.h"
#include "ui/QKBasePanelModule.h"

namespace aeris {
class Event;
}
namespace ui {
class QKWorkspace;
}

namespace gallery {

// The Wi-Fi sharing panel (layout "galleryHttpdPanelModule"): while it is open the store's
// files folder is served over HTTP and WebDAV on the Wi-Fi address, port 8080, with Digest
// authentication against a fresh six-digit password, and announced as "_http._tcp." and
// "_webdav._tcp."; it shows the address, the service name, the user and the password.
// Closing it (finish, the application going to the background or quitting) stops the
// server, withdraws both services and lets the device sleep. A port another program holds
// is passed for the next free one (PORTS_TRIED in all), which the address shows; no
// address, or no free port, says what failed and what to do, with nothing running.
// What clients change in the store goes to the sync client's change notice and to
// `storeChanged` (once a loop turn). Script thread only.
class QKGalleryHttpdPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* SELECTOR = "QKGalleryHttpdPanelModule";
    static constexpr const char* USER_NAME = "Pictogo";
    static constexpr const char* SELECTOR_FINISH = "selectorFinish";
    static constexpr int DEFAULT_PORT = 8080;
    static constexpr int PORTS_TRIED = 10;
    static constexpr const char* DEFAULT_DOMAIN = "Pictogo";
    static constexpr const char* DIGITS = "0123456789";
    static constexpr unsigned PASSWD_NUM_DIGITS = 6;
    static constexpr const char* MODULE_ID = "galleryHttpdPanelModule";

    // Binds the class to "app::QKGalleryHttpdPanelModule".
    static void defineClass();
    // The class's own instance: the target of every opened panel, never opened itself.
    static std::shared_ptr<QKGalleryHttpdPanelModule> instance();
    // <storage>/sync/files and <storage>/httpd/config.
    static std::string DEFAULT_ROOT_DIR();
    static std::string DEFAULT_CONFIG_DIR();

    void set_storeChanged(std::function<void()> hook) { iStoreChanged = std::move(hook); }

    std::shared_ptr<ui::QKWorkspace> getWorkspace() const;
    void setup() override;
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void onRequestClose(const std::shared_ptr<aeris::Event>& event);
    void onBonjourActivity(const std::shared_ptr<aeris::Event>& event);
    // Rewrites `file` with the one line of USER_NAME in `realm`; returns the password.
    std::string createPasswdFile(const std::string& file, const std::string& realm);
    void startServer();
    void stopServer();
    // The port the next start serves on: DEFAULT_PORT, another for a test run beside others.
    static int port() { return sPort; }
    static void setPortForTesting(int port) { sPort = port; }

    std::string className() const override { return "QKGalleryHttpdPanelModule"; }

private:
    void onServerChange(const std::shared_ptr<aeris::Event>& event);
    // The four lines, or (`problem` not empty) the problem in their place.
    void showTexts(const std::string& url, const std::string& service, const std::string& user,
                   const std::string& password, const std::string& problem = {});

    static inline int sPort = DEFAULT_PORT;
    std::function<void()> iStoreChanged;
    bool iRefreshPending = false;
    aeris::ListenerId iDeactivate{}, iExiting{}, iBonjour{}, iServer{};
};

}  // namespace gallery
