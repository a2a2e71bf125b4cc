#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/display/Rectangle.h"
#include "editor/app/QKModelServices.h"
#include "editor/tool/QKSelectionDisplayHandler.h"

namespace aeris {
class Bitmap;
class BitmapData;
class ConvolutionFilter;
class Event;
}  // namespace aeris

namespace editor::app {
class QKModel;
struct QKEditorViewState;
}  // namespace editor::app

namespace editor::tool::selection {

// The selection as marching checks: a one-view-pixel outline along the inside of the
// mask (alpha 128 and above counts as selected), filled with the "selectionChecker" tile
// that drifts diagonally at 20 pixels a second, fading out over 500 ms when the selection
// empties. Its bitmaps have the view's size and sit in the view's selection sprite.
//
// The animation runs on the overlay's frame event and the runtime clock; it pauses while
// the application is busy, inactive or in the background, while the canvas is touched and
// during panel transitions. The tools hand it on (QKTool's checker factory, installed by
// registerFactory); the document keeps the one set up for it. Main thread.
class QKCheckerDisplayHandler : public editor::tool::QKSelectionDisplayHandler,
                                public editor::app::QKModelSelectionDisplay {
public:
    static constexpr const char* TYPE_CHECKER = "checker";
    static constexpr const char* CHECKER_ARTWORK = "selectionChecker";
    static constexpr int CHECKER_MARGIN = 8;

    QKCheckerDisplayHandler();
    ~QKCheckerDisplayHandler() override;

    // The tools' overlays and the document's own (without tools) are of this class; false
    // takes both makers away.
    static void registerFactory(bool on = true);

    std::string get_type() const override { return iType; }
    std::shared_ptr<editor::app::QKModel> get_model() const { return iModel.lock(); }
    void set_model(const std::shared_ptr<editor::app::QKModel>& model) override { iModel = model; }
    // The tool that owns the overlay now; held weakly.
    std::shared_ptr<editor::tool::QKTool> get_tool() const { return iTool.lock(); }
    void set_tool(const std::shared_ptr<editor::tool::QKTool>& tool) override { iTool = tool; }
    // The model's view state; null without a model.
    std::shared_ptr<editor::app::QKEditorViewState> get_editorView() const;
    bool selectionVisible() const override { return iVisible; }
    bool selectionVisible() override { return iVisible; }
    void skipFadeOutNextTime() override { iFadeOut = false; }

    void postCreate() override {}
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    void setup() override;
    void release() override;
    void show() override;
    void hide() override;
    void update() override;
    void sizeChanged() override;
    void checkError() override;
    std::shared_ptr<aeris::BitmapData> getBitmapData() const override;

    bool shouldBeVisible() const { return iAppActive && iVisible; }
    void animationLoop();
    bool canAnimate() const;
    void createBitmaps();
    static std::shared_ptr<aeris::BitmapData> createCheckerBitmapData(int width, int height);
    void startAnimationLoop();
    void stopAnimationLoop();
    void enterFrameEvent(const std::shared_ptr<aeris::Event>& event);
    void timerEvent(const std::shared_ptr<aeris::Event>& event);
    // The application came to the foreground (redrawn a second later) or left it.
    void activateEvent(const std::shared_ptr<aeris::Event>& event);

    // For tests and the tool framework.
    const std::shared_ptr<aeris::Bitmap>& get_bitmap() const { return iBitmap; }
    const std::optional<aeris::Rectangle>& get_rect() const { return iRect; }
    double get_offset() const { return iOffset; }
    bool get_error() const { return iError; }
    bool get_appActive() const { return iAppActive; }

    std::string className() const override { return "QKCheckerDisplayHandler"; }

private:
    void copyChecker(double offset);
    void listenForActivation(bool on);

    std::weak_ptr<editor::app::QKModel> iModel;
    std::weak_ptr<editor::tool::QKTool> iTool;
    std::string iType = TYPE_CHECKER;
    bool iVisible = false;
    bool iFadeOut = false;
    std::shared_ptr<aeris::Bitmap> iBitmap;
    std::shared_ptr<aeris::BitmapData> iEdgeMap;
    std::shared_ptr<aeris::BitmapData> iChecker;
    std::optional<aeris::Rectangle> iRect;
    int iTime = 0;
    double iOffset = 0;
    bool iAppActive = true;
    std::vector<std::uint32_t> iZeroArray;
    std::vector<std::uint32_t> iAlphaArray;
    std::shared_ptr<aeris::ConvolutionFilter> iEdgeFilter;
    bool iError = false;
    bool iAnimating = false;
    aeris::ListenerId iActivateListener{};
    aeris::ListenerId iDeactivateListener{};
};

}  // namespace editor::tool::selection
