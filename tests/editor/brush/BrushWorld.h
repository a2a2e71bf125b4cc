#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "aeris/core/WorkClock.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/TouchEvent.h"
#include "editor/app/QKEditorView.h"
#include "editor/brush/QKBrushTool.h"
#include "editor/brush/QKPaintTool.h"
#include "editor/brush/QKToolClasses.h"
#include "editor/tool/ToolWorld.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBEventMessage.h"

namespace editor::brush::test {

// A document of three layers (the bottom one white) in an editor view at 100 %, with the
// paint, pen, eraser and spray tools of a tool manager; the stamp order is seeded.
class BrushWorld : public editor::tool::test::ToolWorld {
protected:
    static constexpr const char* kTools =
        "<qkpainttool id='paintTool' toolIdent='paint' mode='paint' name='Paint'/>"
        "<qkbrushtool id='penTool' toolIdent='pen' mode='pen'/>"
        "<qkbrushtool id='eraserTool' toolIdent='eraser' mode='erase'/>"
        "<qkbrushtool id='sprayTool' toolIdent='spray' mode='spray'/>";

    BrushWorld() {
        static const bool defined = [] {
            neb::NEBFramework::defineClasses();
            QKToolClasses::define();
            neb::NEBClasses::registerClass("qkbrushtool", neb::NEBClass::find("editor::QKBrushTool"));
            neb::NEBClasses::registerClass("qkpainttool", neb::NEBClass::find("editor::QKPaintTool"));
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
        QKBrushTool::setRandomSeed(7);
    }

    void open(int width, int height) {
        makeDocument(width, height);
        view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(width, height);
        view->set_model(model);
        for (int i = 0; i < 3; ++i) view->layerInserted(model->layerList()[static_cast<std::size_t>(i)], i);
        // The fit leaves 20 × 150 view units for the bars: this gives 100 %.
        view->setupView(width + 20, height + 150);
        ASSERT_EQ(view->get_zoomFactor(), 1);
        manager = makeManager(kTools);
        manager->set_editorView(view);
        manager->setupTools(model);
    }

    std::shared_ptr<QKBrushTool> brushTool(const std::string& id) {
        return std::static_pointer_cast<QKBrushTool>(manager->getToolForID(id));
    }
    std::shared_ptr<QKBrushTool> current() { return std::static_pointer_cast<QKBrushTool>(manager->get_currentTool()); }

    // A pen (sizeX 0) or finger touch event at a bitmap point, with its pressure.
    std::shared_ptr<neb::NEBEventMessage> touch(double pressure, bool pen = true) {
        auto e = std::make_shared<aeris::TouchEvent>(aeris::TouchEvent::TOUCH_MOVE, true, false, 1);
        e->sizeX = pen ? 0 : 12;
        e->pressure = pressure;
        return std::make_shared<neb::NEBEventMessage>(view, e);
    }

    // A stroke through the tool's point hooks (bitmap coordinates).
    void stroke(const std::shared_ptr<QKBrushTool>& tool, const std::vector<aeris::Point>& points,
                const std::vector<double>& pressures = {}, bool pen = true) {
        auto msgAt = [&](std::size_t i) {
            return pressures.empty() ? std::shared_ptr<neb::NEBEventMessage>() : touch(pressures[std::min(i, pressures.size() - 1)], pen);
        };
        tool->startPointTracking(*view, points.front(), msgAt(0));
        for (std::size_t i = 1; i < points.size(); ++i)
            tool->currentPointTracking(*view, points.front(), points[i], points[i - 1], msgAt(i));
        tool->endPointTracking(*view, points.front(), points.back(), points.size() > 1 ? points[points.size() - 2] : points.back(),
                               msgAt(points.size() - 1));
    }

    std::vector<std::uint32_t> pixels(int layer) {
        auto bitmap = model->layerList()[static_cast<std::size_t>(layer)]->bitmapData();
        return bitmap->getVector(bitmap->rect());
    }
    std::uint32_t pixel(int layer, int x, int y) {
        return model->layerList()[static_cast<std::size_t>(layer)]->bitmapData()->getPixel32(x, y);
    }
    int undoDepth() { return model->undoManager()->get_stackCounter(); }

    std::shared_ptr<app::QKEditorView> view;
    std::shared_ptr<editor::tool::QKToolManager> manager;
    // Work sized by time on the virtual clock, which stands still while the work runs: a
    // frame does all it has unless a test costs the work with a clock of its own.
    aeris::WorkClock::Scope workClock{[this] { return loop->now(); }};
};

}  // namespace editor::brush::test
