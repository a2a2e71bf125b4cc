/*
 * Runs the layer selection for importing a layered document. viewDidAppear asks the client for the
 * metadata; onMetadata turns it into iLayerVec, asks for the composite preview, fills the table
 * and enables OK. A tapped row comes in through controlMessage and toggleLayer, which redraws the
 * rows and requests a new preview. The preview, the row thumbnails and the final request on OK are
 * built by getPreviewMethod from the layers' "visible" flags. unload must come last, since it
 * releases the module through which object finds the controls.
 */
#include "media/skyvault/QKPSDImportViewController.h"

#include <algorithm>

#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKImage.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

// A layer without the flag counts as hidden, so it is left out of the requested indexes and its
// first tap shows it.
bool visible(const aeris::Value& layer) {
    const aeris::Value& v = layer.get("visible");
    return !v.isNullOrUndefined() && v.asBool();
}

// A layer's dot: green when it is shown, red when hidden.
std::shared_ptr<aeris::Sprite> dot(bool shown) {
    auto sprite = std::make_shared<aeris::Sprite>();
    auto& g = sprite->graphics();
    g.beginFill(shown ? 0x00FF00 : 0xFF0000, 1);
    g.drawCircle(3, 3, 3);
    g.endFill();
    return sprite;
}

}  // namespace

QKPSDImportViewController::QKPSDImportViewController(aeris::Value asset, std::weak_ptr<neb::NEBObject> target)
    : iAsset(std::move(asset)), iTarget(std::move(target)) {}

QKPSDImportViewController::~QKPSDImportViewController() = default;

// The client, the module and its dispatcher may each be null; later methods test for that. As the
// dispatcher's delegate, this object is the one the module's controls report to.
void QKPSDImportViewController::construct(const aeris::XML& xml) {
    neb::NEBMessageHandler::construct(xml);
    iClient = std::dynamic_pointer_cast<QKSkyvaultFilesystem>(
        QKServiceClientManager::getServiceClient(QKSkyvaultFilesystem::CLIENT_ID));
    iModule = neb::NEBModule::createFromResource("mediaPSDImport");
    if (iModule) iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(iModule->get_mainObject());
    if (iRefDispatcher) iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
}

std::shared_ptr<neb::NEBObject> QKPSDImportViewController::object(const std::string& name) const {
    return iRefDispatcher ? std::dynamic_pointer_cast<neb::NEBObject>(iRefDispatcher->getReference(aeris::Value(name)))
                          : nullptr;
}

std::shared_ptr<neb::NEBView> QKPSDImportViewController::get_view() const {
    return std::dynamic_pointer_cast<neb::NEBView>(object("mainView"));
}

// Scales by the tighter of the two ratios: 2000 x 1000 gives min(0.05, 0.1) = 0.05 and so 100 x
// 50. The negated comparisons also catch NaN, so sizes that are missing, zero or not numbers give
// the full 100 x 100.
std::pair<double, double> QKPSDImportViewController::checkerSize(double documentWidth, double documentHeight) {
    if (!(documentWidth > 0) || !(documentHeight > 0)) return {THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT};
    const double s = std::min(THUMBNAIL_WIDTH / documentWidth, THUMBNAIL_HEIGHT / documentHeight);
    return {documentWidth * s, documentHeight * s};
}

// OK stays off until onMetadata has a layer list; a failed or malformed answer leaves it off.
void QKPSDImportViewController::viewWillAppear() { enableOkButton(false); }

void QKPSDImportViewController::viewDidAppear() {
    iTitle = neb::NEBLocale::getStringForKey(TITLE);
    // Replaces the first "%1" only; a localized text without the placeholder is shown as it is.
    if (auto at = iTitle.find("%1"); at != std::string::npos) iTitle.replace(at, 2, iAsset.get("name").asString());
    if (auto text = std::dynamic_pointer_cast<neb::NEBText>(object("titleText"))) {
        text->set_text(iTitle);
        text->refreshGraphics("");
    }
    if (auto table = std::dynamic_pointer_cast<ui::QKTableControl>(object("tableControl"))) {
        table->set_delegate(std::dynamic_pointer_cast<ui::QKTableControlDelegate>(sharedAs<neb::NEBObject>()));
        table->setCellSize(int(table->get_width()), ROW_HEIGHT);
    }
    if (!iClient) return;
    // The message is kept because onMetadata recognizes its answer by identity, not just by
    // selector.
    iMetadataMessage = std::make_shared<neb::NEBStateMessage>("getMetadata", sharedAs<neb::NEBObject>());
    iClient->getMetadata(iAsset, iMetadataMessage);
}

