#include "media/QKMediaCollector.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "media/QKMediaHandler.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "utils/QKPackage.h"

namespace media {

namespace {

std::weak_ptr<QKMediaCollector>& collector() {
    static std::weak_ptr<QKMediaCollector> instance;
    return instance;
}

const aeris::ClassState::Entry kQKMediaCollectorState(&QKMediaCollector::resetForTesting);

using utils::QKPackage;

std::shared_ptr<aeris::ByteArray> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto bytes = std::make_shared<aeris::ByteArray>();
    bytes->writeBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    bytes->setPosition(0);
    return bytes;
}

// A new file, whole or not there (a kill leaves nothing under its name).
bool writeBytes(const std::filesystem::path& path, const aeris::ByteArray& bytes) {
    try {
        return aeris::atomicFile::create(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.length()), 0644);
    } catch (const aeris::Error&) {
        return false;
    }
}

std::shared_ptr<aeris::ByteArray> packageOf(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto package = QKPackage::createPackage();
    auto xml = aeris::XML::parse("<bitmap />");
    xml.setAttribute("width", std::to_string(bitmap->width()));
    xml.setAttribute("height", std::to_string(bitmap->height()));
    package->addXMLData("mainXML", xml);
    package->addData("binary", bitmap->getPixels(bitmap->rect()), QKPackage::DATA_TYPE_BINARY);
    auto bytes = package->createByteArray();
    package->dispose();
    return bytes;
}

// The thumbnail of a stored file; null for anything but a package whose sizes are in
// range and match its pixel bytes.
std::shared_ptr<aeris::BitmapData> readThumbnail(const std::filesystem::path& path) {
    auto bytes = readBytes(path);
    auto package = bytes ? QKPackage::createPackage(bytes) : nullptr;
    if (!package) return nullptr;
    const aeris::XML xml = package->getXMLData("mainXML");
    auto pixels = package->getData("binary");
    if (xml.isNull() || !pixels) return nullptr;
    const int width = std::atoi(xml.attribute("width").c_str());
    const int height = std::atoi(xml.attribute("height").c_str());
    if (width < 1 || height < 1 || width > QKMediaCollector::MAX_SIDE || height > QKMediaCollector::MAX_SIDE)
        return nullptr;
    if (pixels->length() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return nullptr;
    auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0xFFFFFFFF);
    pixels->setPosition(0);
    bitmap->setPixels(bitmap->rect(), *pixels);
    package->dispose();
    return bitmap;
}

}  // namespace

std::shared_ptr<QKMediaCollector> QKMediaCollector::instance() { return collector().lock(); }

void QKMediaCollector::resetForTesting() { collector().reset(); }

void QKMediaCollector::construct(const aeris::XML& xml) {
    neb::NEBModule::construct(xml);
    collector() = sharedAs<QKMediaCollector>();
}

bool QKMediaCollector::thumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight) {
    if (width <= 0 || height <= 0) return false;
    const double scale = std::max(double(THUMBNAIL_SIDE) / width, double(THUMBNAIL_SIDE) / height);
    auto side = [&](int length) { return std::clamp(static_cast<int>(std::floor(length * scale)), 1, MAX_SIDE); };
    thumbWidth = side(width);
    thumbHeight = side(height);
    return true;
}

void QKMediaCollector::postCreate() {
    neb::NEBModule::postCreate();
    if (iXML.isNull()) return;
    iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(
        neb::NEBCoreUtils::getObjectForID(iXML.attribute("refDispatcher")));
    if (iRefDispatcher) iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
    iCollectorView =
        std::dynamic_pointer_cast<QKMediaCollectorView>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("collectorView")));
    if (iCollectorView) iCollectorView->set_collector(sharedAs<QKMediaCollector>());
}

std::shared_ptr<neb::NEBView> QKMediaCollector::get_mainView() const {
    return iRefDispatcher
               ? std::dynamic_pointer_cast<neb::NEBView>(iRefDispatcher->getReference(aeris::Value(std::string("mainView"))))
               : nullptr;
}

void QKMediaCollector::attach(const std::shared_ptr<neb::NEBView>& view) {
    auto main = get_mainView();
    if (!main || !view) return;
    if (main->get_superview()) main->removeFromSuperview();
    view->addSubview(main);
    main->moveTo(0, 0);
    main->sizeTo(view->get_width(), view->get_height());
    showItems();
}

void QKMediaCollector::deleteModule() {
    if (auto main = get_mainView()) {
        if (main->get_superview()) main->removeFromSuperview();
        main->deleteView();
    }
    if (iRefDispatcher) iRefDispatcher->set_delegate(nullptr);
    iRefDispatcher = nullptr;
    iCollectorView = nullptr;
    neb::NEBModule::deleteModule();
}

void QKMediaCollector::showItems() {
    if (!iCollectorView) return;
    iCollectorView->removeAllItems();
    for (const auto& item : iItemList)
        if (item.thumbnailBitmapData) iCollectorView->addItem(item.thumbnailBitmapData, item.name);
    iCollectorView->refreshGraphics("");
}

void QKMediaCollector::moduleDidInit() {
    neb::NEBModule::moduleDidInit();
    if (auto main = get_mainView(); main && main->get_superview()) main->removeFromSuperview();
    if (auto storage = aeris::File::applicationStorageDirectory()) openCaches(storage->nativePath());
}

