#include "extension/native/CameraTask.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace extension::native {

namespace {

void initGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

struct TestCamera {
    std::string pattern;
    int width = 0, height = 0, fps = 30;
    std::string position = "unknown";
};

// "videotestsrc:PATTERN:WxH[@FPS][/front|/back]" with a pattern of letters, digits and "-".
std::optional<TestCamera> parseTestCamera(const std::string& id) {
    const std::string prefix = "videotestsrc:";
    if (id.rfind(prefix, 0) != 0) return std::nullopt;
    const auto colon = id.find(':', prefix.size());
    if (colon == std::string::npos) return std::nullopt;
    TestCamera camera;
    camera.pattern = id.substr(prefix.size(), colon - prefix.size());
    for (char c : camera.pattern)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
    char x = 0;
    std::istringstream size(id.substr(colon + 1));
    if (!(size >> camera.width >> x >> camera.height) || x != 'x' || camera.width < 2 || camera.height < 2 ||
        camera.width > 4096 || camera.height > 4096)
        return std::nullopt;
    if (size.peek() == '@' && !(size >> x >> camera.fps && camera.fps >= 1 && camera.fps <= 120)) return std::nullopt;
    std::string rest;
    std::getline(size, rest);
    if (rest == "/front" || rest == "/back")
        camera.position = rest.substr(1);
    else if (!rest.empty())
        return std::nullopt;  // anything more
    return camera;
}

std::vector<std::string> testCameraIds() {
    std::vector<std::string> ids;
    const char* setting = std::getenv("LUMORA_TEST_CAMERAS");
    if (!setting) return ids;
    std::string item;
    std::istringstream in(setting);
    while (std::getline(in, item, ','))
        if (parseTestCamera(item)) ids.push_back(item);
    return ids;
}

std::vector<std::pair<std::string, GstDevice*>> monitorDevices() {
    initGStreamer();
    std::vector<std::pair<std::string, GstDevice*>> out;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* d = devices; d; d = d->next) {
            GstDevice* device = GST_DEVICE(d->data);
            std::string id;
            if (GstStructure* props = gst_device_get_properties(device)) {
                if (const char* path = gst_structure_get_string(props, "device.path")) id = path;
                gst_structure_free(props);
            }
            if (id.empty()) {
                gchar* name = gst_device_get_display_name(device);
                id = name ? name : "";
                g_free(name);
            }
            if (!id.empty()) out.emplace_back(id, GST_DEVICE(gst_object_ref(device)));
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return out;
}

// Flash, torch and focus of a V4L2 device, by its controls.
struct V4l2Controls {
    bool flash = false, torch = false, focusAuto = false, focusStart = false;
};

V4l2Controls queryControls(const std::string& device) {
    V4l2Controls out;
    if (device.rfind("/dev/", 0) != 0) return out;
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return out;
    auto has = [fd](std::uint32_t id) {
        v4l2_queryctrl query{};
        query.id = id;
        return ::ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0 && !(query.flags & V4L2_CTRL_FLAG_DISABLED);
    };
    auto menuHas = [fd](std::uint32_t id, std::uint32_t index) {
        v4l2_querymenu menu{};
        menu.id = id;
        menu.index = index;
        return ::ioctl(fd, VIDIOC_QUERYMENU, &menu) == 0;
    };
    if (has(V4L2_CID_FLASH_LED_MODE)) {
        out.flash = menuHas(V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_FLASH);
        out.torch = menuHas(V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_TORCH);
    }
    out.focusAuto = has(V4L2_CID_FOCUS_AUTO);
    out.focusStart = has(V4L2_CID_AUTO_FOCUS_START);
    ::close(fd);
    return out;
}

bool setControl(const std::string& device, std::uint32_t id, std::int32_t value) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_control control{};
    control.id = id;
    control.value = value;
    const bool ok = ::ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
    ::close(fd);
    return ok;
}