// Answers to an earlier message, progress and errors are consumed without effect. After unload
// iMetadataMessage is null, so a late answer no longer matches and cannot touch the released
// screen.
bool QKPSDImportViewController::onMetadata(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg != iMetadataMessage || msg->get_state() != QKServiceClient::STATE_COMPLETE) return true;
    const aeris::Value json = msg->get_data().get("json");
    if (!json.isMap()) return true;
    iMetadata = json;
    const aeris::Value list = json.get("layer").get("layers");
    iLayerVec.clear();
    // Walks backwards to put the top layer first: with three layers i takes 2, 1, 0. The test
    // decrements before the body, so the unsigned counter never wraps inside the loop, and an
    // answer that is not an array gives an empty list.
    for (std::size_t i = list.isArray() ? list.size() : 0; i-- > 0;) iLayerVec.push_back(list.at(i));
    requestPreview();
    refreshRows();
    enableOkButton(true);
    return true;
}

// Returns null without a client, which callers must test. With visible layers of index 4 and 1 in
// that list order, "layers" is the JSON array of 4 and 1; hidden ones are simply absent.
std::shared_ptr<neb::NEBHTTPMethod> QKPSDImportViewController::getPreviewMethod(const std::vector<aeris::Value>& layers,
                                                                                const std::string& type) {
    if (!iClient) return nullptr;
    auto method = iClient->getRenditionMethod(iAsset, type, PREVIEW_SIZE, "image/png");
    std::vector<aeris::Value> indexes;
    for (const auto& layer : layers)
        if (visible(layer)) indexes.push_back(aeris::Value(layer.get("index").asNumber()));
    method->addQueryParameter("layers", utils::QKUtils::encodeJSON(aeris::Value::array(indexes)), false);
    return method;
}

// Builds the request first, so that without a client the picture already shown stays. Otherwise
// the old image is released and its display object replaced, which keeps a single preview in
// "imageView" however often rows are tapped.
void QKPSDImportViewController::requestPreview() {
    auto method = getPreviewMethod(iLayerVec, QKSkyvaultFilesystem::RENDITION_TILE);
    if (!method) return;
    if (iPreview) iPreview->releaseImage();
    iPreview = neb::NEBObject::create<ui::QKImage>();
    iPreview->set_type(ui::QKImage::TYPE_CONSTRAIN);
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object("imageView"))) {
        iPreview->set_width(view->get_width());
        iPreview->set_height(view->get_height());
        view->get_displayObject()->removeChildren();
        view->get_displayObject()->addChild(iPreview->get_displayObject());
    }
    iPreview->initFromMethod(method, std::make_shared<neb::NEBStateMessage>("requestPreview", sharedAs<neb::NEBObject>()));
    iPreview->load();
}

// The row comes from a control message, so it is checked against the list: a negative or too large
// index does nothing.
void QKPSDImportViewController::toggleLayer(int row) {
    if (row < 0 || std::size_t(row) >= iLayerVec.size()) return;
    aeris::Value layer = iLayerVec[std::size_t(row)];
    layer.set("visible", !visible(layer));
    refreshRows();
    requestPreview();
}

void QKPSDImportViewController::enableOkButton(bool enable) {
    iOkEnabled = enable;
    if (auto button = std::dynamic_pointer_cast<neb::NEBButton>(object("okButton"))) {
        button->set_enabled(enable);
        button->refreshGraphics();
    }
}

void QKPSDImportViewController::refreshRows() {
    if (auto table = std::dynamic_pointer_cast<ui::QKTableControl>(object("tableControl"))) table->updateData();
}

// OK is enabled only after metadata arrived, which needs a client, so getPreviewMethod returns a
// request here. The request is not run: the target receives it under "method" and decides when to
// send it.
void QKPSDImportViewController::ok() {
    auto target = iTarget.lock();
    if (!iOkEnabled || !target) return;
    auto msg = std::make_shared<neb::NEBControlMessage>(SELECTOR_OK, sharedAs<neb::NEBObject>(), false);
    msg->set_data(aeris::Value::map());
    msg->get_data().set("method", aeris::Value(std::static_pointer_cast<aeris::Object>(
                                      getPreviewMethod(iLayerVec, QKSkyvaultFilesystem::RENDITION_PREVIEW))));
    target->takeMessage(msg);
}

