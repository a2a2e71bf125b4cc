#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/net/NEBHTTPClient.h"

namespace aeris {
class BitmapData;
class ByteArray;
class DisplayObject;
class Event;
class Sprite;
}  // namespace aeris

namespace neb {
class DisplayLoader;
class NEBStateMessage;
}  // namespace neb

namespace ui {

class QKImageView;

// The busy indicator a holder shows while its picture is on its way (by default the
// progress sprite).
class QKImageBusyIndicator {
public:
    virtual ~QKImageBusyIndicator() = default;
    // Centred in `holder`, started.
    virtual void attach(const std::shared_ptr<aeris::Sprite>& holder) = 0;
    virtual void detach() = 0;
    virtual void refresh() = 0;
    virtual void progressContinue(double bytesLoaded, double bytesTotal) = 0;
};

// Holds one picture for the display list: fetched by GET (a URL or a prepared request),
// decoded from bytes, handed in as a display object, made from an artwork class, or
// delivered later through a state message. Fits it into its frame (width x height) by
// its type, optionally masks it to the frame, shows a busy indicator while loading, fades
// it in over 300 ms (one frame listener on the root container serves every holder), and
// reports to the requester's own state message: STATE_PROGRESS ("bytesLoaded",
// "bytesTotal"), STATE_LOADED, STATE_ERROR ("error", and "httpStatus" for a reply).
//
// Only pictures are taken (PNG, JPEG, GIF, BMP within the bitmap limits), from http,
// https and file addresses (the HTTP client's rules); code and artwork bytes end in an
// error. A picture handed in by the caller is the caller's: releasing the holder takes
// it off the holder but never disposes its pixels; pictures the holder decoded itself
// are its own.
class QKImage : public neb::NEBMessageHandler, public neb::NEBHTTPDelegate {
public:
    static constexpr const char* STATE_LOADED = "ZRImage_loaded";
    static constexpr const char* STATE_PROGRESS = "ZRImage_progress";
    static constexpr const char* STATE_ERROR = "ZRImage_error";
    static constexpr const char* TYPE_CONSTRAIN = "constrain";
    static constexpr const char* TYPE_FILL = "fill";
    static constexpr const char* TYPE_SCALE = "scale";
    static constexpr const char* TYPE_ORIGINAL = "original";
    static constexpr const char* TYPE_IMAGEVIEW = "imageView";
    static constexpr int TRANSITION_MODE_NONE = 0;
    static constexpr int TRANSITION_MODE_ALPHA = 1;
    static constexpr int TRANSITION_DURATION = 300;
    static constexpr const char* SELECTOR_INIT_FROM_STATE_MESSAGE = "initFromStateMessage";
    static constexpr const char* NULL_CONTENT_ERROR = "QKImage: loader content is null";

    QKImage();
    ~QKImage() override;

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;

    const std::shared_ptr<aeris::Sprite>& get_displayObject() const { return iDisplayObject; }
    double get_x() const;
    void set_x(double x);
    double get_y() const;
    void set_y(double y);
    double get_width() const { return iWidth; }
    void set_width(double w) { iWidth = w; }
    double get_height() const { return iHeight; }
    void set_height(double h) { iHeight = h; }
    double get_origWidth() const { return iOrigWidth; }
    void set_origWidth(double w) { iOrigWidth = w; }
    double get_origHeight() const { return iOrigHeight; }
    void set_origHeight(double h) { iOrigHeight = h; }
    const std::string& get_type() const { return iType; }
    void set_type(const std::string& t) { iType = t; }
    bool get_hasMask() const { return iHasMask; }
    void set_hasMask(bool m) { iHasMask = m; }
    bool get_showLoading() const { return iShowLoading; }
    void set_showLoading(bool s) { iShowLoading = s; }
    int get_transitionMode() const { return iTransitionMode; }
    void set_transitionMode(int m) { iTransitionMode = m; }
    bool get_loaded() const { return iLoaded; }
    const std::shared_ptr<aeris::DisplayObject>& get_image() const { return iImage; }
    std::shared_ptr<QKImageView> get_imageView() const { return iImageView.lock(); }
    void set_imageView(const std::shared_ptr<QKImageView>& view) { iImageView = view; }
    const std::shared_ptr<neb::NEBAerisHTTPClient>& get_client() const { return iClient; }
    bool get_progressShown() const { return iProgress != nullptr; }

    void initFromURL(const std::string& url,
                     const std::function<void(const std::shared_ptr<neb::NEBHTTPMethod>&)>& preparer = nullptr,
                     const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr);
    std::shared_ptr<neb::NEBStateMessage> initFromStateMessage();
    void initFromMethod(const std::shared_ptr<neb::NEBHTTPMethod>& request,
                        const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr);
    void initFromByteArray(const std::shared_ptr<aeris::ByteArray>& bytes,
                           const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr);
    void initFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& object,
                               const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr);
    void initFromClassName(const std::string& name, const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr);
    void load();
    void releaseImage();
    void refresh();
    void clearProgress();
    void initProgress();
    std::shared_ptr<aeris::BitmapData> copyImageToBitmapData(double maxSize = -1);
    void transitionView();

    void onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& dataFormat,
                              const aeris::Value& data, std::uint32_t unused) override;
    void onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                           const std::shared_ptr<aeris::ErrorEvent>& event) override;
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                              const std::shared_ptr<aeris::ProgressEvent>& event) override;

    std::string className() const override { return "QKImage"; }

    // The indicator maker; without one the progress sprite serves.
    static inline std::function<std::shared_ptr<QKImageBusyIndicator>()> busyIndicatorFactory;
    // The running fade-ins of all holders (tests look at them).
    static std::size_t runningTransitions();
    static void transitionEvent();
    static void resetForTesting();

private:
    void report(const std::string& state, const std::vector<std::pair<std::string, aeris::Value>>& entries,
                bool setSender = true);
    void imageLoaded();
    void imageLoadError(const std::shared_ptr<aeris::Event>& event);
    void handleError(const std::string& text);
    void removeLoaderListeners();
    void imageViewHook(const std::string& state);
    std::shared_ptr<neb::DisplayLoader> loader() const;

    std::shared_ptr<aeris::Sprite> iDisplayObject;
    bool iHasMask = false;
    std::shared_ptr<aeris::Sprite> iMask;
    std::shared_ptr<aeris::DisplayObject> iImage;
    bool iOwnsImage = false;
    std::shared_ptr<neb::NEBAerisHTTPClient> iClient;
    std::shared_ptr<QKImageBusyIndicator> iProgress;
    bool iLoaded = false;
    double iWidth = 100;
    double iHeight = 100;
    std::string iType = TYPE_CONSTRAIN;
    bool iShowLoading = true;
    double iOrigWidth = 0;
    double iOrigHeight = 0;
    int iTransitionMode = TRANSITION_MODE_NONE;
    std::shared_ptr<neb::NEBStateMessage> iMessage;
    std::weak_ptr<QKImageView> iImageView;
    std::shared_ptr<neb::NEBHTTPMethod> iMethod;
    std::vector<aeris::ListenerId> iLoaderListeners;
};

}  // namespace ui