// A new source element for a listed camera, or null.
GstElement* makeSource(const std::string& deviceId_) {
    GstElement* source = nullptr;
    if (const auto test = parseTestCamera(deviceId_)) {
        bool listed = false;
        for (const auto& id : testCameraIds()) listed = listed || id == deviceId_;
        if (listed) {
            GstElement* bin = gst_bin_new(nullptr);
            GstElement* src = gst_element_factory_make("videotestsrc", nullptr);
            GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
            if (src && caps) {
                g_object_set(src, "is-live", TRUE, nullptr);
                gst_util_set_object_arg(G_OBJECT(src), "pattern", test->pattern.c_str());
                GstCaps* c = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, test->width, "height", G_TYPE_INT,
                                                 test->height, "framerate", GST_TYPE_FRACTION, test->fps, 1, nullptr);
                g_object_set(caps, "caps", c, nullptr);
                gst_caps_unref(c);
                gst_bin_add_many(GST_BIN(bin), src, caps, nullptr);
                gst_element_link(src, caps);
                GstPad* pad = gst_element_get_static_pad(caps, "src");
                gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
                gst_object_unref(pad);
                source = bin;
            } else {
                if (src) gst_object_unref(src);
                if (caps) gst_object_unref(caps);
                gst_object_unref(bin);
            }
        }
    } else {
        for (auto& [id, device] : monitorDevices()) {
            if (!source && id == deviceId_) source = gst_device_create_element(device, nullptr);
            gst_object_unref(device);
        }
    }
    return source;
}

// The capture sizes of the source: the presets its caps allow, in the order 640 x 480,
// 1280 x 720, 1920 x 1080; when it allows none, the largest size it offers.
std::vector<std::pair<int, int>> captureSizes(GstElement* source) {
    std::vector<std::pair<int, int>> sizes;
    gst_element_set_state(source, GST_STATE_READY);
    GstPad* pad = gst_element_get_static_pad(source, "src");
    GstCaps* offered = pad ? gst_pad_query_caps(pad, nullptr) : nullptr;
    if (pad) gst_object_unref(pad);
    gst_element_set_state(source, GST_STATE_NULL);
    if (!offered) return sizes;
    for (auto [w, h] : kCameraPresets) {
        GstCaps* preset = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
        if (gst_caps_can_intersect(offered, preset)) sizes.emplace_back(w, h);
        gst_caps_unref(preset);
    }
    int width = 0, height = 0;
    for (guint i = 0; sizes.empty() && i < gst_caps_get_size(offered); ++i) {
        GstStructure* st = gst_structure_copy(gst_caps_get_structure(offered, i));
        gst_structure_fixate_field_nearest_int(st, "width", 4096);
        gst_structure_fixate_field_nearest_int(st, "height", 4096);
        int w = 0, h = 0;
        if (gst_structure_get_int(st, "width", &w) && gst_structure_get_int(st, "height", &h) &&
            w * h > width * height) {
            width = w;
            height = h;
        }
        gst_structure_free(st);
    }
    if (sizes.empty() && width && height) sizes.emplace_back(width, height);
    gst_caps_unref(offered);
    return sizes;
}

}  // namespace

const char* cameraStateName(int state) {
    switch (state) {
        case kCameraNotStarted: return "notStarted";
        case kCameraStarted: return "started";
        case kCameraOpen: return "open";
        case kCameraPictureTaken: return "pictureTaken";
        case kCameraPictureReady: return "pictureReady";
        case kCameraClosed: return "closed";
        case kCameraFinished: return "finished";
        default: return "unknown";
    }
}

std::vector<CameraInfo> enumerateCameraDevices() {
    std::vector<CameraInfo> out;
    for (auto& [id, device] : monitorDevices()) {
        out.push_back({id, "unknown"});
        gst_object_unref(device);
    }
    for (const auto& id : testCameraIds()) out.push_back({id, parseTestCamera(id)->position});
    return out;
}

void prepareCameraDevices() {
    static struct Worker {
        std::thread thread;
        ~Worker() {
            if (thread.joinable()) thread.join();
        }
    } worker;
    if (worker.thread.joinable()) return;
    worker.thread = std::thread([] {
        for (auto& [id, device] : monitorDevices()) gst_object_unref(device);
    });
}

void fitRect(float a, float b, float w, float h, float& x, float& y, float& fw, float& fh) {
    const float s = std::min(w / a, h / b);
    fw = s * a;
    fh = s * b;
    x = (w - fw) / 2;
    y = (h - fh) / 2;
}

