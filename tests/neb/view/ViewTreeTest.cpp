// The view tree: attributes, layer order kept in step with the display list, look-ups by
// id and by point, masks, frames and the class-wide registrations.

#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "aeris/display/Sprite.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBWindow.h"

namespace neb {
namespace {

using test::ViewWorld;

class ViewTreeTest : public ViewWorld {
protected:
    // Sets the layer before the view is handed to a parent, because addSubview uses it to choose
    // the position.
    std::shared_ptr<NEBView> makeView(int layer, const std::string& id) {
        auto v = NEBObject::create<NEBView>();
        v->set_layer(layer);
        v->set_id(id);
        return v;
    }

    // Joins the ids without a separator, which stays readable because the tests use ids of one
    // letter.
    static std::string order(const std::shared_ptr<NEBView>& parent) {
        std::string ids;
        for (const auto& v : parent->get_subviews()) ids += v->get_id();
        return ids;
    }

    // The subviews' sprites must stand in the view container in subview order.
    static void expectSpritesInStep(const std::shared_ptr<NEBView>& parent) {
        const auto& children = parent->get_viewContainer()->children();
        // The loop below indexes both lists by the same number, so unequal sizes must stop here.
        // The assertion leaves this helper only; the calling test goes on.
        ASSERT_EQ(children.size(), parent->get_subviews().size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i], parent->get_subviews()[i]->get_displayObject()) << "index " << i;
        }
    }
};

// A new subview goes behind higher layers and in front of its own and lower ones. So "c" on layer
// 0 goes to the start, and "e" on layer 1 lands after "b" but before "d" on layer 2.
TEST_F(ViewTreeTest, SubviewsStayOrderedByLayer) {
    struct Step {
        int layer;
        const char* id;
        const char* order;
    };
    auto parent = NEBObject::create<NEBView>();
    for (const Step& s :
         {Step{1, "a", "a"}, Step{1, "b", "ab"}, Step{0, "c", "cab"}, Step{2, "d", "cabd"}, Step{1, "e", "cabed"}}) {
        parent->addSubview(makeView(s.layer, s.id));
        EXPECT_EQ(order(parent), s.order) << "after adding " << s.id;
        expectSpritesInStep(parent);
    }
}

TEST_F(ViewTreeTest, BringToFrontStaysBehindHigherLayers) {
    struct Case {
        const char* id;
        const char* order;
    };
    // The view moves to the end of its own layer: "b" passes "c" but not "d", which is on layer 2.
    // "c" and "d" are already last in their layers, so the order stays the same.
    for (const Case& c : {Case{"b", "acbd"}, Case{"a", "bcad"}, Case{"c", "abcd"}, Case{"d", "abcd"}}) {
        // Each case needs a new parent, since bringToFront changes the order the next case would
        // start from.
        auto parent = NEBObject::create<NEBView>();
        for (auto [layer, id] : {std::pair{1, "a"}, {1, "b"}, {1, "c"}, {2, "d"}})
            parent->addSubview(makeView(layer, id));
        auto view = std::dynamic_pointer_cast<NEBView>(parent->findViewByID(c.id));
        view->bringToFront();
        EXPECT_EQ(order(parent), c.order) << c.id;
        expectSpritesInStep(parent);
    }
    // A view without a superview has no order to change, and the call throws instead of doing
    // nothing.
    EXPECT_THROW(NEBObject::create<NEBView>()->bringToFront(), aeris::TypeError);
}

