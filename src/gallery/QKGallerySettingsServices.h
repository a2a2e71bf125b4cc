#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace neb {
class NEBDisplayObject3D;
}

namespace neb {
class NEBStateMessage;
}

namespace ui {
class QKBaseContainerView;
}

namespace extension::pressure {
class QKPressureProvider;
}

namespace gallery {

// What the settings screens reach above the gallery: the pens the application manages,
// the coach marks, the gallery's GPU canvas and the device's memory. The application
// fills the hooks at start; an unset hook answers none and does nothing (no pens, no
// canvas: panels show without their slide). Tests set their own.
struct QKGallerySettingsServices {
    using Provider = std::shared_ptr<extension::pressure::QKPressureProvider>;
    struct Hooks {
        std::function<std::vector<Provider>()> pressureProviders;
        // -1 for none.
        std::function<int()> preferredProviderIndex;
        std::function<void(int index)> setPreferredProviderIndex;
        // Stops the pen that runs and starts the preferred one.
        std::function<void()> initializePressure;
        // Every coach mark shows again.
        std::function<void()> resetCoachMarks;
        // Shows one set of coach marks once.
        std::function<void(const std::string& setID)> showCoachMarks;
        // Takes the coach mark up away: the settings cover the screen it points at.
        std::function<void()> hideCoachMarks;
        // The root of the gallery's GPU canvas, where the panels' snapshots slide.
        std::function<std::shared_ptr<neb::NEBDisplayObject3D>()> galleryCanvasRoot;
        // The device's physical memory in KB (0 when unknown).
        std::function<double()> memoryKB;
        // The social network's account: signed in, its user's name, signing in and out (each
        // answers the message given). Unset: the page shows signed out.
        std::function<bool()> socialSignedIn;
        std::function<std::string()> socialUserName;
        std::function<void(const std::shared_ptr<neb::NEBStateMessage>& reply)> socialLogin;
        std::function<void(const std::shared_ptr<neb::NEBStateMessage>& reply)> socialLogout;
        // Opens the comments on the account's photos over the container the settings
        // leave; unset, the page offers no comments.
        std::function<void(const std::shared_ptr<ui::QKBaseContainerView>& container)> socialComments;
        // The Dropbox volume of the file dialogs: set up on this device, signed in, and
        // signing out (its token pair leaves the encrypted store). Unset or not set up: the
        // general page shows no Dropbox line.
        std::function<bool()> dropboxOffered;
        std::function<bool()> dropboxSignedIn;
        std::function<void()> dropboxLogout;
        // The container of the screen on show (the command opens its panel there).
        std::function<std::shared_ptr<ui::QKBaseContainerView>()> currentContainerView;
        // After the settings closed: the gallery gives back the orientation hold it took for
        // them and checks the folder on show.
        std::function<void()> settingsClosed;
    };
    static Hooks& hooks();

    static std::vector<Provider> providers();
    static int preferredIndex();
    static Provider preferredProvider();
};

// The storage figures of the account page and the sync panel, in gigabytes: the share
// used in whole percent (truncated), used as whole MB below 1 GB else whole GB (rounded
// half up), the total's whole GB. A figure that is not finite or is negative counts 0.
struct QKStorageFigures {
    int percent = 0;
    bool inMegabytes = true;
    long long used = 0;
    long long total = 0;
    double usedGB = 0, totalGB = 0;  // cleaned, for the bar

    static QKStorageFigures of(double used, double total);
    // The key's text with {PERCENT} or {FULL}, {USED} and {TOTAL} filled once each.
    static std::string fill(std::string text, const std::string& placeholder, long long value);
};

}  // namespace gallery
