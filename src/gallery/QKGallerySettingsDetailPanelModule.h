#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/display/Rectangle.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "ui/QKBasePanelModule.h"

namespace neb {
class NEBStateMessage;
}

namespace media {
class QKSkyvaultFilesystem;
}

namespace gallery {

using media::QKSkyvaultFilesystem;

// The detail side of the gallery's settings (module "gallerySettingsDetailPanelModule",
// resource/ui/gallery-settings.xml): one panel whose "viewStack" holds a chapter per page.
// The opener sets the title and calls one page operation; each page operation first drops
// the account page's pending storage request, so a late reply of an earlier visit is never
// shown. Preferences are written at once, analytics of the import size and the pen at
// close. A close selector ends the whole settings screen: the panel's snapshot slides out
// on the gallery's GPU canvas (at once without one), then every panel of the container
// closes and the orientation hold the gallery took for the settings is given back.
class QKGallerySettingsDetailPanelModule : public ui::QKBasePanelModule {
public:
    static constexpr const char* MODULE_ID = "gallerySettingsDetailPanelModule";
    static constexpr int CHAPTER_MYACCOUNT = 0;
    static constexpr int CHAPTER_GENERAL = 1;
    static constexpr int CHAPTER_IMPORT = 2;
    static constexpr int CHAPTER_FACEBOOK = 3;
    static constexpr int CHAPTER_ABOUT = 4;
    static constexpr int CHAPTER_HELP = 5;
    static constexpr int CHAPTER_STYLUS = 6;
    static constexpr int CHAPTER_PRIVACY = 7;
    static constexpr int MEGA_PIXEL_COUNT = 9;
    static constexpr int cMegaPixelArray[MEGA_PIXEL_COUNT] = {2048, 2272, 2592, 2880, 3072, 3264, 3488, 3648, 4000};
    static constexpr const char* cMegaPixelNames[MEGA_PIXEL_COUNT] = {"3 MP", "4 MP", "5 MP",  "6 MP", "7 MP",
                                                                     "8 MP", "9 MP", "10 MP", "12 MP"};
    // Above this much memory (KB) the 12 megapixel entry is offered.
    static constexpr double BIG_IMPORT_MEMORY_KB = 600000;
    static constexpr double DEFAULT_PRESSURE = 0.8;
    static constexpr double DEFAULT_SMOOTHNESS = 0.25;
    static constexpr const char* TRANSITION_SELECTOR = "settingsTransition";

    static void defineClass();
    // "25%" for 0.25: floor(v * 100 + 0.5).
    static std::string percentText(double fraction);

    void postCreate() override;
    void setup() override;
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    bool takeMessage(const neb::NEBMessagePtr& message) override;

    virtual void setTitle(const std::string& title);
    virtual void showMyAccount();
    virtual void showGeneralPreferences();
    virtual void showImportPreferences();
    // The general page's Dropbox line: shown once the volume is set up, signed in or not,
    // with Sign Out while signed in.
    virtual void showDropbox();
    // The social account's chapter: signed in or out as the settings' hooks say, with
    // Comments when the hooks offer them.
    virtual void showFacebook();
    virtual void showAbout();
    virtual void showHelp();
    virtual void showStylus();
    virtual void showPrivacy();
    virtual void gotoPrivacy();
    virtual void updateStylusConfigureUI();
    virtual void updateQuota(double used, double total);
    // Closes the panels opened above this one; stops the credits unless the message is "about".
    virtual void onSettingsSwitch(const std::shared_ptr<neb::NEBControlMessage>& message);
    virtual bool onSettingsClose(const std::shared_ptr<neb::NEBControlMessage>& message);
    virtual bool onSettingsTransition(const std::shared_ptr<neb::NEBStateMessage>& message);
    // Where a pen's own configuration should point: the configure button in stage units
    // divided by the zoom factor; none without the button.
    virtual std::optional<aeris::Rectangle> getConfigureUIOrigin() const;

    int get_newMegaPixelIdx() const { return iNewMegaPixelIdx; }
    int get_originalStylusIndex() const { return iOriginalStylusIndex; }
    std::shared_ptr<QKSkyvaultFilesystem> get_client() const { return iClient; }
    // The import entries offered on this device (eight, or nine with enough memory).
    static int importEntryCount();

    std::string className() const override { return "QKGallerySettingsDetailPanelModule"; }

protected:
    template <class T>
    std::shared_ptr<T> object(const std::string& name) const {
        auto refs = get_refDispatcher();
        return refs ? refs->get_objects().get(name).asObject<T>() : nullptr;
    }
    void switchChapter(int chapter);
    void cancelRequests();
    void track(const std::string& page) const;
    void openAddress(const std::string& key) const;
    bool pageSelector(const std::string& selector, const std::shared_ptr<neb::NEBControlMessage>& message);
    bool stylusSelector(const std::string& selector);
    void setupStylus();
    void trackAtClose();
    void onMaxPixels();
    void onStylusSelect();
    void onPresentationMode();
    void onNativePhotoBrowser();
    void onUsageTracking();
    void onResetScreenTips(const std::shared_ptr<neb::NEBControlMessage>& message);
    void showSliderText(const char* slider, const char* text);
    void storeSlider(const char* slider, const char* key);

    std::shared_ptr<QKSkyvaultFilesystem> iClient;
    int iNewMegaPixelIdx = -1;
    int iOriginalStylusIndex = -1;
    // The storage request the account page waits for; a reply to any other is dropped.
    std::shared_ptr<neb::NEBStateMessage> iQuotaRequest;
    bool iClosing = false;

private:
    // The pages' controls by selector, after the web pages (kWebPages).
    static const neb::NEBDispatchTable& pageMessages();
    bool pageAccountGetStarted(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageAccountSignOut(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageFacebookLogin(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageFacebookLogout(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageDropboxSignOut(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageFacebookComments(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageSyncSettings(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageGotoPrivacy(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageUsageTracking(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageUsageTrackingLearnMore(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageResetScreenTips(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageMaxPixels(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pagePresentationMode(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool pageNativePhotoBrowser(const std::shared_ptr<neb::NEBControlMessage>& message);
};

}  // namespace gallery
