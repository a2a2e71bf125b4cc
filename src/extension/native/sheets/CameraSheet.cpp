/*
 * Shows a camera sheet in its own window, with a live preview on the left and a strip with a
 * cancel mark and shutter on the right, and delivers at most one answer: a picture or nothing.
 * Camera events are posted to the main loop, while the window's input and painting use the same
 * sheet from its own thread, so the shared state is read and changed under one mutex. A normal run
 * goes from opening the camera through the preview and a tap on the shutter to the picture.
 * Whichever ending claims the answer first wins, and closing claims it too.
 */
#include "extension/native/sheets/CameraSheet.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "extension/native/CameraTask.h"

namespace extension::native {

namespace {

constexpr double kStripPoints = 112;
constexpr double kShutterPoints = 32;
constexpr const char* kShotId = "cameraSheetShot";
constexpr const char* kPreviewId = "cameraSheetPreview";

}  // namespace

// For a 1000 by 600 window at scale 1 the strip is 112 wide and starts at 888, with the shutter
// centred at 944, 300 with radius 32. In a window 100 wide the strip is held to half, 50, and the
// radius shrinks to 21 so the button stays inside it.
CameraSheetLayout CameraSheetLayout::of(int width, int height, double scale) {
    CameraSheetLayout l;
    const int strip = std::min(width / 2, int(std::lround(kStripPoints * scale)));
    l.stripLeft = width - strip;
    // At least one pixel each way, so the camera is never asked for an empty preview.
    l.previewWidth = std::max(1, l.stripLeft);
    l.previewHeight = std::max(1, height);
    l.shutterX = l.stripLeft + strip / 2.0;
    l.shutterY = height / 2.0;
    l.shutterRadius = std::min(kShutterPoints * scale, strip / 2.0 - 4);
    l.cancelLeft = l.stripLeft;
    l.cancelTop = 0;
    l.cancelWidth = strip;
    l.cancelHeight = int(std::lround(56 * scale));
    return l;
}

bool CameraSheetLayout::onShutter(int x, int y) const {
    // A finger's width of slack around the button.
    return std::hypot(x - shutterX, y - shutterY) <= shutterRadius + 8;
}

// The right and bottom edges are outside: with the strip at 888 and scale 1, x from 888 to 999 and
// y from 0 to 55 hit.
bool CameraSheetLayout::onCancel(int x, int y) const {
    return x >= cancelLeft && x < cancelLeft + cancelWidth && y >= cancelTop && y < cancelTop + cancelHeight;
}

std::optional<std::string> firstCameraId() {
    const auto cameras = enumerateCameraDevices();
    if (cameras.empty()) return std::nullopt;
    return cameras.front().id;
}

CameraSheet::CameraSheet(double scale, Finish finish)
    : scale_(scale > 0 ? scale : 1), answer_(std::move(finish)) {}

CameraSheet::~CameraSheet() { close(); }

// Returns null when the camera has no capabilities to report or the window cannot open. In that
// case finish is not called, so the caller must handle the null itself.
std::shared_ptr<CameraSheet> CameraSheet::show(const std::string& display, std::uint32_t parent, double scale,
                                               const std::string& deviceId, Finish finish) {
    if (!cameraCapabilities(deviceId)) return nullptr;
    std::shared_ptr<CameraSheet> sheet(new CameraSheet(scale, std::move(finish)));
    // The window gets the sheet before the camera task exists, which is why paint and tap must
    // cope with an empty task_.
    auto window = SheetWindow::open(display, parent, *sheet);
    if (!window) return nullptr;
    const auto layout = CameraSheetLayout::of(window->width(), window->height(), sheet->scale_);
    // Held weakly because the sheet owns the task and the task owns the callback; a strong pointer
    // would keep all of them alive forever.
    const std::weak_ptr<CameraSheet> weak = sheet;
    const std::weak_ptr<aeris::MainLoop> loop = sheet->answer_.loop();
    // Handled on the main thread: no owner of the sheet or its camera is taken on the
    // camera's own queue, which cannot end itself.
    auto task = std::make_shared<CameraTask>(
        [weak, loop](const std::string& code, const std::string& level) {
            aeris::PostSignal::post(loop, [weak, code, level] {
                if (const auto self = weak.lock()) self->onCameraEvent(code, level);
            });
        },
        deviceId, std::min(layout.previewWidth, 4096), std::min(layout.previewHeight, 4096));
    {
        std::lock_guard lock(sheet->mutex_);
        sheet->layout_ = layout;
        sheet->task_ = task;
        sheet->window_ = std::move(window);
    }
    // Asked only once task_ is stored, since onCameraEvent drops events while it finds no task.
    task->requestOpen();
    return sheet;
}

// May run more than once: the second time both pointers are empty and nothing happens. It must not
// run on the sheet's thread, which it joins.
void CameraSheet::close() {
    answer_.claim();  // no answer after this
    std::unique_ptr<SheetWindow> window;
    std::shared_ptr<CameraTask> task;
    {
        // The pointers are moved out under the lock but released after it. Joining with the mutex
        // held would deadlock with a paint or tap waiting for it.
        std::lock_guard lock(mutex_);
        window = std::move(window_);
        task = std::move(task_);
    }
    window.reset();  // joins the sheet's thread
    if (task) task->requestClose(kCameraOK);
}

void CameraSheet::onCameraEvent(const std::string& code, const std::string& level) {
    if (level != "state") return;
    std::shared_ptr<CameraTask> task;
    {
        std::lock_guard lock(mutex_);
        task = task_;
    }
    if (!task) return;
    if (code == "open") {
        // A preview that cannot start ends the sheet, since without frames the shutter would stay
        // dead.
        if (!task->requestStartPreview(kPreviewId)) finishWith(std::nullopt);
    } else if (code == "pictureReady") {
        PhotoPixels picture;
        picture.width = std::uint32_t(task->captureWidth());
        picture.height = std::uint32_t(task->captureHeight());
        // One 32-bit word per pixel: 4000 by 3000 gives 12000000 words and a row stride of 16000
        // bytes. An empty size skips the copy and answers nothing.
        picture.words.resize(std::size_t(picture.width) * picture.height);
        const bool taken = !picture.words.empty() &&
                           task->getPictureImage(reinterpret_cast<std::uint8_t*>(picture.words.data()),
                                                 std::size_t(picture.width) * 4, int(picture.width),
                                                 int(picture.height));
        finishWith(taken ? std::optional<PhotoPixels>(std::move(picture)) : std::nullopt);
    } else if (code == "finished") {
        // The camera failed or went away before a picture.
        finishWith(std::nullopt);
    }
}

void CameraSheet::finishWith(std::optional<PhotoPixels> picture) {
    // Only the first claim gets through, so a "finished" event that follows the picture, or a late
    // cancel, sends no second answer.
    if (!answer_.claim()) return;
    // Closing is handed over as a callback instead of being called here, because tap and escape
    // also end up in this method.
    answer_.send(weak_from_this(), [this] { close(); }, std::move(picture));
}

void CameraSheet::escape() {
    {
        std::lock_guard lock(mutex_);
        // Once a picture is on its way escape is ignored, and the camera's next event decides the
        // answer.
        if (answer_.claimed() || shooting_) return;
    }
    finishWith(std::nullopt);
}

// Copies what it needs under the lock and calls the camera without it. The cancel area is tested
// first, so it works even before the camera is open.
void CameraSheet::tap(int x, int y) {
    std::shared_ptr<CameraTask> task;
    CameraSheetLayout layout;
    bool framed;
    {
        std::lock_guard lock(mutex_);
        if (answer_.claimed() || shooting_) return;
        task = task_;
        layout = layout_;
        framed = framed_;
    }
    if (layout.onCancel(x, y)) return finishWith(std::nullopt);
    // Until a frame shows there is nothing to take.
    if (!task || !framed || !layout.onShutter(x, y) || task->state() != kCameraOpen) return;
    {
        std::lock_guard lock(mutex_);
        // Set before the request, so that a second tap is refused and paint greys the button while
        // the camera works.
        shooting_ = true;
    }
    if (!task->requestTakePicture(kShotId)) finishWith(std::nullopt);
}

void CameraSheet::paint(cairo_t* cr, int width, int height) {
    std::shared_ptr<CameraTask> task;
    bool shooting;
    {
        std::lock_guard lock(mutex_);
        task = task_;
        shooting = shooting_;
    }
    const auto layout = CameraSheetLayout::of(width, height, scale_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (task) {
        const int pw = std::min(layout.previewWidth, 4096), ph = std::min(layout.previewHeight, 4096);
        // A new size discards the old frame, because the surface below assumes that the words hold
        // exactly pw by ph pixels.
        if (preview_.width != std::uint32_t(pw) || preview_.height != std::uint32_t(ph)) {
            preview_ = PhotoPixels{std::uint32_t(pw), std::uint32_t(ph), {}};
        }
        std::vector<std::uint32_t> next(std::size_t(pw) * std::size_t(ph));
        // The frame goes into a fresh buffer that replaces the old one only on success, so the
        // last picture stays on screen when no new one is ready.
        if (task->getNextPreviewFrame(reinterpret_cast<std::uint8_t*>(next.data()), std::size_t(pw) * 4, pw, ph)) {
            preview_.words = std::move(next);
            // preview_ is used in paint alone and needs no lock, but tap reads framed_.
            std::lock_guard lock(mutex_);
            framed_ = true;
        }
        if (!preview_.words.empty()) {
            // Cairo does not copy these pixels, so preview_.words must stay unchanged until the
            // source is replaced further down. RGB24 ignores the top byte, so its value does not
            // matter.
            cairo_surface_t* frame = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(preview_.words.data()), CAIRO_FORMAT_RGB24, pw, ph, pw * 4);
            cairo_set_source_surface(cr, frame, 0, 0);
            cairo_paint(cr);
            cairo_surface_destroy(frame);
        }
    }
    cairo_rectangle(cr, layout.stripLeft, 0, width - layout.stripLeft, height);
    cairo_set_source_rgb(cr, 0.11, 0.11, 0.12);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    drawCloseMark(cr, layout.cancelLeft + layout.cancelWidth / 2.0, layout.cancelTop + layout.cancelHeight / 2.0,
                  28 * scale_);
    const double r = layout.shutterRadius;
    cairo_new_path(cr);
    cairo_set_line_width(cr, 4 * scale_);
    cairo_arc(cr, layout.shutterX, layout.shutterY, r, 0, 2 * M_PI);
    cairo_stroke(cr);
    // A disc within the ring: at radius 32 and scale 1 the ring covers 30 to 34 and the disc
    // reaches 25, leaving a gap of 5.
    cairo_arc(cr, layout.shutterX, layout.shutterY, std::max(1.0, r - 7 * scale_), 0, 2 * M_PI);
    // The ring is already stroked in white, so only the disc turns grey during a shot.
    if (shooting) cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_fill(cr);
}

}  // namespace extension::native
