#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/display/Point.h"
#include "editor/processor/QKPanelImageProcessor.h"

namespace aeris {
class Bitmap;
class Graphics;
}  // namespace aeris

namespace editor::processor {

// One feature of a flare set: a light ("l"), a disk ("d") or a ray ("r") on the axis from
// the light point through the image centre; another type is kept and never drawn.
struct QKFlareFeature {
    std::string type;
    bool drawSelection = false;
    double start = 0;
    double radius = 0;
    double rotation = 0;
    double offset = 0;
    double heightScale = 1;
    // Groups of five: position (0 centre, 1 edge), red, green, blue, alpha, each 0..1.
    std::vector<double> colors;
    aeris::Point end;
    std::uint32_t color = 0xFFFFFF;
    double alpha = 0;
    double angle = 0;
};

struct QKFlareSet {
    std::string flareName;
    std::vector<QKFlareFeature> features;
    double scale = 0;
    std::shared_ptr<aeris::BitmapData> thumbnail;  // 150 x 100
};

// The lens flare ("qklensflareprocessor"): the sets of the resource "flareSets" drawn as
// radial gradient fills and screened over the layer; the light point dragged on the
// canvas (a cross marks it, the flagged features outlined while the finger is down), the
// flare rendered again at the lift. Apply commits the preview (big mode: `process` at full
// size) as one step.
class QKLensFlareProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* RESOURCE_ID = "flareSets";
    static constexpr const char* MODULE_ID = "controlBarFilterModule";
    static constexpr const char* REF_ID = "lensflareModule";
    static constexpr int THUMB_WIDTH = 150;
    static constexpr int THUMB_HEIGHT = 100;

    QKLensFlareProcessor();

    // The base's, then the sets read and their thumbnails drawn.
    void postCreate() override;
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void endUI() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // The rectangle of the source (all of it when none) copied into the destination, the
    // flare over it in image coordinates.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    std::string getUndoTitle() override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& start,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& end,
                          const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void panZoomChanged() override;

    // The longest leading decimal number of the text (blanks before it skipped), else NaN.
    static double readNumber(const std::string& text);
    // One number per comma-separated piece: an empty text gives one NaN.
    static std::vector<double> readNumbers(const std::string& text);
    // Red, green and blue from 0..1, times 255 truncated (NaN or missing: 0), unclamped.
    static std::uint32_t readColor(const std::string& text);
    virtual void readFlares();
    // The sets of a root element: each child a set, each grandchild a feature.
    virtual void readFlares(const aeris::XML& root);
    virtual void previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The cross at the light point; with `all` the flagged features outlined too.
    virtual void updateSelection(bool all = false);
    // The set (-1: the current one) screened into `destination`, whose top-left pixel is at
    // `offset` in image coordinates scaled by `scale`. Disks and rays first, lights above.
    virtual void renderFlares(const std::shared_ptr<aeris::BitmapData>& source,
                              const std::shared_ptr<aeris::BitmapData>& destination, double intensity,
                              const aeris::Point& offset, const std::optional<aeris::Rectangle>& rect = std::nullopt,
                              double scale = 1, int setIndex = -1);
    // The feature's place on the axis, in image pixels.
    virtual aeris::Point getShapeLocation(const QKFlareFeature& feature) const;
    virtual void renderDisk(const QKFlareFeature& feature, aeris::Graphics& layer, double intensity,
                            const aeris::Point& offset, double scale = 1);
    virtual void renderLight(const QKFlareFeature& feature, aeris::Graphics& layer, double intensity,
                             const aeris::Point& offset, double scale = 1);
    virtual void renderRay(const QKFlareFeature& feature, aeris::Graphics& layer, double intensity,
                           const aeris::Point& offset, double scale = 1);
    virtual void createThumbnails();
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void endFilterSession();
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);

    static void rotatePoint(aeris::Point& point, double angle);
    static double smoothstep(double edge0, double edge1, double x);

    int get_currentFlareIdx() const { return iCurrentFlareIdx; }
    double get_intensity() const { return iIntensity; }
    double get_shapeScale() const { return iShapeScale; }
    double get_setScale() const { return iSetScale; }
    const aeris::Point& get_rayStart() const { return iRayStart; }
    void set_rayStart(const aeris::Point& p) { iRayStart = p; }
    double get_imageWidth() const { return iImageWidth; }
    double get_imageHeight() const { return iImageHeight; }
    void set_imageSize(double width, double height) {
        iImageWidth = width;
        iImageHeight = height;
    }
    const std::vector<QKFlareSet>& get_flares() const { return iFlares; }

    std::string className() const override { return "QKLensFlareProcessor"; }

private:
    void showThumbnail();
    void setCaching(bool on);

    int iCurrentFlareIdx = -1;
    double iIntensity = 0.5;
    double iShapeScale = 1;
    double iSetScale = 100;
    aeris::Point iRayStart;
    double iImageWidth;
    double iImageHeight;
    std::vector<QKFlareSet> iFlares;
    std::shared_ptr<aeris::Bitmap> iThumbnailBitmap;
};

}  // namespace editor::processor
