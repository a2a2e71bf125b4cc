// The artwork symbols: found by qualified name in the program's own class domain, made
// by image id through the resource tables, animated by their image holders on the
// runtime's clock, and kept by the keep-list without being made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "cmf/QKCMFResources.h"
#include "cmf/QKCMFSymbols.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace cmf::test {
namespace {

// Lookups of the program's symbols need this full form; the first test below shows that the bare
// name gives null.
std::string qualified(const char* name) { return std::string(QKCMFSymbols::PACKAGE) + "." + name; }

// Hears the state an image answers with.
class StateRecorder : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        // Kept in order of arrival. The tests mostly compare the whole list, so a second,
        // unexpected answer fails just as a wrong one does.
        states.push_back(message->get_state());
        return true;
    }
    // Makes a new message for each request, with the recorder itself as the object to answer. It
    // hands out a shared pointer to the recorder, so the tests make recorders with
    // NEBObject::create and not as plain locals.
    std::shared_ptr<neb::NEBStateMessage> message() {
        return std::make_shared<neb::NEBStateMessage>("image", sharedAs<neb::NEBObject>());
    }
    std::vector<std::string> states;
};

// The loop and the class state scope are members, so they exist before the constructor body
// defines the symbols and outlast the destructor body that clears the library.
class QKCMFSymbolsTest : public ::testing::Test {
protected:
    QKCMFSymbolsTest() : loop_(aeris::MainLoop::createVirtual()) {
        neb::NEBResourceClasses::define();
        QKCMFSymbols::define();
        useArtwork(lumora::test::sourceDir() / "resource" / "artwork");
    }
    ~QKCMFSymbolsTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // Replaces the library set by the constructor. A test that brings its own art calls this
    // before it makes its clips.
    static void useArtwork(const std::filesystem::path& folder) {
        aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(folder));
    }
    // Each call loads a separate resource, which lets a test declare the same id in two of them.
    static std::shared_ptr<neb::NEBResource> load(const std::string& items) {
        return neb::NEBResource::loadResource(aeris::XML::parse("<resource>" + items + "</resource>"));
    }
    // "no clip" stands for two cases, no class at all and an instance that is not a MovieClip; a
    // caller that cares must check the class reference as well.
    static std::string artworkOf(const neb::NEBResource::ClassRef& symbolClass) {
        auto clip = symbolClass ? std::dynamic_pointer_cast<aeris::MovieClip>(symbolClass->newInstance()) : nullptr;
        return clip ? clip->artworkId() : std::string("no clip");
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
};

TEST_F(QKCMFSymbolsTest, SymbolsAreClassesOfTheProgramsOwnDomainByQualifiedName) {
    // Returns a factory that keeps its own copy of the name, so it can be stored in a domain and
    // run later. It makes a plain Sprite, which artworkOf reports as "no clip".
    auto sprite = [](const std::string& name) {
        return [name]() -> std::shared_ptr<aeris::Object> {
            auto made = std::make_shared<aeris::Sprite>();
            made->setName(name);
            return made;
        };
    };
    // A library that defines the same names: the program's own domain answers first.
    auto library = std::make_shared<neb::NEBClassDomain>();
    neb::NEBResource::set_libDomain(library);
    // If the library answered for this name, the result would be a Sprite and read "no clip".
    // Getting "pushButton" below therefore proves that the program's own domain was asked first.
    library->define(qualified("PushButton"), sprite("library"));
    library->define(qualified("Helper"), sprite("library"));
    // The false marks the name as not being a class. The lookup must stop at this entry and give
    // null, not go on to the library's Helper.
    neb::NEBClassDomain::currentDomain()->define(
        std::make_shared<neb::NEBDefinition>(qualified("Helper"), sprite("own"), false));

    struct Case {
        std::string name, artwork;
    };
    // The artwork id need not follow the class name: DocWindow draws "documentWindow". The package
    // alone and a name without its package must find nothing.
    const std::vector<Case> cases = {
        {qualified("PushButton"), "pushButton"},
        {qualified("DocWindow"), "documentWindow"},
        {qualified("NEBMobileKeyboardKey"), "NEBMobileKeyboardKey"},
        // Defined by the program as no class: null, whatever the library holds.
        {qualified("Helper"), "no clip"},
        {qualified("NoSuchSymbol"), "no clip"},
        {QKCMFSymbols::PACKAGE, "no clip"},
        {"PushButton", "no clip"},
    };
    for (const Case& c : cases) {
        auto symbolClass = neb::NEBResource::getClassForName(c.name);
        EXPECT_EQ(artworkOf(symbolClass), c.artwork) << c.name;
        // The text alone can't tell a missing class from the library's Sprite, so null is checked
        // separately.
        if (c.artwork == "no clip") EXPECT_EQ(symbolClass, nullptr) << c.name;
    }
    auto bitmap = neb::NEBResource::getClassForName(qualified("QKTutorialBlur"));
    ASSERT_TRUE(bitmap);
    auto pixels = std::dynamic_pointer_cast<aeris::BitmapData>(bitmap->newInstance());
    ASSERT_TRUE(pixels);
    // newInstance takes no size, so this is the size a tutorial bitmap has when none is asked for.
    EXPECT_EQ(pixels->width(), 200);
    EXPECT_EQ(pixels->height(), 200);
    QKCMFSymbols::define();
    EXPECT_EQ(artworkOf(neb::NEBResource::getClassForName(qualified("PushButton"))), "pushButton")
        << "defining twice changes nothing";
}

