#pragma once

// One camera driven for a "camera" context, on GStreamer: the source (a V4L2 device the
// device monitor lists, or a test camera), then conversion to BGRx at the capture size, into
// an appsink that holds one frame. The preview is cut from each frame to the preview's
// aspect ratio around its centre and scaled into the preview bitmap; a still picture is the
// whole frame at the capture size.
//
// Capture sizes: the largest of the presets the source's caps allow, else the largest size
// the caps offer.
//
// Threads: requests come from the script's thread; opening, starting, stopping and closing
// run in order on the task's own queue; frames arrive on the pipeline's streaming thread.
// Only this task's pipeline reports errors to it. Events go out through `send` (code,
// level) from any of these threads.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extension/native/PhotoReader.h"
#include "extension/native/SerialQueue.h"

namespace extension::native {

// The capture presets, in the order of every list of sizes.
inline constexpr std::pair<int, int> kCameraPresets[3] = {{640, 480}, {1280, 720}, {1920, 1080}};

inline constexpr int kCameraOK = 0;
inline constexpr int kCameraCommandFailed = -2000;
inline constexpr int kCameraUnknown = -9999;

enum CameraTaskState : int {
    kCameraNotStarted = 0,
    kCameraStarted = 10,
    kCameraOpen = 20,
    kCameraPictureTaken = 30,
    kCameraPictureReady = 40,
    kCameraClosed = 50,
    kCameraFinished = 60,
};
const char* cameraStateName(int state);

// Flash (0 off, 1 on, 2 auto), focus (0 fixed, 1 auto, 2 continuous) and torch (0 off,
// 1 on) modes and the capture size; -1 and 0 x 0 leave a setting alone.
struct CameraModes {
    int flash = -1, focus = -1, torch = -1;
    int width = 0, height = 0;
};

// What a camera offers: its capture sizes, flash modes (none without flash or torch; the
// torch as flash mode 3) and focus modes.
struct CameraCapabilities {
    std::vector<std::pair<int, int>> sizes;
    std::optional<std::vector<int>> flashModes;
    std::vector<int> focusModes;
};
// None for an id that is no listed camera.
std::optional<CameraCapabilities> cameraCapabilities(const std::string& deviceId);

struct CameraInfo {
    std::string id;
    std::string position = "unknown";
};

// The video sources of the device monitor, then the test cameras: the ids of the
// comma-separated setting LUMORA_TEST_CAMERAS, each "videotestsrc:PATTERN:WxH[@FPS]",
// optionally ending "/front" or "/back" for its position.
std::vector<CameraInfo> enumerateCameraDevices();

// Starts the media framework and its device monitor once on a worker, so that the first
// enumerateCameraDevices() on the main thread finds them ready: their first start on a
// fresh home scans every plugin, a third of a second. The worker is joined at exit. Main
// thread.
void prepareCameraDevices();

class CameraTask : public std::enable_shared_from_this<CameraTask> {
public:
    using Send = std::function<void(const std::string& code, const std::string& level)>;
    CameraTask(Send send, std::string deviceId, int previewWidth, int previewHeight);
    virtual ~CameraTask();

    // After `previous`, a task of the same camera being closed, has finished (bounded):
    // a device is opened once its last user has let it go.
    void requestOpen(std::shared_ptr<CameraTask> previous = nullptr);
    bool requestStartPreview(const std::string& commandId);
    bool requestStopPreview(const std::string& commandId);
    bool requestTakePicture(const std::string& commandId);
    void requestClose(int result);
    bool closeRequested() const { return closeRequested_.load(); }
    // The current modes and capture size; none before the open step made the session.
    std::optional<CameraModes> parameters() const;
    // Queues the change; the command event ("setParameters", 0, id) follows. Modes and
    // sizes the camera cannot take are skipped.
    bool requestSetParameters(const CameraModes& modes, const std::string& commandId);

    // The frame not yet fetched, into rows `stride` bytes apart; false for another size or
    // when there is none (a wrong size keeps the frame).
    bool getNextPreviewFrame(std::uint8_t* buffer, std::size_t stride, int width, int height);
    // The picture, cut to the bitmap's aspect ratio around its centre and scaled to it
    // when the sizes differ.
    bool getPictureImage(std::uint8_t* buffer, std::size_t stride, int width, int height);

    int state() const { return state_.load(); }
    int result() const { return result_.load(); }
    int captureWidth() const { return captureWidth_; }
    int captureHeight() const { return captureHeight_; }
    bool hasSession() const;

    // Tests: the next `count` starts fail as a runtime error of the source would; an
    // error posted on this task's pipeline as its source would post one.
    static std::atomic<int>& failingStartsForTesting();
    void postErrorForTesting();

protected:
    // The preview of a frame and the picture for a bitmap of that size: by default the
    // largest centred part of the bitmap's aspect ratio, scaled to it. On the streaming
    // thread and the caller's thread.
    virtual PhotoPixels previewOf(const PhotoPixels& frame, int width, int height);
    virtual PhotoPixels pictureOf(const PhotoPixels& picture, int width, int height);
    // After the open step (success: the open state), and after each command event.
    virtual void opened(bool success) { (void)success; }
    virtual void commandFinished(const std::string& id, const std::string& type, int result) {
        (void)id, (void)type, (void)result;
    }
    const std::string& deviceId() const { return deviceId_; }

private:
    struct Pipeline;
    void doOpen();
    void doStart();
    void doStop();
    void doClose();
    void doSetParameters(const CameraModes& modes);
    void failOpen();  // on the queue, from the open step
    void setState(int state);
    void command(const char* type, int result);
    void onRuntimeError();
    void onFrame(const std::uint8_t* data, int width, int height, std::size_t stride);

    const Send send_;
    const std::string deviceId_;
    const int previewWidth_, previewHeight_;
    std::atomic<int> state_{kCameraNotStarted};
    std::atomic<int> result_{kCameraUnknown};
    std::atomic<bool> closeRequested_{false};
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    int captureWidth_ = 0, captureHeight_ = 0;
    mutable std::mutex parametersMutex_;  // the modes, the capture size, the V4L2 controls
    CameraModes modes_{0, 0, 0, 0, 0};
    std::vector<std::pair<int, int>> sizes_;
    std::string controlDevice_;  // a V4L2 device for flash, torch and focus, or empty

    mutable std::mutex sessionMutex_;  // pipeline, running, startRunningState, lastCommandId
    std::unique_ptr<Pipeline> pipeline_;
    bool running_ = false;
    int startRunningState_ = -1;
    std::string lastCommandId_;

    std::mutex previewMutex_;  // preview pixels and the frame mark
    PhotoPixels preview_;
    bool frameMarked_ = false;

    std::mutex pictureMutex_;  // the last frame and the picture
    PhotoPixels lastFrame_;
    PhotoPixels picture_;
    bool hasPicture_ = false;

    std::unique_ptr<SerialQueue> queue_;  // last: joined first
};

// The largest centred rectangle of the ratio a : b inside w x h (single precision).
void fitRect(float a, float b, float w, float h, float& x, float& y, float& fw, float& fh);
// The largest centred part of the source with the ratio width : height, scaled to that size.
PhotoPixels coverPixels(const PhotoPixels& source, int width, int height);

}  // namespace extension::native
