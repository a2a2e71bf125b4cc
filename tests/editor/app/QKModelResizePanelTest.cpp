/*
 * Tests the model's side of the resize panel, with a recording object in place of the real one.
 * The fixture opens a document, send() types a text and passes the control's message to the model,
 * and the tests compare the numbers the model stored with the texts it showed. Entries change only
 * those numbers; the document itself is resized after OK, on a later turn of the loop, so tests
 * run loop_ before they look at its size.
 */
#include <gtest/gtest.h>

#include <map>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"

using namespace editor::app;

namespace {

// The panel as the model sees it: field texts, the lock image and closings.
class RecordingPanel : public neb::NEBObject, public QKResizePanelInterface {
public:
    // An id that was never shown reads as an empty text, since the map's operator adds the entry.
    std::string fieldText(const std::string& id) override { return fields[id]; }
    void showFieldText(const std::string& id, const std::string& text) override { fields[id] = text; }
    void showAspectLock(bool on) override { locked = on; }
    void closePanels() override { ++closed; }
    std::map<std::string, std::string> fields;
    bool locked = true;
    int closed = 0;
};

class ResizePanelTest : public test::BigDataTest {
public:
    void SetUp() override {
        BigDataTest::SetUp();
        // Keeps only the main text of each alert. The hook is static and holds this fixture's
        // pointer, so TearDown takes it away again.
        neb::NEBInterfaceHooks::alert = [this](auto, auto&, auto&, const std::string& text, auto&, auto&, auto&, auto&,
                                               auto&) { alerts.push_back(text); };
    }
    void TearDown() override {
        if (model) model->releaseModel();
        neb::NEBInterfaceHooks::alert = nullptr;
        // The pixel budget is static too; 0 gives later tests the device's own.
        QKModel::setMaxPixelCountForTesting(0);
        BigDataTest::TearDown();
    }

    void open(int width, int height) {
        // A test may open several documents in turn, so the one before is released first.
        if (model) model->releaseModel();
        model = QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        model->layerManager()->insertLayer(QKLayer::createLayerWithSize(width, height, pattern(width, height, 5)), 0);
        panel = neb::NEBObject::create<RecordingPanel>();
        model->setupResizePanel(panel);
    }

    bool send(const std::string& selector, const std::string& text = "") {
        // The message carries only the selector; the model asks the panel for the text, so it has
        // to be in the field before the message is sent. For other selectors the text is ignored.
        if (selector == "widthText" || selector == "heightText") panel->fields[selector] = text;
        return model->resizePanelMessage(std::make_shared<neb::NEBControlMessage>(selector, nullptr, false));
    }
    // The size entered in the panel, not the document's, which stays as it is until OK has been
    // carried out.
    std::pair<double, double> stored() const {
        return {model->get_data().get("resizeWidth").asNumber(), model->get_data().get("resizeHeight").asNumber()};
    }
    std::pair<std::string, std::string> shown() const {
        return {panel->fields["widthText"], panel->fields["heightText"]};
    }

    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    std::shared_ptr<RecordingPanel> panel;
    std::vector<std::string> alerts;
};

struct ResizeEntry {
    const char* what;
    int width, height;     // the document
    std::uint64_t budget;  // 0: the device's
    bool unlockFirst;
    const char* field;
    const char* text;
    double wantWidth, wantHeight;
};

}  // namespace

TEST_F(ResizePanelTest, EntriesAreClampedToTheDocumentsLimits) {
    // The derived side is rounded: 301 x 500 / 1000 = 150.5 becomes 151. The budget is divided by
    // the other side: 400000 / 500 lets the width be 800 at most. With 600000 a width of 1200
    // passes, but its derived height of 600 exceeds 600000 / 1200 = 500, so the height becomes 500
    // and the width follows back to 1000.
    const std::vector<ResizeEntry> entries = {
        {"width 300", 1000, 500, 0, false, "widthText", "300", 300, 150},
        {"width 301 rounds the half up", 1000, 500, 0, false, "widthText", "301", 301, 151},
        {"width 5 is the minimum, so is its height", 1000, 500, 0, false, "widthText", "5", 10, 10},
        {"parsed like parseInt", 1000, 500, 0, false, "widthText", "  +400px", 400, 200},
        {"no number keeps the last value", 1000, 500, 0, false, "widthText", "wide", 1000, 500},
        {"the side limit", 1000, 500, 0, false, "widthText", "99999", 4096, 2048},
        {"height 250", 1000, 500, 0, false, "heightText", "250", 500, 250},
        {"unlocked width", 1000, 500, 0, true, "widthText", "300", 300, 500},
        {"unlocked negative height", 1000, 500, 0, true, "heightText", "-20", 1000, 10},
        {"the budget caps the width", 1000, 500, 400000, false, "widthText", "2000", 800, 400},
        {"the budget caps the derived height", 1000, 500, 600000, false, "widthText", "1200", 1000, 500},
        {"the budget caps the derived width", 500, 1000, 600000, false, "heightText", "1200", 500, 1000},
        {"a derived side of 0 becomes the minimum", 4000, 100, 0, false, "widthText", "10", 10, 10},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.what);
        QKModel::setMaxPixelCountForTesting(e.budget);
        open(e.width, e.height);
        EXPECT_EQ(shown(), std::make_pair(std::to_string(e.width), std::to_string(e.height)));
        // The lock is on when the panel opens, so one press turns it off.
        if (e.unlockFirst) EXPECT_TRUE(send("aspectButton"));
        EXPECT_TRUE(send(e.field, e.text));
        EXPECT_EQ(stored(), std::make_pair(e.wantWidth, e.wantHeight));
        EXPECT_EQ(shown().first, std::to_string(static_cast<int>(e.wantWidth)));
        if (!e.unlockFirst) EXPECT_EQ(shown().second, std::to_string(static_cast<int>(e.wantHeight)));
    }
}

