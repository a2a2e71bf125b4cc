// The GPU views: the node tree that follows the view tree, GPU controls and item
// representations, the canvas view on the application's GPU context (headless Mesa),
// texts, fills and image views drawn as GPU nodes against cairo's drawing of the same
// sources, and what a lost context rebuilds.
#include <cmath>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/display/Bitmap.h"
#include "aeris/display/Matrix.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBRenderHelper3D.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKACanvasView.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKAImage.h"
#include "ui/QKAView.h"
#include "ui/QKAViews.h"
#include "ui/QKLabels.h"
#include "utils/QKContext3D.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using utils::QKContext3D;

// Notes each full refresh in a shared log under its id.
class LogAView : public QKAView {
public:
    // The real refresh runs first, then the id is noted, so the log shows the order of the views
    // and a refresh of another kind leaves no entry.
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override {
        QKAView::refreshGraphics(kind);
        if (kind == REFRESH_ALL && log) log->push_back(iID);
    }
    // Null until logView sets it, so refreshes before that are not noted.
    Log* log = nullptr;
};

// The common ground for the GPU view tests: a stage, the shared GPU context and a zoom each test
// can set. Views made from markup are remembered and deleted at the end, before the context they
// draw with is reset.
class GpuViewWorld : public PanelWorld {
protected:
    GpuViewWorld() {
        app = WorkspaceApplication::start();
        // Asked anew at each call, so a test may change zoom while its views exist.
        utils::QKRuntime::hooks().zoomFactor = [this] { return zoom; };
        // The shared quad of an earlier test belonged to that test's context.
        neb::NEBGeometryUtils::disposeNormalizedQuad();
        QKContext3D::get_instance()->set_stage(stage);
    }
    ~GpuViewWorld() override {
        // The views go first, while the context is still there for them to release what they hold.
        for (auto& v : views) v->deleteView();
        QKContext3D::resetForTesting();
    }

    // Builds a view from markup and keeps it for deletion. A tree whose root is not a T gives null
    // and is not kept, so tests that depend on the result assert it.
    template <class T>
    std::shared_ptr<T> make(const std::string& markup) {
        auto v = std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        if (v) views.push_back(v);
        return v;
    }
    // A view of another type comes back as null, like a failed cast.
    template <class T>
    std::shared_ptr<T> find(const std::shared_ptr<neb::NEBView>& in, const std::string& id) {
        return std::dynamic_pointer_cast<T>(in->findViewByID(id));
    }
    // Unlike make, this does not register the view for deletion: the caller puts it under a
    // registered view or adds the root to views.
    std::shared_ptr<LogAView> logView(const std::string& id) {
        auto v = neb::NEBObject::create<LogAView>();
        v->set_id(id);
        v->log = &log;
        return v;
    }
    // Plain pointers, so a matcher can compare identity and order in one go.
    static std::vector<neb::NEBDisplayObject3D*> nodes(const neb::NEBDisplayObject3DPtr& container) {
        std::vector<neb::NEBDisplayObject3D*> out;
        for (const auto& child : container->get_children()) out.push_back(child.get());
        return out;
    }

    double zoom = 1;
    std::shared_ptr<WorkspaceApplication> app;
    // Tests that build a scene per zoom delete these and clear the list themselves between rounds.
    std::vector<std::shared_ptr<neb::NEBView>> views;
};

// ---- view base ----

