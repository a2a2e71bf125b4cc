// The brush effects (acrylic, shred, colour drops) on Mesa: the tables of their grids from
// the recorded quads, sequences that repeat across runs and sessions, the quads and their
// drawing against a numpy re-derivation, preview and Apply, and the GL failures that must
// leave the layer as it was.
#include "EffectFixture.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "aeris/ext/ExtensionContext.h"
#include "cmf/QKCMFSymbols.h"
#include "editor/processor/QKCollageProcessor.h"
#include "editor/processor/QKDropsProcessor.h"
#include "editor/processor/QKOilPaintProcessor.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "support/TempDir.h"
#include "utils/QKUtils.h"

namespace editor::processor::test {
namespace {

struct Quad {
    std::vector<float> index, matrix, tint;
    // Where the matrix takes a quad point.
    std::pair<double, double> at(double x, double y) const {
        return {matrix[0] * x + matrix[3] * y + matrix[6], matrix[1] * x + matrix[4] * y + matrix[7]};
    }
};

// The draws of a sequence with the parameters set before each.
std::vector<Quad> quadsOf(const extension::QKGLCommandSequence& seq) {
    const auto& bytes = *seq.sequence();
    std::size_t at = 0;
    auto u32 = [&] {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    auto floats = [&] {
        std::vector<float> v(u32());
        std::memcpy(v.data(), bytes.data() + at, v.size() * 4);
        at += v.size() * 4;
        return v;
    };
    std::map<std::string, std::vector<float>> state;
    std::vector<Quad> quads;
    while (at < bytes.length()) {
        const std::uint32_t op = u32();
        if (op == 2 || op == 3) {
            std::string name(reinterpret_cast<const char*>(bytes.data() + at));
            at += (name.size() + 4) / 4 * 4;
            u32();
            if (op == 3) u32();
            state[name] = floats();
        } else if (op == 128) {
            quads.push_back({state["texIndex"], state["quadMatrix"], state["tintColor"]});
        } else if (op == 129) {
            u32();
        }
    }
    return quads;
}

std::shared_ptr<aeris::BitmapData> flat(int w, int h, std::uint32_t argb) {
    return std::make_shared<aeris::BitmapData>(w, h, true, argb);
}

// Opaque and asymmetric (rates differ per channel and axis), with a transparent block at
// the top left only: a flip or a mirror shows.
std::shared_ptr<aeris::BitmapData> picture(int w, int h) {
    auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x < w / 5 && y < h / 6) continue;
            const std::uint32_t r = std::uint32_t((x * 3 + y) % 256), g = std::uint32_t((y * 4 + x / 3) % 256);
            const std::uint32_t bl = std::uint32_t(255 - (x * 2 + y * 3) % 256);
            b->row(y)[x] = 0xFF000000u | r << 16 | g << 8 | bl;
        }
    b->markChanged();
    return b;
}

void dump(const std::filesystem::path& path, const aeris::BitmapData& b) {
    const Image im = imageOf(b);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(im.words.data()), std::streamsize(im.words.size() * 4));
}

std::vector<std::uint8_t> bytesOf(const extension::QKGLCommandSequence& seq) {
    const auto& b = *seq.sequence();
    return std::vector<std::uint8_t>(b.data(), b.data() + b.length());
}

double length(float x, float y) { return std::hypot(double(x), double(y)); }

