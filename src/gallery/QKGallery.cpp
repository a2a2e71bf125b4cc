#include "gallery/QKGallery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/XML.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/io/File.h"
#include "aeris/io/FileFilter.h"
#include "convert/QKStoreFile.h"
#include "editor/app/QKProjectFileSink.h"
#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr double kItemWidth = 150;
constexpr double kItemHeight = 150;
constexpr double kItemGap = 16;
constexpr double kThumbSide = 110;
constexpr std::uint32_t kMaxThumbSide = 4096;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::string localPathOf(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.rfind(scheme, 0) != 0) return url;
    std::string rest = url.substr(scheme.size());
    // "file://host/path": only the local host is ours.
    if (!rest.empty() && rest[0] != '/') {
        const auto slash = rest.find('/');
        const std::string host = rest.substr(0, slash);
        if (host != "localhost" || slash == std::string::npos) return {};
        rest = rest.substr(slash);
    }
    return rest;
}

}  // namespace

// One save on its way into the store.
struct QKGallery::Stream : aeris::Object {
    editor::app::QKProjectFileSink sink;
    std::string path;
    bool ok = true;
    std::string className() const override { return "QKGalleryStream"; }
};

QKGallery::QKGallery() = default;
QKGallery::~QKGallery() = default;

void QKGallery::defineClass() { neb::NEBClass::define<QKGallery, neb::NEBModule>("app::QKGallery"); }

std::string QKGallery::storeFolder() {
    const fs::path folder = aeris::File::applicationStoragePath() / "sync" / "files";
    std::error_code error;
    fs::create_directories(folder, error);
    return folder.string();
}

void QKGallery::postCreate() {
    neb::NEBModule::postCreate();
    iListView = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::getObjectForID("galleryProjectList"));
}

void QKGallery::setupGallery(const std::shared_ptr<neb::NEBView>& contentView,
                             const std::shared_ptr<neb::NEBStateMessage>& message) {
    iContentView = contentView;
    iMessage = message;
    // The message would hold its target (the application, which holds this screen) for
    // good: the target is lent to it only while it is sent.
    iAnswerTarget = message ? message->get_target() : nullptr;
    if (message) message->set_target(nullptr);
}

