/*
 * Exercises a document's layer stack through its public commands and checks the visible result,
 * the undo history, the notices sent out and the saved forms. A shared fixture builds an 8 x 6
 * document with three layers, each marked by a single coloured pixel, and the middle one current.
 * Commands go through the layer manager, which changes the model and records undo groups; the
 * tests then read state back from the model, the layers and their sprites. Two of the tests run
 * tables of small cases in a loop, where one case's leftovers would disturb the next, so each pass
 * either rebuilds the fixture or undoes its command. Others cover the layer limit, release of
 * pixel memory, project file and XML round trips, thumbnails and teardown.
 */
#include <gtest/gtest.h>

#include <functional>

#include "aeris/core/ClassState.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectFile.h"
#include "support/ErrorId.h"
#include "utils/QKPackage.h"

using namespace editor::app;
using namespace projectfile;

namespace {

// Members are public: the command table's lambdas reach them.
class LayerStackTest : public ::testing::Test {
public:
    // Besides the test framework, CommandsUndoAndRedo calls this by hand before each of its cases,
    // so it has to replace the model and the stack completely. Only refusals carries over from one
    // call to the next.
    void SetUp() override {
        locale = neb::NEBObject::create<neb::NEBLocale>();  // the default string table
        model = QKModel::create();
        model->setSize(8, 6);
        stack = model->layerManager();
        // Stands in for the user alert: a refused addition leaves the name of the command that
        // asked, and the limit test compares these names in order.
        stack->onLayerLimit = [this](const std::string& source) { refusals.push_back(source); };
        for (int i = 0; i < 3; ++i) {
            auto layer = QKLayer::createLayerWithSize(8, 6);
            layer->setName("L" + std::to_string(i));
            // Layer i gets one opaque pixel at (i, i), with i added to the colour, so L2 holds
            // 0xFF102032 at (2, 2). Position and colour both tell the layers apart, and the tight
            // pixel rectangles checked in the save tests follow from it.
            layer->bitmapData()->setPixel32(i, i, 0xFF102030u + static_cast<std::uint32_t>(i));
            stack->insertLayer(layer, i);
        }
        // Selects without recording an undo group. BadValuesAreRefused relies on this when it
        // expects a stack counter of 0, and a plain selectLayer would break it, since that one can
        // be undone.
        stack->doSelectLayer(model->layerList()[1]);
    }

    // Gives order and selection in one string, lowest layer first and the current one starred:
    // after SetUp it reads "L0,L1*,L2".
    std::string names() const {
        std::string out;
        for (const auto& layer : model->layerList()) {
            if (!out.empty()) out += ",";
            out += layer->name();
            if (layer == stack->currentLayer()) out += "*";
        }
        return out;
    }
    // Index 0 is the bottom of the stack, and a higher index lies above it. There is no range
    // check, so the caller must know how many layers there are.
    const QKLayerPtr& at(int i) const { return model->layerList()[static_cast<std::size_t>(i)]; }

    // Declared first, so it is constructed before the document members below and destroyed after
    // them.
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale;
    QKModelPtr model;
    std::shared_ptr<QKLayerManager> stack;
    std::vector<std::string> refusals;
};

}  // namespace