TEST_F(GpuViewWorld, SubviewsNodesAndSpritesKeepOneOrderByLayer) {
    auto top = make<QKAView>("<qkaview width='200' height='100'/>");
    std::vector<std::shared_ptr<QKAView>> added;
    // Higher layers come later and equal layers keep the order of adding: layers 0, 2, 1, 1 put
    // the views in the order 0, 2, 3, 1 by index.
    for (int layer : {0, 2, 1, 1}) {
        auto v = neb::NEBObject::create<QKAView>();
        v->set_layer(layer);
        top->addSubview(v);
        added.push_back(v);
    }
    const std::vector<QKAView*> order{added[0].get(), added[2].get(), added[3].get(), added[1].get()};
    std::vector<QKAView*> subviews, byNode;
    for (const auto& s : top->get_subviews()) subviews.push_back(dynamic_cast<QKAView*>(s.get()));
    EXPECT_EQ(subviews, order);
    // The subview list, the GPU nodes and the 2D sprites must agree, or a view would be drawn at
    // one depth and found at another.
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(top->get_viewContainer3D()->getChildAt(i), order[i]->get_displayObject3D()) << i;
        EXPECT_EQ(top->get_viewContainer()->getChildAt(int(i)), order[i]->get_displayObject()) << i;
    }
    // A view's node has two children: its own drawing first, then its subviews, which therefore
    // lie on top.
    EXPECT_THAT(nodes(top->get_displayObject3D()),
                ElementsAre(top->get_drawContainer3D().get(), top->get_viewContainer3D().get()));

    // A plain view joins the subviews and sprites, not the nodes.
    auto plain = neb::NEBObject::create<neb::NEBView>();
    top->addSubview(plain);
    // Five subviews but still four nodes: a view without a GPU node has nothing to add to the node
    // container. Indexes in the two lists can differ from here on.
    EXPECT_EQ(top->get_subviews().size(), 5u);
    EXPECT_EQ(top->get_viewContainer3D()->get_children().size(), 4u);

    // A removed view keeps its tree and can go elsewhere.
    added[2]->removeFromSuperview();
    EXPECT_EQ(top->get_viewContainer3D()->get_children().size(), 3u);
    EXPECT_EQ(added[2]->get_displayObject3D()->get_parent(), nullptr);
    // The two children are the view's own draw and view containers, which stay with it after it
    // leaves its superview.
    EXPECT_EQ(added[2]->get_displayObject3D()->get_children().size(), 2u);
    added[2]->removeFromSuperview();  // without a superview: nothing
}

TEST_F(GpuViewWorld, TheNodeFollowsPositionSizeAndTheXMLFlags) {
    zoom = 2;
    auto v = make<QKAView>("<qkaview width='50' height='30'/>");
    v->set_x(10);
    EXPECT_EQ(v->get_displayObject()->x(), 10);
    // The sprite keeps interface units while the node is placed in device pixels: 10 x 2 = 20
    // here, and y 4 becomes 8 below. The node's size is not multiplied.
    EXPECT_EQ(v->get_displayObject3D()->get_x(), 20);
    v->sizeTo(100, 40);
    EXPECT_EQ(v->get_displayObject3D()->baseWidth(), 100) << "node sizes are interface units";
    v->moveTo(3, 4);
    EXPECT_EQ(v->get_displayObject3D()->get_y(), 8);

    // Each row with an attribute changes one thing and expects the rest at its default; the row
    // without attributes checks the defaults. Visibility and alpha are read from both the view and
    // its node, which must agree.
    struct Case {
        const char* attributes;
        bool clipping, visible;
        double alpha;
    } cases[] = {{"mask='true'", true, true, 1},
                 {"alpha='0.5'", false, true, 0.5},
                 {"", false, true, 1},
                 {"visible='false'", false, false, 1}};
    for (const auto& c : cases) {
        auto x = make<QKAView>(std::string("<qkaview ") + c.attributes + "/>");
        EXPECT_EQ(x->get_displayObject3D()->get_isClipping(), c.clipping) << c.attributes;
        EXPECT_EQ(x->get_displayObject3D()->get_visible(), c.visible) << c.attributes;
        EXPECT_EQ(x->get_visible(), c.visible) << c.attributes;
        EXPECT_EQ(x->get_alpha(), c.alpha) << c.attributes;
        EXPECT_EQ(x->get_displayObject3D()->get_alpha(), c.alpha) << c.attributes;
    }
}

TEST_F(GpuViewWorld, AContextLossRefreshesEveryViewOnceParentsFirst) {
    // The tree is a over b and d, with c under b. Expected is a walk down each branch before the
    // next: a, b, c, d.
    auto a = logView("a"), b = logView("b"), c = logView("c"), d = logView("d");
    a->addSubview(b);
    b->addSubview(c);
    a->addSubview(d);
    // The root alone is handed over for deletion; the others hang below it.
    views.push_back(a);
    // Drops what building the tree may have noted, so the log holds the answer to the message and
    // nothing else.
    log.clear();
    auto lost = std::make_shared<neb::NEBControlMessage>(QKAView::SELECTOR_CONTEXT_LOST, nullptr, false);
    EXPECT_TRUE(a->takeMessage(lost));
    EXPECT_THAT(log, ElementsAre("a", "b", "c", "d"));
}