// The device facade with one call made to fail.
class FailingFacade : public extension::QKDeviceExtensionWrapper {
public:
    enum class Fails { None, Filter, Run, SecondTile };
    static std::shared_ptr<FailingFacade> make(Fails fails) {
        auto f = std::shared_ptr<FailingFacade>(new FailingFacade());
        f->fails = fails;
        return f;
    }
    int createFilterEx(int width, int height, const std::optional<std::string>& vs,
                       const std::optional<std::string>& fs) override {
        sizes.emplace_back(width, height);
        if (fails == Fails::Filter && fs && fs->find("tintColor") != std::string::npos)
            return extension::QKGL::kECGLResultError;
        return QKDeviceExtensionWrapper::createFilterEx(width, height, vs, fs);
    }
    int asyncExecuteSequence(const extension::ByteArrayPtr& commands) override {
        if (fails != Fails::Run) return QKDeviceExtensionWrapper::asyncExecuteSequence(commands);
        // An unknown command: the run ends with an error code.
        auto bad = std::make_shared<aeris::ByteArray>();
        bad->writeInt(999);
        return QKDeviceExtensionWrapper::asyncExecuteSequence(bad);
    }
    int executeSequence(const extension::ByteArrayPtr& commands) override {
        if (fails == Fails::SecondTile && ++runs == 2) return extension::QKGL::kECGLResultError;
        return QKDeviceExtensionWrapper::executeSequence(commands);
    }
    Fails fails = Fails::Filter;
    int runs = 0;
    std::vector<std::pair<int, int>> sizes;
};

class QKBrushEffectsTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        neb::NEBResourceClasses::define();
        cmf::QKCMFSymbols::define();
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "artwork-previews.xml");
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_TRUE(neb::NEBResource::loadResource(aeris::XML::parse(text.str())));
    }
    template <class P>
    std::shared_ptr<P> make() {
        auto p = neb::NEBObject::create<P>();
        p->postCreate();
        manager->setProcessorList({p});
        p->set_processormanager(manager);
        return p;
    }
    void start(const std::shared_ptr<app::QKModel>& model, const std::shared_ptr<QKBrushEffectProcessor>& p) {
        manager->startUIFilter(model, p, nullptr);
        p->setupPanel(nullptr);
    }
    static void send(const std::shared_ptr<QKBrushEffectProcessor>& p, const std::string& selector, double value = 0) {
        auto message = neb::NEBControlMessage::createMessage(selector, p, false);
        message->set_data(aeris::Value::map({{"value", value}}));
        EXPECT_TRUE(p->controlMessage(message)) << selector;
        neb::NEBControlMessage::releaseMessage(message);
    }
    // Every started preview run reported.
    void settle() {
        extension::QKExtensionWrapper::get_instance()->asyncJoin();
        loop_.loop()->runUntilIdle();
    }
    static std::vector<Quad> recorded(QKBrushEffectProcessor& p, const aeris::BitmapData& source,
                                      aeris::Point offset = {0, 0}) {
        extension::QKGLCommandSequence seq;
        p.renderInto(source, seq, offset, std::nullopt, 1.0);
        return quadsOf(seq);
    }
    static Image workingImage(app::QKModel& model) { return imageOf(*model.layerManager()->workingBitmapData()); }
    bool alerted() const {
        return std::any_of(log.begin(), log.end(),
                           [](const std::string& l) { return l.find("QKModel alert:") != std::string::npos; });
    }
};

TEST_F(QKBrushEffectsTest, TheTablesOfTheColourCurveAndTheDropStride) {
    auto shred = make<QKCollageProcessor>();
    const struct {
        double quant;
        int index, entry;
    } lut[] = {{0, 0, 0},    {0, 64, 40},    {0, 128, 128},   {0, 192, 216},   {0, 255, 255},
               {0.5, 64, 0}, {0.5, 100, 50}, {0.5, 127, 126}, {0.5, 128, 129}, {0.5, 192, 255},
               {1, 127, 0},  {1, 128, 255},  {1, 0, 0},       {1, 255, 255}};
    for (const auto& c : lut) {
        shred->set_settings(0.5, c.quant);
        EXPECT_EQ(shred->get_colorLUT()[std::size_t(c.index)], c.entry) << c.quant << " at " << c.index;
    }
    shred->set_settings(0.5, 0);
    EXPECT_EQ(shred->quantizeColor(0x80402080u), 0x80280B80u) << "alpha kept, channels mapped";

    auto drops = make<QKDropsProcessor>();
    const struct {
        double density;
        int columns, rows, stride;
    } strides[] = {{1, 512, 384, 12}, {0.95, 512, 384, 18}, {0.01, 512, 384, 118}, {1, 2, 2, 1}};
    for (const auto& c : strides) {
        drops->set_settings(c.density, 1);
        EXPECT_EQ(drops->stride(c.columns, c.rows), c.stride) << c.density << " " << c.columns;
    }
    EXPECT_EQ(make<QKOilPaintProcessor>()->getUndoTitle(), "Apply Acrylic Paint");
    EXPECT_EQ(shred->getUndoTitle(), "Apply Torn Paper");
    EXPECT_EQ(drops->getUndoTitle(), "Apply Drops");
}

