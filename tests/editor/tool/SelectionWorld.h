#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKSelection.h"
#include "editor/tool/QKSelectionTool.h"
#include "editor/tool/QKSelectionToolClasses.h"
#include "editor/tool/ToolWorld.h"
#include "editor/tool/selection/QKCheckerDisplayHandler.h"
#include "neb/application/NEBFramework.h"

namespace editor::tool::test {

// A document of three layers (the bottom one white) in an editor view at 100 %, a tool
// manager over the given tools and the checker overlay; gestures go through the tools'
// point hooks in document pixels.
class SelectionWorld : public ToolWorld {
protected:
    SelectionWorld() {
        static const bool defined = [] {
            neb::NEBFramework::defineClasses();
            QKSelectionToolClasses::define();
            for (const char* name : {"QKMarqueeSelectionTool", "QKLassoSelectionTool", "QKPolyLassoSelectionTool",
                                     "QKMagicWandTool", "QKEasySelectionTool", "QKToolManager"}) {
                std::string id = name;
                for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                neb::NEBClasses::registerClass(id, neb::NEBClass::find(std::string("editor::") + name));
            }
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
        tool::selection::QKCheckerDisplayHandler::registerFactory();
    }
    ~SelectionWorld() override { tool::selection::QKCheckerDisplayHandler::registerFactory(false); }

    void open(int width, int height, const std::string& tools) {
        makeDocument(width, height);
        view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(width, height);
        view->set_model(model);
        for (int i = 0; i < 3; ++i) view->layerInserted(model->layerList()[static_cast<std::size_t>(i)], i);
        // The fit leaves 20 × 150 view units for the bars: this gives 100 %.
        view->setupView(width + 20, height + 150);
        ASSERT_EQ(view->get_zoomFactor(), 1);
        manager = makeManager(tools);
        manager->set_editorView(view);
        model->setToolManager(manager);
        manager->setupTools(model);
    }

    template <class T>
    std::shared_ptr<T> pick(const std::string& id) {
        manager->setTool(manager->getToolForID(id));
        return std::dynamic_pointer_cast<T>(manager->get_currentTool());
    }

    // A one-finger touch record as the view hands it on (view coordinates).
    static aeris::Value touch(app::QKEditorView& v, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous) {
        auto at = [&](const aeris::Point& p) {
            const aeris::Point q = v.bitmapToViewPoint(p);
            return aeris::Value::map({{"x", q.x}, {"y", q.y}});
        };
        return aeris::Value::map(
            {{"count", 0}, {"startPoint", at(start)}, {"currentPoint", at(current)}, {"previousPoint", at(previous)}});
    }
    // A gesture through the point hooks: touch-down at the first point, a move to each
    // later one, the lift at the last (document pixels). Pen flags as given.
    static void gesture(app::QKEditorView& v, QKSelectionTool& tool, const std::vector<aeris::Point>& points,
                        bool eraser = false, bool button = false) {
        tool.set_penEraser(eraser);
        tool.set_penButtonDown(button);
        tool.startPointTracking(v, points.front(), nullptr);
        for (std::size_t i = 1; i < points.size(); ++i)
            tool.currentPointTracking(v, points.front(), points[i], points[i - 1], nullptr);
        const aeris::Point& prev = points.size() > 1 ? points[points.size() - 2] : points.back();
        tool.endPointTracking(v, points.front(), points.back(), prev, nullptr);
        tool.set_penEraser(false);
        tool.set_penButtonDown(false);
    }
    // The same through the touch hooks, as the view hands a gesture on.
    static void touchGesture(app::QKEditorView& v, QKSelectionTool& tool, const std::vector<aeris::Point>& points) {
        const aeris::Point& s = points.front();
        tool.startTouchTracking(v, touch(v, s, s, s), nullptr);
        for (std::size_t i = 1; i < points.size(); ++i)
            tool.currentTouchTracking(v, touch(v, s, points[i], points[i - 1]), nullptr);
        const aeris::Point& prev = points.size() > 1 ? points[points.size() - 2] : points.back();
        tool.endTouchTracking(v, touch(v, s, points.back(), prev), nullptr);
    }
    void drag(QKSelectionTool& tool, const std::vector<aeris::Point>& points, bool eraser = false,
              bool button = false) {
        gesture(*view, tool, points, eraser, button);
        // Where the native spinner exists the gesture ends once it reports, 20 ms on.
        loop->advance(kNativeSpinnerReportMs);
    }
    static constexpr double kNativeSpinnerReportMs = 20;
    void tap(QKSelectionTool& tool, const aeris::Point& p) { drag(tool, {p}); }

    // The selection as set directly: `rect` fully selected, nothing else (one undo step).
    void selectRect(const aeris::Rectangle& rect) {
        auto bits = std::make_shared<aeris::BitmapData>(int(rect.width), int(rect.height), true, 0xFFFFFFFF);
        auto group = model->undoManager()->createGroup("Change Selection");
        model->selection()->replace(bits, rect, group);
        group->submit();
    }

    std::vector<std::uint32_t> mask() const {
        auto bits = model->selection()->bitmapData();
        return bits->getVector(bits->rect());
    }
    unsigned alphaAt(int x, int y) const { return model->selection()->bitmapData()->getPixel32(x, y) >> 24; }
    int undoDepth() const { return model->undoManager()->get_stackCounter(); }
    std::string undoTitle() const { return model->undoManager()->getUndoString(); }

    // One step made the change from `before`: it is titled as given, and undo and redo
    // give back the exact bytes on either side.
    void expectOneStep(const std::vector<std::uint32_t>& before, int depthBefore, const std::string& title) {
        const std::vector<std::uint32_t> after = mask();
        EXPECT_EQ(undoDepth(), depthBefore + 1);
        EXPECT_EQ(undoTitle(), "Undo " + title);
        model->undoManager()->undoGroup();
        EXPECT_TRUE(mask() == before) << "undo restores the mask";
        model->undoManager()->redoGroup();
        EXPECT_TRUE(mask() == after) << "redo restores the mask";
    }

    std::shared_ptr<app::QKEditorView> view;
    std::shared_ptr<QKToolManager> manager;
};

}  // namespace editor::tool::test