TEST_F(LayerStackTest, CommandsUndoAndRedo) {
    // The state is observed as text, so that a single loop can compare it before the command,
    // after it, after undo and after redo, whatever property a case is about.
    struct Case {
        const char* what;
        std::function<void(LayerStackTest&)> command;
        std::function<std::string(LayerStackTest&)> observe;
        const char* done;
    };
    auto list = [](LayerStackTest& t) { return t.names(); };
    // The expected texts build on the fixture's start state "L0,L1*,L2". A new or duplicated layer
    // goes directly above the current one, and as SetUp has made three layers before it, its name
    // is "Layer 4".
    const std::vector<Case> cases = {
        {"add", [](LayerStackTest& t) { t.stack->addLayer(); }, list, "L0,L1,Layer 4*,L2"},
        {"duplicate",
         [](LayerStackTest& t) {
             // The alpha is changed first to show that the copy takes the source's current value,
             // not the default. This case therefore has more than the duplication itself to undo.
             t.stack->setLayerAlpha(t.at(1), 0.5);
             t.stack->duplicateLayer();
         },
         [](LayerStackTest& t) {
             auto copy = t.stack->currentLayer();
             // Reads L1's marker pixel from the copy: 4279246897 is 0xFF102031, so the pixels came
             // along with the alpha.
             return t.names() + " " + std::to_string(copy->alpha()) + " " +
                    std::to_string(copy->bitmapData()->getPixel32(1, 1));
         },
         "L0,L1,Layer 4*,L2 0.500000 4279246897"},
        {"delete takes the layer above", [](LayerStackTest& t) { t.stack->deleteLayer(); }, list, "L0,L2*"},
        {"delete the top takes the one below",
         [](LayerStackTest& t) {
             // With L2 current there is nothing above to take over the selection, so it must fall
             // to L1 below.
             t.stack->selectLayer(t.at(2));
             t.stack->deleteLayer();
         },
         list, "L0,L1*"},
        {"move", [](LayerStackTest& t) { t.stack->sortLayer(t.at(0), 2); }, list, "L1*,L2,L0"},
        {"select", [](LayerStackTest& t) { t.stack->selectLayer(t.at(0)); }, list, "L0*,L1,L2"},
        {"hide", [](LayerStackTest& t) { t.stack->showLayer(t.at(2), false); },
         [](LayerStackTest& t) {
             // Reads the flag from the layer and from its sprite, because the command and its undo
             // must keep the two in step; "00" means both are hidden.
             return std::to_string(t.at(2)->visible()) + std::to_string(t.at(2)->sprite()->visible());
         },
         "00"},
        {"rename", [](LayerStackTest& t) { t.stack->setLayerName(t.at(0), "a&b"); }, list, "a&b,L1*,L2"},
        {"opacity", [](LayerStackTest& t) { t.stack->setLayerAlpha(t.at(0), 0.25); },
         [](LayerStackTest& t) { return std::to_string(t.at(0)->alpha()); }, "0.250000"},
        {"blend", [](LayerStackTest& t) { t.stack->setLayerBlendMode(t.at(0), QKLayer::BLEND_MODE_SUBTRACT); },
         [](LayerStackTest& t) { return std::to_string(t.at(0)->blendMode()) + t.at(0)->sprite()->blendMode(); },
         "8subtract"},
    };
    for (const auto& c : cases) {
        // The framework has already run SetUp once for this test, so even the first case needs the
        // reset, or its new layer would get a higher number than 4.
        aeris::ClassState::resetAll();  // layer names count from 1 again
        SetUp();
        // Taken from the rebuilt fixture before the command runs; undoing everything must lead
        // back to exactly this text.
        const std::string before = c.observe(*this);
        const auto undos = model->undoManager()->get_stackCounter();
        c.command(*this);
        EXPECT_EQ(c.observe(*this), c.done) << c.what;
        while (model->undoManager()->get_stackCounter() > 0) model->undoManager()->undoGroup();
        EXPECT_EQ(c.observe(*this), before) << c.what;
        while (model->undoManager()->canRedo()) model->undoManager()->redoGroup();
        EXPECT_EQ(c.observe(*this), c.done) << c.what;
        // The undo loop above ran the counter down to 0, so a higher value here shows that redo
        // put the groups back on the undo side, ready to be undone again.
        EXPECT_GT(model->undoManager()->get_stackCounter(), undos) << c.what;
    }
}

TEST_F(LayerStackTest, BadValuesAreRefused) {
    // The modes end at 8, the value the subtract case above observes, so 9 and -1 are the nearest
    // values outside the range.
    stack->setLayerBlendMode(at(0), 9);
    stack->setLayerBlendMode(at(0), -1);
    // NaN compares false with everything, so clamping by comparisons alone could let it through;
    // it has to be refused outright.
    stack->setLayerAlpha(at(0), std::nan(""));
    // A refused value must leave no undo group behind, or the user would have an undo step that
    // changes nothing.
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 0);
    // A finite opacity out of range is treated differently from NaN: it is clamped, here from 3
    // down to 1.
    stack->setLayerAlpha(at(0), 3);
    EXPECT_EQ(at(0)->alpha(), 1);
    // The layer's own setter checks the range too, so callers that go round the manager cannot
    // store a bad mode either. It returns false and the mode stays 0.
    EXPECT_FALSE(at(0)->setBlendMode(12));
    EXPECT_EQ(at(0)->blendMode(), 0);

    // A document keeps at least one layer: deleting the sole one returns false and leaves the list
    // alone.
    auto single = QKModel::create();
    single->setSize(4, 4);
    single->layerManager()->insertLayer(QKLayer::createLayerWithSize(4, 4), 0);
    single->layerManager()->doSelectLayer(single->layerList()[0]);
    EXPECT_FALSE(single->layerManager()->deleteLayer());
    EXPECT_EQ(single->layerList().size(), 1u);
}