// The acrylic grid: spacing 13 at Size 20 %, 64 at 100 %; centres within half the jitter
// of their grid points; the stroke's length over its width by Length.
TEST_F(QKBrushEffectsTest, AcrylicStrokesSitOnTheirGridAndStretchByLength) {
    auto p = make<QKOilPaintProcessor>();
    auto layer = flat(130, 130, 0xFF6080A0);
    // Blur as the layer (every stroke in the first pass), direction: angle 0, g = 0.5.
    p->set_maps(flat(65, 65, 0xFF6080A0), flat(65, 65, 0xFF808000));
    const struct {
        double jitter, size;
        int spacing;
    } grids[] = {{0.01, 0.2, 13}, {0.01, 1, 64}, {1, 0.5, 32}};
    for (const auto& g : grids) {
        p->set_settings(g.jitter, g.size, 1);
        const auto quads = recorded(*p, *layer);
        const int count = 130 / g.spacing + 1;
        // Points past the layer's edge read transparent and are skipped.
        std::size_t inside = 0;
        for (const Quad& q : quads) {
            const auto [x, y] = q.at(64, 64);
            const double gx = std::round((x - g.spacing / 2.0) / g.spacing) * g.spacing + g.spacing / 2.0;
            const double gy = std::round((y - g.spacing / 2.0) / g.spacing) * g.spacing + g.spacing / 2.0;
            const double half = g.spacing * 4 * g.jitter / 2;
            EXPECT_LE(std::abs(x - gx), half + 1e-3) << g.size;
            EXPECT_LE(std::abs(y - gy), half + 1e-3) << g.size;
            inside += x >= 0 && y >= 0 && x < 130 && y < 130;
        }
        EXPECT_EQ(inside, quads.size());
        EXPECT_LE(quads.size(), std::size_t(count * count));
        if (g.jitter < 0.1) EXPECT_GE(quads.size(), std::size_t((count - 1) * (count - 1))) << g.size;
    }
    for (const auto& [strokeScale, extra] : {std::pair{1.0, 0.5}, std::pair{2.0, 1.5}, std::pair{0.5, 0.25}}) {
        p->set_settings(0.2, 0.5, strokeScale);
        for (const Quad& q : recorded(*p, *layer)) {
            const double along = length(q.matrix[0], q.matrix[1]), across = length(q.matrix[3], q.matrix[4]);
            EXPECT_NEAR(along - across, extra, 1e-4) << strokeScale;
            EXPECT_GE(across, 0.5 * 0.75 - 1e-4);
            EXPECT_LE(across, 0.5 + 1e-4);
            EXPECT_EQ(q.index[0], 2) << "floor(4 g)";
            EXPECT_NEAR(q.tint[0], 0x60 / 255.0, 1e-6);
        }
    }
}