PhotoPixels coverPixels(const PhotoPixels& source, int width, int height) {
    if (source.width == std::uint32_t(width) && source.height == std::uint32_t(height)) return source;
    float cx, cy, cw, ch;
    fitRect(float(width), float(height), float(source.width), float(source.height), cx, cy, cw, ch);
    PhotoPixels crop;
    crop.width = std::clamp<std::uint32_t>(std::uint32_t(cw), 1, source.width);
    crop.height = std::clamp<std::uint32_t>(std::uint32_t(ch), 1, source.height);
    crop.words.resize(std::size_t(crop.width) * crop.height);
    const auto x0 = std::min(std::uint32_t(cx), source.width - crop.width);
    const auto y0 = std::min(std::uint32_t(cy), source.height - crop.height);
    for (std::uint32_t y = 0; y < crop.height; ++y)
        std::memcpy(&crop.words[std::size_t(y) * crop.width], &source.words[std::size_t(y0 + y) * source.width + x0],
                    crop.width * 4);
    return scalePixels(crop, std::uint32_t(width), std::uint32_t(height));
}

PhotoPixels CameraTask::previewOf(const PhotoPixels& frame, int width, int height) {
    return coverPixels(frame, width, height);
}

PhotoPixels CameraTask::pictureOf(const PhotoPixels& picture, int width, int height) {
    return coverPixels(picture, width, height);
}

struct CameraTask::Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    GstElement* filter = nullptr;  // the capture size
    ~Pipeline() {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            if (GstBus* bus = gst_element_get_bus(pipeline)) {
                gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
                gst_object_unref(bus);
            }
            gst_object_unref(pipeline);
        }
    }
};

std::atomic<int>& CameraTask::failingStartsForTesting() {
    static std::atomic<int> count{0};
    return count;
}

CameraTask::CameraTask(Send send, std::string deviceId, int previewWidth, int previewHeight)
    : send_(std::move(send)),
      deviceId_(std::move(deviceId)),
      previewWidth_(previewWidth),
      previewHeight_(previewHeight),
      queue_(std::make_unique<SerialQueue>()) {}

CameraTask::~CameraTask() {
    queue_.reset();
    std::lock_guard lock(sessionMutex_);
    pipeline_.reset();
}

bool CameraTask::hasSession() const {
    std::lock_guard lock(sessionMutex_);
    return pipeline_ != nullptr;
}

void CameraTask::setState(int state) {
    {
        std::lock_guard lock(stateMutex_);
        state_ = state;
    }
    stateChanged_.notify_all();
    send_(cameraStateName(state), "state");
}

void CameraTask::command(const char* type, int result) {
    std::string id;
    {
        std::lock_guard lock(sessionMutex_);
        id = lastCommandId_;
    }
    if (id.empty()) return;
    send_(std::string(type) + "|" + std::to_string(result) + "|" + id, "command");
    commandFinished(id, type, result);
}

void CameraTask::requestOpen(std::shared_ptr<CameraTask> previous) {
    const std::weak_ptr<CameraTask> weak = weak_from_this();
    queue_->post([weak, previous = std::move(previous)] {
        if (previous) {
            std::unique_lock lock(previous->stateMutex_);
            previous->stateChanged_.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return previous->state_ == kCameraFinished; });
        }
        if (auto self = weak.lock()) self->doOpen();
    });
}