TEST_F(GpuViewWorld, ControlsSendToTheirTargetOnly) {
    auto off = make<QKAControl>("<qkacontrol enabled='false' selector='pick'/>");
    // Being allowed the focus is not enough: a disabled control still refuses it.
    off->set_canHaveFocus(true);
    EXPECT_FALSE(off->get_enabled());
    EXPECT_FALSE(off->focusEnabled());
    EXPECT_FALSE(off->sendCommitMessage()) << "no target";

    auto to = target("grid");
    to->answer = true;
    auto on = make<QKAControl>("<qkacontrol target='grid-target' selector='pick'/>");
    EXPECT_TRUE(on->get_enabled());
    // The target is handed over as an object here, whatever the name in the markup leads to.
    on->set_target(to);
    EXPECT_TRUE(on->sendStartMessage());
    EXPECT_THAT(log, ElementsAre("grid:pick"));
    // The target keeps the last message it took, so its state and data can be read after the send
    // has returned.
    auto sent = std::dynamic_pointer_cast<neb::NEBControlMessage>(to->last);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->get_controlState(), neb::NEBControlMessage::STATE_START);
    EXPECT_EQ(sent->get_data().get("value").asNumber(), 0);
    EXPECT_EQ(sent->get_data().get("selector").asString(), "pick");
    // The pooled message is free again.
    auto next = neb::NEBControlMessage::createMessage("other", nullptr, false);
    // Getting the very same object back shows that the send released its message to the pool
    // rather than dropping it.
    EXPECT_EQ(next, sent);
    neb::NEBControlMessage::releaseMessage(next);
    // The target lets go as well, so it does not keep a message that the pool may hand out again.
    to->last = nullptr;
}

TEST_F(GpuViewWorld, RepresentationsHoldNamedSprites) {
    auto r = neb::NEBObject::create<QKADisplayObjectRepresentation>();
    auto back = neb::NEBObject::create<neb::NEBSprite3D>(), frame = neb::NEBObject::create<neb::NEBSprite3D>(),
         title = neb::NEBObject::create<neb::NEBSprite3D>();
    r->addDisplayState("back", back);
    r->addDisplayState("title", title);
    // The index places frame between back and title; without one a sprite goes to the end, on top
    // of the others.
    r->addDisplayState("frame", frame, 1);
    EXPECT_THAT(nodes(r->get_displayObject3D()), ElementsAre(back.get(), frame.get(), title.get()));
    EXPECT_EQ(frame->get_id(), "frame");
    EXPECT_EQ(r->removeDisplayState("frame"), frame);
    // A name already removed, like one never added, gives null and changes nothing.
    EXPECT_EQ(r->removeDisplayState("frame"), nullptr);
    EXPECT_EQ(r->getDisplayState("none"), nullptr);
    EXPECT_THAT(nodes(r->get_displayObject3D()), ElementsAre(back.get(), title.get()));

    auto cellA = neb::NEBObject::create<neb::NEBDisplayObject3D>(),
         cellB = neb::NEBObject::create<neb::NEBDisplayObject3D>();
    r->attachToDisplayObject(nullptr);
    // A representation hangs in one place at a time: attaching it to cellB takes it out of cellA,
    // which lets cells that come and go share it.
    r->attachToDisplayObject(cellA);
    r->attachToDisplayObject(cellB);
    EXPECT_TRUE(cellA->get_children().empty());
    EXPECT_EQ(cellB->get_children().size(), 1u);
    // Takes the representation out of its cell and its sprites out of the representation. The
    // test's own pointers keep the sprites alive, so their parent can still be checked.
    r->dispose();
    EXPECT_TRUE(cellB->get_children().empty());
    EXPECT_EQ(back->get_parent(), nullptr);
}

// ---- canvas view ----