void QKGallery::show() {
    auto content = iContentView.lock();
    auto view = get_containerView();
    if (!content || !view) return;
    view->removeFromSuperview();
    content->addSubview(view);
    view->moveTo(0, 0);
    view->sizeTo(content->get_width(), content->get_height());
    view->set_sizeBehaveX(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    view->set_sizeBehaveY(neb::NEBView::SIZE_BEHAVIOUR_SCALE);
    refresh();
}

std::shared_ptr<ui::QKBaseContainerView> QKGallery::get_containerView() const {
    return std::dynamic_pointer_cast<ui::QKBaseContainerView>(get_mainObject());
}

std::shared_ptr<neb::NEBView> QKGallery::get_canvasView() const { return get_containerView(); }

neb::NEBObjectPtr QKGallery::get_rootResourceHandler() const {
    return std::const_pointer_cast<QKGallery>(std::static_pointer_cast<const QKGallery>(shared_from_this()));
}

bool QKGallery::isActive() const {
    auto view = get_containerView();
    return view && view->get_superview() && view->get_visible();
}

void QKGallery::applicationDidSetupEditor() {}

void QKGallery::applicationWillStartEditorTransition() {
    if (auto view = get_containerView()) view->forceCloseChildren(nullptr);
}

void QKGallery::applicationDidEndEditorTransition() {}

void QKGallery::applicationDidCloseEditor() {}

void QKGallery::willShow() { refresh(); }

std::shared_ptr<aeris::Texture> QKGallery::createScreenShotTexture() { return nullptr; }

aeris::Value QKGallery::startSaveModelStream(bool createDuplicate, bool, const std::optional<std::string>& baseName) {
    auto stream = std::make_shared<Stream>();
    if (!createDuplicate && !iCurrentPath.empty()) {
        stream->path = iCurrentPath;
    } else {
        std::string base = baseName && !baseName->empty() ? *baseName : getCurrentItemTitle(true);
        stream->path = freeProjectPath(base);
    }
    if (!stream->sink.open(stream->path)) {
        std::fprintf(stderr, "lumora: the project cannot be saved: %s\n", stream->sink.error().c_str());
        return aeris::Value::null();
    }
    iStreams.push_back(stream);
    return aeris::Value::map({{"stream", aeris::Value(stream)}});
}

bool QKGallery::progressSaveModelStream(const std::shared_ptr<aeris::ByteArray>& bytes, const aeris::Value& ref) {
    auto stream = ref.isMap() ? ref.get("stream").asObject<Stream>() : nullptr;
    if (!stream || std::find(iStreams.begin(), iStreams.end(), stream) == iStreams.end() || !stream->ok) return false;
    if (!bytes) return true;
    if (!stream->sink.append(std::span<const std::uint8_t>(bytes->data(), bytes->length()))) {
        std::fprintf(stderr, "lumora: the project cannot be saved: %s\n", stream->sink.error().c_str());
        stream->ok = false;
    }
    return stream->ok;
}

bool QKGallery::completeSaveModelStream(const aeris::Value& ref) {
    auto stream = ref.isMap() ? ref.get("stream").asObject<Stream>() : nullptr;
    auto it = stream ? std::find(iStreams.begin(), iStreams.end(), stream) : iStreams.end();
    if (it == iStreams.end()) return false;
    iStreams.erase(it);
    bool ok = stream->ok && stream->sink.commit();
    if (!ok) {
        std::fprintf(stderr, "lumora: the project cannot be saved: %s\n", stream->sink.error().c_str());
        stream->sink.abort();
        return false;
    }
    refresh();
    return true;
}

void QKGallery::cancelModel() {
    for (const auto& stream : iStreams) stream->sink.abort();
    iStreams.clear();
}

void QKGallery::loadFile(const std::shared_ptr<neb::NEBFile>& file) {
    if (file) openProjectAt(file->getNativePath());
}

void QKGallery::loadImageFromURL(const std::string& url) {
    const std::string path = localPathOf(url);
    std::shared_ptr<aeris::BitmapData> bitmap;
    std::string why = "The file cannot be read.";
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.good() || in.eof()) {
            try {
                bitmap = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes));
            } catch (const aeris::Error& error) {
                why = error.what();
            }
        }
    }
    if (!bitmap) {
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/CannotOpenImage=Cannot Open Image"), why);
        return;
    }
    iCurrentPath.clear();
    iCurrentTitle = fs::path(path).stem().string();
    answer(STATE_IMAGE_SELECTED, aeris::Value::map({{"bitmapData", aeris::Value(bitmap)}, {"isBlankDocument", false}}));
}

std::string QKGallery::getCurrentItemTitle(bool newlyCreated) const {
    if (newlyCreated && iCurrentTitle.empty()) return DEFAULT_NAME;
    return iCurrentTitle.empty() ? std::string(DEFAULT_NAME) : iCurrentTitle;
}

void QKGallery::refresh() {
    iProjectNames.clear();
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(storeFolder(), error)) {
        std::error_code kindError;
        if (!entry.is_regular_file(kindError) || entry.path().extension() != EXTENSION) continue;
        found.emplace_back(entry.last_write_time(kindError), entry.path().filename().string());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (auto& [time, name] : found) iProjectNames.push_back(std::move(name));
    layOutItems();
}

void QKGallery::layOutItems() {
    if (!iListView) return;
    for (const auto& [button, path] : iItemButtons)
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(button)) view->deleteView();
    iItemButtons.clear();
    auto pictures = iListView->get_drawContainer();
    if (pictures) pictures->removeChildren();
    const double width = std::max(iListView->get_width(), kItemWidth + kItemGap);
    const int columns = std::max(1, static_cast<int>((width - kItemGap) / (kItemWidth + kItemGap)));
    const std::string folder = storeFolder();
    for (std::size_t i = 0; i < iProjectNames.size(); ++i) {
        const double x = kItemGap + static_cast<double>(i % columns) * (kItemWidth + kItemGap);
        const double y = kItemGap + static_cast<double>(i / columns) * (kItemHeight + kItemGap);
        const std::string path = (fs::path(folder) / iProjectNames[i]).string();
        if (auto thumb = readThumbnail(path); thumb && pictures) {
            auto picture = std::make_shared<aeris::Bitmap>(thumb, aeris::PixelSnapping::AUTO, true);
            const double scale = std::min(kThumbSide / thumb->width(), kThumbSide / thumb->height());
            picture->setScaleX(scale);
            picture->setScaleY(scale);
            picture->setX(x + (kItemWidth - thumb->width() * scale) / 2);
            picture->setY(y + (kThumbSide - thumb->height() * scale) / 2);
            pictures->addChild(picture);
        }
        aeris::XML xml = aeris::XML::parse("<button/>");
        xml.setAttribute("id", "galleryItem" + std::to_string(i));
        xml.setAttribute("x", std::to_string(x));
        xml.setAttribute("y", std::to_string(y + kThumbSide + 6));
        xml.setAttribute("width", std::to_string(kItemWidth));
        xml.setAttribute("height", "26");
        xml.setAttribute("selector", "galleryOpenItem");
        xml.setAttribute("title", fs::path(iProjectNames[i]).stem().string());
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(neb::NEBCoreUtils::createObjectTree(xml));
        if (!button) continue;
        button->set_target(sharedAs<neb::NEBObject>());
        iListView->addSubview(button);
        iItemButtons.emplace_back(button, path);
    }
    updatePublishBar();
    iListView->refreshGraphics();
}

