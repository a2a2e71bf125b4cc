#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "neb/gpustage/NEBSprite3D.h"
#include "neb/net/NEBHTTPClient.h"

namespace aeris {
class DisplayObject;
class Sprite;
}  // namespace aeris

namespace neb {
class NEBStateMessage;
}

namespace ui {

// A picture on the GPU display tree: loaded by HTTP (decoded pictures only) or handed in,
// fitted into the node's own size (setSize, interface units) by one of five fit types,
// drawn into a texture at the zoom factor and shown on a transition sprite child.
//
// Reports go to the owner's state message (kept for the whole load; entries of earlier
// reports stay; the image is the message's sender): STATE_PROGRESS ("bytesLoaded",
// "bytesTotal"), STATE_LOADED ("bitmapData"; the pixels are disposed right after the
// report), STATE_ERROR
// ("error", "httpStatus", and for a failed request "errorEvent"). A reply succeeds with a
// status 200-299, or from a local file; a reply that is no picture ends in STATE_ERROR.
class QKAImage : public neb::NEBSprite3D, public neb::NEBHTTPDelegate {
public:
    static constexpr const char* STATE_LOADED = "STImage_loaded";
    static constexpr const char* STATE_PROGRESS = "STImage_progress";
    static constexpr const char* STATE_ERROR = "STImage_error";
    static constexpr const char* TYPE_CONSTRAIN = "constrain";
    static constexpr const char* TYPE_FILL = "fill";
    static constexpr const char* TYPE_FILL_CONSTRAINED = "fillConstrained";
    static constexpr const char* TYPE_SCALE = "scale";
    static constexpr const char* TYPE_ORIGINAL = "original";
    static constexpr const char* NOT_A_PICTURE_TEXT = "The reply holds no picture";

    QKAImage();

    const std::shared_ptr<neb::NEBTransitionSprite3D>& get_image() const { return iImage; }
    double get_origWidth() const { return iOrigWidth; }
    void set_origWidth(double w) { iOrigWidth = w; }
    double get_origHeight() const { return iOrigHeight; }
    void set_origHeight(double h) { iOrigHeight = h; }
    const std::string& get_type() const { return iType; }
    void set_type(const std::string& type) { iType = type; }
    const std::string& get_transitionMode() const { return iTransitionMode; }
    void set_transitionMode(const std::string& mode) { iTransitionMode = mode; }
    double get_transitionDuration() const { return iTransitionDuration; }
    void set_transitionDuration(double ms) { iTransitionDuration = ms; }
    const std::shared_ptr<aeris::DisplayObject>& get_mask() const { return iMask; }
    void set_mask(const std::shared_ptr<aeris::DisplayObject>& mask) { iMask = mask; }
    bool get_loaded() const { return iLoaded; }
    const std::shared_ptr<neb::NEBHTTPMethod>& method() const { return iMethod; }

    void onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& dataFormat,
                              const aeris::Value& data, std::uint32_t unused) override;
    void onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                           const std::shared_ptr<aeris::ErrorEvent>& event) override;
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                              const std::shared_ptr<aeris::ProgressEvent>& event) override;

    // Empty does nothing; neither starts the load.
    void initFromURL(const std::string& url, const std::shared_ptr<neb::NEBStateMessage>& message = nullptr);
    void initFromMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                        const std::shared_ptr<neb::NEBStateMessage>& message = nullptr);
    // Shown at once, without reports; the picture stays the caller's and is kept for redraw.
    void initFromDisplayObject(const std::shared_ptr<aeris::DisplayObject>& picture);
    // After a lost context: a picture handed in is fitted and drawn again, a loaded one
    // loaded again (reporting again); nothing before the first picture.
    void redraw();
    // At (x, y) × zoom, rounded down; followZoom places it so again until the node is
    // moved otherwise.
    void placeAt(double x, double y);
    // Places again as placeAt did, and redraws (as redraw does) a picture drawn at another
    // zoom factor than the one now.
    void followZoom();
    void load();
    // Cancels the load and releases the shown sprite.
    void releaseImage();
    std::shared_ptr<aeris::Sprite> createContainer(double width, double height);
    void setBitmap(const std::shared_ptr<aeris::DisplayObject>& picture);

    // A new image placed at (x, y) as placeAt does, of the given size, loading, added to parent.
    static std::shared_ptr<QKAImage> addFromUrl(const neb::NEBDisplayObject3DPtr& parent, const std::string& url,
                                                double x, double y, double width, double height,
                                                const std::string& type = TYPE_CONSTRAIN,
                                                const std::string& transitionMode = "none");
    static std::shared_ptr<QKAImage> addFromMethod(const neb::NEBDisplayObject3DPtr& parent,
                                                   const std::shared_ptr<neb::NEBHTTPMethod>& method, double x,
                                                   double y, double width, double height,
                                                   const std::string& type = TYPE_CONSTRAIN,
                                                   const std::string& transitionMode = "none");

    std::string className() const override { return "QKAImage"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    void report(const std::string& state, const std::vector<std::pair<std::string, aeris::Value>>& entries,
                bool setSender);

    std::shared_ptr<neb::NEBTransitionSprite3D> iImage;
    std::shared_ptr<neb::NEBHTTPMethod> iMethod;
    std::shared_ptr<neb::NEBAerisHTTPClient> iClient;
    bool iLoaded = false;
    double iOrigWidth = 0;
    double iOrigHeight = 0;
    std::string iType = TYPE_CONSTRAIN;
    std::string iTransitionMode = "none";
    double iTransitionDuration = 200;
    std::shared_ptr<aeris::DisplayObject> iMask;
    std::shared_ptr<neb::NEBStateMessage> iMessage;
    struct HandedIn {
        std::shared_ptr<aeris::DisplayObject> picture;
        double x, y, scaleX, scaleY;
    };
    std::optional<HandedIn> iHandedIn;
    // Given in interface units, and where that put the node.
    struct Place {
        double x, y, shownX, shownY;
    };
    std::optional<Place> iPlace;
    // The zoom factor the shown texture was drawn at.
    double iZoom = 0;
};

}  // namespace ui