TEST_F(LayerStackTest, TheLayerLimitHoldsForEveryWayOfAdding) {
    // The limit is a pixel budget divided by the document's size: 192 pixels over 48 per layer
    // gives 4 layers. The fixture already has three, so one addition succeeds and the following
    // ones are refused.
    QKModel::setMaxPixelCountForTesting(8 * 6 * 4);
    EXPECT_EQ(model->maxLayers(), 4);
    EXPECT_TRUE(stack->addLayer());
    EXPECT_FALSE(stack->addLayer());
    EXPECT_FALSE(stack->duplicateLayer());
    EXPECT_FALSE(stack->addPhotoLayer(std::make_shared<aeris::BitmapData>(8, 6, true, 0xFF000000)));
    EXPECT_EQ(model->layerList().size(), 4u);
    // Each refusal is reported once under the name of the command that was called, in call order;
    // the successful addLayer reports nothing.
    EXPECT_EQ(refusals, (std::vector<std::string>{"addLayer", "duplicateLayer", "addPhotoLayer"}));

    struct Budget {
        const char* meminfo;
        std::uint64_t pixels;
    };
    // The budget is one pixel for each 16 bytes of total memory: 5242880 kB is 5368709120 bytes,
    // which gives 335544320. The second row shows that the MemTotal line is found by its label,
    // not by its position. Too little memory, a value that is no number and an empty text all end
    // at MIN_PIXEL_COUNT.
    for (auto c : std::vector<Budget>{{"MemTotal:        5242880 kB\n", 335544320},
                                      {"MemFree: 1 kB\nMemTotal: 4194304 kB\n", 268435456},
                                      {"MemTotal: 8388608 kB\n", QKModel::MAX_PIXEL_COUNT},
                                      {"MemTotal: 1024 kB\n", QKModel::MIN_PIXEL_COUNT},
                                      {"MemTotal: lots\n", QKModel::MIN_PIXEL_COUNT},
                                      {"", QKModel::MIN_PIXEL_COUNT}}) {
        EXPECT_EQ(QKModel::maxPixelCountFromMeminfo(c.meminfo), c.pixels) << c.meminfo;
    }
    QKModel::setMaxPixelCountForTesting(QKModel::MAX_PIXEL_COUNT);
    // One layer of this size has 16777216 pixels. The largest budget gives 20 of them, and the
    // smallest still allows one, so a document can always have a layer.
    model->setSize(4096, 4096);
    EXPECT_EQ(model->maxLayers(), 20);
    QKModel::setMaxPixelCountForTesting(QKModel::MIN_PIXEL_COUNT);
    EXPECT_EQ(model->maxLayers(), 1);
}

TEST_F(LayerStackTest, ADocumentShowsTheLayerLimitAlertWhenAskedTo) {
    std::vector<std::string> alerts;
    std::vector<neb::NEBObjectPtr> targets;
    neb::NEBInterfaceHooks::alert = [&](neb::NEBInterfaceHooks::AlertKind, const neb::NEBObjectPtr& target,
                                        const std::string&, const std::string& mainText, const std::string& subText,
                                        const std::string&, const std::string&, const std::string& okTitle,
                                        const std::shared_ptr<neb::NEBStateMessage>&) {
        alerts.push_back(mainText + " | " + subText + " | " + okTitle);
        targets.push_back(target);
    };
    auto document = QKModel::create();  // as a document makes it, not told by this fixture
    document->setSize(8, 6);
    // The budget equals one 8 x 6 layer, so the layer inserted next fills the document and any
    // further one is over the limit.
    QKModel::setMaxPixelCountForTesting(8 * 6);
    document->layerManager()->insertLayer(QKLayer::createLayerWithSize(8, 6), 0);
    // The second argument says whether to warn. With false the method only answers the question,
    // so code can ask without bringing up an alert.
    EXPECT_FALSE(document->layerManager()->canCreateNewLayer("newLayer", false));
    EXPECT_TRUE(alerts.empty()) << "not asked to warn";
    EXPECT_FALSE(document->layerManager()->addLayer());
    EXPECT_EQ(alerts, (std::vector<std::string>{"Maximum Layers Reached | To create another layer, reduce the image "
                                                "size or merge down existing ones. | OK_TITLE"}));
    // The alert is addressed to the document's model, not to the layer manager that raised it.
    EXPECT_EQ(targets, (std::vector<neb::NEBObjectPtr>{document}));
}