// ---- export ----

void QKGallery::beginPublish() {
    if (iTrackMode == TRACK_PUBLISH) return;
    iPublishTarget = std::make_shared<media::publish::QKPublishDocumentsTarget>();
    iTrackMode = TRACK_PUBLISH;
    iPublishSelection.clear();
    // Each opening starts at the target's default format.
    setPublishFormat(iPublishTarget->getDefaultContentTypeIndex());
    auto view = get_containerView();
    const auto& formats = iPublishTarget->contentTypes();
    for (std::size_t i = 0; view && i < 3; ++i) {
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(view->findViewByID("galleryPublishType" + std::to_string(i)));
        if (!button) continue;
        button->set_visible(i < formats.size());
        if (i < formats.size()) button->set_title(formats[i].uiName);
    }
    auto setText = [&view](const char* id, const std::string& text) {
        auto field = view ? std::dynamic_pointer_cast<neb::NEBTextField>(view->findViewByID(id)) : nullptr;
        if (!field) return;
        field->set_text(text);
        field->refreshGraphics();
    };
    setText("galleryPublishTitle", iPublishTarget->uiName());
    setText("galleryPublishSubtitle",
            neb::NEBLocale::getStringForKey("$$$/QKGallery/Select project(s) to be sent.=Select project(s) to be sent."));
    updatePublishBar();
}

void QKGallery::setPublishFormat(int index) {
    const int count = iPublishTarget ? int(iPublishTarget->contentTypes().size()) : 0;
    if (index >= 0 && index < count) iPublishFormat = index;
    updatePublishBar();
}

void QKGallery::togglePublishItem(const std::string& path) {
    if (iTrackMode != TRACK_PUBLISH || iPublishObject) return;
    auto found = std::find(iPublishSelection.begin(), iPublishSelection.end(), path);
    if (found != iPublishSelection.end()) {
        iPublishSelection.erase(found);
    } else if (iPublishTarget->maxFilesToPublish() < 0 ||
               int(iPublishSelection.size()) < iPublishTarget->maxFilesToPublish()) {
        iPublishSelection.push_back(path);
    }
    updatePublishBar();
}

void QKGallery::publishSelected() {
    if (iTrackMode != TRACK_PUBLISH || iPublishObject || iPublishSelection.empty()) return;
    std::vector<aeris::Value> files;
    for (const auto& path : iPublishSelection) files.emplace_back(std::make_shared<convert::QKStoreFile>(path));
    auto object = iPublishTarget->createTargetObject(std::move(files));
    object->set_publishTarget(iPublishTarget);
    object->set_stateMsg(std::make_shared<neb::NEBStateMessage>("publishing", sharedAs<neb::NEBObject>()));
    object->setupConverter(iPublishFormat);
    iPublishObject = object;
    updatePublishBar();
    object->targetObjectWillPublish();
    object->publish();
}

void QKGallery::endPublish() {
    if (auto object = std::move(iPublishObject)) {
        iPublishObject = nullptr;
        object->set_stateMsg(nullptr);
        object->cancel();
    }
    iTrackMode = TRACK_NONE;
    iPublishSelection.clear();
    updatePublishBar();
}

