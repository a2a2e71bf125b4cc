#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKRemoteFolderMediaHandler.h"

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
class QKBorMediaHandler : public QKRemoteFolderMediaHandler {
public:
    static constexpr const char* TYPE = "bor";
    static constexpr const char* SELECTOR_STATE_GET_CATALOGS = "getCatalogs";
    static constexpr const char* SELECTOR_STATE_GET_ASSETS = "getAssets";
    static constexpr const char* CATALOG_PREFIX = "urn:albumcast:catalog:";
    static constexpr const char* NO_CATALOGS = "$$$/QKBorMediaHandler/No catalogs available=No catalogs available";
    static constexpr const char* NO_IMAGES = "$$$/QKBorMediaHandler/No images available=No images available";

    QKBorMediaHandler();

    // The application's source, made (with the client) when there is none.
    static std::shared_ptr<QKBorMediaHandler> install() { return installed<QKBorMediaHandler>(); }

    std::shared_ptr<QKBorClient> client() const { return iBorClient; }
    // The catalogs are kept for the life of the source.
    void refreshContent() override {}
    bool isSupportedFile(const aeris::Value& item) override;
    std::string className() const override { return "QKBorMediaHandler"; }

    std::vector<aeris::Value> getChildNodes() override;
    bool isFolder(const aeris::Value& item) override;
    // The catalogs fetched once, a catalog's assets each time it is opened.
    void applyHistory(const QKMediaHistoryItem& item) override;
    void loadData() override;

protected:
    void construct(const aeris::XML& xml) override;
    std::shared_ptr<QKServiceClient> requestClient() const override;
    // The cloud account's.
    std::shared_ptr<QKServiceClient> signInClient() const override;
    // Once the service's server is set and the cloud client exists.
    bool configured() const override;
    const char* signInPanel() const override { return "mediaLoginPanelModule"; }
    const char* cannotConnectText() const override;
    bool isAnswer(const std::string& selector) const override;
    void onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    // The cloud token was refused: its sign-in is asked for again.
    void answerFailed(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;

private:
    std::shared_ptr<QKSkyvaultFilesystem> cloud() const;
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector, const aeris::Value& node);
    void onCatalogsGet(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void onAssetsGet(const std::shared_ptr<neb::NEBStateMessage>& msg);
    // False (the error shown, the progress ended) for a failed answer.
    bool answered(const std::shared_ptr<neb::NEBStateMessage>& msg);

    std::shared_ptr<QKBorClient> iBorClient;
};

}  // namespace media
