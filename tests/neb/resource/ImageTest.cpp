/*
 * Tests how an image gets its display object and plays it. A picture can come from an object, a
 * class name, bytes or a path, and each request hands over a state message whose answers the
 * shared recorder collects. Objects, class names and refused inputs are answered inside the call,
 * while pictures that need decoding are answered later, once the loop has run. The animation tests
 * advance the loop by set amounts and read the clip's current frame. The last tests go through
 * image items in resource files, which create and set up the images themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResourceTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace neb::test {
namespace {

class ImageTest : public ResourceRun {
protected:
    void SetUp() override {
        ResourceRun::SetUp();
        // An artwork clip "tenFrames" of ten frames, 30 x 20.
        std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)";
        // Each group is one frame of the clip, so the ten passes here give the ten frames that the
        // animation tests count on.
        for (int i = 0; i < 10; ++i) svg += R"(<g><rect width="30" height="20" fill="#f00"/></g>)";
        writeFile("artwork/tenFrames.svg", svg + "</svg>");
        // The library is one shared instance, found through a static call. It is set after the
        // base set-up, which provides the directory, and TearDown removes it before the base
        // cleans up, so no later test finds a library for a directory that is gone.
        aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(app.path() / "artwork"));
    }
    void TearDown() override {
        aeris::ArtworkLibrary::setInstance(nullptr);
        ResourceRun::TearDown();
    }
    static NEBImagePtr image() { return NEBObject::create<NEBImage>(); }
    // Goes straight to the library, for tests that need to hold the clip themselves and look at
    // its frames.
    static std::shared_ptr<aeris::MovieClip> clip() {
        return aeris::ArtworkLibrary::instance()->createClip("tenFrames");
    }
};

TEST_F(ImageTest, DisplayObjectIsReadyBeforeTheCallReturns) {
    auto img = image();
    // Set before the image gets its content, because the animation is expected to be on as soon as
    // the init call returns.
    img->set_autoStart(true);
    img->initFromClassName("tenFrames", recorder->message());
    // Checked without running the loop: the answer has to come from within the call.
    ASSERT_EQ(recorder->answers.size(), 1u);
    EXPECT_EQ(recorder->answers[0].state, NEBImage::STATE_LOADED);
    EXPECT_EQ(recorder->answers[0].sender, img.get());
    EXPECT_EQ(img->get_origWidth(), 30);
    EXPECT_EQ(img->get_origHeight(), 20);
    EXPECT_TRUE(img->get_animates());
    ASSERT_TRUE(img->getMovieClip());
    EXPECT_EQ(img->getMovieClip()->currentFrame(), 1);

    // The requester hears once.
    img->sendStateMessage(NEBImage::STATE_LOADED);
    // The request was already answered, so a second loaded state must not reach the same recorder
    // message again.
    EXPECT_EQ(recorder->answers.size(), 1u);
}

TEST_F(ImageTest, InputsThatMakeNoPictureAreAnsweredWithAnError) {
    // Registers a class that can be found and created but is not a display object. That separates
    // this error from the one for a name that is not defined.
    NEBClassDomain::currentDomain()->define("NotDisplay", [] { return std::make_shared<NEBPrefs>(); });
    struct Case {
        const char* name;
        std::function<void(const NEBImagePtr&, const std::shared_ptr<NEBStateMessage>&)> init;
        const char* reason;
    };
    const Case cases[] = {
        {"null display object", [](auto& i, auto& m) { i->initFromDisplayObject(nullptr, m); }, "no display object"},
        {"empty class name", [](auto& i, auto& m) { i->initFromClassName("", m); }, "no class name"},
        {"undefined class", [](auto& i, auto& m) { i->initFromClassName("Nowhere", m); }, "'Nowhere' is not defined"},
        {"class of no display object", [](auto& i, auto& m) { i->initFromClassName("NotDisplay", m); },
         "makes no display object"},
        {"empty path", [](auto& i, auto& m) { i->initFromURL("", m); }, "no path"},
        {"null bytes", [](auto& i, auto& m) { i->initFromByteArray(nullptr, m); }, "no bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->answers.clear();
        // The image is a temporary and is gone after this line, which is enough because these
        // errors are answered before the call returns.
        c.init(image(), recorder->message());
        ASSERT_EQ(recorder->answers.size(), 1u);
        EXPECT_EQ(recorder->answers[0].state, NEBImage::STATE_ERROR);
        // Looks for the reason anywhere in the description, so the wording around it may change.
        EXPECT_NE(recorder->answers[0].errorDescription.find(c.reason), std::string::npos)
            << recorder->answers[0].errorDescription;
    }
}

TEST_F(ImageTest, PicturesFromBytesPathsAndURLs) {
    // Stored without the leading "resource/", yet requested below as resource/pics/inpackage.png.
    // The file on disk in the next line keeps the full path. The pictures have different widths,
    // 3, 4 and 6, so one taken from the wrong place would show.
    framework->addToPackage("pics/inpackage.png", pngBytes(4, 4));
    writeFile("resource/pics/onfile.png", pngBytes(6, 3));
    struct Case {
        const char* name;
        std::function<void(const NEBImagePtr&, const std::shared_ptr<NEBStateMessage>&)> init;
        const char* state;
        double width;
    };
    auto bytes = [](const std::string& b) { return std::make_shared<aeris::ByteArray>(std::string_view(b)); };
    const Case cases[] = {
        {"bytes", [&](auto& i, auto& m) { i->initFromByteArray(bytes(pngBytes(3, 2)), m); }, NEBImage::STATE_LOADED, 3},
        {"package path", [](auto& i, auto& m) { i->initFromURL("resource/pics/inpackage.png", m); },
         NEBImage::STATE_LOADED, 4},
        {"file", [](auto& i, auto& m) { i->initFromURL("resource/pics/onfile.png", m); }, NEBImage::STATE_LOADED, 6},
        {"damaged bytes", [&](auto& i, auto& m) { i->initFromByteArray(bytes(pngBytes(3, 2).substr(0, 40)), m); },
         NEBImage::STATE_ERROR, 0},
        {"missing file", [](auto& i, auto& m) { i->initFromURL("resource/pics/none.png", m); }, NEBImage::STATE_ERROR,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->answers.clear();
        // Held in a variable because the answer comes later and the image is examined after it.
        auto img = image();
        c.init(img, recorder->message());
        EXPECT_TRUE(recorder->answers.empty()) << "decoding is never done inside the call";
        ASSERT_TRUE(waitForAnswers(1));
        EXPECT_EQ(recorder->answers[0].state, c.state) << recorder->answers[0].errorDescription;
        // Turned into a string so that the text is compared and not the addresses of two character
        // pointers.
        if (std::string(c.state) == NEBImage::STATE_LOADED) {
            EXPECT_EQ(img->get_origWidth(), c.width);
            ASSERT_TRUE(img->getBitmap());
            EXPECT_EQ(img->getMovieClip(), nullptr);
            img->startAnimation();
            EXPECT_FALSE(img->get_animates()) << "a bitmap never animates";
        } else {
            EXPECT_TRUE(std::dynamic_pointer_cast<DisplayLoader>(img->get_displayObject()))
                << "a failed image keeps its loader";
        }
    }

    // Empty bytes are a picture of no size, ready at once.
    recorder->answers.clear();
    auto empty = image();
    // An empty array is not the same as a null one: null is answered with the error "no bytes",
    // while this counts as loaded with a width of 0. The answer is there without waiting, as there
    // is nothing to decode.
    empty->initFromByteArray(std::make_shared<aeris::ByteArray>(), recorder->message());
    ASSERT_EQ(recorder->answers.size(), 1u);
    EXPECT_EQ(recorder->answers[0].state, NEBImage::STATE_LOADED);
    EXPECT_EQ(empty->get_origWidth(), 0);
}

TEST_F(ImageTest, ClipAnimatesWhileOnTheStage) {
    auto stage = aeris::Stage::create(100, 100);
    // The class name is needed because the new variable is already in scope in its own initialiser
    // and hides the function of the same name.
    auto clip = ImageTest::clip();
    auto img = image();
    // 20 frames a second make an interval of 1000 / 20 = 50 ms, and ten frames make a run of 500
    // ms. The times used below follow from these two numbers.
    img->set_frameRate(20);
    img->set_loopCount(2);
    img->initFromDisplayObject(clip);
    img->startAnimation();
    ASSERT_TRUE(img->get_animMessage());
    EXPECT_EQ(img->get_animMessage()->get_interval(), 50);
    EXPECT_EQ(img->get_animMessage()->get_duration(), 500);
    EXPECT_EQ(clip->currentFrame(), 1);

    loop->advance(200);
    EXPECT_EQ(clip->currentFrame(), 1) << "no ticks off the stage";

    // Time starts to count here: the 200 ms spent off the stage must not move the clip on, or the
    // frame after the next 250 ms would be a later one.
    stage->addChild(clip);
    loop->advance(250);
    EXPECT_EQ(clip->currentFrame(), 5) << "1 + floor(250 / 500 * 9)";
    loop->advance(250);
    EXPECT_EQ(clip->currentFrame(), 10) << "the last frame ends a run";
    // The second run ends here, 1000 ms after the clip joined the stage.
    loop->advance(500);
    EXPECT_EQ(clip->currentFrame(), 10);
    loop->advance(1000);
    EXPECT_EQ(clip->currentFrame(), 10) << "two runs, then the last frame stays";

    // Leaving and joining the stage plays it again from the first frame.
    stage->removeChild(clip);
    stage->addChild(clip);
    EXPECT_EQ(clip->currentFrame(), 1);

    // Kept to show that starting an animation that is already running goes on with the same
    // message and does not create a second timer for the clip.
    auto message = img->get_animMessage();
    img->startAnimation();
    EXPECT_EQ(img->get_animMessage(), message) << "one timer message";
    loop->advance(100);
    // The frame is read and not written as a number, because the check is only that 300 ms after
    // the stop it is still the same.
    const int shown = clip->currentFrame();
    img->stopAmination();
    EXPECT_FALSE(img->get_animates());
    EXPECT_EQ(img->get_animMessage(), nullptr);
    loop->advance(300);
    EXPECT_EQ(clip->currentFrame(), shown) << "the clip keeps the frame it showed";
}

TEST_F(ImageTest, FrameRateDefaults) {
    struct Case {
        double frameRate;
        std::int32_t interval;
    };
    // Rates of zero and below fall back to 40 ms, while positive ones give 1000 divided by the
    // rate: 20 gives 50 ms and 1000 gives 1 ms.
    for (const Case& c : {Case{0, 40}, Case{20, 50}, Case{-5, 40}, Case{1000, 1}}) {
        SCOPED_TRACE(c.frameRate);
        auto img = image();
        img->set_frameRate(c.frameRate);
        img->initFromDisplayObject(clip());
        img->startAnimation();
        ASSERT_TRUE(img->get_animMessage());
        EXPECT_EQ(img->get_animMessage()->get_interval(), c.interval);
        // The duration is the interval times the clip's ten frames, so the default of 40 ms makes
        // a run of 400 ms.
        EXPECT_EQ(img->get_animMessage()->get_duration(), c.interval * 10);
    }
}

TEST_F(ImageTest, ImageItemsMakeNewImages) {
    framework->addToPackage("pics/a.png", pngBytes(2, 2));
    loadFile("resource/ui.xml", R"(<resources><resource id="images">
        <imageResource id="both" url="pics/a.png" className="tenFrames"/>
        <imageResource id="star" className="tenFrames" autoStart="true" frameRate="12" loopCount="3"/>
        <imageResource id="nothing"/>
      </resource></resources>)");
    // Loading the file was answered too. That answer is dropped so that the count of two below
    // covers only the two image requests.
    recorder->answers.clear();

    auto star = NEBImageResource::loadImage("star", recorder->message());
    ASSERT_TRUE(star);
    EXPECT_EQ(star->get_resID(), "star");
    EXPECT_EQ(star->get_frameRate(), 12);
    EXPECT_EQ(star->get_loopCount(), 3);
    EXPECT_TRUE(star->get_animates());
    // Called without a message, so it adds no answer to the count that is awaited below.
    EXPECT_NE(NEBImageResource::loadImage("star"), star) << "every call makes a new image";

    auto both = NEBImageResource::loadImage("both", recorder->message());
    // One answer is for star and one for both. The second has to be waited for, because its
    // picture comes from a url and must be decoded.
    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_TRUE(both->getBitmap()) << "the url wins over the class name";

    // An item with neither url nor class name gives no image at all, and neither does an unknown
    // id, so callers have to expect null.
    EXPECT_EQ(NEBImageResource::loadImage("nothing"), nullptr);
    EXPECT_EQ(NEBImageResource::loadImage("unknown"), nullptr);
}

TEST_F(ImageTest, NetworkPictureInAResourceIsRefused) {
    loadFile("resource/ui.xml", R"(<resources><resource id="remote">
        <imageResource id="far" url="http://example.org/a.png"/></resource></resources>)");
    // The refusal comes while the resource loads, without a wait for any network, and names the
    // item at fault.
    ASSERT_EQ(recorder->answers.size(), 1u);
    EXPECT_EQ(recorder->answers[0].state, NEBResource::STATE_ERROR);
    EXPECT_NE(recorder->answers[0].errorDescription.find("item 'far'"), std::string::npos);
    recorder->answers.clear();
    // Asking for the item afterwards is refused as well, again with an answer inside the call.
    NEBImageResource::loadImage("far", recorder->message());
    ASSERT_EQ(recorder->answers.size(), 1u);
    EXPECT_EQ(recorder->answers[0].state, NEBImage::STATE_ERROR);
}

}  // namespace
}  // namespace neb::test