TEST_F(QKBrushEffectsTest, ShredPiecesCoverTheGridOfTheirStep) {
    auto p = make<QKCollageProcessor>();
    p->set_hintMap(flat(255, 240, 0xFF800000));
    const struct {
        double size;
        int width;
        std::size_t pieces;
    } grids[] = {{0.5, 480, 100}, {0.5, 510, 110}, {0.2, 480, 625}, {1, 480, 25}};
    for (const auto& g : grids) {
        p->set_settings(g.size, 0);
        EXPECT_EQ(recorded(*p, *flat(g.width, 480, 0xFF336699)).size(), g.pieces) << g.size << " " << g.width;
    }
    // The first piece: 0.0936 gives piece 0, 0.847 the size factor 1.92349.
    p->set_settings(0.5, 0);
    const auto quads = recorded(*p, *flat(480, 480, 0xFF336699));
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ(quads[0].index, (std::vector<float>{0, 0}));
    EXPECT_NEAR(length(quads[0].matrix[0], quads[0].matrix[1]), 1.92349 * 0.5, 1e-5);
    const auto [cx, cy] = quads[0].at(128, 128);
    EXPECT_NEAR(cx, 24, 1e-3) << "the first cell's centre";
    EXPECT_NEAR(cy, 24, 1e-3);
    // The hint's red turns the piece: 0 by -pi, 255 by +pi, 128 by about 0.0123.
    for (const auto& [red, angle] : {std::pair{0u, -std::numbers::pi}, std::pair{255u, std::numbers::pi},
                                     std::pair{128u, 2 * std::numbers::pi * (128 / 255.0 - 0.5)}}) {
        p->set_hintMap(flat(240, 240, 0xFF000000u | red << 16));
        const Quad q = recorded(*p, *flat(480, 480, 0xFF336699))[0];
        EXPECT_NEAR(std::atan2(q.matrix[1], q.matrix[0]), std::remainder(angle, 2 * std::numbers::pi), 1e-5) << red;
    }
    EXPECT_NEAR(2 * std::numbers::pi * (128 / 255.0 - 0.5), 0.0123, 1e-4);
}

TEST_F(QKBrushEffectsTest, DropsScatterSkipTransparentCellsAndShiftWithTheSelection) {
    auto p = make<QKDropsProcessor>();
    // Density 1 % scatters drops up to J / 2 = 1600 px from their cells (an opaque layer:
    // every cell draws, in row order).
    p->set_settings(0.01, 1);
    const int every = p->stride(100, 100);
    const auto scattered = recorded(*p, *flat(400, 400, 0xFF102030));
    ASSERT_EQ(scattered.size(), std::size_t(std::pow(100 / every + 1, 2)));
    double farthest = 0;
    for (std::size_t i = 0; i < scattered.size(); ++i) {
        const auto [x, y] = scattered[i].at(128, 128);
        const std::size_t per = std::size_t(100 / every + 1);
        const double gx = 4.0 * every * double(i % per), gy = 4.0 * every * double(i / per);
        farthest = std::max({farthest, std::abs(x - gx), std::abs(y - gy)});
    }
    EXPECT_GT(farthest, 800);
    EXPECT_LE(farthest, 1600);
    // The right half transparent: every drop samples the left half, and fewer are drawn.
    p->set_settings(0.95, 1);
    auto half = flat(400, 400, 0xFF102030);
    half->fillRect(aeris::Rectangle(200, 0, 200, 400), 0);
    const auto all = recorded(*p, *flat(400, 400, 0xFF102030)), some = recorded(*p, *half);
    EXPECT_LT(some.size(), all.size());
    EXPECT_GT(some.size(), 0u);
    for (const Quad& q : some) EXPECT_LT(std::clamp(q.matrix[6], 0.f, 399.f), 200) << "the sample point";
    // A tiny image: step 0, a drop tried at every 4-pixel cell (3 x 3 of an 8 x 8).
    p->set_settings(1, 1);
    EXPECT_EQ(recorded(*p, *flat(8, 8, 0xFF102030)).size(), 9u);
    // The offset moves every drop after scaling, nothing else.
    const auto shifted = recorded(*p, *flat(400, 400, 0xFF102030), aeris::Point(30, 20));
    const auto plain = recorded(*p, *flat(400, 400, 0xFF102030));
    ASSERT_EQ(shifted.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_NEAR(shifted[i].matrix[6], plain[i].matrix[6] - 30, 1e-3);
        EXPECT_NEAR(shifted[i].matrix[7], plain[i].matrix[7] - 20, 1e-3);
        EXPECT_EQ(shifted[i].tint, plain[i].tint);
    }
}