void CameraTask::doOpen() {
    setState(kCameraStarted);
    initGStreamer();
    GstElement* source = makeSource(deviceId_);
    if (!source) return failOpen();
    const auto sizes = captureSizes(source);
    int width = sizes.empty() ? 0 : sizes.back().first, height = sizes.empty() ? 0 : sizes.back().second;
    if (!width || !height) {
        gst_object_unref(source);
        return failOpen();
    }
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->pipeline = gst_pipeline_new(nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    pipeline->sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !scale || !filter || !pipeline->sink) {
        for (GstElement* e : {convert, scale, filter, pipeline->sink})
            if (e) gst_object_unref(e);
        pipeline->sink = nullptr;
        gst_object_unref(source);
        return failOpen();
    }
    GstCaps* bgrx = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, nullptr);
    g_object_set(filter, "caps", bgrx, nullptr);
    pipeline->filter = filter;
    gst_caps_unref(bgrx);
    g_object_set(pipeline->sink, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline->pipeline), source, convert, scale, filter, pipeline->sink, nullptr);
    if (!gst_element_link_many(source, convert, scale, filter, pipeline->sink, nullptr)) return failOpen();

    const std::weak_ptr<CameraTask> weak = weak_from_this();
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        auto* self = static_cast<std::weak_ptr<CameraTask>*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        if (auto task = self->lock()) {
            GstVideoInfo info;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                task->onFrame(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                              std::size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)));
                gst_buffer_unmap(buffer, &map);
            }
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(pipeline->sink), &callbacks, new std::weak_ptr<CameraTask>(weak),
                               [](gpointer data) { delete static_cast<std::weak_ptr<CameraTask>*>(data); });
    // Only this pipeline's bus reaches this task.
    GstBus* bus = gst_element_get_bus(pipeline->pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                if (auto task = static_cast<std::weak_ptr<CameraTask>*>(data)->lock()) task->onRuntimeError();
            return GST_BUS_DROP;
        },
        new std::weak_ptr<CameraTask>(weak),
        [](gpointer data) { delete static_cast<std::weak_ptr<CameraTask>*>(data); });
    gst_object_unref(bus);
    captureWidth_ = width;
    captureHeight_ = height;
    {
        std::lock_guard lock(parametersMutex_);
        sizes_ = sizes;
        modes_.width = width;
        modes_.height = height;
        if (deviceId_.rfind("/dev/", 0) == 0) controlDevice_ = deviceId_;
    }
    {
        std::lock_guard lock(previewMutex_);
        preview_.width = std::uint32_t(previewWidth_);
        preview_.height = std::uint32_t(previewHeight_);
        preview_.words.assign(std::size_t(previewWidth_) * previewHeight_, 0xFF000000u);
        frameMarked_ = false;
    }
    {
        std::lock_guard lock(sessionMutex_);
        pipeline_ = std::move(pipeline);
    }
    setState(kCameraOpen);
    opened(true);
}

bool CameraTask::requestStartPreview(const std::string& commandId) {
    {
        std::lock_guard lock(sessionMutex_);
        if (!pipeline_ || running_) return false;
        lastCommandId_ = commandId;
        startRunningState_ = 0;
        running_ = true;
    }
    const std::weak_ptr<CameraTask> weak = weak_from_this();
    queue_->post([weak] {
        if (auto self = weak.lock()) self->doStart();
    });
    return true;
}

bool CameraTask::requestStopPreview(const std::string& commandId) {
    {
        std::lock_guard lock(sessionMutex_);
        if (!pipeline_ || !running_) return false;
        lastCommandId_ = commandId;
        running_ = false;
    }
    const std::weak_ptr<CameraTask> weak = weak_from_this();
    queue_->post([weak] {
        if (auto self = weak.lock()) self->doStop();
    });
    return true;
}

void CameraTask::doStart() {
    GstElement* pipeline = nullptr;
    {
        std::lock_guard lock(sessionMutex_);
        if (pipeline_) pipeline = pipeline_->pipeline;
    }
    if (!pipeline) return;
    bool started = false;
    if (failingStartsForTesting() > 0) {
        --failingStartsForTesting();
    } else if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstState now = GST_STATE_NULL;
        started = gst_element_get_state(pipeline, &now, nullptr, 5 * GST_SECOND) != GST_STATE_CHANGE_FAILURE &&
                  now == GST_STATE_PLAYING;
    }
    if (!started) return onRuntimeError();
    {
        std::lock_guard lock(sessionMutex_);
        startRunningState_ = -1;
    }
    command("startPreview", kCameraOK);
}

void CameraTask::doStop() {
    GstElement* pipeline = nullptr;
    {
        std::lock_guard lock(sessionMutex_);
        if (pipeline_) pipeline = pipeline_->pipeline;
    }
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_READY);
    command("stopPreview", kCameraOK);
}