void QKMediaCollector::openCaches(const std::filesystem::path& root) {
    iThumbnailCache = root / THUMBNAIL_FOLDER;
    iDataCache = root / DATA_FOLDER;
    std::error_code ec;
    std::filesystem::create_directories(iThumbnailCache, ec);
    std::filesystem::create_directories(iDataCache, ec);
    iItemList.clear();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(iThumbnailCache, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Item item{file.filename().string(), file, iDataCache / file.filename(), readThumbnail(file)};
        iItemList.push_back(std::move(item));
    }
    showItems();
}

bool QKMediaCollector::storeImage(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    int width = 0, height = 0;
    if (!bitmap || iDataCache.empty() || !thumbnailSize(bitmap->width(), bitmap->height(), width, height)) return false;
    auto thumbnail = std::make_shared<aeris::BitmapData>(width, height, true, 0xFFFFFFFF);
    aeris::Matrix scale;
    scale.scale(double(width) / bitmap->width(), double(height) / bitmap->height());
    thumbnail->draw(bitmap, scale, std::nullopt, "", std::nullopt, true);
    const std::string name = neb::NEBCoreUtils::createGUID();
    Item item{name, iThumbnailCache / name, iDataCache / name, thumbnail};
    // The data file first: a listed thumbnail always has its picture.
    if (!writeBytes(item.dataFile, *packageOf(bitmap)) || !writeBytes(item.thumbnailFile, *packageOf(thumbnail))) {
        std::error_code ec;
        std::filesystem::remove(item.dataFile, ec);
        std::filesystem::remove(item.thumbnailFile, ec);
        return false;
    }
    iItemList.push_back(std::move(item));
    showItems();
    return true;
}

namespace {

// The source of a drag of this application's own media sources, else null.
std::shared_ptr<QKMediaHandler> ownSource(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    auto clipboard = msg ? msg->get_clipboard() : nullptr;
    if (!clipboard || !clipboard->hasFormat(neb::NEBClipboard::FORMAT_TEXT)) return nullptr;
    if (clipboard->getData(neb::NEBClipboard::FORMAT_TEXT).asString() != "token") return nullptr;
    auto source = clipboard->getData("target").asObject<QKMediaHandler>();
    const auto& sources = QKMediaHandler::mediaHandlers();
    return source && std::find(sources.begin(), sources.end(), source) != sources.end() ? source : nullptr;
}

}  // namespace

bool QKMediaCollector::dragMessageAccept(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    return ownSource(msg) != nullptr;
}

bool QKMediaCollector::dragMessageDrop(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    auto source = ownSource(msg);
    if (!source) return false;
    auto reply = std::make_shared<neb::NEBStateMessage>("importImage", sharedAs<neb::NEBObject>(), "None");
    source->loadImageFromObject(msg->get_clipboard()->getData("imageInfo"), reply);
    return true;
}

bool QKMediaCollector::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_selector() != "importImage") return false;
    if (msg->get_state() == QKMediaHandler::IMAGE_LOADED && msg->get_data().isMap())
        storeImage(msg->get_data().get("bitmapData").asObject<aeris::BitmapData>());
    return true;
}

// ---- view ------------------------------------------------------------------------------

void QKMediaCollectorView::postCreate() {
    neb::NEBView::postCreate();
    if (iXML.isNull() || !iXML.hasAttribute("collector")) return;
    if (auto collector =
            std::dynamic_pointer_cast<QKMediaCollector>(neb::NEBCoreUtils::getObjectForID(iXML.attribute("collector"))))
        iCollector = collector;
}

void QKMediaCollectorView::addItem(const std::shared_ptr<aeris::BitmapData>& bitmap, const std::string& name) {
    if (bitmap) iItemList.push_back(Entry{bitmap, name, nullptr});
}

void QKMediaCollectorView::removeAllItems() {
    for (auto& entry : iItemList)
        if (entry.bitmap && iItemSprite) iItemSprite->removeChild(entry.bitmap);
    iItemList.clear();
}

std::vector<aeris::Rectangle> QKMediaCollectorView::itemRects() const {
    std::vector<aeris::Rectangle> rects;
    const double height = std::max(1.0, get_height());
    double x = 0;
    for (const auto& entry : iItemList) {
        const double width = entry.bitmapData->width() * height / entry.bitmapData->height();
        rects.emplace_back(x, 0, width, height);
        x += width + GAP;
    }
    return rects;
}

bool QKMediaCollectorView::dragMessageAccept(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    auto collector = iCollector.lock();
    return collector && collector->dragMessageAccept(msg);
}

bool QKMediaCollectorView::dragMessageDrop(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    auto collector = iCollector.lock();
    return collector && collector->dragMessageDrop(msg);
}

void QKMediaCollectorView::initGraphics() {
    neb::NEBView::initGraphics();
    iItemSprite = std::make_shared<aeris::Sprite>();
    if (iDrawContainer) iDrawContainer->addChild(iItemSprite);
}

void QKMediaCollectorView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    refreshClips();
}

void QKMediaCollectorView::ensureClip(Entry& entry) {
    if (entry.bitmap || !iItemSprite) return;
    auto bitmap = std::make_shared<aeris::Bitmap>(entry.bitmapData, aeris::PixelSnapping::AUTO, true);
    entry.bitmap = bitmap;
    iItemSprite->addChild(bitmap);
}

void QKMediaCollectorView::refreshClips() {
    const auto rects = itemRects();
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        ensureClip(iItemList[i]);
        auto& clip = iItemList[i].bitmap;
        if (!clip) continue;
        clip->setX(rects[i].x);
        clip->setY(0);
        clip->setScaleX(rects[i].height / iItemList[i].bitmapData->height());
        clip->setScaleY(rects[i].height / iItemList[i].bitmapData->height());
    }
}

}  // namespace media