TEST_F(GpuViewWorld, TheCanvasViewHostsOneContentViewAndRendersWhileVisible) {
    zoom = 2;
    auto canvas = make<QKACanvasView>(
        "<qkacanvasview width='100' height='80'><qkaview id='one'/><qkaview id='two'/><qkaview id='three'/>"
        "</qkacanvasview>");
    ASSERT_TRUE(canvas);
    // The three views in the markup go into the content view, which is the canvas view's one
    // direct subview. Code that walks the canvas has to go through it.
    ASSERT_EQ(canvas->get_subviews().size(), 1u);
    auto content = canvas->get_contentView();
    ASSERT_EQ(content->get_subviews().size(), 3u);
    EXPECT_EQ(content->get_subviews()[2]->get_id(), "three");
    EXPECT_EQ(canvas->get_canvas()->get_displayObject()->getChildAt(0), content->get_displayObject3D());

    // A reference to the context's own list, so the checks below see it change as the view is
    // hidden and shown.
    const auto& targets = QKContext3D::get_instance()->renderTargets();
    canvas->set_visible(false);
    EXPECT_TRUE(targets.empty());
    canvas->set_visible(true);
    // Shown twice on purpose: a second entry in the list would have the canvas drawn twice a
    // frame.
    canvas->set_visible(true);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), canvas), 1);

    canvas->sizeTo(320, 480);
    EXPECT_EQ(content->get_width(), 320);
    EXPECT_EQ(content->get_height(), 480);
    // Three frames at 10 ms each, time for the context to be made and the canvas to take it. The
    // back buffer is then 320 x 2 = 640 by 480 x 2 = 960.
    loop->advance(30);
    EXPECT_TRUE(canvas->initialized());
    auto context = QKContext3D::get_instance()->get_context3D();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->backBufferWidth(), 640);
    EXPECT_EQ(context->backBufferHeight(), 960);

    // The canvas follows the view when an ancestor moves.
    auto holder = make<neb::NEBView>("<view width='400' height='500'/>");
    holder->addSubview(canvas);
    canvas->moveTo(5, 0);
    holder->moveTo(10, 20);
    // The canvas is placed by the next frame, not by the move itself. Its place is the sum over
    // the ancestors in interface units: 5 + 10 = 15, not doubled at zoom 2 as a view's node would
    // be.
    loop->advance(10);
    EXPECT_EQ(canvas->get_canvas()->get_displayObject()->get_x(), 15);
    EXPECT_EQ(canvas->get_canvas()->get_displayObject()->get_y(), 20);

    // A refresh while hidden draws nothing and answers true.
    canvas->set_visible(false);
    // Sent by hand, with the context in its data, to reach the view although hiding took it off
    // the list of targets.
    auto refresh = std::make_shared<neb::NEBControlMessage>(QKACanvasView::SELECTOR_DISPLAY_REFRESH, nullptr, false);
    aeris::Value data = aeris::Value::map();
    data.set("context", aeris::Value(QKContext3D::get_instance()->get_context()));
    refresh->set_data(data);
    EXPECT_TRUE(canvas->takeMessage(refresh));
    canvas->set_visible(true);
}

TEST_F(GpuViewWorld, AContextLossReachesTheContentOnceAndTheNextFrameAdoptsAgain) {
    auto canvas = make<QKACanvasView>("<qkacanvasview width='64' height='48'/>");
    auto spy = logView("spy");
    // A view inside the content, not the canvas itself, so the log shows whether the message is
    // passed on down the tree.
    canvas->get_contentView()->addSubview(spy);
    loop->advance(30);
    ASSERT_TRUE(canvas->initialized());
    log.clear();
    auto lost = std::make_shared<neb::NEBControlMessage>(QKACanvasView::SELECTOR_CONTEXT_LOST, nullptr, false);
    EXPECT_TRUE(canvas->takeMessage(lost));
    EXPECT_THAT(log, ElementsAre("spy")) << "one new message down the tree";
    // The loss alone clears the flag; it takes the next frame to set it again with the context.
    EXPECT_FALSE(canvas->initialized());
    loop->advance(10);
    EXPECT_TRUE(canvas->initialized());
}

// A sprite that counts the frames that walk to it.
class CountedSprite : public neb::NEBSprite3D {
public:
    // Counts, then draws as usual. The sprite sits once in the tree, so the count goes up by one
    // for each frame in which the canvas draws.
    void doRender(neb::NEBRenderHelper3D& helper) override {
        ++walks;
        neb::NEBSprite3D::doRender(helper);
    }
    int walks = 0;
};

// A 64 x 48 canvas with a red fill in a 400 x 500 holder, showing a counted sprite.
class CanvasInHolderWorld : public GpuViewWorld {
protected:
    // The counted sprite is put straight into the content view's node, past the view tree, so that
    // no view refresh replaces it.
    CanvasInHolderWorld() {
        holder = make<neb::NEBView>("<view width='400' height='500'/>");
        canvas = make<QKACanvasView>(
            "<qkacanvasview width='64' height='48'><qkafillview id='fill' "
            "width='10' height='10' colorvalue='0xFF0000'/></qkacanvasview>");
        holder->addSubview(canvas);
        counted = neb::NEBObject::create<CountedSprite>();
        counted->setSize(4, 4);
        canvas->get_contentView()->get_displayObject3D()->addChild(counted);
    }
    std::shared_ptr<neb::NEBView> holder;
    std::shared_ptr<QKACanvasView> canvas;
    std::shared_ptr<CountedSprite> counted;
};