// The same layer and settings give the same bytes in every run, whatever used the shared
// generator in between, and after the session is started again.
TEST_F(QKBrushEffectsTest, SequencesRepeatAcrossRunsAndSessions) {
    std::vector<std::shared_ptr<QKBrushEffectProcessor>> effects = {
        make<QKOilPaintProcessor>(), make<QKCollageProcessor>(), make<QKDropsProcessor>()};
    for (const auto& p : effects) {
        auto model = document(picture(96, 64));
        manager->setProcessorList({p});
        start(model, p);
        extension::QKGLCommandSequence first, second, third;
        p->previewSequence(first);
        for (int i = 0; i < 7; ++i) utils::QKUtils::seedRandom();
        p->previewSequence(second);
        EXPECT_GT(quadsOf(first).size(), 1u) << p->className();
        EXPECT_EQ(bytesOf(first), bytesOf(second)) << p->className();
        send(p, "CancelFilter");
        settle();
        start(model, p);
        p->previewSequence(third);
        EXPECT_EQ(bytesOf(first), bytesOf(third)) << p->className();
        send(p, "CancelFilter");
        settle();
        EXPECT_FALSE(model->modal());
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

// The recorded quads against the Parts' grids re-derived with numpy, and their drawing by
// the engine against numpy's (cell warped, tinted, laid over).
TEST_F(QKBrushEffectsTest, QuadsAndTheirDrawingMatchNumpy) {
    auto acrylic = make<QKOilPaintProcessor>();
    acrylic->set_settings(0.2, 0.3, 2);
    auto shred = make<QKCollageProcessor>();
    shred->set_settings(0.75, 0.5);
    auto drops = make<QKDropsProcessor>();
    drops->set_settings(0.9, 2);
    const struct {
        std::shared_ptr<QKBrushEffectProcessor> p;
        int effect, columns, rows, side;
        std::vector<double> settings;
        // Shrunk strokes are drawn from two mip levels, whose weights the software
        // renderer rounds its own way at sharp brush edges: 6 there, 3 elsewhere.
        int tolerance;
    } cases[] = {{acrylic, 0, 2, 4, 128, {0.2, 0.3, 2}, 6},
                 {shred, 1, 1, 4, 256, {0.75, 0.5}, 3},
                 {drops, 2, 2, 2, 256, {0.9, 2}, 3}};
    const int W = 240, H = 144;
    lumora::test::TempDir root;
    std::string folders;
    for (const auto& c : cases) {
        const std::filesystem::path dir = root / c.p->className();
        std::filesystem::create_directories(dir);
        folders += " " + dir.string();
        auto model = document(picture(W, H));
        manager->setProcessorList({c.p});
        start(model, c.p);
        settle();
        extension::QKGLCommandSequence seq;
        c.p->previewSequence(seq);
        auto gl = extension::QKExtensionWrapper::get_instance();
        ASSERT_EQ(gl->executeSequence(seq.sequence()), 0);
        auto back = std::make_shared<aeris::BitmapData>(W, H, true, 0);
        ASSERT_EQ(gl->readPixels(back), 0);
        std::ofstream(dir / "seq.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(seq.sequence()->data()), std::streamsize(seq.sequence()->length()));
        dump(dir / "source.raw", *layerCopyOf(*model));
        dump(dir / "readback.raw", *back);
        std::ofstream text(dir / "case.txt");
        text << "effect " << c.effect << "\nsource " << W << " " << H << "\nscale 1\noffset 0 0\nrect 0 0 " << W << " "
             << H << "\ntolerance " << c.tolerance << "\nsettings";
        for (double s : c.settings) text << " " << s;
        text << "\ncells " << c.columns << " " << c.rows << " " << c.side << "\n";
        std::shared_ptr<aeris::BitmapData> atlas, hint, blur;
        if (auto a = std::dynamic_pointer_cast<QKOilPaintProcessor>(c.p)) {
            atlas = a->get_brushMaps()[8], hint = a->get_hintMap(), blur = a->get_blurMap();
        } else if (auto s = std::dynamic_pointer_cast<QKCollageProcessor>(c.p)) {
            atlas = s->get_paperMaps()[4], hint = s->get_hintMap();
        } else {
            atlas = std::dynamic_pointer_cast<QKDropsProcessor>(c.p)->get_dropMaps()[4];
        }
        text << "atlas " << atlas->width() << " " << atlas->height() << "\n";
        dump(dir / "atlas.raw", *atlas);
        if (hint) {
            text << "hint " << hint->width() << " " << hint->height() << "\n";
            dump(dir / "hint.raw", *hint);
        }
        if (blur) {
            text << "blur " << blur->width() << " " << blur->height() << "\n";
            dump(dir / "blur.raw", *blur);
        }
        text.close();
        send(c.p, "CancelFilter");
        settle();
    }
    // One interpreter for the three cases.
    const std::string script =
        (lumora::test::sourceDir() / "tests/editor/processor/brush_effects_reference.py").string();
    const std::string out = (root / "out.txt").string();
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + folders + " > " + out).c_str()), 0) << readFile(out);
    EXPECT_TRUE(log.empty()) << log.front();
}

