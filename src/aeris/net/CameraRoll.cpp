/*
 * Offers pictures to the application from two sources: files picked in a dialog and a camera
 * screen that a factory may supply. A browse goes through FileReference's dialog hook, and its
 * answer comes back on a later main loop turn as a MediaEvent carrying a MediaPromise, or as a
 * cancel. Saving goes the other way: a bitmap is encoded to PNG in memory first, then written to
 * disk under a free name. The camera part keeps its factory and its supported flag in one shared
 * state that a registered function can reset.
 */
#include "aeris/net/CameraRoll.h"

#include <cairo.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "aeris/net/FileReference.h"

namespace aeris {

MediaPromise::MediaPromise(std::optional<std::string> file, std::string mediaType, bool isAsync)
    : file_(std::move(file)), mediaType_(std::move(mediaType)), isAsync_(isAsync) {}

std::string MediaPromise::fileURL() const { return file_ ? File(*file_).url() : std::string(); }

// Null means no file, or one that cannot be opened or read; an empty file gives an empty ByteArray
// instead, so callers can tell the two apart.
std::shared_ptr<ByteArray> MediaPromise::readBytes() const {
    if (!file_) return nullptr;
    std::ifstream in(*file_, std::ios::binary);
    if (!in) return nullptr;
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    auto bytes = std::make_shared<ByteArray>();
    if (!data.empty())
        bytes->writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    // Rewound after the write, so the caller reads from the first byte.
    bytes->setPosition(0);
    return bytes;
}

bool CameraRoll::supportsAddBitmapData() {
    auto pictures = File::picturesDirectory();
    return pictures && !pictures->nativePath().empty();
}

// Each failure returns before lastAdded_ is assigned, so it still names the previous picture
// saved. File names count from one: n = 0 gives "Picture 1.png".
bool CameraRoll::addBitmapData(const std::shared_ptr<BitmapData>& bitmap, std::string* why) {
    namespace fs = std::filesystem;
    const auto failed = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    // These refusals leave an empty text in `why`. The check also comes before the pictures
    // directory is dereferenced for the folder path.
    if (!bitmap || bitmap->disposed() || !supportsAddBitmapData()) return failed("");
    const fs::path folder = fs::path(File::picturesDirectory()->nativePath()) / "Lumora";
    std::string png;
    // Cairo calls this for each piece of the PNG, with `into` being the address of `png`. It
    // captures nothing, as it must convert to a plain function pointer.
    const auto append = [](void* into, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(into)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    // The whole picture is encoded before the disk is touched, so an encoding failure leaves no
    // folder or file behind.
    if (cairo_surface_write_to_png_stream(bitmap->surface(), append, &png) != CAIRO_STATUS_SUCCESS)
        return failed("The picture cannot be encoded.");
    try {
        atomicFile::makePrivateDirectories(folder);
        // What a save killed in an earlier run left, once a run.
        static std::once_flag swept;
        // If the sweep throws, call_once does not count it as done: this save fails through the
        // catch below and the next one sweeps again.
        std::call_once(swept, [&] { atomicFile::sweep(folder); });
        // Linked in only under a free name: another writer's picture keeps its own.
        lastAdded_ = atomicFile::createFirstFree(
                         folder, [](int n) { return "Picture " + std::to_string(n + 1) + ".png"; }, 100000, png, 0644)
                         .string();
    } catch (const Error& error) {
        // An error without an id of its own is reported in the words for FILE_IO.
        return failed(fileErrors::textForId(error.errorID() != 0 ? error.errorID() : errorIds::FILE_IO));
    }
    return true;
}

bool CameraRoll::supportsBrowseForImage() { return FileReference::hasDialogHook(); }

void CameraRoll::browseForImage(const CameraRollBrowseOptions&) {
    std::weak_ptr<CameraRoll> weak = std::static_pointer_cast<CameraRoll>(shared_from_this());
    // The second call only gets its CANCEL. It leaves generation_ alone, so the browse already
    // open can still deliver its answer.
    if (browsing_) {
        MainLoop::instance()->callLater([weak] {
            if (auto self = weak.lock()) self->dispatchEvent(std::make_shared<Event>(Event::CANCEL));
        });
        return;
    }
    browsing_ = true;
    const std::uint64_t generation = ++generation_;
    FileReference::askDialog(FileReference::Dialog::OpenImage, File::picturesDirectory()->nativePath(),
                             [weak, generation](std::optional<std::string> path) {
                                 // Put off a turn even if the hook answers at once, so no event is
                                 // sent from inside browseForImage. Only a weak pointer is held,
                                 // so an open dialog does not keep the object alive.
                                 MainLoop::instance()->callLater([weak, generation, path] {
                                     auto self = weak.lock();
                                     if (!self || self->generation_ != generation) return;
                                     // Cleared before any event goes out, so a SELECT or CANCEL
                                     // handler may start the next browse directly.
                                     self->browsing_ = false;
                                     if (!path) {
                                         self->dispatchEvent(std::make_shared<Event>(Event::CANCEL));
                                         return;
                                     }
                                     self->dispatchEvent(std::make_shared<MediaEvent>(
                                         MediaEvent::SELECT, std::make_shared<MediaPromise>(*path)));
                                 });
                             });
}

namespace {

struct CameraUIState {
    CameraUI::Factory factory;
    bool supported = false;
};

// A function's static is built on first use, so the state can be reached from other static
// initialisers whatever their order.
CameraUIState& cameraState() {
    static CameraUIState state;
    return state;
}

void resetCameraUI() { cameraState() = CameraUIState{}; }
const ClassState::Entry kClassState(&resetCameraUI);

}  // namespace

bool CameraUI::isSupported() { return cameraState().supported; }

std::shared_ptr<CameraUI> CameraUI::create() {
    // A factory may return null; the runtime's own screen then takes its place, so create() does
    // not pass that null on.
    if (cameraState().factory)
        if (auto camera = cameraState().factory()) return camera;
    return std::make_shared<CameraUI>();
}

void CameraUI::setFactory(Factory factory, bool supported) {
    // Worked out before the factory is moved from. An empty factory is not supported whatever the
    // flag: setFactory(nullptr, true) leaves isSupported() false.
    cameraState().supported = factory && supported;
    cameraState().factory = std::move(factory);
}

void CameraUI::launch(const std::string&) {
    std::weak_ptr<CameraUI> weak = std::static_pointer_cast<CameraUI>(shared_from_this());
    // Sent on a later turn, so listeners added just after launch() still hear it; a screen
    // released before then sends nothing.
    MainLoop::instance()->callLater([weak] {
        if (auto self = weak.lock())
            self->dispatchEvent(std::make_shared<ErrorEvent>(ErrorEvent::ERROR, false, false, "No camera screen here"));
    });
}

}  // namespace aeris
