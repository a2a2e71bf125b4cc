#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"

namespace media {

class QKFacebookClient;

// The import source of the user's own photos on the social network ("facebook"): the
// root lists his albums, an album its photos, page after page (paging addresses of the
// Graph host only); the chosen photo's largest rendition is imported once.
//
// It is offered once the service is set up, signed out too: choosing it starts the
// sign-in in the browser (the panel "facebookLoginPanelModule" says so). The sign-out broadcast drops every album and
// photo of the account, the record kept for the run included. Answers for a level the
// user has left fill that level's node only. Main thread only.
class QKFacebookMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "facebook";
    static constexpr const char* TYPE_ALBUM = "album";
    static constexpr const char* TYPE_PHOTO = "photo";
    static constexpr const char* LOGIN_PANEL = "facebookLoginPanelModule";
    static constexpr const char* NO_ALBUMS =
        "$$$/QKFacebookMediaHandler/No albums available=No albums available";
    static constexpr const char* NO_IMAGES =
        "$$$/QKFacebookMediaHandler/No images available=No images available";

    QKFacebookMediaHandler();
    ~QKFacebookMediaHandler() override;

    // The application's source, made (with the shared client) when there is none.
    static std::shared_ptr<QKFacebookMediaHandler> install();

    std::shared_ptr<QKFacebookClient> client() const;
    // Offered once the service is set up on this device (signed out too: choosing it
    // signs in).
    bool get_available() const override;

    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    // The answer of a source of the social network to `needsAuthentication`: at once while
    // signed in (or without a client), else after the sign-in in the browser.
    static void askSignIn(QKMediaHandler& source, const std::shared_ptr<neb::NEBStateMessage>& msg);
    void invokeAgain() override;
    void refreshContent() override;
    void cancel() override;
    void loadData() override;
    bool isSupportedFile(const aeris::Value& item) override;
    std::string getURLForObject(const aeris::Value& item) override;
    // The grid's rendition: entry 3, else entry 2 of the renditions, else the small picture.
    std::string getRenditionURL(const aeris::Value& item) const;
    // The text shown over the grid ("No albums available"); empty when none.
    const std::string& get_message() const { return iMessage; }

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    std::string className() const override { return "QKFacebookMediaHandler"; }
    // Albums and their photos on the GPU grid.
    bool usesViewControllers() const override { return true; }

    // What the browser shows of the level (its grid, its items), for the screen's checks.
    using QKMediaHandler::tableControl;
    std::vector<aeris::Value> getChildNodes() override;
    bool isFolder(const aeris::Value& item) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    std::string getContentTypeForFile(const aeris::Value& item) override;
    void applyHistory(const QKMediaHistoryItem& item) override;
    void loadPagedContent() override;

protected:
    void construct(const aeris::XML& xml) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;
    void showMessage(const std::string& text) override;

private:
    void onFacebookLogout();
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector, const aeris::Value& node);
    void onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void levelChanged(const aeris::Value& node);

    // The shared client lives as long as its source; the manager holds it weakly.
    std::shared_ptr<QKFacebookClient> iClientHold;
    std::string iMessage;
    // The albums' next page; empty when there is none.
    std::string iAlbumsNext;
    bool iLoadingPage = false;
};

}  // namespace media