TEST_F(LayerStackTest, TheHistoryReleasesALayerOnlyItHeldOnce) {
    // An undone add dropped from the redo tail releases its layer.
    stack->addLayer();
    // This pointer keeps the layer object alive after the history lets go of it, so the test can
    // see that its pixels were released and not merely that the object is gone.
    auto added = stack->currentLayer();
    model->undoManager()->undoGroup();
    // After the undo only the redo side still refers to the added layer. Recording any new command
    // discards that side, and with it the last way to bring the layer back.
    stack->showLayer(at(0), false);  // drops the redo tail
    // Pixels can be held as a bitmap or in parked form, so both must be gone before the layer
    // counts as released.
    EXPECT_EQ(added->bitmapData(), nullptr);
    EXPECT_EQ(added->bigData(), nullptr);

    // A deleted layer is released when its group falls off the oldest end.
    model->undoManager()->set_maxUndos(1);
    auto doomed = stack->currentLayer();
    stack->deleteLayer();
    EXPECT_TRUE(doomed->bitmapData() || doomed->isParked());  // still undoable
    stack->showLayer(at(0), true);
    EXPECT_EQ(doomed->bitmapData(), nullptr);
    EXPECT_EQ(doomed->bigData(), nullptr);
    // Release must touch only layers that have left the document. L0 was the subject of the
    // dropped commands too, yet it keeps its bitmap because it is still in the list.
    for (const auto& layer : model->layerList()) EXPECT_NE(layer->bitmapData(), nullptr);
}

TEST_F(LayerStackTest, ADocumentSavesAndOpensThroughTheProjectFile) {
    at(0)->setBlendMode(QKLayer::BLEND_MODE_MULTIPLY);
    at(1)->setVisible(false);
    at(2)->setAlpha(0.5);
    // Together with the marker at (2, 2) this stretches L2's used rectangle to x 2 to 7, which
    // gives the x of 2 and width of 6 expected below. Half transparency makes the exact pixel
    // comparison after loading stricter.
    at(2)->bitmapData()->setPixel32(7, 5, 0x80402010u);  // half transparent
    // A layer without any visible pixel is stored with a rectangle of width 0, and must still come
    // back as a full 8 x 6 bitmap.
    auto blank = QKLayer::createLayerWithSize(8, 6);
    blank->setName("blank");
    stack->insertLayer(blank, 3);
    std::string error;
    auto bytes = QKProjectFile::writeToBytes(model->toProjectData(), error);
    ASSERT_EQ(error, "");
    auto read = QKProjectFile::read(bytes);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.data.layers[2].x, 2);
    EXPECT_EQ(read.data.layers[2].width, 6);
    EXPECT_EQ(read.data.layers[3].width, 0);

    auto opened = QKModel::create();
    ASSERT_TRUE(opened->loadProjectData(read.data));
    ASSERT_EQ(opened->layerList().size(), 4u);
    // The selection is part of the saved data: index 1 was current when the document was written.
    EXPECT_EQ(opened->layerManager()->currentLayer(), opened->layerList()[1]);
    for (int i = 0; i < 4; ++i) {
        const auto& a = model->layerList()[static_cast<std::size_t>(i)];
        const auto& b = opened->layerList()[static_cast<std::size_t>(i)];
        EXPECT_EQ(a->name(), b->name());
        EXPECT_EQ(a->visible(), b->visible());
        EXPECT_EQ(a->alpha(), b->alpha());
        EXPECT_EQ(a->blendMode(), b->blendMode());
        // Compares the whole layer area, not just the stored rectangle, so pixels outside it must
        // come back transparent.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(a->bitmapData()->getPixel32(x, y), b->bitmapData()->getPixel32(x, y)) << i << " " << x;
    }
    EXPECT_FALSE(opened->loadProjectData(read.data));  // only into an empty document

    // Pixels that do not fill their rectangle are refused, never read past their end.
    QKProjectData shortPixels = read.data;
    shortPixels.layers.resize(1);
    // L2 is used because it has a real rectangle with pixels in it; the blank layer would have
    // nothing to cut short.
    shortPixels.layers[0] = read.data.layers[2];
    shortPixels.layers[0].pixels.resize(shortPixels.layers[0].pixels.size() - 4);
    // Asks for the spare capacity to be given up, so that a read past the end would leave the
    // allocation instead of finding the old values still there.
    shortPixels.layers[0].pixels.shrink_to_fit();
    EXPECT_THROWS_ERROR_ID(QKModel::create()->loadProjectData(shortPixels), aeris::EOFError,
                           aeris::errorIds::END_OF_FILE);
}