void CameraTask::onRuntimeError() {
    const std::weak_ptr<CameraTask> weak = weak_from_this();
    queue_->post([weak] {
        auto self = weak.lock();
        if (!self || self->state_ >= kCameraClosed) return;
        int attempt;
        GstElement* pipeline = nullptr;
        {
            std::lock_guard lock(self->sessionMutex_);
            if (self->pipeline_) pipeline = self->pipeline_->pipeline;
            attempt = self->startRunningState_ < 0 ? -1 : ++self->startRunningState_;
            if (attempt < 0 || attempt >= 2) {
                self->running_ = false;
                self->startRunningState_ = -1;
            }
        }
        if (pipeline) gst_element_set_state(pipeline, GST_STATE_READY);
        if (attempt < 0) return self->command("stopPreview", kCameraCommandFailed);
        if (attempt >= 2) return self->command("startPreview", kCameraCommandFailed);
        // One quiet retry of a failed start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        self->doStart();
    });
}

void CameraTask::postErrorForTesting() {
    std::lock_guard lock(sessionMutex_);
    if (!pipeline_) return;
    GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "test failure");
    gst_element_post_message(pipeline_->pipeline,
                             gst_message_new_error(GST_OBJECT(pipeline_->pipeline), error, "injected by a test"));
    g_error_free(error);
}

void CameraTask::onFrame(const std::uint8_t* data, int width, int height, std::size_t stride) {
    PhotoPixels frame;
    frame.width = std::uint32_t(width);
    frame.height = std::uint32_t(height);
    frame.words.resize(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        std::uint32_t* out = frame.words.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) out[x] = row[x] | 0xFF000000u;  // BGRx: the x byte is not alpha
    }
    bool marked;
    {
        std::lock_guard lock(previewMutex_);
        marked = frameMarked_;
    }
    if (!marked) {
        PhotoPixels scaled = previewOf(frame, previewWidth_, previewHeight_);
        std::lock_guard lock(previewMutex_);
        preview_ = std::move(scaled);
        frameMarked_ = true;
    }
    std::lock_guard lock(pictureMutex_);
    lastFrame_ = std::move(frame);
}

bool CameraTask::getNextPreviewFrame(std::uint8_t* buffer, std::size_t stride, int width, int height) {
    std::lock_guard lock(previewMutex_);
    if (!frameMarked_ || !buffer || width != previewWidth_ || height != previewHeight_) return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer + std::size_t(y) * stride, preview_.words.data() + std::size_t(y) * width,
                    std::size_t(width) * 4);
    frameMarked_ = false;
    return true;
}

bool CameraTask::requestTakePicture(const std::string& commandId) {
    {
        std::lock_guard lock(sessionMutex_);
        if (!pipeline_) return false;
        lastCommandId_ = commandId;
    }
    command("takePicture", kCameraOK);
    const std::weak_ptr<CameraTask> weak = weak_from_this();
    queue_->post([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->setState(kCameraPictureTaken);
        {
            std::lock_guard lock(self->pictureMutex_);
            self->hasPicture_ = !self->lastFrame_.words.empty();
            self->picture_ = self->lastFrame_;
        }
        self->setState(kCameraPictureReady);
    });
    return true;
}

bool CameraTask::getPictureImage(std::uint8_t* buffer, std::size_t stride, int width, int height) {
    if (!buffer || width <= 0 || height <= 0) return false;
    std::lock_guard lock(pictureMutex_);
    if (!hasPicture_) return false;
    const PhotoPixels out = pictureOf(picture_, width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer + std::size_t(y) * stride, out.words.data() + std::size_t(y) * width,
                    std::size_t(width) * 4);
    return true;
}

void CameraTask::requestClose(int result) {
    result_ = result;
    closeRequested_ = true;
    const std::weak_ptr<CameraTask> weak = weak_from_this();
    auto close = [weak] {
        if (auto self = weak.lock()) self->doClose();
    };
    queue_->post(close);
}