void QKGallery::publishAnswer(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    namespace publish = media::publish;
    if (state != publish::QKPublishTargetObject::STATE_COMPLETE && state != publish::QKPublishTargetObject::STATE_ERROR &&
        state != publish::QKPublishTargetObject::STATE_CANCEL)
        return;
    const std::string title = iPublishTarget ? iPublishTarget->uiName() : std::string();
    iPublishObject = nullptr;
    endPublish();
    if (state == publish::QKPublishTargetObject::STATE_COMPLETE) {
        alert(title, neb::NEBLocale::getStringForKey("$$$/QKGallery/SavedIn=Saved in ") +
                         publish::QKPublishDocumentsTargetObject::outputFolder());
    } else if (state == publish::QKPublishTargetObject::STATE_ERROR) {
        alert(title, message->get_data().get("error").asString());
    }
}

void QKGallery::updatePublishBar() {
    const bool publishing = iTrackMode == TRACK_PUBLISH;
    auto view = get_containerView();
    if (view) {
        if (auto bar = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryTopBar")))
            bar->set_visible(!publishing);
        if (auto bar = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryPublishBar")))
            bar->set_visible(publishing);
        for (int i = 0; i < 3; ++i) {
            auto format = std::dynamic_pointer_cast<neb::NEBButton>(view->findViewByID("galleryPublishType" + std::to_string(i)));
            if (!format || format->get_selected() == (i == iPublishFormat)) continue;
            format->set_selected(i == iPublishFormat);
            format->refreshGraphics();
        }
        if (auto ok = std::dynamic_pointer_cast<neb::NEBButton>(view->findViewByID("galleryPublishOK"))) {
            ok->set_enabled(publishing && !iPublishObject && !iPublishSelection.empty());
            ok->refreshGraphics();
        }
    }
    for (const auto& [object, path] : iItemButtons) {
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(object);
        if (!button) continue;
        const bool chosen = publishing && std::find(iPublishSelection.begin(), iPublishSelection.end(), path) !=
                                              iPublishSelection.end();
        if (button->get_selected() == chosen) continue;
        button->set_selected(chosen);
        button->refreshGraphics();
    }
}

std::shared_ptr<aeris::BitmapData> QKGallery::readThumbnail(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t head[40];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return nullptr;
    // "PRVL", 16, four words; then "THMB", its length, width and height.
    if (std::memcmp(head, "PRVL", 4) != 0 || bigEndian32(head + 4) != 16 || std::memcmp(head + 24, "THMB", 4) != 0)
        return nullptr;
    const std::uint32_t length = bigEndian32(head + 28);
    const std::uint32_t width = bigEndian32(head + 32);
    const std::uint32_t height = bigEndian32(head + 36);
    if (width < 1 || height < 1 || width > kMaxThumbSide || height > kMaxThumbSide ||
        length != 8 + std::uint64_t{width} * height * 4)
        return nullptr;
    std::vector<std::uint8_t> bytes(length - 8);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return nullptr;
    aeris::ByteArray argb(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    auto bitmap = std::make_shared<aeris::BitmapData>(static_cast<int>(width), static_cast<int>(height), true, 0);
    bitmap->setPixels(aeris::Rectangle(0, 0, width, height), argb);
    return bitmap;
}

std::string QKGallery::freeProjectPath(const std::string& base) {
    const fs::path folder = storeFolder();
    std::string clean;
    for (char c : base) clean += (c == '/' || c == '\0') ? '_' : c;
    if (clean.empty() || clean == "." || clean == "..") clean = DEFAULT_NAME;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? clean : clean + " (" + std::to_string(n) + ")";
        const fs::path path = folder / (name + EXTENSION);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error))) return path.string();
    }
}

std::pair<int, int> QKGallery::typedSize() const {
    auto view = get_containerView();
    auto read = [&view](const char* id, int fallback) {
        auto field = view ? std::dynamic_pointer_cast<neb::NEBTextField>(view->findViewByID(id)) : nullptr;
        if (!field) return fallback;
        try {
            std::size_t used = 0;
            const int value = std::stoi(field->get_text(), &used);
            return std::clamp(value, MIN_SIDE, MAX_SIDE);
        } catch (const std::exception&) {
            return fallback;
        }
    };
    return {read("galleryWidthField", 1024), read("galleryHeightField", 768)};
}