namespace {

// The layers panel's list view as a log of what it was told.
class RecordingLayerView : public QKLayerView {
public:
    void setup(QKLayerManager&) override { calls.push_back("setup"); }
    void updateItemList() override { calls.push_back("list"); }
    void updateItemSelection() override { calls.push_back("selection"); }
    void updateItemShowHide() override { calls.push_back("showHide"); }
    void updateLayerAlpha(const QKLayerPtr& layer) override { calls.push_back("alpha " + layer->name()); }
    void updateLayerBlendMode(const QKLayerPtr& layer) override { calls.push_back("blend " + layer->name()); }
    void scrollItemVisible(const QKLayerPtr& layer) override { calls.push_back("scroll " + layer->name()); }
    // Asks for the thumbnail from inside the notification, as a row would, so the layer must be
    // able to deliver the new picture by the time it sends the notice.
    void layerBitmapDataChanged(const QKLayerPtr& layer) override {
        calls.push_back("thumb " + layer->name());
        thumbnail = layer->requestThumbnail();
    }
    // Empties the log as it returns it, so each expectation covers only the calls since the
    // previous take().
    std::string take() {
        std::string out;
        for (const auto& call : calls) out += (out.empty() ? "" : ", ") + call;
        calls.clear();
        return out;
    }
    std::vector<std::string> calls;
    std::shared_ptr<aeris::BitmapData> thumbnail;
};

}  // namespace

TEST_F(LayerStackTest, TheLayersPanelHearsOfEveryChange) {
    auto view = std::make_shared<RecordingLayerView>();
    stack->setLayerView(view);
    model->setupModel();
    EXPECT_EQ(view->take(), "setup");
    // Undo must send the same notice as the command, or the panel would go on showing the undone
    // value.
    struct Case {
        const char* what;
        std::function<void(LayerStackTest&)> command;
        const char* told;  // by the command, and again by its undo
    };
    const std::vector<Case> cases = {
        {"show", [](LayerStackTest& t) { t.stack->showLayer(t.at(0), false); }, "showHide"},
        {"opacity", [](LayerStackTest& t) { t.stack->setLayerAlpha(t.at(0), 0.5); }, "alpha L0"},
        {"blend mode", [](LayerStackTest& t) { t.stack->setLayerBlendMode(t.at(2), 2); }, "blend L2"},
        {"order", [](LayerStackTest& t) { t.stack->sortLayer(t.at(0), 2); }, "list"},
        {"current layer", [](LayerStackTest& t) { t.stack->selectLayer(t.at(2)); }, "selection"},
    };
    for (const auto& c : cases) {
        c.command(*this);
        EXPECT_EQ(view->take(), c.told) << c.what;
        // Besides testing the notice, this restores the start state, so the indices used by the
        // next case still mean the same layers.
        model->undoManager()->undoGroup();
        EXPECT_EQ(view->take(), c.told) << c.what << " undone";
    }
    // A new layer: the list, the scroll to its row, its selection; a deletion: the list.
    ASSERT_TRUE(stack->addLayer());
    const auto added = view->take();
    // Searches for the single notices instead of comparing the whole log, which leaves their order
    // and repetition open.
    EXPECT_NE(added.find("list"), std::string::npos) << added;
    EXPECT_NE(added.find("scroll " + stack->currentLayer()->name()), std::string::npos) << added;
    EXPECT_NE(added.find("selection"), std::string::npos) << added;
    ASSERT_TRUE(stack->deleteLayer());
    EXPECT_NE(view->take().find("list"), std::string::npos);

    // Changed pixels give the row a new thumbnail.
    at(0)->bitmapData()->fillRect(aeris::Rectangle(0, 0, 8, 6), 0xFF00FF00);
    // Code that draws straight into the bitmap has to make this call afterwards; it is the layer's
    // notice that its pixels changed. The fill and this call together must produce exactly one
    // "thumb" entry.
    at(0)->bitmapDataDidChange();
    EXPECT_EQ(view->take(), "thumb L0");
    ASSERT_TRUE(view->thumbnail);
    EXPECT_EQ(view->thumbnail->getPixel32(30, 30), 0xFF00FF00u);
    EXPECT_NE(view->thumbnail, at(0)->thumbnailBitmapData());  // the row owns a copy
}

