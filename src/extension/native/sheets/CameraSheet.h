#pragma once

// The camera screen of the "cameraui" context and of the picker's camera: a live preview
// of one camera over the whole stage, a shutter and Cancel. It hands back the whole frame
// at the capture size, or nothing when cancelled.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "extension/native/PhotoReader.h"
#include "extension/native/sheets/SheetAnswer.h"
#include "extension/native/sheets/SheetWindow.h"

namespace aeris {
class MainLoop;
}

namespace extension::native {

class CameraTask;

// Where the controls sit in a sheet of width x height window pixels at `scale` pixels per
// point: a dark strip on the right with Cancel at its top and the shutter in its middle.
struct CameraSheetLayout {
    int previewWidth = 0, previewHeight = 0;  // the preview's part, at the left
    int stripLeft = 0;
    double shutterX = 0, shutterY = 0, shutterRadius = 0;
    int cancelLeft = 0, cancelTop = 0, cancelWidth = 0, cancelHeight = 0;
    static CameraSheetLayout of(int width, int height, double scale);
    bool onShutter(int x, int y) const;
    bool onCancel(int x, int y) const;
};

class CameraSheet final : public SheetWindow::Content, public std::enable_shared_from_this<CameraSheet> {
public:
    // On the main thread, once: the picture, or none for a cancel or a failed camera.
    using Finish = SheetAnswer::Finish;

    // None when the sheet cannot be shown (no window, no camera); nothing is sent then.
    static std::shared_ptr<CameraSheet> show(const std::string& display, std::uint32_t parent, double scale,
                                             const std::string& deviceId, Finish finish);
    ~CameraSheet() override;
    // Main thread: takes the sheet and the camera down without an answer.
    void close();

    void paint(cairo_t* cr, int width, int height) override;
    void tap(int x, int y) override;
    void escape() override;
    int frameIntervalMs() const override { return 33; }

private:
    CameraSheet(double scale, Finish finish);
    void onCameraEvent(const std::string& code, const std::string& level);  // main thread
    // Any thread: ends on the main thread with this answer, once.
    void finishWith(std::optional<PhotoPixels> picture);

    const double scale_;
    SheetAnswer answer_;
    std::shared_ptr<CameraTask> task_;
    std::unique_ptr<SheetWindow> window_;
    CameraSheetLayout layout_;
    std::mutex mutex_;  // the flags below
    bool shooting_ = false;
    bool framed_ = false;  // a preview frame has been shown
    PhotoPixels preview_;  // the sheet's thread only
};

// The first camera the machine lists, or none.
std::optional<std::string> firstCameraId();

}  // namespace extension::native