void QKGallery::newDocument(int width, int height) {
    width = std::clamp(width, MIN_SIDE, MAX_SIDE);
    height = std::clamp(height, MIN_SIDE, MAX_SIDE);
    iCurrentPath.clear();
    iCurrentTitle.clear();
    auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0xFFFFFFFF);
    answer(STATE_IMAGE_SELECTED, aeris::Value::map({{"bitmapData", aeris::Value(bitmap)}, {"isBlankDocument", true}}));
}

void QKGallery::openProjectAt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in.good()) {
        alert(neb::NEBLocale::getStringForKey("$$$/QKGallery/CannotOpen=Cannot Open Project"),
              neb::NEBLocale::getStringForKey("$$$/QKGallery/CannotRead=The file cannot be read."));
        return;
    }
    // Projects of the store are saved back in place; others become new projects.
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    const fs::path store = fs::weakly_canonical(storeFolder(), error);
    iCurrentPath = canonical.parent_path() == store ? canonical.string() : std::string();
    iCurrentTitle = fs::path(path).stem().string();
    auto data = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    answer(STATE_BYTEARRAY_SELECTED, aeris::Value::map({{"byteArray", aeris::Value(data)}}));
}

bool QKGallery::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "galleryNew") {
        const auto [width, height] = typedSize();
        newDocument(width, height);
        return true;
    }
    if (selector == "galleryOpenItem") {
        for (const auto& [button, path] : iItemButtons) {
            if (button != message->get_sender()) continue;
            if (iTrackMode == TRACK_PUBLISH) {
                togglePublishItem(path);
            } else {
                openProjectAt(path);
            }
            break;
        }
        return true;
    }
    if (selector == "galleryExport") {
        beginPublish();
        return true;
    }
    if (selector == "galleryPublishFormat") {
        // The button's id names the format: "galleryPublishType" and its index.
        auto sender = std::dynamic_pointer_cast<neb::NEBObject>(message->get_sender());
        constexpr std::string_view prefix = "galleryPublishType";
        const std::string id = sender ? sender->get_id() : std::string();
        if (id.rfind(prefix, 0) == 0) setPublishFormat(std::atoi(id.c_str() + prefix.size()));
        return true;
    }
    if (selector == "galleryPublishOK") {
        publishSelected();
        return true;
    }
    if (selector == "galleryPublishCancel") {
        endPublish();
        return true;
    }
    if (selector == "galleryOpenImage" || selector == "galleryOpenProject") {
        const bool project = selector == "galleryOpenProject";
        neb::NEBFile::BrowseOptions options;
        options.localOnly = true;
        if (project) {
            options.filters.emplace_back(neb::NEBLocale::getStringForKey("$$$/QKGallery/Projects=Projects"), "*.kldx");
        } else {
            options.filters.emplace_back(neb::NEBLocale::getStringForKey("$$$/QKGallery/Images=Images"),
                                         "*.png;*.jpg;*.jpeg;*.gif;*.bmp");
        }
        neb::NEBFile::browseForOpen(neb::NEBFileRequest::to(sharedAs<neb::NEBObject>(), selector), options);
        return true;
    }
    return neb::NEBModule::controlMessage(message);
}

bool QKGallery::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "publishing") {
        publishAnswer(message);
        return true;
    }
    if (selector != "galleryOpenImage" && selector != "galleryOpenProject") return neb::NEBModule::stateMessage(message);
    if (message->get_state() != neb::NEBFile::STATE_COMPLETE) return true;
    auto file = message->get_data().get("file").asObject<neb::NEBFile>();
    if (!file) return true;
    const std::string path = file->getNativePath();
    if (selector == "galleryOpenProject") {
        openProjectAt(path);
    } else {
        loadImageFromURL(path);
    }
    return true;
}

void QKGallery::answer(const char* state, const aeris::Value& data) {
    auto target = iAnswerTarget.lock();
    if (!iMessage || !target) return;
    iMessage->set_state(state);
    iMessage->set_data(data);
    iMessage->set_sender(sharedAs<neb::NEBObject>());
    iMessage->set_target(target);
    iMessage->send();
    iMessage->set_target(nullptr);
    iMessage->set_data(aeris::Value::map());
}

void QKGallery::alert(const std::string& title, const std::string& text) {
    ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), get_containerView(), nullptr, title, text);
}

}  // namespace app
