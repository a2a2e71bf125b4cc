// The "cameraroll" context: the photo library over the pictures folder, page by page, its
// thumbnails and full images handed over as bitmaps, and saving an encoded image with its
// metadata into the library's saved photos.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "aeris/core/Errors.h"
#include "aeris/ext/NativeContext.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/FileErrors.h"
#include "extension/native/AssetsLibrary.h"
#include "extension/native/CameraRoll.h"
#include "extension/native/ImageMetadata.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/sheets/Pickers.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::ByteArrayLock;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using Args = std::span<const NativeValue>;

namespace fs = std::filesystem;

namespace {

constexpr int kImageLimit = 4096;
constexpr int kThumbnailSize = 240;

struct CameraRollData {
    std::shared_ptr<AssetsLibraryHelper> helper;
    std::shared_ptr<PickerState> picker = std::make_shared<PickerState>();
};

std::shared_ptr<AssetsLibraryHelper> helperOf(NativeContext& context) {
    const auto data = context.nativeDataAs<CameraRollData>();
    return data ? data->helper : nullptr;
}

std::string readText(const NativeValue& value) {
    std::string out;
    if (value.toUTF8(out) != NativeStatus::Ok) out.clear();
    return out;
}

std::optional<std::string> optionalText(const NativeValue& value) {
    std::string out;
    if (value.isNull() || value.toUTF8(out) != NativeStatus::Ok) return std::nullopt;
    return out;
}

// The asynchronous functions without native data: the empty code at once.
NativeValue answerEmpty(NativeContext& context, const char* level) {
    context.dispatchStatusEvent("", level);
    return {};
}

NativeValue bitmapOf(const std::shared_ptr<PhotoAsset>& asset) {
    if (!asset || !asset->dstWidth || !asset->dstHeight) return NativeValue::null();
    if (asset->pixels.width != asset->dstWidth || asset->pixels.height != asset->dstHeight || asset->pixels.words.empty()) {
        // The size that was promised, left blank.
        PhotoPixels blank{asset->dstWidth, asset->dstHeight, {}};
        return bitmapOfPixels(blank);
    }
    return bitmapOfPixels(asset->pixels);
}

NativeValue browseImages(NativeContext& context, Args args) {
    std::vector<std::string> path;
    const NativeValue& list = argument(args, 0);
    std::uint32_t length = 0;
    if (list.type() == NativeValue::Type::Array && list.getArrayLength(length) == NativeStatus::Ok)
        for (std::uint32_t i = 0; i < length; ++i) {
            NativeValue element;
            std::string id;
            if (list.getArrayElement(i, element) == NativeStatus::Ok && element.toUTF8(id) == NativeStatus::Ok)
                path.push_back(id);
        }
    std::int32_t index = 0;
    if (args.size() > 1 && !args[1].isNull() && !readInt32(args[1], index)) index = 0;
    const auto helper = helperOf(context);
    if (!helper) return answerEmpty(context, "browseImages");
    helper->requestNodesForPath(path, index);
    return {};
}

NativeValue requestThumbnail(NativeContext& context, Args args) {
    const auto helper = helperOf(context);
    if (!helper) return answerEmpty(context, "thumbnailLoadingComplete");
    helper->requestThumbnail(readText(argument(args, 0)));
    return {};
}

NativeValue requestImage(NativeContext& context, Args args) {
    const auto helper = helperOf(context);
    if (!helper) return answerEmpty(context, "imageLoadingComplete");
    // An optional third argument: the longer side wanted, within the library's limit.
    std::int32_t longer = 0;
    if (args.size() > 2 && !args[2].isNull() && !readInt32(args[2], longer)) longer = 0;
    helper->requestImage(readText(argument(args, 0)), longer);
    return {};
}

NativeValue getThumbnail(NativeContext& context, Args args) {
    const auto helper = helperOf(context);
    std::string url;
    if (!helper || argument(args, 0).toUTF8(url) != NativeStatus::Ok) return NativeValue::null();
    return bitmapOf(helper->takeThumbnail(url));
}

NativeValue getImage(NativeContext& context, Args args) {
    const auto helper = helperOf(context);
    std::string url;
    if (!helper || argument(args, 0).toUTF8(url) != NativeStatus::Ok) return NativeValue::null();
    return bitmapOf(helper->takeImage(url));
}

NativeValue cancelPendingRequests(NativeContext& context, Args) {
    if (const auto helper = helperOf(context)) helper->cancelPendingRequests();
    return {};
}

NativeValue accessCheck(NativeContext& context, Args) {
    const auto helper = helperOf(context);
    if (!helper) return answerEmpty(context, "accessCheck");
    helper->quickAccessCheck();
    return {};
}

NativeValue addImage(NativeContext& context, Args args) {
    if (!helperOf(context)) return NativeValue::fromBool(false);
    ByteArrayLock lock;
    if (!lockBytes(argument(args, 1), lock) || lock.length() == 0) return NativeValue::fromBool(false);
    const std::vector<std::uint8_t> bytes(lock.bytes(), lock.bytes() + lock.length());
    lock.release();
    ImageMetadata metadata;
    metadata.setDateOriginal(std::time(nullptr));
    metadata.setMake(std::nullopt, std::nullopt, std::string(kSavedImageSoftware));
    if (const auto title = optionalText(argument(args, 3))) metadata.setTitle(*title);
    if (const auto description = optionalText(argument(args, 4))) metadata.setDescription(*description);
    const PictureFolder folder(PictureFolder::picturesRoot());
    int cause = 0;
    if (saveToFolder(folder.savedPhotosFolder(), bytes, metadata, &cause)) return NativeValue::fromBool(true);
    if (cause == 0) return NativeValue::fromBool(false);
    // Why, in the file errors' words.
    return NativeValue::fromUTF8(aeris::fileErrors::textForId(cause));
}

}  // namespace