// The application's frames leave a canvas view at rest alone: its tree is not walked until
// something it shows changes, and then for the next frame only.
TEST_F(CanvasInHolderWorld, ACanvasViewAtRestDrawsOnlyTheFrameAfterAChange) {
    counted->setColorAsUint(0x00FF00);
    // Runs five frames and gives the number in which the canvas was drawn.
    auto walks = [&] {
        const int before = counted->walks;
        loop->advance(50);  // five frames
        return counted->walks - before;
    };
    // The first frames set the canvas up and draw it; their count is of no interest.
    walks();
    ASSERT_TRUE(canvas->initialized());
    EXPECT_EQ(walks(), 0);
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    // The changes run in this order on the same canvas and add up, so each starts from a canvas
    // that has come to rest after the one before.
    const Change changes[] = {
        {"an ancestor moved", [&] { holder->moveTo(10, 20); }},
        {"the view sized", [&] { canvas->sizeTo(80, 60); }},
        {"a subview faded", [&] { find<QKAView>(canvas, "fill")->set_alpha(0.5); }},
        {"a subview added", [&] { canvas->get_contentView()->addSubview(neb::NEBObject::create<QKAView>()); }},
        {"the view hidden and shown",
         [&] {
             canvas->set_visible(false);
             // Two frames pass while hidden, so showing the view again is a change of its own and
             // not merely the hiding undone.
             loop->advance(20);
             canvas->set_visible(true);
         }},
        {"the context lost", [&] { gpuStages(stage)[0]->loseContext(); }},
    };
    for (const Change& c : changes) {
        c.make();
        // One of the five frames draws, then none of the next five. A count of 0 would mean the
        // change was missed, and 2 or more that the canvas goes on drawing at rest.
        EXPECT_EQ(walks(), 1) << c.what;
        EXPECT_EQ(walks(), 0) << c.what;
    }
}

// A canvas under a hidden view (the workspace while a wipe runs) draws nothing and leaves
// the shared back buffer at the size the one drawing sets, whatever changes meanwhile: its
// frames there were drawn over, and it sized the buffer back each time. Shown again, it
// draws at once.
TEST_F(CanvasInHolderWorld, ACanvasUnderAHiddenViewDrawsNothingUntilItShows) {
    loop->advance(50);
    ASSERT_TRUE(canvas->initialized());
    auto context = QKContext3D::get_instance()->get_context3D();
    ASSERT_TRUE(context);
    // Hides the sprite directly, without telling the canvas view, which must find out from its
    // ancestors that it is not on show.
    holder->get_displayObject()->setVisible(false);
    // The wipe's size, and a change of what the canvas shows.
    context->configureBackBuffer(400, 500, 0, false);
    // Gives the canvas a reason to draw, so that it is the hidden ancestor that holds it back and
    // not the lack of a change.
    find<QKAView>(canvas, "fill")->set_alpha(0.5);
    const int before = counted->walks;
    loop->advance(50);
    EXPECT_EQ(counted->walks, before) << "a hidden canvas drew";
    EXPECT_EQ(context->backBufferWidth(), 400) << "a hidden canvas sized the back buffer";
    EXPECT_EQ(context->backBufferHeight(), 500);
    holder->get_displayObject()->setVisible(true);
    loop->advance(10);
    // Exactly one draw in the first frame after showing, and with it the back buffer goes from 400
    // x 500 back to the canvas's 64 x 48.
    EXPECT_EQ(counted->walks, before + 1) << "shown again, the canvas did not draw";
    EXPECT_EQ(context->backBufferWidth(), 64);
    EXPECT_EQ(context->backBufferHeight(), 48);
}