TEST_F(ViewTreeTest, AttributesAreReadOnlyWhenPresent) {
    auto v = build<NEBView>(
        "<view id='v' width='40' height='30' x='5' y='6' minWidth='12' visible='TRUE' mask='true' "
        "mouseEnabled='no' layer='3' drawFrame='5' sizeX='right' toolTip='$$$/Tip/Text=Hello'/>");
    EXPECT_EQ(v->get_width(), 40);
    EXPECT_EQ(v->get_height(), 30);
    EXPECT_EQ(v->get_x(), 5);
    EXPECT_EQ(v->get_y(), 6);
    EXPECT_EQ(v->get_minWidth(), 12);
    EXPECT_EQ(v->get_defMinWidth(), 12);
    // An absent attribute leaves the default: 4 for the minimum height, and below true for
    // acceptsMouse and "top" for the vertical sizing.
    EXPECT_EQ(v->get_minHeight(), 4);
    // The markup says TRUE, but the comparison is case-sensitive, so it reads as false, while the
    // lower-case mask attribute reads as true.
    EXPECT_FALSE(v->get_visible());
    EXPECT_TRUE(v->get_hasMask());
    EXPECT_FALSE(v->get_mouseEnabled());
    EXPECT_TRUE(v->get_acceptsMouse());
    EXPECT_EQ(v->get_layer(), 3);
    EXPECT_EQ(v->get_drawFrame(), 5);
    EXPECT_EQ(v->get_sizeBehaveX(), "right");
    EXPECT_EQ(v->get_sizeBehaveY(), "top");
    // The attribute is a localised text with a key and a fallback; the part after the equals sign
    // is what shows here.
    EXPECT_EQ(v->get_toolTipText(), "Hello");
}

// The column margin of 7 is larger than the minimum of 1 and raises the one in force. The defined
// minimum keeps the value from the markup, so the two may differ.
TEST_F(ViewTreeTest, LayoutMarginRaisesTheCurrentMinimumOnly) {
    auto v = build<NEBView>("<view minWidth='1'><layout colMargin='7'/></view>");
    EXPECT_EQ(v->get_minWidth(), 7);
    EXPECT_EQ(v->get_defMinWidth(), 1);
}

// Left and top edges belong to the view, right and bottom edges do not. With width 10, x 9.9 is
// inside and x 10 is outside, so two views side by side do not both claim their common edge.
TEST_F(ViewTreeTest, PointsOnTheRightAndBottomEdgesAreOutside) {
    auto v = build<NEBView>("<view width='10' height='20'/>");
    struct Case {
        double x, y;
        bool inside;
    };
    for (const Case& c :
         {Case{0, 0, true}, Case{9.9, 19.9, true}, Case{10, 5, false}, Case{5, 20, false}, Case{-0.1, 5, false}}) {
        EXPECT_EQ(v->pointInView(aeris::Point(c.x, c.y)), c.inside) << c.x << "," << c.y;
    }
}

