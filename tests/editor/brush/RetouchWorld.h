/*
 * Extends the brush test world with clone, healing, blur, smudge and pixel-draw tools plus an
 * eraser, and links the tests to a Python script that checks their results. The constructor
 * registers the tool classes, which must happen before openRetouch builds the document, the view
 * and the manager from XML. A test then picks a tool, shapes its tip and paints. It writes pixel
 * words to cases.txt with writeWords, and runReference hands that file to the script.
 */
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/brush/BrushWorld.h"
#include "editor/brush/QKCloneTool.h"
#include "editor/brush/QKFilterTool.h"
#include "editor/brush/QKHealingTool.h"
#include "editor/brush/QKPixelDrawTool.h"
#include "editor/brush/QKSmudgeTool.h"

namespace editor::brush::test {

// The brush world with the retouching tools in its tool manager, and the numpy
// reference of their formulas.
class RetouchWorld : public BrushWorld {
protected:
    static constexpr const char* kRetouchTools =
        "<qkclonetool id='cloneTool' toolIdent='clone' mode='paint'/>"
        "<qkhealingtool id='healingTool' toolIdent='heal' mode='paint'/>"
        "<qkblurtool id='blurTool' toolIdent='blur' mode='paint'/>"
        "<qksmudgetool id='smudgeTool' toolIdent='smudge' mode='paint'/>"
        "<qkpixeldrawtool id='pixelDrawTool' toolIdent='pixelDraw' mode='paint'/>"
        "<qkbrushtool id='eraserTool' toolIdent='eraser' mode='erase'/>";

    RetouchWorld() {
        // A function-local static runs its initialiser once per process, so further fixtures do
        // not register the classes again.
        static const bool defined = [] {
            for (const char* name : {"Clone", "Healing", "Blur", "Smudge", "PixelDraw", "Filter"}) {
                std::string id = "qk" + std::string(name) + "tool";
                // Lowering the whole id matters for inner capitals: "PixelDraw" first gives
                // "qkPixelDrawtool", while the XML tag is qkpixeldrawtool.
                for (auto& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
                neb::NEBClasses::registerClass(id, neb::NEBClass::find(std::string("editor::QK") + name + "Tool"));
            }
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
    }

    // A document whose current (top) layer holds a pattern that differs at every pixel.
    void openRetouch(int width, int height, const std::string& tools = kRetouchTools) {
        makeDocument(width, height);
        view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(width, height);
        view->set_model(model);
        for (int i = 0; i < 3; ++i) view->layerInserted(model->layerList()[static_cast<std::size_t>(i)], i);
        view->setupView(width + 20, height + 150);
        manager = makeManager(tools);
        manager->set_editorView(view);
        manager->setupTools(model);
        // In big mode the bitmap is reached through a lock, released at once without a change; top
        // then serves only for its rectangle, and the pixels are written under a second lock.
        auto top = model->isBigMode() ? model->layerManager()->lockLayerBigBitmapData(*model->layerList()[2])
                                      : model->layerList()[2]->bitmapData();
        if (model->isBigMode()) model->layerManager()->unlockLayerBigBitmapData(*model->layerList()[2], false);
        // Pixel (10, 20) gets red 30, green 100 and blue 30. The colours repeat after 256 pixels
        // along either axis. Alpha is full, so premultiplied and plain values are the same.
        std::vector<std::uint32_t> pattern(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pattern[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    0xFF000000u | std::uint32_t(x * 3 % 256) << 16 | std::uint32_t(y * 5 % 256) << 8 |
                    std::uint32_t((x + y) % 256);
        if (model->isBigMode()) {
            auto layer = model->layerList()[2];
            model->layerManager()->lockLayerBigBitmapData(*layer)->setVector(top->rect(), pattern);
            // Here the flag is true, unlike the unlock above, because the pixels have changed.
            model->layerManager()->unlockLayerBigBitmapData(*layer, true);
        } else {
            top->setVector(top->rect(), pattern);
        }
    }

    // The cast is unchecked, so T must be the class, or a base, of the tool with that id.
    template <class T>
    std::shared_ptr<T> pick(const std::string& id) {
        manager->setCurrentTool(id);
        return std::static_pointer_cast<T>(manager->get_currentTool());
    }

    // A hard tip of `size` (side size + 2) or a fully soft one.
    static void tip(QKBrushTool& tool, double size, double softness) {
        tool.getBrush()->set_size(size);
        tool.getBrush()->set_softness(softness);
        tool.getBrush()->buildBrush();
    }

    // One line of premultiplied words (or alpha bytes) of `rect` of a bitmap.
    static void writeWords(std::ostream& out, const aeris::BitmapData& bitmap, const aeris::Rectangle& rect,
                           bool alphaOnly = false) {
        // The rectangle must lie inside the bitmap, as rows are indexed directly. All its rows go
        // on one text line, so a 3 by 2 rectangle gives six numbers.
        for (int y = int(rect.y); y < int(rect.y + rect.height); ++y)
            for (int x = int(rect.x); x < int(rect.x + rect.width); ++x) {
                const std::uint32_t v = bitmap.row(y)[x];
                out << (alphaOnly ? v >> 24 : v) << ' ';
            }
        out << '\n';
    }

    // Runs the numpy reference over the cases written; its report on failure.
    static std::string runReference(const lumora::test::TempDir& dir) {
        std::string script = (lumora::test::sourceDir() / "tests/editor/brush/retouch_reference.py").string();
        // cases.txt must be fully written before this runs. Output and errors both go to out.txt,
        // so a Python traceback also reaches the test's message, while exit status 0 gives an
        // empty string.
        std::string command = "/usr/bin/python3 " + script + " " + (dir / "cases.txt").string() + " >" +
                              (dir / "out.txt").string() + " 2>&1";
        return std::system(command.c_str()) == 0 ? "" : dir.read("out.txt");
    }
};

}  // namespace editor::brush::test