// A bar drawn into its picture each frame before the screen's canvas (a button's press
// animating) leaves the shared back buffer and the presented picture alone: the screen's
// canvas at rest neither draws again nor has its back buffer made again.
TEST_F(GpuViewWorld, ABarDrawnIntoItsPictureEachFrameLeavesThePresentedPictureAlone) {
    // 1.6 stands for a fractional zoom; the bar's picture is then 160 x 48 pixels.
    for (double z : {1.0, 1.6}) {
        zoom = z;
        auto screen = make<QKACanvasView>("<qkacanvasview y='30' width='200' height='120'/>");
        auto counted = neb::NEBObject::create<CountedSprite>();
        counted->setSize(4, 4);
        screen->get_contentView()->get_displayObject3D()->addChild(counted);
        // The bar draws into a picture of its own for the display list, ahead of the screen's
        // canvas, which goes to the shared back buffer.
        auto bar = make<QKACanvasView>(
            "<qkacanvasview width='100' height='30' inDisplayList='true' drawFirst='true'>"
            "<qkafillview id='fill' x='90' width='10' height='30' colorvalue='0xFF0000'/></qkacanvasview>");
        loop->advance(30);
        ASSERT_TRUE(screen->initialized() && bar->initialized());
        auto context = QKContext3D::get_instance()->get_context3D();
        // Taken once both canvases have drawn and come to rest, so any later difference is the
        // bar's doing.
        const int width = context->backBufferWidth(), height = context->backBufferHeight();
        const uint64_t changes = context->pictureChanges();
        const int walks = counted->walks;
        auto fill = find<QKAView>(bar, "fill");
        for (int frame = 0; frame < 6; ++frame) {
            // Alternates so that every frame is a change for the bar. The last, frame 5, sets
            // alpha 1, which is why the picture ends in opaque red.
            fill->set_alpha(frame % 2 ? 1 : 0.5);
            loop->advance(10);
        }
        EXPECT_EQ(context->pictureChanges(), changes) << "zoom " << z;
        EXPECT_EQ(counted->walks, walks) << "zoom " << z;
        EXPECT_EQ(context->backBufferWidth(), width);
        EXPECT_EQ(context->backBufferHeight(), height);
        // The bar's picture is its own size and shows the last frame from its corner.
        const auto& picture = bar->picture();
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), int(std::ceil(100 * z)));
        EXPECT_EQ(picture->height(), int(std::ceil(30 * z)));
        // The last pixel lies in the fill, which spans x 90 to 100 over the full height; the first
        // lies left of it and shows the bare ground.
        EXPECT_EQ(picture->row(picture->height() - 1)[picture->width() - 1], 0xFFFF0000u) << "zoom " << z;
        EXPECT_EQ(picture->row(0)[0], 0xFF323232u) << "zoom " << z;
        // The next zoom starts with new canvases, and the old ones no longer draw.
        for (auto& v : views) v->deleteView();
        views.clear();
    }
}

// ---- the GPU picture against cairo ----

// A checker picture that shows any misplaced or resampled pixel.
std::shared_ptr<aeris::BitmapData> checker(int w, int h) {
    auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    // The sum of the column and row of 4-pixel squares picks the colour: (5, 2) gives 1 + 0, odd,
    // opaque green; (4, 4) gives 1 + 1, even, half-transparent yellow.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPixel32(x, y, ((x / 4 + y / 4) % 2) ? 0xFF20C040u : 0x80FFFF00u);
    return b;
}

// The text is kept next to the canvas because the cairo reference draws that view's own label.
struct Scene {
    std::shared_ptr<QKACanvasView> canvas;
    std::shared_ptr<QKAText> text;
};

// build() makes the GPU scene, screen() reads what was drawn, reference() draws the same sources
// with cairo, and expectSame() compares the two. Both pictures are sized from W, H and the current
// zoom, so zoom must not change between them.
class GpuPictureTest : public GpuViewWorld {
protected:
    // The size in the markup below, in interface units; pictures are this times the zoom.
    static constexpr int W = 96, H = 64;

    Scene build() {
        Scene s;
        s.canvas = make<QKACanvasView>(
            "<qkacanvasview width='96' height='64'>"
            "<qkafillview x='4' y='4' width='40' height='24' colorvalue='0xFF0000' coloralpha='0.5'/>"
            "<qkafillview x='20' y='16' width='40' height='24' colorvalue='0x0000FF'/>"
            "<qkatext id='title' x='46' y='2' width='48' height='44' small='true' text='Grid views on GPU'/>"
            "<qkaimageview id='picture' x='4' y='36' width='32' height='24'/>"
            "</qkacanvasview>");
        s.canvas->sizeTo(W, H);
        s.text = find<QKAText>(s.canvas, "title");
        auto image = neb::NEBObject::create<QKAImage>();
        // The view takes the image before it has a picture, so the fitting to 32 x 24 happens when
        // the picture arrives.
        find<QKAImageView>(s.canvas, "picture")->set_image(image);
        image->initFromDisplayObject(std::make_shared<aeris::Bitmap>(checker(16, 12)));
        return s;
    }

