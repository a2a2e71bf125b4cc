#include <gtest/gtest.h>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/NEBTheme.h"
#include "support/ErrorId.h"
#include "support/TempDir.h"
#include "utils/QKDefaultNavigationHandler.h"
#include "utils/QKImageCache.h"
#include "utils/QKTableControlHelper.h"

using aeris::Value;
using Handler = utils::QKDefaultNavigationHandler;
using utils::QKTableControlHelper;

namespace {

// The application theme as the cell needs it: line height 18, bold font noted.
class CellTheme : public neb::NEBTheme, public utils::QKApplicationThemeFonts {
public:
    double fontHeight() const override { return 18; }
    double normalFontSize() const override { return 13; }
    void setStandardBoldFont(aeris::TextField&, double size, double alpha) override {
        boldFonts.push_back({size, alpha});
    }
    std::vector<std::pair<double, double>> boldFonts;
};

// Writes each call into a log it does not own, so the log must live as long as calls can come. The
// source is empty until the delegate's navigationInitRendition sets it, so "load p" in the log
// also shows that this happened before load().
class Rendition : public utils::QKRenditionImage {
public:
    explicit Rendition(std::vector<std::string>* log) : log_(log) {}
    std::shared_ptr<aeris::DisplayObject> displayObject() const override { return sprite; }
    void releaseImage() override { log_->push_back("release " + source); }
    void setConstrainedSize(double w, double h) override {
        log_->push_back("size " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
    void setShowLoading(bool show) override { log_->push_back(show ? "loading on" : "loading off"); }
    void setNoTransition() override { log_->push_back("no transition"); }
    void setPosition(double x, double y) override {
        log_->push_back("at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void load() override { log_->push_back("load " + source); }
    std::string source;
    std::shared_ptr<aeris::Sprite> sprite = std::make_shared<aeris::Sprite>();

private:
    std::vector<std::string>* log_;
};

// Items are maps {"id", "name", "folder", "enabled"}; renditions get the id as source.
class Owner : public neb::NEBObject, public utils::QKNavigationDelegate {
public:
    // Only keeps the request. The test fills in data and state and sends it back itself, which
    // lets it decide when the level arrives.
    void navigationGetRootNodes(Handler&, const std::shared_ptr<neb::NEBStateMessage>& request) override {
        pending = request;
    }
    void navigationGetNodes(Handler&, const Value&, const std::shared_ptr<neb::NEBStateMessage>&) override {}
    std::string navigationGetId(Handler&, const Value& ref) override { return ref["id"].asString(); }
    std::string navigationGetName(Handler&, const Value& ref) override { return ref["name"].asString(); }
    bool navigationIsFolder(Handler&, const Value& ref) override { return ref["folder"].asBool(); }
    // The presence of the key disables an item, whatever its value; an item without it is enabled.
    bool navigationIsEnabled(Handler&, const Value& ref) override { return !ref.has("enabled"); }
    void navigationTrackItem(Handler&, const Value&, const std::optional<aeris::Point>&) override {}
    void navigationInitRendition(Handler&, utils::QKRenditionImage& image, const Value& ref) override {
        // The cast holds because the factory in the test makes nothing but Rendition objects.
        static_cast<Rendition&>(image).source = ref["id"].asString();
    }
    std::shared_ptr<neb::NEBStateMessage> pending;
};

class NavigationCellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library is a global, so TearDown clears it again; otherwise the next test would
        // start with this one.
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        // Links the resource id of the cell clip to the artwork class of the same name.
        neb::NEBResource::loadResource(aeris::XML::parse(
            R"(<resource><imageResource id="tableControlClip" className="tableControlClip"/></resource>)"));
    }
    void TearDown() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
};

// Gives null both when no child has the name and when it is of another type, so callers can test
// the pointer for either.
template <class T>
std::shared_ptr<T> child(const aeris::MovieClip& clip, const char* name) {
    return std::dynamic_pointer_cast<T>(clip.getChildByName(name));
}

}  // namespace

TEST_F(NavigationCellTest, TheCellClipIsLaidOutForTheMetrics) {
    // createClip() takes no theme and finds the one created last, so this has to come first.
    auto theme = neb::NEBObject::create<CellTheme>();
    auto clip = QKTableControlHelper::createClip();
    ASSERT_TRUE(clip);
    auto back = clip->getChildByName("back");
    EXPECT_EQ(back->width(), 128);
    EXPECT_EQ(back->height(), 128);
    EXPECT_EQ(clip->getChildByName("stroke")->width(), 132);
    EXPECT_EQ(clip->getChildByName("selection")->height(), 132);
    EXPECT_FALSE(clip->getChildByName("selection")->visible());
    EXPECT_FALSE(clip->getChildByName("selectionIcon")->visible());
    auto icon = clip->getChildByName("selectionIcon");
    // The icon is centred without rounding, but the badge below is put on a whole pixel: a badge
    // 25 wide would get 51.5 and go to 52.
    EXPECT_DOUBLE_EQ(icon->x(), (128 - icon->width()) / 2);
    auto badge = clip->getChildByName("folderClip");
    EXPECT_FALSE(badge->visible());
    EXPECT_EQ(badge->x(), std::floor((128 - badge->width()) / 2 + 0.5));
    auto text = child<aeris::TextField>(*clip, "itemText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->x(), 3);
    EXPECT_EQ(text->y(), 138);
    EXPECT_EQ(text->width(), 128);
    EXPECT_EQ(text->height(), 18);
    EXPECT_EQ(text->text(), "");
    // One entry means that the font was set once, with the theme's normal size of 13.
    EXPECT_EQ(theme->boldFonts, (std::vector<std::pair<double, double>>{{13, 0.9}}));
    EXPECT_TRUE(clip->cacheAsBitmap());
    EXPECT_FALSE(clip->mouseChildren());
}

TEST_F(NavigationCellTest, WithoutTheApplicationThemeThereIsNoCell) {
    neb::NEBObject::create<neb::NEBTheme>();
    EXPECT_THROWS_ERROR_ID(QKTableControlHelper::createClip(), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
}

TEST_F(NavigationCellTest, CellsReuseOneClipAndOneRenditionPerId) {
    auto theme = neb::NEBObject::create<CellTheme>();
    auto owner = neb::NEBObject::create<Owner>();
    auto handler = neb::NEBObject::create<Handler>();
    std::vector<std::string> log;
    int made = 0;
    handler->renditionFactory = [&] {
        ++made;
        return std::make_shared<Rendition>(&log);
    };
    // setup() asks the delegate for the root nodes, so the delegate must be known by then.
    handler->set_delegate(owner);
    handler->setup();
    ASSERT_TRUE(owner->pending);
    auto nodes = Value::array();
    // Two items share the id "p" but differ in name and in being enabled, which shows what is kept
    // per id and what is set anew for each cell.
    nodes.push(Value::map({{"id", "f"}, {"name", "Folder"}, {"folder", true}}));
    nodes.push(Value::map({{"id", "p"}, {"name", "A very long project name that cannot fit"}, {"folder", false}}));
    nodes.push(Value::map({{"id", "p"}, {"name", "Same id"}, {"folder", false}, {"enabled", false}}));
    owner->pending->set_data(Value::map({{"nodes", nodes}}));
    owner->pending->set_state(Handler::STATE_COMPLETE);
    owner->pending->send();

    std::vector<std::shared_ptr<aeris::Sprite>> cells;
    for (int i = 0; i < 3; ++i) {
        cells.push_back(std::make_shared<aeris::Sprite>());
        handler->tableControlCellForRowAtIndex(i, cells.back());
    }
    // Reuses the first cell, so the checks that follow also show that its clip was left in place.
    handler->tableControlCellForRowAtIndex(7, cells[0]);  // outside the level: nothing

    auto folderClip = std::dynamic_pointer_cast<aeris::MovieClip>(cells[0]->getChildAt(0));
    ASSERT_TRUE(folderClip);
    EXPECT_EQ(folderClip->x(), 6);
    EXPECT_EQ(folderClip->y(), 16);
    EXPECT_TRUE(folderClip->getChildByName("folderClip")->visible());
    EXPECT_EQ(child<aeris::TextField>(*folderClip, "itemText")->text(), "Folder");
    EXPECT_EQ(cells[0]->alpha(), 1);

    // One id, one clip: the third cell took it from the second, greyed as disabled.
    EXPECT_EQ(cells[1]->numChildren(), 0);
    auto shared = std::dynamic_pointer_cast<aeris::MovieClip>(cells[2]->getChildAt(0));
    EXPECT_FALSE(shared->getChildByName("folderClip")->visible());
    // The alpha is set on the cell and not on the shared clip, so dimming one item does not follow
    // the clip into another cell.
    EXPECT_EQ(cells[2]->alpha(), 0.3);
    const auto name = child<aeris::TextField>(*shared, "itemText")->text();
    // The text is written each time a cell is filled, so the later item replaces the long name.
    EXPECT_EQ(name, "Same id");

    EXPECT_EQ(made, 2);
    // The third cell adds no lines, as its rendition for "p" is already there. The size of 122 is
    // 6 less than the 128 of the clip's back.
    EXPECT_EQ(log, (std::vector<std::string>{"size 122x122", "loading off", "no transition", "at 0,0", "load f",
                                             "size 122x122", "loading off", "no transition", "at 0,0", "load p"}));
    // The rendition's sprite is in the layer once, although two cells asked for it.
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(shared->getChildByName("layer"))->numChildren(),
              1);

    // Forced: the old rendition goes, a new one loads.
    log.clear();
    // Without the last argument the existing rendition would be kept. The release must come first
    // in the log and the load last.
    handler->createRenditionForItem(handler->getItemForIndex(1), shared, true);
    EXPECT_EQ(log.front(), "release p");
    EXPECT_EQ(log.back(), "load p");

    // A clip for an id not seen yet has no name.
    auto fresh = handler->getClipForRefObject(Value::map({{"id", "new"}, {"name", "New"}}));
    EXPECT_EQ(child<aeris::TextField>(*fresh, "itemText")->text(), "");
    handler->close();
    // close() empties the cache, so the same id yields another clip. The old one is still held
    // here, so its address cannot be given to the new one.
    EXPECT_NE(handler->getClipForRefObject(Value::map({{"id", "new"}})), fresh);
}