std::optional<CameraCapabilities> cameraCapabilities(const std::string& deviceId) {
    if (deviceId.empty()) return std::nullopt;
    initGStreamer();
    GstElement* source = makeSource(deviceId);
    if (!source) return std::nullopt;
    gst_object_ref_sink(source);
    CameraCapabilities out;
    out.sizes = captureSizes(source);
    gst_object_unref(source);
    const V4l2Controls controls = queryControls(deviceId);
    if (controls.flash || controls.torch) {
        out.flashModes.emplace();
        out.flashModes->push_back(0);
        if (controls.flash) out.flashModes->push_back(1);
        if (controls.torch) out.flashModes->push_back(3);
    }
    if (controls.focusAuto) out.focusModes.push_back(0);
    if (controls.focusStart) out.focusModes.push_back(1);
    if (controls.focusAuto) out.focusModes.push_back(2);
    if (out.focusModes.empty()) out.focusModes.push_back(0);
    return out;
}

std::optional<CameraModes> CameraTask::parameters() const {
    if (!hasSession()) return std::nullopt;
    std::lock_guard lock(parametersMutex_);
    return modes_;
}

bool CameraTask::requestSetParameters(const CameraModes& modes, const std::string& commandId) {
    {
        std::lock_guard lock(sessionMutex_);
        if (!pipeline_ || commandId.empty()) return false;
        lastCommandId_ = commandId;
    }
    const std::weak_ptr<CameraTask> weak = weak_from_this();
    queue_->post([weak, modes] {
        if (auto self = weak.lock()) self->doSetParameters(modes);
    });
    return true;
}

void CameraTask::doSetParameters(const CameraModes& modes) {
    {
        std::lock_guard lock(parametersMutex_);
        const bool known =
            std::find(sizes_.begin(), sizes_.end(), std::pair{modes.width, modes.height}) != sizes_.end();
        if (modes.width && known && (modes.width != modes_.width || modes.height != modes_.height)) {
            std::lock_guard session(sessionMutex_);
            if (pipeline_ && pipeline_->filter) {
                GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                                    modes.width, "height", G_TYPE_INT, modes.height, nullptr);
                g_object_set(pipeline_->filter, "caps", caps, nullptr);
                gst_caps_unref(caps);
                modes_.width = modes.width;
                modes_.height = modes.height;
                captureWidth_ = modes.width;
                captureHeight_ = modes.height;
            }
        }
        const V4l2Controls controls = queryControls(controlDevice_);
        // The flash LED control is one menu: the torch wins over the flash.
        if (modes.torch == 1 && controls.torch &&
            setControl(controlDevice_, V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_TORCH)) {
            modes_.torch = 1;
            modes_.flash = 0;
        } else if (modes.torch == 0 && (modes.flash == 0 || (modes.flash == 1 && controls.flash)) &&
                   (controls.flash || controls.torch) &&
                   setControl(controlDevice_, V4L2_CID_FLASH_LED_MODE,
                              modes.flash == 1 ? V4L2_FLASH_LED_MODE_FLASH : V4L2_FLASH_LED_MODE_NONE)) {
            modes_.torch = 0;
            modes_.flash = modes.flash;
        }
        if ((modes.focus == 0 || modes.focus == 2) && controls.focusAuto &&
            setControl(controlDevice_, V4L2_CID_FOCUS_AUTO, modes.focus == 2 ? 1 : 0))
            modes_.focus = modes.focus;
        else if (modes.focus == 1 && controls.focusStart && setControl(controlDevice_, V4L2_CID_AUTO_FOCUS_START, 1))
            modes_.focus = 1;
    }
    command("setParameters", kCameraOK);
}

void CameraTask::failOpen() {
    result_ = kCameraUnknown;
    doClose();
    opened(false);
}

void CameraTask::doClose() {
    std::unique_ptr<Pipeline> pipeline;
    {
        std::lock_guard lock(sessionMutex_);
        running_ = false;
        if (pipeline_) gst_element_set_state(pipeline_->pipeline, GST_STATE_NULL);
    }
    setState(kCameraClosed);
    setState(kCameraFinished);
    {
        std::lock_guard lock(previewMutex_);
        frameMarked_ = false;
    }
    std::lock_guard lock(pictureMutex_);
    hasPicture_ = false;
    picture_ = {};
}

}  // namespace extension::native