    // cairo's drawing of the same sources: the fills, the text label's sprite, the picture.
    std::shared_ptr<aeris::BitmapData> reference(const Scene& s) {
        const int w = int(W * zoom), h = int(H * zoom);
        auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0xFF323232);
        auto fill = [&](double x, double y, double fw, double fh, uint32_t argb) {
            auto layer = std::make_shared<aeris::BitmapData>(int(fw * zoom), int(fh * zoom), true, argb);
            b->draw(std::make_shared<aeris::Bitmap>(layer), aeris::Matrix(1, 0, 0, 1, x * zoom, y * zoom));
        };
        // The fills overlap from (20, 16) to (44, 28), so they have to be drawn in the markup's
        // order: blue then covers the half-transparent red there.
        fill(4, 4, 40, 24, 0x80FF0000);
        fill(20, 16, 40, 24, 0xFF0000FF);
        // The label is scaled by the matrix as it is drawn, not enlarged from a finished picture,
        // so at zoom 2 its letters are as sharp as the GPU's should be.
        b->draw(s.text->label()->get_displayObject(), aeris::Matrix(zoom, 0, 0, zoom, 46 * zoom, 2 * zoom),
                std::nullopt, "", std::nullopt, true);
        // The 16 x 12 picture fitted into 32 x 24: twice its size.
        auto picture = std::make_shared<aeris::Bitmap>(checker(16, 12));
        picture->setSmoothing(true);
        b->draw(picture, aeris::Matrix(2 * zoom, 0, 0, 2 * zoom, 4 * zoom, 36 * zoom), std::nullopt, "", std::nullopt,
                true);
        return b;
    }

    std::shared_ptr<aeris::BitmapData> screen() {
        // Reads the frame from the context's back buffer, so at least one frame has to have been
        // drawn since the scene was built.
        auto b = std::make_shared<aeris::BitmapData>(int(W * zoom), int(H * zoom), true, 0);
        QKContext3D::get_instance()->get_context3D()->drawToBitmapData(b);
        return b;
    }

    void expectSame(const std::shared_ptr<aeris::BitmapData>& gpu, const std::shared_ptr<aeris::BitmapData>& cairo,
                    const std::string& what) {
        // Reports at most five pixels. All four channels are compared, alpha included, each with a
        // margin of 2 for rounding.
        int bad = 0;
        for (int y = 0; y < gpu->height() && bad < 5; ++y)
            for (int x = 0; x < gpu->width() && bad < 5; ++x) {
                const uint32_t g = gpu->row(y)[x], c = cairo->row(y)[x];
                for (int shift = 0; shift < 32; shift += 8)
                    if (std::abs(int((g >> shift) & 0xFF) - int((c >> shift) & 0xFF)) > 2) {
                        ADD_FAILURE() << what << " at " << x << "," << y << std::hex << ": 0x" << g << " against 0x" << c;
                        ++bad;
                        break;
                    }
            }
    }
};

TEST_F(GpuPictureTest, TheGpuScreenEqualsCairoAtZoomOneAndTwoAndAfterALostContext) {
    for (double z : {1.0, 2.0}) {
        zoom = z;
        Scene s = build();
        loop->advance(30);
        ASSERT_TRUE(s.canvas->initialized());
        // Makes sure the comparison covers text of several lines, where line breaks and spacing
        // could differ.
        EXPECT_GT(s.text->label()->shownField()->numLines(), 1) << "the GPU text wraps";
        expectSame(screen(), reference(s), "zoom " + num(z));

        // Loses the context under a finished scene. Five frames later the same comparison must
        // hold, so textures as well as quads have to be made anew.
        gpuStages(stage)[0]->loseContext();
        loop->advance(50);
        expectSame(screen(), reference(s), "zoom " + num(z) + " after a lost context");
        for (auto& v : views) v->deleteView();
        views.clear();
    }
}

// ---- texts, fills and image views ----

TEST_F(GpuViewWorld, GpuTextWrapsWhereALabelTruncatesAndRedrawsOnRefresh) {
    const std::string text = "Photos from the shared folder of this week";
    auto gpu = make<QKAText>("<qkatext width='200' height='60' text='" + text + "'/>");
    auto label = make<QKText>("<qktext width='200' height='60' text='" + text + "'/>");
    // Both are drawn explicitly, so the fields hold their final lines before they are read.
    gpu->refreshGraphics();
    label->refreshGraphics();
    // Same text, same 200 x 60 box: the GPU text breaks into lines and keeps every word, while the
    // label stays on one line and shortens what it shows.
    EXPECT_GT(gpu->label()->shownField()->numLines(), 1);
    EXPECT_EQ(gpu->label()->shownField()->text(), text);
    EXPECT_EQ(label->shownField()->numLines(), 1);
    EXPECT_NE(label->shownField()->text(), text);

    // A redraw makes a new theme object, so comparing it with this one tells whether the view was
    // drawn again.
    auto theme = gpu->get_theme();
    ASSERT_TRUE(theme);
    gpu->set_text("Short");
    EXPECT_EQ(gpu->get_theme(), theme) << "a setter does not redraw";
    // The new size draws the view at once; the text set before it waited for such a refresh.
    gpu->sizeTo(100, 60);
    EXPECT_NE(gpu->get_theme(), theme);
    EXPECT_EQ(gpu->label()->get_width(), 100);
}