TEST_F(ResizePanelTest, TheLockDerivesTheHeightFromTheWidth) {
    open(100, 400);
    EXPECT_TRUE(send("aspectButton"));
    EXPECT_FALSE(panel->locked);
    EXPECT_TRUE(send("widthText", "200"));
    EXPECT_TRUE(send("heightText", "300"));
    EXPECT_EQ(stored(), std::make_pair(200.0, 300.0));
    EXPECT_TRUE(send("aspectButton"));
    EXPECT_TRUE(panel->locked);
    // 800 is 200 x 400 / 100: the ratio is the document's own, not that of the two typed numbers.
    EXPECT_EQ(stored(), std::make_pair(200.0, 800.0)) << "the height follows the width, whatever was typed";
    // A derived height beyond the side limit is held at it.
    EXPECT_TRUE(send("aspectButton"));
    EXPECT_TRUE(send("widthText", "1100"));
    EXPECT_TRUE(send("aspectButton"));
    // 1100 x 4 = 4400 is cut to 4096, and the width is not pulled back to 1024 to keep the ratio.
    EXPECT_EQ(stored(), std::make_pair(1100.0, 4096.0));
    EXPECT_EQ(shown().second, "4096");
}

TEST_F(ResizePanelTest, OkRecordsOneStepCancelNone) {
    open(1000, 500);
    EXPECT_FALSE(send("addLayer")) << "not the panel's";
    EXPECT_TRUE(send("widthText", "300"));
    EXPECT_TRUE(send("resizeDocumentCancel"));
    EXPECT_EQ(panel->closed, 1);
    // Runs the loop after Cancel as well, to show that no resize was left waiting in it.
    loop_->runUntilIdle();
    EXPECT_EQ(model->width(), 1000);
    EXPECT_FALSE(model->undoManager()->canUndo());

    // The panel was not set up again after Cancel, so the width of 300 entered before is still
    // stored and OK applies it.
    EXPECT_TRUE(send("resizeDocumentOk"));
    EXPECT_EQ(panel->closed, 2);
    loop_->runUntilIdle();
    EXPECT_EQ(model->width(), 300);
    EXPECT_EQ(model->height(), 150);
    EXPECT_EQ(model->undoManager()->get_groupStack().size(), 1u);
    EXPECT_EQ(model->layerList()[0]->bitmapData()->width(), 300);

    // OK without an entry resamples to the document's own size, still one step.
    model->setupResizePanel(panel);
    EXPECT_TRUE(send("resizeDocumentOk"));
    loop_->runUntilIdle();
    EXPECT_EQ(model->undoManager()->get_groupStack().size(), 2u);
    EXPECT_TRUE(alerts.empty());
}

// The entry of 2000 x 1000 fits when it is typed, but its 2000000 pixels are over the budget by
// the time OK is pressed. The size is therefore checked again when the resize runs: one alert, no
// step, and the same size and pixels as before.
TEST_F(ResizePanelTest, ARefusedSizeChangesNoLayer) {
    open(1000, 500);
    EXPECT_TRUE(send("widthText", "2000"));
    QKModel::setMaxPixelCountForTesting(600000);  // memory grew short meanwhile
    const auto before = words(*model->layerList()[0]->bitmapData());
    EXPECT_TRUE(send("resizeDocumentOk"));
    loop_->runUntilIdle();
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(model->width(), 1000);
    EXPECT_EQ(words(*model->layerList()[0]->bitmapData()), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
}
