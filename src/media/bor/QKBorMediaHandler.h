#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"

namespace media {

class QKBorClient;
class QKSkyvaultFilesystem;

// The import source of the photo catalog service ("bor"): the catalogs as folders, a
// catalog's assets newest first as pictures with their thumbnail rendition; the chosen
// asset's large rendition is imported. The catalogs are fetched once for the life of
// the source; a catalog's assets each time it is opened.
//
// It needs the cloud account: signed out, choosing it starts the cloud sign-in; a
// request refused for its token asks for it again. A failed request shows its text and
// ends the progress display. Main thread only.
class QKBorMediaHandler : public QKMediaHandler {
public:
    static constexpr const char* TYPE = "bor";
    static constexpr const char* SELECTOR_STATE_GET_CATALOGS = "getCatalogs";
    static constexpr const char* SELECTOR_STATE_GET_ASSETS = "getAssets";
    static constexpr const char* CATALOG_PREFIX = "urn:albumcast:catalog:";
    static constexpr const char* NO_CATALOGS = "$$$/QKBorMediaHandler/No catalogs available=No catalogs available";
    static constexpr const char* NO_IMAGES = "$$$/QKBorMediaHandler/No images available=No images available";

    QKBorMediaHandler();
    ~QKBorMediaHandler() override;

    // The application's source, made (with the client) when there is none.
    static std::shared_ptr<QKBorMediaHandler> install();

    std::shared_ptr<QKBorClient> client() const { return iBorClient; }
    // Offered once the service's server is set and the cloud client exists.
    bool get_available() const override;
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    void handlerWillClose() override;
    void cancel() override;
    void loadData() override;
    bool isSupportedFile(const aeris::Value& item) override;
    // Catalogs and their pictures on the GPU grid.
    bool usesViewControllers() const override { return true; }
    const std::string& get_message() const { return iMessage; }

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    std::string className() const override { return "QKBorMediaHandler"; }

    using QKMediaHandler::tableControl;
    std::vector<aeris::Value> getChildNodes() override;
    bool isFolder(const aeris::Value& item) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    std::string getContentTypeForFile(const aeris::Value& item) override;
    void applyHistory(const QKMediaHistoryItem& item) override;

protected:
    void construct(const aeris::XML& xml) override;
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;
    void showMessage(const std::string& text) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;

private:
    std::shared_ptr<QKSkyvaultFilesystem> cloud() const;
    void startCloudSignIn(const std::shared_ptr<neb::NEBStateMessage>& superMsg);
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector, const aeris::Value& node);
    void onCatalogsGet(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void onAssetsGet(const std::shared_ptr<neb::NEBStateMessage>& msg);
    // False (the error shown, the progress ended) for a failed answer.
    bool answered(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void levelChanged(const aeris::Value& node);

    std::shared_ptr<QKBorClient> iBorClient;
    std::string iMessage;
};

}  // namespace media
