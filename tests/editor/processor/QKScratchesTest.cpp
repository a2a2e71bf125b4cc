// The scratches: the map of the chosen artwork in texture unit 1, uploaded once per change
// (previews, a tiled apply, and a direct apply too); the effect against its formula over
// the real artwork, in the preview (the whole image) and in tiles.
#include "EffectFixture.h"

#include <fstream>
#include <sstream>

#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "cmf/QKCMFSymbols.h"
#include "editor/processor/QKScratchesProcessor.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace editor::processor::test {
namespace {

// The device facade that counts the uploads into texture unit 1.
class CountingFacade : public extension::QKDeviceExtensionWrapper {
public:
    static std::shared_ptr<CountingFacade> make() { return std::shared_ptr<CountingFacade>(new CountingFacade()); }
    // The call is counted before it is forwarded, so an upload that fails still counts. Slot 1
    // holds the map; uploads to the other slots pass through uncounted.
    int updateTextureFromBitmapData(int slot, const extension::BitmapDataPtr& bitmap,
                                    const std::optional<aeris::Rectangle>& source,
                                    const std::optional<aeris::Point>& destination) override {
        if (slot == 1) ++uploads;
        return QKDeviceExtensionWrapper::updateTextureFromBitmapData(slot, bitmap, source, destination);
    }
    int uploads = 0;
};

// The map as the shader reads it: premultiplied words, straight colour mixed by its alpha.
Image scratched(const Image& im, const Image& map, double amount) {
    // The copy supplies the size; its words are then replaced one by one.
    Image out = im;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // The map repeats every 512 pixels in both directions: column 599 of a 600 pixel wide
            // picture reads map column 87.
            const V4 p = im.at(x, y), s = map.at(x % 512, y % 512);
            // Alpha is divided out before the mix and put back afterwards. The weight is amount
            // times the map's alpha, so 0.75 over a half-transparent map pixel gives 0.375, and a
            // clear map pixel leaves the picture as it was. The result keeps the picture's own
            // alpha.
            const V3 c = straight(p), m = straight(s);
            out.words[std::size_t(y) * std::size_t(im.width) + std::size_t(x)] =
                word(withAlpha(mix(c, m, amount * s.a), p.a));
        }
    return out;
}

class QKScratchesTest : public EffectTest {
protected:
    // The resource classes and the symbols are defined before the artwork XML is loaded. The load
    // is asserted, so a failure shows here and not later as a blank map.
    void SetUp() override {
        EffectTest::SetUp();
        neb::NEBResourceClasses::define();
        cmf::QKCMFSymbols::define();
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "artwork-previews.xml");
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_TRUE(neb::NEBResource::loadResource(aeris::XML::parse(text.str())));
    }
    // Makes a fresh processor the manager's whole list and sets the shader's first parameter to
    // 0.75, the same amount the tests pass to scratched(). Starting it on a document is left to
    // the caller.
    std::shared_ptr<QKScratchesProcessor> scratches() {
        auto p = neb::NEBObject::create<QKScratchesProcessor>();
        p->set_shaderID("scratches");
        manager->setProcessorList({p});
        shaders->getShaderObjectForName("scratches")->params[0]->value = 0.75;
        return p;
    }
    // Sends what the map popup sends, with the index under "selectedItem". Callers read
    // get_mapBitmap() straight afterwards, so the new map has to be in place when the message
    // returns.
    void choose(const std::shared_ptr<QKScratchesProcessor>& p, int index) {
        auto m = std::make_shared<neb::NEBControlMessage>(QKScratchesProcessor::SELECTOR_MAP_POPUP, p, false);
        aeris::Value data = aeris::Value::map();
        data.set("selectedItem", aeris::Value(index));
        m->set_data(data);
        EXPECT_TRUE(p->handleControlMessage(m));
    }
    // Runs previews to their end.
    void settle() {
        // The GL work is joined first; the loop then delivers what that work posted. The other way
        // round, events of a run still going would be left waiting.
        extension::QKExtensionWrapper::get_instance()->asyncJoin();
        loop_.loop()->runUntilIdle();
    }
};