TEST_F(LayerStackTest, ThumbnailsFitTheBox) {
    // The box is 70 x 50, and the smaller of the two scales applies. For 4096 x 1024 that is 70 /
    // 4096, giving a height of 17.5, cut to 17. An 8 x 6 layer is limited by its height: 8 * 50 /
    // 6 is 66.67, cut to 66. A side that would shrink to nothing, as with 10 x 4096, is kept at 1.
    const struct {
        int width, height, tw, th;
    } sizes[] = {{4096, 1024, 70, 17}, {1024, 4096, 12, 50}, {35, 25, 70, 50}, {10, 4096, 1, 50}, {8, 6, 66, 50}};
    for (const auto& s : sizes) {
        int tw = 0;
        int th = 0;
        QKLayer::thumbnailSize(s.width, s.height, tw, th);
        EXPECT_EQ(tw, s.tw) << s.width << " x " << s.height;
        EXPECT_EQ(th, s.th) << s.width << " x " << s.height;
    }
    // An 8 x 6 layer is enlarged into its 66 x 50 thumbnail; transparency stays.
    auto layer = at(0);
    layer->createThumbnail();
    auto thumb = layer->thumbnailBitmapData();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 66);
    EXPECT_EQ(thumb->height(), 50);
    // One layer pixel covers about 8.3 thumbnail pixels, so (2, 2) falls well inside layer pixel
    // (0, 0) and (60, 45) inside (7, 5), away from the edges between them.
    EXPECT_EQ(thumb->getPixel32(2, 2), 0xFF102030u);    // layer pixel (0, 0)
    EXPECT_EQ(thumb->getPixel32(60, 45), 0x00000000u);  // transparent there
    layer->createThumbnail();
    EXPECT_EQ(layer->thumbnailBitmapData(), thumb);  // the same size reuses the bitmap

    // Starts opaque white, so reading 0 at a transparent spot proves that the old content is
    // replaced and not drawn over.
    auto target = std::make_shared<aeris::BitmapData>(66, 50, true, 0xFFFFFFFF);
    EXPECT_EQ(layer->requestThumbnail(target), target);
    EXPECT_EQ(target->getPixel32(60, 45), 0x00000000u);
    // A target of the wrong size is not used. The caller gets a fresh bitmap of the right size,
    // and not the layer's own thumbnail, which it could otherwise alter.
    auto wrong = std::make_shared<aeris::BitmapData>(10, 10, true, 0);
    auto copy = layer->requestThumbnail(wrong);
    EXPECT_NE(copy, wrong);
    EXPECT_NE(copy, thumb);
    EXPECT_EQ(copy->width(), 66);

    // Without a stack a layer fills the whole box.
    auto loose = QKLayer::createLayerWithSize(140, 20);
    loose->createThumbnail();
    EXPECT_EQ(loose->thumbnailBitmapData()->width(), 70);
    EXPECT_EQ(loose->thumbnailBitmapData()->height(), 50);
    loose->releaseLayer();
    EXPECT_FALSE(loose->thumbnailBitmapData());
}