// Image ids bind to symbol classes; every request builds a new instance.
TEST_F(QKCMFSymbolsTest, ImageIdsMakeSymbolsThroughTheirResourceItems) {
    load("<imageResource id='skin' className='" + qualified("PushButton") + "'/>" +
         "<imageResource id='tutorial' className='" + qualified("QKTutorialBlur") + "'/>");
    // The same id again, now bound to CheckBox in a second resource. The later item must not
    // replace the first.
    load("<imageResource id='skin' className='" + qualified("CheckBox") + "'/>");
    auto recorder = neb::NEBObject::create<StateRecorder>();

    auto first = neb::NEBImageResource::loadImage("skin", recorder->message());
    ASSERT_TRUE(first && first->getMovieClip());
    EXPECT_EQ(first->getMovieClip()->artworkId(), "pushButton") << "the item of the resource loaded first";
    // The loop is not run between the request and this check, so a symbol's answer has arrived by
    // the time loadImage returns, and it comes once.
    EXPECT_EQ(recorder->states, std::vector<std::string>{neb::NEBImage::STATE_LOADED});
    auto second = neb::NEBImageResource::loadImage("skin");
    // Two holders must not share a clip: each has its own current frame and its own place on the
    // display list.
    EXPECT_NE(second->getMovieClip(), first->getMovieClip());

    // A bitmap symbol is no display object: the image stays empty and is never loaded.
    recorder->states.clear();
    auto tutorial = neb::NEBImageResource::loadImage("tutorial", recorder->message());
    // The image object is returned even so; that nothing could be shown is told by the error
    // state, not by a null result.
    ASSERT_TRUE(tutorial);
    EXPECT_EQ(tutorial->getMovieClip(), nullptr);
    EXPECT_EQ(tutorial->get_displayObject(), nullptr);
    EXPECT_EQ(recorder->states, std::vector<std::string>{neb::NEBImage::STATE_ERROR});
}

// An item with a url loads the file; its class name is never made.
TEST_F(QKCMFSymbolsTest, AUrlBeatsTheClassName) {
    lumora::test::TempDir dir;
    lumora::test::Picture picture = lumora::test::solidPicture(3, 2, 0x336699);
    lumora::test::writePNG(picture, dir.path() / "pic.png");
    load("<imageResource id='both' url='file://" + (dir.path() / "pic.png").string() + "' className='" +
         qualified("PushButton") + "'/>");
    // The counter may already be above zero, so it is read before the request and compared
    // afterwards.
    const auto made = QKCMFSymbols::instancesMade();
    auto recorder = neb::NEBObject::create<StateRecorder>();
    auto image = neb::NEBImageResource::loadImage("both", recorder->message());
    ASSERT_TRUE(image);
    // Unlike a symbol, a file answers only once the loop runs, so the test pumps until the first
    // state arrives.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return !recorder->states.empty(); }));
    EXPECT_EQ(recorder->states[0], neb::NEBImage::STATE_LOADED);
    EXPECT_TRUE(image->getBitmap());
    EXPECT_EQ(image->getMovieClip(), nullptr);
    // An empty getMovieClip would not rule out a clip that was made and thrown away; the unchanged
    // count does.
    EXPECT_EQ(QKCMFSymbols::instancesMade(), made);
}