TEST_F(QKScratchesTest, TheMapIsUploadedOncePerChangeAlsoByADirectApply) {
    auto counting = CountingFacade::make();
    // Installed before the document and the processor exist, so that their uploads go through the
    // counter until the scope ends.
    extension::QKExtensionWrapper::InstanceScope installed{counting};
    auto model = document(fixture(64, 32));
    auto p = scratches();
    manager->startUIFilter(model, p, nullptr);
    EXPECT_EQ(p->get_mapIdx(), 0) << "a new processor starts with the metal map";
    const Image metal = imageOf(*p->get_mapBitmap());
    p->setupPanel(nullptr);
    EXPECT_EQ(counting->uploads, 1) << "the panel's first preview";
    p->previewShader(nullptr);
    p->previewShader(nullptr);
    EXPECT_EQ(counting->uploads, 1) << "previews without a change";
    choose(p, 3);
    EXPECT_EQ(counting->uploads, 2) << "a new map previews at once";
    EXPECT_NE(imageOf(*p->get_mapBitmap()).words, metal.words) << "the crumpled map is another picture";
    p->previewShader(nullptr);
    EXPECT_EQ(counting->uploads, 2);
    // The previews still running are finished before Cancel takes the processor's state away.
    settle();
    neb::NEBControlMessage::send(p, "CancelFilter", p);

    // A direct apply declares the texture and fills it before it runs.
    auto target = std::make_shared<aeris::BitmapData>(64, 32, true, 0);
    ASSERT_TRUE(p->process(*model, layerCopyOf(*model), target));
    // Two uploads came from the previews, and the direct apply adds one of its own although the
    // chosen map is the same.
    EXPECT_EQ(counting->uploads, 3);
    EXPECT_FALSE(p->get_mapBitmap()) << "the direct apply frees its map";
    // The streamed part is evaluated on failure alone, so front() is not called on an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QKScratchesTest, PreviewDirectAndTiledMatchTheFormulaOverTheArtwork) {
    auto context = extension::QKGL::getExtensionContext();
    ASSERT_TRUE(context);
    int finished = 0;
    const auto listener =
        context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr&) { ++finished; });
    // Both widths exceed 512, so the map's repeat is covered each time. Which branch runs below is
    // decided by the model's own big mode.
    for (const auto& [width, height, map] : {std::tuple{600, 40, 1}, std::tuple{2100, 64, 2}}) {
        auto source = fixture(width, height);
        const Image original = imageOf(*source);
        // The document gets a clone, so source keeps its original pixels for the direct apply
        // further down.
        auto model = document(source->clone());
        auto p = scratches();
        manager->startUIFilter(model, p, nullptr);
        // Reset before the panel's first preview: that one and the one choose() starts make up the
        // two events awaited below.
        finished = 0;
        p->setupPanel(nullptr);
        choose(p, map);
        // Taken while the filter is open, since a direct apply frees the map.
        const Image mapImage = imageOf(*p->get_mapBitmap());
        ASSERT_NE(mapImage.words, std::vector<std::uint32_t>(mapImage.words.size(), 0)) << "the artwork is drawn";
        const Image formula = scratched(original, mapImage, 0.75);
        ASSERT_NE(formula.words, original.words) << "the map scratches the picture";
        int most = 0;
        std::string where;
        if (model->isBigMode()) {
            neb::NEBControlMessage::send(p, "ApplyFilter", p);
            // Apply returns with the tiles still under way; frames are run until the last one is
            // done.
            ASSERT_TRUE(manager->tiling());
            runFrames([&] { return !manager->tiling(); });
            where = worst(layerImage(*model), formula, &most);
        } else {
            lumora::test::pumpUntil(*loop_.loop(), [&] { return finished >= 2; });
            where = worst(imageOf(*model->layerManager()->workingBitmapData()), formula, &most);
            EXPECT_LE(most, 2) << "preview " << where;
            neb::NEBControlMessage::send(p, "CancelFilter", p);
            // The direct apply draws the map itself, now the chosen one.
            auto target = std::make_shared<aeris::BitmapData>(width, height, true, 0);
            ASSERT_TRUE(p->process(*model, source, target));
            where = worst(imageOf(*target), formula, &most);
        }
        EXPECT_LE(most, 2) << width << " x " << height << " " << where;
    }
    // The listener holds a reference to the local counter, so it is removed before the counter
    // goes out of scope.
    context->removeEventListener(listener);
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace editor::processor::test
