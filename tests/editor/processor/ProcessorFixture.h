/*
 * Gives processor tests a document, a processor manager and a host that records what a run
 * reports. SetUp installs the host and creates the manager, but `model` stays null until a test
 * calls makeDocument, and the helpers for the layer and the selection need it. Pixels are
 * generated from a seed, so a test can ask for other content by changing one number. The main loop
 * is virtual: runFrames advances its time by hand while the manager is tiling.
 */
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "neb/controls/NEBControl.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "support/PixelWords.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

namespace editor::processor::test {

// Writes down the progress and the debug lines of a run.
class RecordingHost : public QKProcessorHost {
public:
    // Progress calls and state texts share one list, so a test can check their order as well as
    // their content.
    void progressStart() override { events.push_back("start"); }
    void progressBusy(double done, double total) override {
        // The casts drop fractions: 2.9 of 8 is written as "2/8".
        events.push_back(std::to_string(int(done)) + "/" + std::to_string(int(total)));
    }
    void progressEnd() override { events.push_back("end"); }
    void progressState(const std::string& text) override { events.push_back(text); }
    // Debug lines go to their own list, which leaves `events` with progress alone; the flag is not
    // recorded.
    void debugStr(const std::string& text, bool) override { lines.push_back(text); }
    std::vector<std::string> events;
    std::vector<std::string> lines;
};

// A document of the given size with its bars (the modal state needs them), one layer of
// random opaque and translucent pixels, the real extension (GL engine, undo pixel files in
// a private temporary area) and a processor manager holding the processors given.
class ProcessorFixture : public ::testing::Test {
protected:
    // gtest builds the members before it calls SetUp, so the scopes below are already in place
    // when the classes are registered here. The host goes in before the manager is created.
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        QKProcessorHost::install(host);
        manager = neb::NEBObject::create<QKImageProcessorManager>();
    }
    void TearDown() override {
        // The model is null when a test made no document, or released it itself and cleared the
        // pointer.
        if (model) model->releaseModel();
        QKProcessorHost::install(nullptr);
    }

    // A second call replaces `model` without releasing the old one, so a test that makes several
    // documents calls releaseModel in between.
    void makeDocument(int width, int height, unsigned seed = 7) {
        model = app::QKModel::create();
        std::map<std::string, neb::NEBObjectPtr> objects = {
            {"containerView", neb::NEBObject::create<neb::NEBView>()},
            {"topBar", neb::NEBObject::create<neb::NEBView>()},
            {"bottomBar", neb::NEBObject::create<neb::NEBView>()},
            {"layerView", neb::NEBObject::create<neb::NEBView>()},
            {"undoButton", neb::NEBObject::create<neb::NEBControl>()},
            {"redoButton", neb::NEBObject::create<neb::NEBControl>()},
            {"showAllButton", neb::NEBObject::create<neb::NEBControl>()},
            {"showTopButton", neb::NEBObject::create<neb::NEBControl>()},
            {"hideTopButton", neb::NEBObject::create<neb::NEBControl>()},
            {"doneButton", neb::NEBObject::create<neb::NEBControl>()}};
        // The count comes first because operator[] alone would add an empty entry for an unknown
        // name; such a name gets null.
        model->bindObjects([&](const std::string& a) { return objects.count(a) ? objects[a] : nullptr; });
        model->setEditorView(view);
        model->setSize(width, height);
        model->setupModel();
        // The layer is inserted and selected before the working rectangle is set up, so that step
        // finds a current layer.
        auto layer = app::QKLayer::createLayerWithSize(width, height, pattern(width, height, seed));
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->doSelectLayer(layer);
        model->setupWorkingRect();
    }

    // Random valid premultiplied words; every fourth pixel translucent, some transparent.
    static std::shared_ptr<aeris::BitmapData> pattern(int w, int h, unsigned seed) {
        std::mt19937 rng(seed);
        auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Translucent pixels lie on diagonals, such as (0,0), (3,1) and (4,0). Their alpha
                // is drawn from 0 to 255, so one of them may still come out opaque.
                const std::uint32_t a = (x + y) % 4 == 0 ? rng() % 256 : 255;
                // A premultiplied channel can't exceed its alpha: alpha 100 draws from 0 to 100,
                // and alpha 0 gives 0 without a draw.
                auto c = [&] { return a == 0 ? 0u : std::uint32_t(rng() % (a + 1)); };
                b->row(y)[x] = a << 24 | c() << 16 | c() << 8 | c();
            }
        // The loop wrote through row(), so the bitmap is told of the change afterwards.
        b->markChanged();
        return b;
    }

    // The current layer's full pixels, as stored words.
    std::vector<std::uint32_t> layerWords() {
        // The words are taken while the lock is held, and each lock here is paired with an unlock
        // before returning.
        auto layer = model->layerManager()->currentLayer();
        auto pixels = layer->lockBigBitmapData();
        auto words = lumora::test::wordsOf(*pixels);
        layer->unlockBigBitmapData(false);
        return words;
    }
    std::shared_ptr<aeris::BitmapData> layerCopy() {
        auto layer = model->layerManager()->currentLayer();
        // A clone, so later edits of the layer don't reach the copy.
        auto copy = layer->lockBigBitmapData()->clone();
        layer->unlockBigBitmapData(false);
        return copy;
    }

    // A soft selection: alpha rising from 0 at the left edge to 255 at the right.
    void selectRamp() {
        auto mask = model->selection()->bitmapData();
        for (int y = 0; y < mask->height(); ++y)
            for (int x = 0; x < mask->width(); ++x) {
                // Integer division truncates: at width 64, column 1 gets 255 / 63 = 4 and column
                // 63 gets 255. The max keeps a mask one pixel wide from dividing by zero; its
                // column gets 0.
                const std::uint32_t m = std::uint32_t(x * 255 / std::max(1, mask->width() - 1));
                mask->setPixel32(x, y, m << 24 | 0xFFFFFF);
            }
        model->selection()->update();
    }

    // Frames until the tiled run ended (at most `limit`); the number run.
    int runFrames(int limit = 100) {
        // Returns 0 if nothing is tiling. A result equal to `limit` can mean the run has not
        // ended, so check manager->tiling() too.
        int frames = 0;
        // One frame in milliseconds: 25 frames a second would give steps of 40.
        const double step = 1000.0 / loop.loop()->frameRate();
        while (manager->tiling() && frames < limit) {
            loop.loop()->advance(step);
            ++frames;
        }
        return frames;
    }

    // Members are built from top to bottom and destroyed in reverse, so the order matters: `bag`
    // takes the path of `dir`, and the class state outlives all that follows.
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir;
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(dir.path().string())};
    extension::QKExtensionWrapper::InstanceScope facadeScope{nullptr};
    std::shared_ptr<extension::QKExtensionWrapper> device = extension::QKDeviceExtensionWrapper::create();
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<app::QKEditorViewState> view = std::make_shared<app::QKEditorViewState>();
    std::shared_ptr<QKImageProcessorManager> manager;
    app::QKModelPtr model;
};

}  // namespace editor::processor::test