// Slider moves with pauses: a run at each, the newest shown; Apply right after a move
// commits that move's picture, equal to a fresh preview of it; one undo step; Cancel keeps
// the layer.
TEST_F(QKBrushEffectsTest, ApplyCommitsThePictureOfTheLastSetting) {
    auto p = make<QKOilPaintProcessor>();
    auto source = picture(96, 64);
    const Image original = imageOf(*source);
    auto model = document(source->clone());
    start(model, p);
    settle();
    const Image first = workingImage(*model);
    EXPECT_NE(first.words, original.words) << "the first preview";
    send(p, "scaleLive", 0.3);
    send(p, "scaleLive", 0.7);
    send(p, "scale", 0.9);
    settle();
    const Image rested = workingImage(*model);
    EXPECT_NE(rested.words, first.words);
    send(p, "CancelFilter");
    EXPECT_EQ(layerImage(*model).words, original.words) << "Cancel keeps the layer";
    EXPECT_FALSE(model->undoManager()->canUndo());
    EXPECT_FALSE(p->get_blurMap()) << "the maps go with the session";

    // A fresh session at 0.9 shows the rested picture again; a move then Apply at once.
    start(model, p);
    EXPECT_TRUE(p->get_blurMap()) << "rebuilt";
    settle();
    EXPECT_EQ(workingImage(*model).words, rested.words);
    send(p, "scaleLive", 0.4);
    settle();
    const Image wanted = workingImage(*model);
    send(p, "scale", 0.9);
    send(p, "scaleLive", 0.4);
    send(p, "ApplyFilter");
    loop_.loop()->runUntilIdle();
    EXPECT_EQ(layerImage(*model).words, wanted.words) << "the newest setting, not an older preview";
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Acrylic Paint");
    EXPECT_FALSE(model->modal());
    EXPECT_TRUE(log.empty()) << log.front();
}

