// The cursor registry: the stack over the current cursor, registrations, and where the
// shown cursor sits.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"

namespace neb {
namespace {

// Each test starts with an empty layer and four plain sprites registered under their ids. images_
// keeps the same pointers, so a test can tell which registration is on the layer by comparing
// sprites, without any artwork.
class CursorTest : public ::testing::Test {
protected:
    CursorTest() : loop_(aeris::MainLoop::createVirtual()) {
        layer_ = std::make_shared<aeris::Sprite>();
        NEBCursor::set_cursorLayer(layer_);
        for (const char* id : {"beamCursor", "waitCursor", "crossCursor", "dragCursor"}) {
            images_[id] = std::make_shared<aeris::Sprite>();
            NEBCursor::registerCursorImage(id, images_[id]);
        }
    }

    // The image on the layer, by its id; "" when none is shown.
    std::string shown() const {
        // Names are joined, so two visible images would give a text such as "beamCursorwaitCursor"
        // that matches no expected id. The child count below also catches a leftover child that is
        // hidden or not in images_.
        std::string id;
        for (const auto& [name, image] : images_) {
            if (image->parent() == layer_ && image->visible()) id += name;
        }
        EXPECT_EQ(layer_->numChildren() <= 1, true);
        return id;
    }

    aeris::MainLoop::Scope loop_;
    std::shared_ptr<aeris::Sprite> layer_;
    std::map<std::string, std::shared_ptr<aeris::Sprite>> images_;
    // Members are built before the constructor body runs, so the registrations made there already
    // fall inside this scope. Declared last, it is destroyed first, while the layer and images
    // still exist.
    aeris::ClassState::Scope classState_;
};

TEST_F(CursorTest, TheStackWinsOverTheCurrentCursor) {
    struct Step {
        const char* op;
        const char* id;
        const char* shown;
    };
    // The steps share one registry, so their order matters. Setting crossCursor under a pushed
    // waitCursor shows only after the pop. dragCursor pushed twice needs two pops, and the third
    // pop finds an empty stack and changes nothing. An unknown id on the stack shows no image.
    const Step steps[] = {
        {"set", "beamCursor", "beamCursor"},
        {"push", "waitCursor", "waitCursor"},
        {"set", "crossCursor", "waitCursor"},
        {"pop", "", "crossCursor"},
        {"push", "dragCursor", "dragCursor"},
        {"push", "dragCursor", "dragCursor"},
        {"pop", "", "dragCursor"},
        {"pop", "", "crossCursor"},
        {"pop", "", "crossCursor"},
        {"set", "", ""},
        {"push", "unknownCursor", ""},
        {"pop", "", ""},
    };
    for (const Step& s : steps) {
        const std::string op = s.op;
        if (op == "set") NEBCursor::setCursor(s.id);
        if (op == "push") NEBCursor::push(s.id);
        if (op == "pop") NEBCursor::pop();
        EXPECT_EQ(shown(), s.shown) << s.op << " " << s.id;
    }
    EXPECT_TRUE(NEBCursor::get_cursorStack().empty());
}

TEST_F(CursorTest, SettingTheCurrentIdAgainDoesNothing) {
    NEBCursor::setCursor("beamCursor");
    // The image stays on the layer although its id is gone, and setting the same id again does not
    // look it up anew. dragCursor below is the contrast: pushed after its removal, it shows
    // nothing and leaves no clip.
    NEBCursor::unregisterCursor("beamCursor");
    NEBCursor::setCursor("beamCursor");
    EXPECT_EQ(shown(), "beamCursor");
    NEBCursor::unregisterCursor("dragCursor");
    NEBCursor::push("dragCursor");
    EXPECT_EQ(shown(), "");
    EXPECT_FALSE(NEBCursor::get_cursorClip());
}

TEST_F(CursorTest, RegistrationsAreInertAndTheLaterOneWins) {
    auto second = std::make_shared<aeris::Sprite>();
    NEBCursor::registerCursorImage("beamCursor", second);
    EXPECT_EQ(NEBCursor::get_cursorList().at("beamCursor"), second);
    EXPECT_FALSE(second->mouseEnabled());
    EXPECT_FALSE(second->mouseChildren());
    EXPECT_FALSE(second->visible());

    NEBResourceClasses::define();
    NEBClassDomain::currentDomain()->define("CursorTestArt", [] { return std::make_shared<aeris::Sprite>(); });
    NEBResource::loadResource(
        aeris::XML::parse("<resource><imageResource id='art' className='CursorTestArt'/></resource>"));
    NEBCursor::registerCursor("crossCursor", "art");
    EXPECT_NE(NEBCursor::get_cursorList().at("crossCursor"), images_["crossCursor"]);
    // The failed registration must leave the earlier entry in place, which the next line checks.
    EXPECT_THROW(NEBCursor::registerCursor("waitCursor", "noSuchImage"), aeris::TypeError);
    EXPECT_EQ(NEBCursor::get_cursorList().at("waitCursor"), images_["waitCursor"]);
}

TEST_F(CursorTest, TheShownCursorSitsAtThePointer) {
    auto stage = aeris::Stage::create(200, 100);
    stage->addChild(layer_);
    layer_->setX(10);
    stage->mouseMove(50, 40);
    NEBCursor::updateCursor();  // nothing shown: nothing to move
    NEBCursor::push("waitCursor");
    // The position is in the layer's coordinates: pointer x 50 less the layer's 10 gives 40, while
    // y stays 40. Pushing places the image by itself; after a later move updateCursor does it,
    // giving 60 - 10 = 50.
    EXPECT_EQ(images_["waitCursor"]->x(), 40);
    EXPECT_EQ(images_["waitCursor"]->y(), 40);
    stage->mouseMove(60, 45);
    NEBCursor::updateCursor();
    EXPECT_EQ(images_["waitCursor"]->x(), 50);

    // A registered cursor cannot show without a layer.
    NEBCursor::set_cursorLayer(nullptr);
    EXPECT_THROW(NEBCursor::push("beamCursor"), aeris::TypeError);
}

}  // namespace
}  // namespace neb
