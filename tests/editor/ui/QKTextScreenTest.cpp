// The installed-fonts text tool in the running editor, in a real window: the Others
// menu's "System Text" opens it; the Type button starts typing at once (no soft
// keyboard), xdotool types, Return is ignored and Backspace removes a character; the
// caret blinks every 500 ms of the virtual clock; a tap on the canvas ends typing. The
// bar's font list is the installed families in name order with the check mark on the font
// in use, and a row picks the font; the colour is set, the box dragged, and Apply is one
// "CreateText" step whose undo and redo are exact. Then the Others menu's "Text": the
// outline-font tool in the built-in fonts, typed on the canvas and applied.

#include <cmath>

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/text/AsciiText.h"
#include "editor/app/QKEditorView.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKTextProcessor.h"
#include "editor/processor/QKWebTextProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "support/PixelWords.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarItem.h"
#include "ui/QKControlBarView.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

class TextScreenTest : public EditorScreen {
protected:
    std::shared_ptr<processor::QKTextProcessor> text() {
        auto manager = processor::QKImageProcessorManager::get_instance();
        return std::dynamic_pointer_cast<processor::QKTextProcessor>(
            manager ? manager->getProcessorForID("textProcessor") : nullptr);
    }
    Point onStage(const Point& p) {
        auto canvas = model_->canvasView();
        const Point v = canvas->bitmapToViewPoint(p);
        return stagePoint(canvas, v.x, v.y);
    }
    bool moveTo(const Point& p) {
        const Point at(std::floor(p.x), std::floor(p.y));
        if (pointer_ && *pointer_ == at) return true;
        pointer_ = at;
        return pointerTo(at);
    }
    bool clickAt(const Point& p) {
        loop()->advance(400);
        return moveTo(p) && xdo("click 1");
    }
    bool click(const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        return view && clickAt(stagePoint(view, x, y));
    }
    bool click(const std::string& id) {
        auto view = object(id);
        return view && click(view, view->get_width() / 2, view->get_height() / 2);
    }
    bool pumpUntil(const std::function<bool()>& done, int turns = 20000) {
        for (int turn = 0; turn < turns && !done(); ++turn) {
            shown_->pumpEvents();
            loop()->advance(1);
        }
        return done();
    }
    std::vector<std::uint32_t> layerWords() {
        auto layer = model_->layerManager()->currentLayer();
        auto words = lumora::test::wordsOf(*layer->lockBigBitmapData());
        layer->unlockBigBitmapData(false);
        return words;
    }
    std::optional<Point> pointer_;
};