TEST_F(LayerStackTest, ALayerWritesAndReadsItsXMLForm) {
    auto package = utils::QKPackage::createPackage();
    utils::QKPackage::push(package);
    // A failed ASSERT returns from the test at once, so the pop sits in a destructor to run on
    // that path as well. Declared after package, it pops before that pointer is let go.
    struct PackageScope {
        ~PackageScope() { utils::QKPackage::pop(); }
    } popped;

    // A hidden layer at half opacity in multiply, a few pixels: only the differences
    // from the defaults, the pixels' rectangle and their bytes in the package.
    auto layer = at(2);
    layer->setVisible(false);
    layer->setAlpha(0.5);
    layer->setBlendMode(QKLayer::BLEND_MODE_MULTIPLY);
    auto xml = layer->writeXML();
    EXPECT_EQ(xml.name(), "layer");
    EXPECT_EQ(xml.attributeIfPresent("name"), "L2");
    EXPECT_EQ(xml.attributeIfPresent("visible"), "false");
    EXPECT_EQ(xml.attributeIfPresent("alpha"), "0.5");
    EXPECT_EQ(xml.attributeIfPresent("blendmode"), "2");
    // quickMask still has its default value, so it is not written at all.
    EXPECT_FALSE(xml.attributeIfPresent("quickMask"));
    auto data = xml.child("data")[0];
    // L2's only pixel is at (2, 2), so the stored rectangle is 1 x 1 and its data is four bytes
    // long.
    EXPECT_EQ(data.attributeIfPresent("x"), "2");
    EXPECT_EQ(data.attributeIfPresent("y"), "2");
    EXPECT_EQ(data.attributeIfPresent("width"), "1");
    EXPECT_EQ(data.attributeIfPresent("height"), "1");
    // The number in the key is the layer's index in the stack, which keeps the entries of one
    // document apart.
    ASSERT_EQ(data.attributeIfPresent("pkgID"), "layerData2");
    auto bytes = package->getData("layerData2");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->length(), 4u);
    EXPECT_EQ(bytes->data()[0], 0xFF);  // A, R, G, B of 0xFF102032
    EXPECT_EQ(bytes->data()[3], 0x32);

    // An empty layer: a zero rectangle, nothing in the package.
    auto blank = QKLayer::createLayerWithSize(8, 6);
    blank->setName("");
    stack->insertLayer(blank, 3);
    auto empty = blank->writeXML();
    // An empty name is left out rather than written as an empty attribute.
    EXPECT_FALSE(empty.attributeIfPresent("name"));
    auto emptyData = empty.child("data")[0];
    EXPECT_FALSE(emptyData.attributeIfPresent("x"));
    EXPECT_EQ(emptyData.attributeIfPresent("width"), "0");
    EXPECT_EQ(emptyData.attributeIfPresent("height"), "0");
    EXPECT_FALSE(emptyData.attributeIfPresent("pkgID"));
    EXPECT_FALSE(package->getData("layerData3"));

    // Read back; absent attributes leave the layer as it is, hostile ones are not taken.
    auto back = QKLayer::createLayerWithSize(8, 6);
    back->initFromXML(xml);
    EXPECT_EQ(back->name(), "L2");
    EXPECT_FALSE(back->visible());
    EXPECT_EQ(back->alpha(), 0.5);
    EXPECT_EQ(back->blendMode(), QKLayer::BLEND_MODE_MULTIPLY);
    back->initFromXML(aeris::XML::element("layer"));
    // The name is the exception among absent attributes: it falls back to "Layer" instead of
    // staying "L2".
    EXPECT_EQ(back->name(), "Layer");
    EXPECT_FALSE(back->visible());
    EXPECT_EQ(back->alpha(), 0.5);
    // Each attribute is judged on its own: the unknown mode and the NaN are skipped and keep their
    // previous values, while the valid quickMask in the same element is still taken.
    auto hostile = aeris::XML::parse(R"(<layer blendmode="12" alpha="NaN" quickMask="true"/>)");
    back->initFromXML(hostile);
    EXPECT_EQ(back->blendMode(), QKLayer::BLEND_MODE_MULTIPLY);
    EXPECT_EQ(back->alpha(), 0.5);
    EXPECT_TRUE(back->quickMask());
}

TEST_F(LayerStackTest, ReleasingTheStackEmptiesTheDocument) {
    // A copy of the list, not a reference, since the release empties the model's own list. It also
    // keeps the layers alive for the checks below.
    const auto layers = model->layerList();
    stack->releaseLayerManager();
    EXPECT_TRUE(model->layerList().empty());
    EXPECT_EQ(stack->currentLayer(), nullptr);
    EXPECT_FALSE(stack->workingContainer());
    for (const auto& layer : layers) {
        EXPECT_EQ(layer->bitmapData(), nullptr);
        // The current layer's bitmap sits outside its own sprite while it is being worked on, so
        // the release has to put it back, leaving each bitmap under its own layer's sprite.
        EXPECT_EQ(layer->bitmap()->parent(), layer->sprite());  // the current one's came home
    }
}