// The holder steps the clip: one pass is interval x frames, frame
// floor(elapsed / pass x (frames - 1)) + 1, on the stage only.
TEST_F(QKCMFSymbolsTest, AnimatedSymbolsStepOnTheRuntimesClock) {
    // Own art makes the frame count known: the ten groups written below are the ten frames the
    // expected numbers are worked out from.
    lumora::test::TempDir art;
    std::string frames = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)";
    for (int i = 0; i < 10; ++i) frames += R"(<g><rect width="20" height="20" fill="#888"/></g>)";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the library is pointed at the folder.
    std::ofstream(art.path() / "pushButton.svg") << frames << "</svg>";
    std::ofstream(art.path() / "checkBox.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect width="9" height="9"/></svg>)";
    useArtwork(art.path());
    const std::string push = qualified("PushButton");
    // The same symbol under three ids, differing in frame rate and loop count, plus a symbol of
    // one frame that is asked to start as well.
    load("<imageResource id='spin' autoStart='true' className='" + push + "'/>" +
         "<imageResource id='spin30' autoStart='true' frameRate='30' className='" + push + "'/>" +
         "<imageResource id='twice' autoStart='true' loopCount='2' className='" + push + "'/>" +
         "<imageResource id='still' autoStart='true' className='" + qualified("CheckBox") + "'/>");
    auto stage = aeris::Stage::create(100, 100);

    auto spin30 = neb::NEBImageResource::loadImage("spin30");
    ASSERT_TRUE(spin30->get_animMessage());
    // 1000 / 30 is 33.3, kept as whole milliseconds.
    EXPECT_EQ(spin30->get_animMessage()->get_interval(), 33);

    auto spin = neb::NEBImageResource::loadImage("spin");
    auto still = neb::NEBImageResource::loadImage("still");
    auto clip = spin->getMovieClip();
    ASSERT_TRUE(spin->get_animMessage());
    // The interval when no frameRate is given, which is 25 frames a second.
    EXPECT_EQ(spin->get_animMessage()->get_interval(), 40);
    // One pass is 40 ms x 10 frames.
    EXPECT_EQ(spin->get_animMessage()->get_duration(), 400);
    stage->addChild(clip);
    stage->addChild(still->getMovieClip());
    // Ticks come every 40 ms: the one that shows 100 ms in (floor(100 / 400 * 9) + 1 = 3,
    // until 133 ms) is at 120 ms.
    loop_.loop()->advance(80);
    // floor(80 / 400 * 9) + 1 = floor(1.8) + 1 = 2.
    EXPECT_EQ(clip->currentFrame(), 2);
    loop_.loop()->advance(40);
    EXPECT_EQ(clip->currentFrame(), 3);
    // With one frame the formula multiplies by 0, so the clip stays on frame 1 at any time.
    EXPECT_EQ(still->getMovieClip()->currentFrame(), 1);
    loop_.loop()->advance(160);
    // 280 ms in: floor(280 / 400 * 9) + 1 = floor(6.3) + 1 = 7.
    EXPECT_EQ(clip->currentFrame(), 7);
    // Off the stage and back: a new first pass.
    stage->removeChild(clip);
    loop_.loop()->advance(1000);
    // The clock went on for 1000 ms, more than two passes, but off the stage the clip keeps the
    // frame it had.
    EXPECT_EQ(clip->currentFrame(), 7);
    stage->addChild(clip);
    // Back on frame 1 as soon as it is added, before any tick; 120 ms later it shows frame 3, just
    // as in the first pass.
    EXPECT_EQ(clip->currentFrame(), 1);
    loop_.loop()->advance(120);
    EXPECT_EQ(clip->currentFrame(), 3);

    auto twice = neb::NEBImageResource::loadImage("twice");
    stage->addChild(twice->getMovieClip());
    // Two passes of 400 ms. The last frame is reached only when a pass is complete: floor(1 * 9) +
    // 1 = 10.
    loop_.loop()->advance(800);
    EXPECT_EQ(twice->getMovieClip()->currentFrame(), 10);
    EXPECT_FALSE(twice->get_animMessage()->get_running()) << "two passes, then it stays on the last frame";
    loop_.loop()->advance(200);
    EXPECT_EQ(twice->getMovieClip()->currentFrame(), 10);
    EXPECT_EQ(still->getMovieClip()->currentFrame(), 1);
}