NativeValue bitmapOfPixels(const PhotoPixels& pixels) {
    if (!pixels.width || !pixels.height) return NativeValue::null();
    NativeValue bitmap;
    const NativeValue args[] = {NativeValue::fromUint32(pixels.width), NativeValue::fromUint32(pixels.height),
                                NativeValue::fromBool(true), NativeValue::fromUint32(0)};
    if (NativeValue::newObject("flarion.display.BitmapData", args, bitmap) != NativeStatus::Ok) return NativeValue::null();
    BitmapLock lock;
    if (bitmap.acquireBitmap(lock) != NativeStatus::Ok) return NativeValue::null();
    lock.invalidateRect(0, 0, lock.width(), lock.height());
    if (pixels.width == lock.width() && pixels.height == lock.height() &&
        pixels.words.size() == std::size_t(pixels.width) * pixels.height)
        for (std::uint32_t y = 0; y < pixels.height; ++y)
            std::memcpy(lock.bits() + y * lock.stride(), pixels.words.data() + std::size_t(y) * pixels.width,
                        std::size_t(pixels.width) * 4);
    lock.release();
    return bitmap;
}

std::optional<fs::path> saveToFolder(const fs::path& folder, const std::vector<std::uint8_t>& bytes,
                                     const ImageMetadata& metadata, int* cause) {
    const auto failed = [cause](int err) -> std::optional<fs::path> {
        if (cause) *cause = aeris::fileErrors::idForErrno(err != 0 ? err : EIO);
        return std::nullopt;
    };
    const std::vector<std::uint8_t> written = metadata.writeInto(bytes);
    if (written.empty()) return std::nullopt;  // no picture: no file error to tell
    const bool png = written[0] == 0x89;
    std::error_code error;
    fs::create_directories(folder, error);
    // A folder whose mode refuses this user is not written, whoever the process runs as.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return failed(errno);
    if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
    const mode_t write = st.st_uid == geteuid() ? S_IWUSR : st.st_gid == getegid() ? S_IWGRP : S_IWOTH;
    if (!(st.st_mode & write)) return failed(EACCES);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    // Unnamed until whole where the file system allows (a kill leaves nothing), and linked
    // in only under a free name: another writer's picture of the same second keeps its own.
    const std::string ending = png ? ".png" : ".jpg";
    try {
        return aeris::atomicFile::createFirstFree(
            folder, [&](int n) { return "Image " + std::string(stamp) + (n ? "-" + std::to_string(n) : "") + ending; },
            1000, std::string_view(reinterpret_cast<const char*>(written.data()), written.size()), 0644);
    } catch (const aeris::Error& error) {
        if (cause) *cause = error.errorID() != 0 ? error.errorID() : aeris::errorIds::FILE_IO;
        return std::nullopt;
    }
}

void sweepSavedPhotos(const fs::path& folder) {
    aeris::atomicFile::sweep(folder);
    // The ".<stamp>-<pid>.part" files of earlier versions, whose writer is gone.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::size_t dash = name.rfind('-');
        if (!name.starts_with('.') || !name.ends_with(".part") || dash == std::string::npos) continue;
        const pid_t writer = pid_t(std::atol(name.c_str() + dash + 1));
        if (writer <= 0 || (::kill(writer, 0) != 0 && errno == ESRCH)) fs::remove(entry.path(), error);
    }
}

std::vector<aeris::ext::NativeFunctionEntry> cameraRollFunctions() {
    return {{"browseImages", browseImages},
            {"getThumbnail", getThumbnail},
            {"getImage", getImage},
            {"requestImage", requestImage},
            {"requestThumbnail", requestThumbnail},
            {"cancelPendingRequests", cancelPendingRequests},
            {"addImage", addImage},
            {"accessCheck", accessCheck},
            {"pickImage",
             [](NativeContext& context, Args args) {
                 const auto data = context.nativeDataAs<CameraRollData>();
                 return data ? pickImage(context, *data->picker, args) : NativeValue::fromBool(false);
             }},
            {"getPickedImage", [](NativeContext& context, Args) {
                 const auto data = context.nativeDataAs<CameraRollData>();
                 return data ? takePickedImage(*data->picker) : NativeValue::null();
             }}};
}

void setUpCameraRollContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    auto data = std::make_shared<CameraRollData>();
    const std::weak_ptr<NativeContext> weak = context.weak_from_this();
    auto send = [weak](const char* level) {
        return [weak, level](const std::string& text) {
            if (const auto target = weak.lock()) target->dispatchStatusEvent(text, level);
        };
    };
    data->helper = std::make_shared<AssetsLibraryHelper>(
        AssetsLibraryHelper::Callbacks{send("browseImages"), send("thumbnailLoadingComplete"),
                                       send("imageLoadingComplete"), send("accessCheck")},
        kImageLimit, kThumbnailSize);
    context.setNativeData(data);
    setup.functions = cameraRollFunctions();
    sweepSavedPhotos(PictureFolder(PictureFolder::picturesRoot()).savedPhotosFolder());
    // The helper's threads are joined when the context ends, not when its last
    // reference happens to go.
    setup.finalizer = [](NativeContext& context) {
        const auto data = context.nativeDataAs<CameraRollData>();
        if (data) {
            data->helper.reset();
            closePicker(*data->picker);
        }
    };
}

}  // namespace extension::native
