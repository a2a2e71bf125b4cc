#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/processor/QKPanelImageProcessor.h"

namespace editor::processor {

// Fill, stroke, noise and clouds ("qkrenderprocessor"): one colour generated over the
// current layer, inside the selection (the stroke excepted: it lies on both sides of the
// selection's edge, or of the layer's visible pixels with nothing selected). Each change
// previews into the working bitmap from a fresh copy of the layer; Apply commits that
// preview as one "Apply Render" step. The kind and colour survive from session to
// session; the amount is reset to the kind's default and the seed drawn anew.
class QKRenderProcessor : public QKPanelImageProcessor {
public:
    static constexpr int RENDER_TYPE_FILL = 0;
    static constexpr int RENDER_TYPE_STROKE = 1;
    static constexpr int RENDER_TYPE_NOISE = 2;
    static constexpr int RENDER_TYPE_CLOUDS = 3;
    static constexpr const char* MODULE_ID = "renderModule";
    // How far (px) beyond the selection's bounds a stroke may reach when it is committed.
    static constexpr double STROKE_REACH = 100;

    QKRenderProcessor();

    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // A transparent map of the document's size for the stroke's edge and glows.
    virtual void startStroke();
    // The stroke in the colour into `target` (document-sized): a red inner and outer glow
    // of the mask's edge become the coverage of the colour.
    virtual void renderStroke(const std::shared_ptr<aeris::BitmapData>& target);
    virtual void endStroke();
    // Each colour channel becomes (1 − t)·itself + t·component·luma (0.3086, 0.6094, 0.082).
    static std::vector<double> createTintMatrix(double t, double r, double g, double b);
    virtual void previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void endFilterSession();
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The same picture the panel previews, over the source's pixels in the destination
    // (the caller blends it through the selection).
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    std::string getUndoTitle() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    int get_type() const { return iType; }
    double get_amount() const { return iAmount; }
    std::uint32_t get_color1() const { return iColor1; }
    double get_randomSeed() const { return iRandomSeed; }
    // The seed the noise and the clouds use: floor(randomSeed × 256).
    int seed() const { return int(iRandomSeed * 256); }
    const std::shared_ptr<aeris::BitmapData>& get_helpMap() const { return iHelpMap; }

    std::string className() const override { return "QKRenderProcessor"; }

protected:
    // A uniform number in [0, 1): a new one for every session.
    virtual double drawRandom();

private:
    static double defaultAmount(int type);
    void makeCloudMap(int width, int height);
    void releaseMap();
    void showLabel();
    void showKindControls(bool atSetUp);
    void switchKind(int type);
    // The kind's picture for an area of w × h at `at` of a document-sized layer; the
    // stroke's covers the document. Null for an empty area.
    std::shared_ptr<aeris::BitmapData> effectBitmap(int w, int h);
    void compose(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Rectangle& area, bool throughSelection);
    void applyOrCancel(bool apply);

    int iType = RENDER_TYPE_FILL;
    double iAmount = 1.0;
    std::uint32_t iColor1 = 0xFFFFFFFF;
    double iRandomSeed = 0;
    std::shared_ptr<aeris::BitmapData> iHelpMap;
};

}  // namespace editor::processor