void QKPSDImportViewController::cancel() {
    if (auto target = iTarget.lock()) neb::NEBControlMessage::send(target, SELECTOR_CANCEL, sharedAs<neb::NEBObject>());
}

// The order matters: get_view looks the view up through the dispatcher, so the view is taken down
// while the dispatcher and module still exist. The delegate is cleared before the module is
// deleted, so the dispatcher keeps no link to this object. A second call finds null members and
// does nothing.
void QKPSDImportViewController::unload() {
    iMetadataMessage = nullptr;
    if (iPreview) iPreview->releaseImage();
    iPreview = nullptr;
    if (auto view = get_view()) {
        view->removeFromSuperview();
        view->deleteView();
    }
    if (iRefDispatcher) iRefDispatcher->set_delegate(nullptr);
    if (iModule) iModule->deleteModule();
    iModule = nullptr;
    iRefDispatcher = nullptr;
}

// The selectors are the names under which the module's controls report; anything else goes to the
// base handler.
bool QKPSDImportViewController::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "ok") ok();
    else if (selector == "cancel") cancel();
    else if (selector == "tableControl") toggleLayer(int(msg->get_data().get("cellIndex").asNumber()));
    else return neb::NEBMessageHandler::controlMessage(msg);
    return true;
}

bool QKPSDImportViewController::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "getMetadata") return onMetadata(msg);
    // The preview's load states are consumed here and need no action; any other selector is
    // reported as not handled.
    return selector == "requestPreview";
}

int QKPSDImportViewController::tableControlNumberOfCells(ui::QKTableControl&) { return int(iLayerVec.size()); }

void QKPSDImportViewController::tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int,
                                                             const ui::QKTableControlCellPtr& cell) {
    if (!cell || index < 0 || std::size_t(index) >= iLayerVec.size() || !cell->get_displayObject()) return;
    const aeris::Value layer = iLayerVec[std::size_t(index)];
    auto row = cell->get_displayObject();
    // updateData can ask for the same cell again, so the old children go first. Children added
    // later are drawn on top: checkerboard, thumbnail, dot, name.
    row->removeChildren();
    const double width = table.get_width();
    // A table 600 wide puts the thumbnail at x = 250 and y = 10, and the name at 250 + 100 + 75 =
    // 425 with a width of 175.
    const double thumbX = (width - THUMBNAIL_WIDTH) / 2, thumbY = (ROW_HEIGHT - THUMBNAIL_HEIGHT) / 2;
    // The checkerboard in the document's aspect, under the layer's own thumbnail.
    const auto [cw, ch] = checkerSize(iMetadata.get("width").asNumber(), iMetadata.get("height").asNumber());
    auto checker = std::make_shared<aeris::Sprite>();
    utils::QKUtils::beginCheckerFill(checker->graphics(), 5, 0, 0);
    checker->graphics().drawRoundRect(0, 0, cw, ch, 6, 6);
    checker->graphics().endFill();
    checker->setX(thumbX);
    checker->setY(thumbY);
    row->addChild(checker);
    auto thumbnail = neb::NEBObject::create<ui::QKImage>();
    thumbnail->set_type(ui::QKImage::TYPE_CONSTRAIN);
    thumbnail->set_width(THUMBNAIL_WIDTH);
    thumbnail->set_height(THUMBNAIL_HEIGHT);
    thumbnail->set_x(thumbX);
    thumbnail->set_y(thumbY);
    thumbnail->refresh();
    if (auto method = getPreviewMethod({layer}, QKSkyvaultFilesystem::RENDITION_TILE)) {
        thumbnail->initFromMethod(method);
        thumbnail->load();
    }
    row->addChild(thumbnail->get_displayObject());
    auto mark = dot(visible(layer));
    mark->setX(40);
    // The dot is 6 high (radius 3), so its top at (120 - 6) / 2 = 57 centers it in the row.
    mark->setY((ROW_HEIGHT - 6) / 2.0);
    row->addChild(mark);
    auto name = std::make_shared<aeris::TextField>();
    name->setText(layer.get("name").asString());
    name->setX(thumbX + THUMBNAIL_WIDTH + 75);
    name->setY((ROW_HEIGHT - 25) / 2.0);
    // In a narrow table the name would start past the right edge: at a width of 240 it starts at
    // 245, and the clamp turns -5 into 0.
    name->setWidth(std::max(0.0, width - (thumbX + THUMBNAIL_WIDTH + 75)));
    name->setHeight(25);
    row->addChild(name);
    cell->set_refObject(layer);
}

}  // namespace media