TEST_F(QKCMFSymbolsTest, TheKeepListMakesNothingUnlessAsked) {
    // The test looks at differences, since the counter need not start at zero.
    const auto before = QKCMFSymbols::instancesMade();
    QKCMFResources::registerCMFResources(false);
    EXPECT_EQ(QKCMFSymbols::instancesMade(), before);
    // The flag adds 1 for a kept row and 0 for any other, bitmaps among them.
    std::int64_t kept = 0;
    for (const QKCMFSymbol& symbol : QKCMFSymbols::table()) kept += symbol.kept;
    QKCMFResources::registerCMFResources(true);
    EXPECT_EQ(QKCMFSymbols::instancesMade(), before + kept) << "one of each, bitmaps included";
}

// With construction the keep-list makes each listed symbol that has a class once, and no
// symbol outside the list (the table holds more than the list names).
TEST_F(QKCMFSymbolsTest, TheKeepListMakesTheListedSymbolsAndNoMore) {
    // An exact total: a name added to or taken from the list means changing this number.
    ASSERT_EQ(QKCMFResources::keptSymbols().size(), 509u);
    std::set<std::string> listed;
    std::int64_t resolvable = 0;
    for (const char* name : QKCMFResources::keptSymbols()) {
        // insert reports false for a name that is already in the set, which is how a repeated
        // entry is found.
        EXPECT_TRUE(listed.insert(name).second) << name << " twice";
        // A listed name may have no row in the table. It can't be made, so it is left out of the
        // number expected at the end.
        resolvable += QKCMFSymbols::find(qualified(name)) != nullptr;
    }
    std::set<std::string> rows;
    for (const QKCMFSymbol& symbol : QKCMFSymbols::table()) {
        EXPECT_TRUE(rows.insert(symbol.name).second) << symbol.name << " twice in the table";
        // Holds both ways for each row: flagged but not listed fails, and so does listed but not
        // flagged.
        EXPECT_EQ(symbol.kept, listed.count(symbol.name) == 1) << symbol.name;
    }
    EXPECT_EQ(listed.count("QKGalleryZendryClip"), 0u);
    EXPECT_EQ(listed.count("MultiImageBack"), 0u);
    const auto before = QKCMFSymbols::instancesMade();
    QKCMFResources::registerCMFResources(true);
    EXPECT_EQ(QKCMFSymbols::instancesMade(), before + resolvable);
}

// resource/ui/skins.xml and the artwork families' files (resource/ui/artwork-*.xml) bind
// image ids to symbols, and every clip symbol has an id and its artwork.
TEST_F(QKCMFSymbolsTest, EverySkinIdResolvesToItsSymbolsArtwork) {
    const auto folder = lumora::test::sourceDir() / "resource" / "ui";
    std::vector<std::filesystem::path> files{folder / "skins.xml"};
    // The order in which a folder is walked is not fixed. Since the first item loaded for an id
    // wins, an id bound to different artwork in two files fails the artwork check below, in
    // whichever order they come.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("artwork-") && name.ends_with(".xml")) files.push_back(entry.path());
    }
    std::set<std::string> bound;
    for (const auto& file : files) {
        const std::string lint = "xmllint --noout '" + file.string() + "'";
        // A nonzero result can mean malformed XML or an xmllint that can't be run, so the tool has
        // to be installed where the test runs.
        EXPECT_EQ(std::system(lint.c_str()), 0) << lint;
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        // The resource is loaded before its items are walked, because loadImage below finds an id
        // only after that. The text is then parsed a second time to read the items one by one.
        auto resource = neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        ASSERT_TRUE(resource) << file;
        for (const aeris::XML& item : aeris::XML::parse(text.str()).elements()) {
            const std::string id = item.attribute("id");
            const QKCMFSymbol* symbol = QKCMFSymbols::find(item.attribute("className"));
            ASSERT_TRUE(symbol) << id;
            // Gathered by symbol and not by id, so several ids for one symbol count once.
            bound.insert(symbol->name);
            auto image = neb::NEBImageResource::loadImage(id);
            // A bitmap symbol has no movie clip and would fail here, so these files may bind ids
            // to clip symbols only.
            ASSERT_TRUE(image && image->getMovieClip()) << id;
            EXPECT_EQ(image->getMovieClip()->artworkId(), symbol->clipId) << id;
        }
    }
    std::set<std::string> clips;
    for (const QKCMFSymbol& symbol : QKCMFSymbols::table()) {
        if (!symbol.isBitmap()) clips.insert(symbol.name);
    }
    // Equality works both ways: a clip symbol without an id fails the test.
    EXPECT_EQ(bound, clips) << "an image id for every clip symbol";
}

}  // namespace
}  // namespace cmf::test