TEST_F(GpuViewWorld, FillsAreFlatQuadsInDevicePixelsOrTheirImage) {
    zoom = 2;
    auto fill = make<QKAFillView>("<qkafillview width='100' height='50' colorvalue='0xFF0000' coloralpha='0.5'/>");
    // Sizing draws the fill. Its sprite is in device pixels, 100 x 2 = 200 by 50 x 2 = 100.
    fill->sizeTo(100, 50);
    auto sprite = fill->get_theme();
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->baseWidth(), 200);
    EXPECT_EQ(sprite->baseHeight(), 100);
    ASSERT_TRUE(sprite->color());
    // Colour parts run from 0 to 1: 0xFF0000 gives red 1 and green 0, and alpha comes from
    // coloralpha.
    EXPECT_EQ(sprite->color()->red, 1);
    EXPECT_EQ(sprite->color()->green, 0);
    EXPECT_EQ(sprite->color()->alpha, 0.5);
    EXPECT_FALSE(sprite->get_texture());

    auto image = make<QKAFillView>("<qkafillview width='100' height='50' imageId='panelBackground'/>");
    image->sizeTo(100, 50);
    ASSERT_TRUE(image->get_theme()->get_texture());
    // The image is drawn at device size too, so it is not stretched at zoom 2.
    EXPECT_EQ(image->get_theme()->get_texture()->get_bitmapDataWidth(), 200);
    EXPECT_EQ(image->get_theme()->get_texture()->get_bitmapDataHeight(), 100);
}

TEST_F(GpuViewWorld, ANewImageReleasesTheOld) {
    auto view = make<QKAImageView>("<qkaimageview width='40' height='30'/>");
    auto first = neb::NEBObject::create<QKAImage>(), second = neb::NEBObject::create<QKAImage>();
    first->initFromDisplayObject(std::make_shared<aeris::Bitmap>(checker(8, 8)));
    view->set_image(first);
    // The image takes over the view's width, 40, instead of its picture's 8, and is fitted with
    // its proportions kept.
    EXPECT_EQ(first->baseWidth(), 40);
    EXPECT_EQ(first->get_type(), QKAImage::TYPE_CONSTRAIN);
    ASSERT_EQ(first->get_children().size(), 1u);
    second->initFromDisplayObject(std::make_shared<aeris::Bitmap>(checker(8, 8)));
    view->set_image(second);
    EXPECT_TRUE(first->get_children().empty()) << "its sprite is released";
    // The old image node stays in the container, emptied, and the new one follows it. Child 0 is
    // therefore not the current image after a change.
    EXPECT_THAT(nodes(view->get_drawContainer3D()), ElementsAre(first.get(), second.get()));
}

// The window's size, and with it the zoom, may change after the canvas's first frame: the
// frame after it shows the picture drawn at the new zoom, not the old one scaled.
TEST_F(GpuViewWorld, AnImageViewDrawsItsPictureAgainAtAZoomThatComesLater) {
    auto canvas = make<QKACanvasView>(
        "<qkacanvasview width='96' height='64'><qkaimageview id='picture' x='4' y='36' width='32' height='24'/>"
        "</qkacanvasview>");
    auto image = neb::NEBObject::create<QKAImage>();
    find<QKAImageView>(canvas, "picture")->set_image(image);
    image->initFromDisplayObject(std::make_shared<aeris::Bitmap>(checker(16, 12)));
    for (double z : {1.0, 1.6, 2.0}) {
        // Nothing tells the view about this: the hook gives another answer from now on, and the
        // frames below have to notice.
        zoom = z;
        loop->advance(30);
        SCOPED_TRACE(z);
        ASSERT_TRUE(canvas->initialized()) << "no frame drawn";
        ASSERT_TRUE(image->get_image() && image->get_image()->get_texture());
        // The 16 x 12 picture fitted into 32 x 24 units.
        EXPECT_EQ(image->get_image()->get_texture()->get_bitmapDataWidth(), std::floor(32 * z + 0.5));
        EXPECT_EQ(image->get_image()->get_texture()->get_bitmapDataHeight(), std::floor(24 * z + 0.5));
        EXPECT_EQ(image->get_children().size(), 1u) << "the picture drawn before is released";
    }
}

}  // namespace
}  // namespace ui::test
