#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"
#include "ui/QKTableControl.h"

namespace neb {
class NEBHTTPMethod;
class NEBModule;
class NEBReferenceDispatcher;
class NEBView;
}  // namespace neb

namespace ui {
class QKImage;
}

namespace media {

class QKSkyvaultFilesystem;

// The screen on which the layers of a layered cloud document are chosen for its import:
// the layers top first (the metadata lists them bottom first), each with its own
// thumbnail, a green or red dot and its name; a preview of the visible layers' composite;
// a tap on a row shows or hides its layer. Every picture is rendered by the service: the
// screen only names the visible layers' indexes in its requests. OK hands its target
// SELECTOR_OK with "method", the request of the chosen composite; Cancel SELECTOR_CANCEL.
// Its look is the module resource "mediaPSDImport" (objects "mainView", "titleText",
// "imageView", "tableControl", "okButton"); without it the screen works unseen.
class QKPSDImportViewController : public neb::NEBMessageHandler, public ui::QKTableControlDelegate {
public:
    static constexpr const char* SELECTOR_CANCEL = "QKPSDImportCanceled";
    static constexpr const char* SELECTOR_OK = "QKPSDImportOk";
    static constexpr double THUMBNAIL_WIDTH = 100;
    static constexpr double THUMBNAIL_HEIGHT = 100;
    static constexpr int ROW_HEIGHT = 120;
    static constexpr int PREVIEW_SIZE = 3000;
    static constexpr const char* TITLE = "$$$/QKPSDImportViewController/Preview of %1=Preview of %1";

    QKPSDImportViewController(aeris::Value asset, std::weak_ptr<neb::NEBObject> target);
    ~QKPSDImportViewController() override;
    std::string className() const override { return "QKPSDImportViewController"; }

    // The screen's view (null without its module resource).
    std::shared_ptr<neb::NEBView> get_view() const;
    void viewWillAppear();
    // Title, then the metadata asked for.
    void viewDidAppear();
    void unload();

    // The rendition of the composite of the list's visible layers ("layers" names their
    // indexes, in list order, as a JSON array).
    std::shared_ptr<neb::NEBHTTPMethod> getPreviewMethod(const std::vector<aeris::Value>& layers,
                                                         const std::string& type = "tile");
    void requestPreview();
    // A row tapped: its layer shown or hidden, the preview asked for again.
    void toggleLayer(int row);
    void ok();
    void cancel();

    const std::vector<aeris::Value>& layers() const { return iLayerVec; }
    bool okEnabled() const { return iOkEnabled; }
    const std::string& title() const { return iTitle; }
    // The checkerboard behind a row's thumbnail: the document's aspect in 100 x 100.
    static std::pair<double, double> checkerSize(double documentWidth, double documentHeight);

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;

    int tableControlNumberOfCells(ui::QKTableControl& table) override;
    void tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int count,
                                       const ui::QKTableControlCellPtr& cell) override;
    void tableControlClearCellAtIndex(ui::QKTableControl&, int, int, const ui::QKTableControlCellPtr&) override {}

protected:
    void construct(const aeris::XML& xml) override;

private:
    bool onMetadata(const std::shared_ptr<neb::NEBStateMessage>& msg);
    std::shared_ptr<neb::NEBObject> object(const std::string& name) const;
    void enableOkButton(bool enable);
    void refreshRows();

    aeris::Value iAsset;
    std::weak_ptr<neb::NEBObject> iTarget;
    std::shared_ptr<QKSkyvaultFilesystem> iClient;
    aeris::Value iMetadata = aeris::Value::null();
    std::vector<aeris::Value> iLayerVec;
    std::shared_ptr<neb::NEBModule> iModule;
    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
    std::shared_ptr<ui::QKImage> iPreview;
    std::shared_ptr<neb::NEBStateMessage> iMetadataMessage;
    std::string iTitle;
    bool iOkEnabled = false;
};

}  // namespace media