TEST_F(ViewTreeTest, PointLookUpFindsTheFrontmostVisibleView) {
    auto root = build<NEBView>(
        "<view id='root' width='100' height='100'>"
        "<view id='back' x='10' y='10' width='50' height='50'><view id='deep' width='20' height='20'/></view>"
        "<view id='front' x='30' y='30' width='50' height='50'/>"
        "<view id='hidden' x='0' y='80' width='20' height='20' visible='false'/>"
        "</view>");
    auto front = find(root, "front");
    struct Case {
        double x, y;
        std::shared_ptr<NEBView> exclude;
        const char* expected;
    };
    // "back" covers 10 to 60 and "front" 30 to 80 on both axes, so both contain (40,40) and the
    // later one wins. (25,45) is in "back" but below "deep", which ends at y 30. (5,85) is over
    // the hidden view and falls through to the root. Excluding "front" uncovers what lies behind
    // it.
    const Case cases[] = {
        {40, 40, nullptr, "front"}, {15, 15, nullptr, "deep"}, {25, 45, nullptr, "back"},   {5, 85, nullptr, "root"},
        {40, 40, front, "back"},    {70, 70, front, "root"},   {100, 50, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto found = root->findViewForGlobalPoint(aeris::Point(c.x, c.y), c.exclude);
        if (!c.expected) {
            EXPECT_FALSE(found) << c.x << "," << c.y;
        } else {
            ASSERT_TRUE(found) << c.x << "," << c.y;
            EXPECT_EQ(found->get_id(), c.expected) << c.x << "," << c.y;
        }
    }
    // An invisible root hides its whole subtree from the look-up, even though "front" is still
    // marked visible.
    root->set_visible(false);
    EXPECT_FALSE(root->findViewForGlobalPoint(aeris::Point(40, 40)));
}

TEST_F(ViewTreeTest, IdLookUpIsDepthFirst) {
    auto root = build<NEBView>("<view><view id='a'><view id='x' width='1'/></view><view id='x' width='2'/></view>");
    // The nested "x" of width 1 is found before the root's own subview "x" of width 2, because the
    // first branch is searched to its end first.
    EXPECT_EQ(find(root, "x")->get_width(), 1);
    EXPECT_FALSE(root->findViewByID("missing"));
}

TEST_F(ViewTreeTest, RemovingTheFocusedViewClearsTheWindowFocus) {
    auto window = build<NEBWindow>("<window><view id='group'><view id='field'/></view><view id='other'/></window>");
    auto field = find(window, "field");
    field->set_canHaveFocus(true);
    window->setFocusView(field);
    // Removing a view that does not contain the focus must leave it alone. Removing "group"
    // afterwards has to clear it, although the focused view is a descendant and not the removed
    // view itself.
    find(window, "other")->removeFromSuperview();
    EXPECT_EQ(window->get_focusView(), field);
    find(window, "group")->removeFromSuperview();
    EXPECT_FALSE(window->get_focusView());
    EXPECT_FALSE(field->get_hasFocus());
}

TEST_F(ViewTreeTest, DeletingAViewEndsOnlyItsOwnOverRegistration) {
    auto root = build<NEBView>("<view><view id='a'/><view id='b'/></view>");
    auto a = find(root, "a");
    auto b = find(root, "b");
    // Over registration happens when the view is finished.
    a->set_wantsOverEvents(true);
    a->postCreate();
    b->set_wantsOverEvents(true);
    // Both views want over events, but "b" has not been through postCreate, so the one entry
    // belongs to "a".
    ASSERT_EQ(NEBView::get_mouseOverArray().size(), 1u);
    // Deleting "b", which has no entry, must not remove the entry of "a" from this class-wide
    // list.
    b->deleteView();
    EXPECT_EQ(NEBView::get_mouseOverArray().size(), 1u);
    a->deleteView();
    EXPECT_TRUE(NEBView::get_mouseOverArray().empty());
}

TEST_F(ViewTreeTest, FrameAndMaskLayersComeAndGo) {
    auto v = NEBObject::create<NEBView>();
    auto root = v->get_displayObject();
    v->set_hasMask(true);
    // The setters record what is wanted; updateMask and refreshGraphics bring the sprites in line
    // with it, so each change here is followed by its update call.
    v->updateMask();
    ASSERT_TRUE(root->mask());
    v->set_drawFrame(NEBView::FRAME_TOP);
    v->refreshGraphics();
    ASSERT_TRUE(v->get_frontLayer());
    // The front layer has to be the last child, or the frame would be drawn under the view's
    // content. The check is repeated below for a layer that was dropped and made again.
    EXPECT_EQ(root->children().back(), v->get_frontLayer());
    v->set_drawFrame(0);
    v->refreshGraphics();
    EXPECT_FALSE(v->get_frontLayer());
    v->set_drawFrame(NEBView::FRAME_LEFT);
    v->refreshGraphics();
    EXPECT_EQ(root->children().back(), v->get_frontLayer());
    v->set_hasMask(false);
    v->updateMask();
    EXPECT_FALSE(root->mask());
    // The count includes the front layer, which is still there for the left frame after the mask
    // has gone.
    EXPECT_EQ(root->children().size(), 3u);
}

}  // namespace
}  // namespace neb
