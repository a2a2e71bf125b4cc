#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/QKBasePanelModule.h"

namespace aeris {
class Timer;
}

namespace neb {
class NEBImage;
class NEBStateMessage;
}  // namespace neb

namespace gallery {

// What the sync panel reads and sets of the sync wrapper; by default the wrapper itself
// (media::QKSyncEngine). Tests put a stand-in in its place.
class QKSyncPanelEngine {
public:
    virtual ~QKSyncPanelEngine() = default;
    virtual bool isStarted() const = 0;
    virtual bool isSynchronizing() const = 0;
    virtual bool isAuthenticated() const = 0;
    virtual bool isOutOfCloudStorage() const = 0;
    virtual std::string networkState() const = 0;
    virtual bool wifiOnly() const = 0;
    virtual void setWifiOnly(bool wifiOnly) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The sign-in asked from `panel`; `reply` answered with the wrapper's states.
    virtual void requestAuthentication(const std::shared_ptr<neb::NEBStateMessage>& reply,
                                       const std::shared_ptr<ui::QKBasePanelModule>& panel) = 0;
    // The ms until the wrapper tries a refused run again by itself (0: none waits), and
    // the refusal's SyncEngineError code.
    virtual double retryPendingMs(int& code) const {
        code = 0;
        return 0;
    }
    virtual void addTarget(const neb::NEBObjectPtr& target) = 0;
    virtual void removeTarget(const neb::NEBObjectPtr& target) = 0;

    static std::shared_ptr<QKSyncPanelEngine> get();
    // Null puts the wrapper back.
    static void set(std::shared_ptr<QKSyncPanelEngine> engine);
};

// The sync panel (class id "qkgallerysyncpanelmodule", module "gallerySyncPanelModule"):
// sync on and off (sign-in first when signed out), Wi-Fi only (enabled only while sync
// runs), the state with its icon and the run's whole percent, the cloud storage used, and
// the service's web site. A run the wrapper reports failed shows the error icon and the
// wrapper's text until the next run starts or ends; one it tries again by itself says so in
// the panel's own words, counting the seconds down, and while it only waits for another
// device's run it shows the progress icon, not the error one. Idle while Wi-Fi only holds runs back
// (a mobile link, or one of no known kind), the line says so and what lets sync go on.
class QKGallerySyncPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* MODULE_ID = "gallerySyncPanelModule";
    static constexpr int ICON_STATE_OFF = 0;
    static constexpr int ICON_STATE_COMPLETE = 1;
    static constexpr int ICON_STATE_PROGRESS = 2;
    static constexpr int ICON_STATE_ERROR = 3;
    static constexpr int CHAPTER_STATUS = 3;
    static constexpr int CHAPTER_FULL = 4;

    static void defineClass();

    void setup() override;
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    virtual void updateWifiOnlyButton();
    virtual void requestQuota();
    virtual void updateSyncOnButton();
    virtual void setSyncStatusText(const std::string& text);
    virtual void updateProcessImageView(int state = 0);
    virtual void updateSyncStatus();
    virtual void updateQuota(double used, double quota);
    virtual void updatePercentComplete(const std::shared_ptr<neb::NEBControlMessage>& message);
    // `code` a SyncEngineError code, `retryInMs` the wait before the wrapper's own next try.
    virtual void showSyncError(const std::string& text, int code = 0, double retryInMs = 0);
    virtual void toggleSync();
    int get_lastPercentComplete() const { return iLastPercentComplete; }
    int get_iconState() const { return iIconState; }

    std::string className() const override { return "QKGallerySyncPanelModule"; }

private:
    template <class T>
    std::shared_ptr<T> part(const std::string& name) const;
    void loadIcons();
    void track(const std::string& page) const;
    void showRetryLine();
    void startRetryCountdown(int code, double retryInMs);
    void stopRetryCountdown();

    int iLastPercentComplete = 0;
    int iIconState = -1;
    std::vector<std::shared_ptr<neb::NEBImage>> iProcessIconList;
    std::shared_ptr<neb::NEBStateMessage> iQuotaRequest;
    std::shared_ptr<aeris::Timer> iRetryCountdown;
    int iRetryCode = 0;
    double iRetryDueAt = 0;
};

}  // namespace gallery