TEST_F(TextScreenTest, TypedListedColouredDraggedAndAppliedInARealWindow) {
    if (!screenTools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(start(480, 640));
    ASSERT_TRUE(showWindow());
    openEditor();
    ASSERT_TRUE(model_);
    model_->undoManager()->reset();
    const auto baseWords = layerWords();
    auto base = model_->layerManager()->currentLayer();

    // The menu's item sends "editText".
    neb::NEBControlMessage::send(model_, "editText", nullptr);
    ASSERT_TRUE(pumpUntil([&] { return text() && text()->active(); }));
    settle();
    auto p = text();
    ASSERT_EQ(model_->layerList().size(), 2u);
    EXPECT_EQ(p->fontText(), "Text");

    // Typing: edit mode at once, the keys of the window.
    ASSERT_TRUE(click("textPanel_typeButton"));
    ASSERT_TRUE(pumpUntil([&] { return p->editTextMode(); })) << "Type starts edit mode";
    ASSERT_TRUE(xdo("type --delay 0 ab"));
    EXPECT_TRUE(pumpUntil([&] { return p->fontText() == "Textab"; })) << "typed: " << p->fontText();
    ASSERT_TRUE(xdo("key Return"));
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(p->fontText(), "Textab") << "Return never enters the text";
    ASSERT_TRUE(xdo("key BackSpace"));
    EXPECT_TRUE(pumpUntil([&] { return p->fontText() == "Texta"; })) << "after Backspace: " << p->fontText();

    // The caret at the box's right edge: drawn, gone 500 ms later, back after 500 more.
    const aeris::Rectangle box = p->startRect();
    const Point caret = onStage(p->getTransformedPoint(Point(box.x + box.width, box.y + box.height / 2)));
    // The caret's black border beside its white core.
    auto darkness = [&](const char* name) {
        const auto shot = capture(name);
        const std::uint32_t c = at(shot, Point(caret.x + 1.5, caret.y));
        return 765 - int((c >> 16) & 0xFF) - int((c >> 8) & 0xFF) - int(c & 0xFF);
    };
    const bool phase = p->editTextBlinkState();
    const int first = darkness("text-caret-1");
    loop()->advance(500);
    ASSERT_NE(p->editTextBlinkState(), phase);
    const int second = darkness("text-caret-2");
    loop()->advance(500);
    EXPECT_EQ(p->editTextBlinkState(), phase);
    EXPECT_GT(std::abs(first - second), 150) << "the caret blinks";
    EXPECT_EQ(first > second, phase) << "drawn while its blink state is on";

    // A tap on the canvas away from the box ends typing.
    ASSERT_TRUE(clickAt(onStage(Point(20, 20))));
    ASSERT_TRUE(pumpUntil([&] { return !p->editTextMode(); })) << "a tap ends edit mode";
    settle();

    // The font list: the installed families by name, the check mark on the font in use.
    auto bar = object<::ui::QKControlBarView>("textPanel_controlBar");
    ASSERT_TRUE(bar);
    const auto names = p->systemFontList();
    ASSERT_GT(names.size(), 2u);
    p->useFont(names[0]);
    auto fontItem = bar->getContolItemAt(0);
    ASSERT_TRUE(fontItem);
    ASSERT_TRUE(fontItem->clip);
    const aeris::Rectangle itemBox = fontItem->clip->getBounds(stage_);
    ASSERT_TRUE(clickAt(Point(itemBox.x + itemBox.width / 2, itemBox.y + itemBox.height / 2)));
    std::shared_ptr<::ui::QKBaseListPanelModule> list;
    ASSERT_TRUE(pumpUntil([&] {
        list = std::dynamic_pointer_cast<::ui::QKBaseListPanelModule>(fontItem->panel.lock());
        return list && list->get_listView();
    })) << "the font list opens";
    settle();
    const aeris::Value rows = list->get_itemList();
    ASSERT_EQ(rows.size(), names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).get("title").asString(), names[i]);
        EXPECT_EQ(rows.at(i).get("imageID").asString() == "qkCheckMarkIcon", i == 0) << names[i];
    }
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(aeris::asciiLower(names[i - 1]), aeris::asciiLower(names[i]));
    // The second row picks its font as one step of the tool.
    const int toolSteps = p->undoManager()->get_stackCounter();
    auto rowsView = list->get_listView();
    ASSERT_TRUE(click(rowsView, rowsView->get_width() / 2, rowsView->get_itemHeight() * 1.5));
    ASSERT_TRUE(pumpUntil([&] { return p->fontName() == names[1]; })) << "font now " << p->fontName();
    EXPECT_EQ(p->undoManager()->get_stackCounter(), toolSteps + 1);
    settle();

    // The colour the bar's colour item reports, then the box dragged by its body.
    auto colour = std::make_shared<neb::NEBControlMessage>("controlbar_textColor", bar, false);
    colour->set_data(aeris::Value::map({{"color", 0x2040E0}}));
    p->takeMessage(colour);
    EXPECT_EQ(p->fontFillColor(), 0x2040E0u);
    EXPECT_EQ(bar->getContolItemAt(1)->colorValue, 0x2040E0) << "the bar's swatch";
    p->useFont("DejaVu Sans");
    settle();
    // Large enough to be taken by its body away from the handles, and without snapping, so
    // that it moves by the drag exactly.
    p->setScale(2.5, 2.5);
    neb::NEBControlMessage::send(p, "commandSnap", nullptr);
    const Point from = p->getCenter(), was = p->position();
    loop()->advance(400);
    ASSERT_TRUE(moveTo(onStage(from)) && xdo("mousedown 1"));
    pumpUntil([] { return false; }, 30);
    for (int i = 1; i <= 4; ++i) {
        moveTo(onStage(Point(from.x + 7.5 * i, from.y + 5 * i)));
        pumpUntil([] { return false; }, 20);
    }
    ASSERT_TRUE(xdo("mouseup 1"));
    ASSERT_TRUE(pumpUntil([&] { return p->position().x != was.x; })) << "the box follows the drag";
    EXPECT_NEAR(p->position().x - was.x, 30, 2);
    EXPECT_NEAR(p->position().y - was.y, 20, 2);
    settle();
    const auto live = capture("text-live");
    // The text's middle in the document: the view goes back where it was once the panel closes.
    const Point centre = p->getCenter();
    const Point ink = onStage(centre);

    // Apply: one document step, the layer above the first and current; undo and redo exact.
    {
        auto applyButton = object("textPanel_applyButton");
        ASSERT_TRUE(applyButton) << "no Apply button";
        const Point a = stagePoint(applyButton, applyButton->get_width() / 2, applyButton->get_height() / 2);
        ASSERT_TRUE(click(applyButton, applyButton->get_width() / 2, applyButton->get_height() / 2))
            << a.x << "," << a.y;
    }
    ASSERT_TRUE(pumpUntil([&] { return !model_->modal() && model_->undoManager()->canUndo(); }));
    settle();
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo CreateText");
    EXPECT_EQ(model_->undoManager()->get_stackCounter(), 1);
    ASSERT_EQ(model_->layerList().size(), 2u);
    auto layer = model_->layerManager()->currentLayer();
    EXPECT_EQ(model_->layerList()[1], layer);
    const auto textWords = layerWords();
    EXPECT_LE(gap(at(capture("text-applied"), onStage(centre)), at(live, ink)), 24)
        << "the layer shows what the box showed";
    model_->undoManager()->undoGroup();
    ASSERT_EQ(model_->layerList().size(), 1u);
    EXPECT_EQ(model_->layerManager()->currentLayer(), base);
    EXPECT_EQ(layerWords(), baseWords);
    model_->undoManager()->redoGroup();
    ASSERT_EQ(model_->layerList().size(), 2u);
    EXPECT_EQ(layerWords(), textWords);

    // The Others menu's "Text": the outline-font tool in the application's built-in fonts,
    // typed on the canvas the same way; Apply is one more "CreateText" step.
    settle();
    neb::NEBControlMessage::send(model_, "editWebText", nullptr);
    std::shared_ptr<processor::QKWebTextProcessor> web;
    ASSERT_TRUE(pumpUntil([&] {
        auto manager = processor::QKImageProcessorManager::get_instance();
        web = std::dynamic_pointer_cast<processor::QKWebTextProcessor>(
            manager ? manager->getProcessorForID("webTextProcessor") : nullptr);
        return web && web->active();
    })) << "the outline-font tool opens";
    settle();
    ASSERT_FALSE(web->webFontList().empty()) << "the built-in outline fonts are the application's";
    EXPECT_EQ(web->fontName(), "Cantarell Regular");
    ASSERT_EQ(model_->layerList().size(), 3u);
    ASSERT_TRUE(click("textPanel_typeButton"));
    ASSERT_TRUE(pumpUntil([&] { return web->editTextMode(); }));
    ASSERT_TRUE(xdo("type --delay 0 ab"));
    EXPECT_TRUE(pumpUntil([&] { return web->fontText() == "Textab"; })) << "typed: " << web->fontText();
    ASSERT_TRUE(xdo("key BackSpace"));
    EXPECT_TRUE(pumpUntil([&] { return web->fontText() == "Texta"; })) << "after Backspace: " << web->fontText();
    ASSERT_TRUE(clickAt(onStage(Point(20, 20))));
    ASSERT_TRUE(pumpUntil([&] { return !web->editTextMode(); })) << "a tap ends edit mode";
    settle();
    // The bar's font list: a row a family, the second picking its first face.
    {
        auto webBar = object<::ui::QKControlBarView>("textPanel_controlBar");
        ASSERT_TRUE(webBar);
        auto webItem = webBar->getContolItemAt(0);
        ASSERT_TRUE(webItem && webItem->clip);
        const aeris::Rectangle webBox = webItem->clip->getBounds(stage_);
        ASSERT_TRUE(clickAt(Point(webBox.x + webBox.width / 2, webBox.y + webBox.height / 2)));
        std::shared_ptr<::ui::QKBaseListPanelModule> families;
        ASSERT_TRUE(pumpUntil([&] {
            families = std::dynamic_pointer_cast<::ui::QKBaseListPanelModule>(webItem->panel.lock());
            return families && families->get_listView();
        })) << "the family list opens";
        settle();
        ASSERT_EQ(families->get_itemList().size(), web->webFontList().size());
        auto view = families->get_listView();
        ASSERT_TRUE(click(view, view->get_width() / 2, view->get_itemHeight() * 1.5));
        ASSERT_TRUE(pumpUntil([&] { return web->fontName() == "Nimbus Sans"; })) << "face now " << web->fontName();
        settle();
    }
    {
        auto applyButton = object("textPanel_applyButton");
        ASSERT_TRUE(applyButton);
        ASSERT_TRUE(click(applyButton, applyButton->get_width() / 2, applyButton->get_height() / 2));
    }
    ASSERT_TRUE(pumpUntil([&] { return !model_->modal() && model_->undoManager()->get_stackCounter() == 2; }));
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo CreateText");
    ASSERT_EQ(model_->layerList().size(), 3u);
}

}  // namespace
}  // namespace editor::ui::test