// Through a feathered selection the layer stays where nothing is selected, the effect
// shows where all is (drops: nothing under them), and Apply writes that picture.
TEST_F(QKBrushEffectsTest, ThePreviewBlendsThroughTheSelection) {
    for (const auto& p :
         std::vector<std::shared_ptr<QKBrushEffectProcessor>>{make<QKDropsProcessor>(), make<QKOilPaintProcessor>()}) {
        auto source = picture(96, 64);
        const Image original = imageOf(*source);
        auto model = document(source->clone());
        featheredSelection(*model);
        manager->setProcessorList({p});
        start(model, p);
        settle();
        const Image shown = workingImage(*model);
        int outside = 0, inside = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                const std::size_t i = std::size_t(y * 96 + x);
                if (x < 96 / 8) outside += shown.words[i] != original.words[i];
                if (x >= 96 / 8 + 96 / 4) inside += shown.words[i] != original.words[i];
            }
        EXPECT_EQ(outside, 0) << p->className();
        EXPECT_GT(inside, 96 * 64 / 4) << p->className();
        send(p, "ApplyFilter");
        loop_.loop()->runUntilIdle();
        EXPECT_EQ(layerImage(*model).words, shown.words) << p->className();
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

// Refused filter, a failing run, a failing tile: an alert, no step, the layer as it was.
TEST_F(QKBrushEffectsTest, GLFailuresShowAnAlertAndApplyNothing) {
    for (auto fails : {FailingFacade::Fails::Filter, FailingFacade::Fails::Run}) {
        auto facade = FailingFacade::make(fails);
        extension::QKExtensionWrapper::InstanceScope installed{facade};
        log.clear();
        auto p = make<QKCollageProcessor>();
        auto source = picture(96, 64);
        const Image original = imageOf(*source);
        auto model = document(source->clone());
        start(model, p);
        settle();
        EXPECT_TRUE(model->modal()) << "the editor stays still under the panel";
        EXPECT_TRUE(p->failed());
        EXPECT_TRUE(alerted()) << int(fails);
        if (fails == FailingFacade::Fails::Filter) EXPECT_EQ(log.front(), "createParticleFilter(): -1000\n");
        send(p, "ApplyFilter");
        loop_.loop()->runUntilIdle();
        EXPECT_EQ(layerImage(*model).words, original.words) << int(fails);
        EXPECT_FALSE(model->undoManager()->canUndo()) << "no step recorded for nothing";
        EXPECT_FALSE(model->modal());
    }
    // A big document whose second tile fails: the run ends, the layer unchanged.
    auto facade = FailingFacade::make(FailingFacade::Fails::SecondTile);
    extension::QKExtensionWrapper::InstanceScope installed{facade};
    log.clear();
    auto p = make<QKDropsProcessor>();
    auto source = picture(2100, 40);
    const Image original = imageOf(*source);
    auto model = document(source->clone());
    ASSERT_TRUE(model->isBigMode());
    start(model, p);
    settle();
    send(p, "ApplyFilter");
    runFrames([&] { return !manager->tiling(); });
    EXPECT_EQ(layerImage(*model).words, original.words);
    EXPECT_FALSE(model->undoManager()->canUndo());
    EXPECT_TRUE(alerted());
    EXPECT_FALSE(model->modal());
}

// A big document applies tile by tile, each tile with a filter of its own size, and the
// tiles join without a seam: the same as one drawing of the whole image.
TEST_F(QKBrushEffectsTest, TilesHaveFiltersOfTheirSizeAndJoinWithoutASeam) {
    auto facade = FailingFacade::make(FailingFacade::Fails::None);
    extension::QKExtensionWrapper::InstanceScope installed{facade};
    auto p = make<QKCollageProcessor>();
    p->set_settings(0.3, 0);
    auto source = picture(2100, 40);
    auto model = document(source->clone());
    start(model, p);
    settle();
    send(p, "ApplyFilter");
    facade->sizes.clear();
    runFrames([&] { return !manager->tiling(); });
    EXPECT_EQ(facade->sizes, (std::vector<std::pair<int, int>>{{2048, 40}, {52, 40}}));
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Torn Paper");
    const Image tiled = layerImage(*model);

    // The whole image in one filter, the direction map of this session's layer.
    auto again = document(source->clone());
    p->setupMaps(*again);
    auto gl = extension::QKExtensionWrapper::get_instance();
    ASSERT_EQ(gl->createContext(), 0);
    ASSERT_EQ(gl->createFilterEx(2100, 40, panelkit::shaderSource("transformVertexShader"),
                                 panelkit::shaderSource("multiplyParticleShader")),
              0);
    gl->setVertexAttribDataFloat(0, 2, {0, 0, 256, 0, 0, 256, 256, 256});
    gl->prepareTextureFromBitmapData(0, p->get_paperMaps()[4], 5, 1);
    gl->setParamFloatMulti("texTessel", {1, 4}, 2);
    extension::QKGLCommandSequence seq;
    p->renderInto(*source, seq, aeris::Point(0, 0), std::nullopt, 1.0);
    ASSERT_EQ(gl->executeSequence(seq.sequence()), 0);
    auto whole = std::make_shared<aeris::BitmapData>(2100, 40, true, 0);
    ASSERT_EQ(gl->readPixels(whole), 0);
    gl->destroyFilter();
    gl->destroyContext();
    int most = 0;
    const std::string where = worst(tiled, imageOf(*whole), &most);
    EXPECT_LE(most, 1) << where;
}

}  // namespace
}  // namespace editor::processor::test
