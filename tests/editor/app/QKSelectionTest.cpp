/*
 * Drives a document's selection mask through its editing calls and checks pixels, bounds and undo
 * data. The fixture builds a 40 x 30 model and takes the selection and undo manager from it, so
 * the three share one state. Edits record into an undo group, which must be added to the history
 * before it can be undone. Direct writes to the mask bitmap bypass the cached bounds, so the tests
 * follow them with update or updateAttributes before relying on the bounds. Whole-mask snapshots
 * decide whether undo and redo are exact.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/io/File.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"

using namespace editor::app;

namespace {

// Alpha 0 gives 0 rather than 0x00FFFFFF, so an unselected pixel compares equal to a cleared one.
// Otherwise the colour is white: 85 gives 0x55FFFFFF.
std::uint32_t whiteWithAlpha(std::uint32_t a) { return a == 0 ? 0u : (a << 24) | 0x00FFFFFFu; }

// A 40 x 30 document with a soft selection in (5, 6, 10, 8): alpha grows along x.
class SelectionTest : public test::BigDataTest {
public:
    void SetUp() override {
        BigDataTest::SetUp();
        model = QKModel::create();
        model->setSize(40, 30);
        model->setupModel();
        selection = model->selection();
        undo = model->undoManager();
    }

    // Alpha is x * 17, from 85 at x = 5 to 238 at x = 14, so it fits in eight bits and each column
    // can be told apart. The pixels go straight into the bitmap, and updateAttributes then brings
    // the bounds to (5, 6, 10, 8). No undo step is recorded.
    void softSelection() {
        auto mask = selection->bitmapData();
        for (int y = 6; y < 14; ++y)
            for (int x = 5; x < 15; ++x) mask->setPixel32(x, y, whiteWithAlpha(static_cast<std::uint32_t>(x * 17)));
        selection->updateAttributes();
    }

    std::vector<std::uint32_t> mask() const { return words(*selection->bitmapData()); }

    // One command as one undo group, added to the history.
    void command(const std::function<void(const neb::NEBUndoGroupPtr&)>& record) {
        auto group = undo->createGroup("test");
        record(group);
        undo->addGroup(group);
    }

    // Members are destroyed in reverse order, so this scope is set up before the locale, model,
    // selection and undo manager and outlives them.
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    QKSelectionPtr selection;
    neb::NEBUndoManagerPtr undo;
};

}  // namespace

TEST_F(SelectionTest, EachChangeUndoesAndRedoesExactly) {
    struct Case {
        const char* what;
        bool soft;  // start from the soft selection
        std::function<void(SelectionTest&, const neb::NEBUndoGroupPtr&)> change;
        // Runs after the change and before the first undo.
        std::function<void(SelectionTest&)> checkDone;
    };
    const std::vector<Case> cases = {
        {"select all", true, [](SelectionTest& t, auto g) { t.selection->selectAll(g); },
         [](SelectionTest& t) {
             EXPECT_EQ(t.selection->getRect(), aeris::Rectangle(0, 0, 40, 30));
             EXPECT_EQ(t.selection->getColorAtPoint({39, 29}), 0xFFFFFFFFu);
         }},
        {"select all from nothing", false, [](SelectionTest& t, auto g) { t.selection->selectAll(g); },
         [](SelectionTest& t) { EXPECT_FALSE(t.selection->empty()); }},
        {"clear", true, [](SelectionTest& t, auto g) { t.selection->clear(g); },
         [](SelectionTest& t) { EXPECT_TRUE(t.selection->empty()); }},
        {"clear nothing", false, [](SelectionTest& t, auto g) { t.selection->clear(g); },
         [](SelectionTest& t) { EXPECT_TRUE(t.selection->empty()); }},
        {"invert", true, [](SelectionTest& t, auto g) { t.selection->invert(g); },
         [](SelectionTest& t) {
             EXPECT_EQ(t.selection->getColorAtPoint({0, 0}), 0xFFFFFFFFu);
             // Soft pixels invert by their alpha: column 5 holds 5 * 17 = 85 and becomes 170.
             EXPECT_EQ(t.selection->getColorAtPoint({5, 6}), whiteWithAlpha(255 - 85));
             // Column 15 is the first one right of the old bounds, so it was unselected and
             // becomes fully selected.
             EXPECT_EQ(t.selection->getColorAtPoint({15 - 0, 13}), 0xFFFFFFFFu);
         }},
        {"move off the canvas", true,
         [](SelectionTest& t, auto g) {
             // The bounds start at x = 5 and would land at x = 105, beyond the width of 40, so no
             // selected pixel remains.
             t.selection->moveBy({100, 0}, g);
         },
         [](SelectionTest& t) { EXPECT_TRUE(t.selection->empty()); }},
        {"move by (3, -2)", true,
         [](SelectionTest& t, auto g) {
             t.selection->moveBy({3, -2}, g);
         },
         [](SelectionTest& t) {
             EXPECT_EQ(t.selection->getRect(), aeris::Rectangle(8, 4, 10, 8));
             EXPECT_EQ(t.selection->getColorAtPoint({8, 4}), whiteWithAlpha(85));
         }},
        {"replace with a small piece", true,
         [](SelectionTest& t, auto g) {
             // Half-transparent red on purpose: the mask must keep the alpha 0x80 and drop the
             // colour.
             auto piece = std::make_shared<aeris::BitmapData>(2, 2, true, 0x80FF0000);
             t.selection->replace(piece, aeris::Rectangle(30, 20, 2, 2), g);
         },
         [](SelectionTest& t) {
             EXPECT_EQ(t.selection->getRect(), aeris::Rectangle(30, 20, 2, 2));
             EXPECT_EQ(t.selection->getColorAtPoint({31, 21}) >> 24, 0x80u);
             EXPECT_EQ(t.selection->getColorAtPoint({31, 21}) & 0xFFFFFF, 0xFFFFFFu);  // white mask
         }},
        {"swap one rectangle", true,
         [](SelectionTest& t, auto g) {
             auto piece = std::make_shared<aeris::BitmapData>(4, 4, true, 0xFFFFFFFF);
             t.selection->swap(piece, aeris::Rectangle(20, 10, 4, 4), g, true);
         },
         [](SelectionTest& t) {
             // The bounds become the union of both areas: x runs from 5 to 24 and y from 6 to 14,
             // which gives 19 x 8.
             EXPECT_EQ(t.selection->getRect(), aeris::Rectangle(5, 6, 19, 8));
             EXPECT_EQ(t.selection->getColorAtPoint({6, 6}), whiteWithAlpha(102));  // untouched
         }},
    };
    // Both ways of keeping undo pixels, in files and in memory, must give the same results.
    for (bool fileCache : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fileCache ? " (files)" : " (memory)"));
            model->setUseUndoFileCache(fileCache);
            // All cases share one fixture, so the history and the mask are reset first. The cases
            // that don't ask for the soft selection count on starting empty.
            undo->reset();
            selection->sizeChanged();
            selection->update();
            if (c.soft) softSelection();
            // Taken after the soft selection is drawn, since that is the state undo has to return
            // to.
            const auto before = mask();
            command([&](const neb::NEBUndoGroupPtr& g) { c.change(*this, g); });
            c.checkDone(*this);
            const auto done = mask();
            undo->undoGroup();
            EXPECT_EQ(mask(), before);
            undo->redoGroup();
            EXPECT_EQ(mask(), done);
            // A second undo shows that redo left the step with what it needs to be reversed again.
            undo->undoGroup();
            EXPECT_EQ(mask(), before);
        }
    }
}

TEST_F(SelectionTest, SavedPixelsAreOnlyTheOldBoundsAndGoWithTheStep) {
    softSelection();
    auto group = undo->createGroup("all");
    selection->selectAll(group);
    // The group is read before it joins the history. Its first message holds the old bounds, not
    // the new 40 x 30 ones.
    auto data = group->get_messageArray().at(0)->get_data();
    EXPECT_EQ(rectFromValue(data.get("rect")), aeris::Rectangle(5, 6, 10, 8));
    // This reference outlives the step, so the path can still be asked for once the step is gone.
    auto file = data.get("dataFile").asObject<aeris::File>();
    ASSERT_TRUE(file);
    EXPECT_TRUE(std::filesystem::exists(file->nativePath()));
    undo->addGroup(group);
    undo->reset();  // drops the step
    model->finishUndoFiles();
    EXPECT_FALSE(std::filesystem::exists(file->nativePath()));

    // From an empty selection nothing is saved.
    selection->sizeChanged();
    // A message is still recorded when nothing was selected, but its rect, data and dataFile are
    // all null, so readers must allow for that.
    auto empty = undo->createGroup("all");
    selection->selectAll(empty);
    auto emptyData = empty->get_messageArray().at(0)->get_data();
    EXPECT_TRUE(emptyData.get("rect").isNull());
    EXPECT_TRUE(emptyData.get("data").isNull());
    EXPECT_TRUE(emptyData.get("dataFile").isNull());
    undo->addGroup(empty);
}

TEST_F(SelectionTest, AppliedBitmapBelongsToTheStep) {
    auto piece = std::make_shared<aeris::BitmapData>(3, 3, true, 0xFF00FF00);
    command([&](auto g) { selection->replace(piece, aeris::Rectangle(1, 1, 3, 3), g); });
    // The selection takes over the bitmap passed to replace: after the command it is disposed, and
    // the caller must not use it again.
    EXPECT_TRUE(piece->disposed());
}

TEST_F(SelectionTest, PointQueriesAndResize) {
    auto m = selection->bitmapData();
    m->setPixel32(2, 2, whiteWithAlpha(1));
    EXPECT_FALSE(selection->hasSelectionAtPoint({2, 2}));  // empty until updated
    selection->update();
    // Fractions are dropped, so (2.9, 2.2) falls in pixel (2, 2), where an alpha of 1 already
    // counts as selected.
    EXPECT_TRUE(selection->hasSelectionAtPoint({2.9, 2.2}));
    EXPECT_FALSE(selection->hasSelectionAtPoint({3, 2}));

    softSelection();
    command([&](auto g) { selection->resize(60, 50, g); });
    EXPECT_EQ(selection->bitmapData()->width(), 60);
    // Resizing empties the selection, and undoing it brings back the 40 x 30 size but not the soft
    // pixels.
    EXPECT_TRUE(selection->empty());
    undo->undoGroup();
    EXPECT_EQ(selection->bitmapData()->width(), 40);
    EXPECT_EQ(selection->bitmapData()->height(), 30);
    EXPECT_TRUE(selection->empty());
}

TEST_F(SelectionTest, StoringAndPreviewAnswerByState) {
    softSelection();
    // Restoring fails while nothing is stored. The first store succeeds, a second is refused while
    // one is held, and restoring then succeeds.
    EXPECT_FALSE(selection->restoreSelection());
    EXPECT_TRUE(selection->storeSelection());
    EXPECT_FALSE(selection->storeSelection());
    EXPECT_TRUE(selection->restoreSelection());
    EXPECT_EQ(selection->getRect(), aeris::Rectangle(5, 6, 10, 8));
    selection->setPreview(true);  // not in big mode: nothing happens
    EXPECT_EQ(selection->bitmapData()->width(), 40);
}

TEST(SelectionInvert, TwiceGivesEveryAlphaBack) {
    auto bitmap = std::make_shared<aeris::BitmapData>(256, 1, true, 0);
    // One pixel for each alpha value, so the whole range is covered, including the ends where 0
    // and 255 change places.
    for (int a = 0; a < 256; ++a) bitmap->setPixel32(a, 0, whiteWithAlpha(static_cast<std::uint32_t>(a)));
    QKSelection::invertSelection(bitmap);
    EXPECT_EQ(bitmap->getPixel32(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap->getPixel32(255, 0), 0u);
    QKSelection::invertSelection(bitmap);
    for (int a = 0; a < 256; ++a) EXPECT_EQ(bitmap->getPixel32(a, 0), whiteWithAlpha(static_cast<std::uint32_t>(a)));
}

// While a big document previews, readers of the selection get the mask reduced to a
// longer side of 2048; the full mask comes back unchanged afterwards.
TEST_F(SelectionTest, BigPreviewReducesTheMask) {
    model->setSize(4096, 1000);
    // The mask has to follow the new document size before it is filled, because setSize is called
    // on the model alone.
    selection->sizeChanged();
    ASSERT_TRUE(model->isBigMode());
    selection->bitmapData()->fillRect(aeris::Rectangle(0, 0, 2048, 1000), 0xFFFFFFFF);
    selection->update();
    model->setBigPreviewMode(true);
    auto preview = selection->bitmapData();
    EXPECT_EQ(preview->width(), 2048);
    EXPECT_EQ(preview->height(), 500);
    // The reduction is by half, so the selected edge at 2048 lands at 1024; the samples at 1000
    // and 1030 lie on either side of it.
    EXPECT_EQ(preview->getPixel32(1000, 250), 0xFFFFFFFFu);
    EXPECT_EQ(preview->getPixel32(1030, 250), 0u);
    EXPECT_EQ(selection->getRect(), aeris::Rectangle(0, 0, 1024, 500));
    model->setBigPreviewMode(false);
    EXPECT_EQ(selection->bitmapData()->width(), 4096);
    // The last selected pixel at full size, which would show a mask scaled back up from the
    // preview or cut short.
    EXPECT_EQ(selection->getColorAtPoint({2047, 999}), 0xFFFFFFFFu);
    EXPECT_EQ(selection->getRect(), aeris::Rectangle(0, 0, 2048, 1000));
}
