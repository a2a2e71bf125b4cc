// Drag and link gestures over a headless workspace, driven by mouse events as the
// framework hands them to the workspace: a source view starts the gesture when it is
// pressed and drives it while the mouse is tracked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "InputTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Mouse.h"
#include "aeris/window/NativeDragEvent.h"
#include "aeris/window/NativeDragManager.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBAerisDragMessage.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBLinkMessage.h"
#include "neb/driver/NEBDriverAERIS.h"
#include "support/ErrorId.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// Views are created from XML by the framework, so they write to this one shared list that a test
// can read without holding them. It outlives each test, which is why the fixture's constructor
// empties it.
std::vector<std::string>& gestureLog() {
    static std::vector<std::string> log;
    return log;
}

// A view filled with one colour.
void paint(const NEBViewPtr& view, std::uint32_t rgb) {
    // The rectangle starts at the view's own origin, so the fill moves with the view and also
    // shows in a drag image made from its display object.
    auto& graphics = view->get_displayObject()->graphics();
    graphics.beginFill(rgb);
    graphics.drawRect(0, 0, view->get_width(), view->get_height());
    graphics.endFill();
}

// Works only for messages that carry a mouse event, because the result of the cast is used
// straight away. The tracking calls below get such messages from the mouse helpers.
aeris::Point stagePoint(const std::shared_ptr<NEBEventMessage>& message) {
    auto event = std::dynamic_pointer_cast<aeris::MouseEvent>(message->get_event());
    return aeris::Point(event->stageX, event->stageY);
}

// Starts a drag of its own picture when pressed ("ops": the allowed operations) and
// keeps what endDragging answered.
class DragSourceView : public NEBView {
public:
    // Replaced at each press and kept after the release, so a test can still read the final
    // operation and the images of a finished drag.
    std::shared_ptr<NEBDragMessage> message;
    // Empty until a release reaches endMouseTracking, so a comparison with false fails when the
    // drag was never ended.
    std::optional<bool> dropped;

    void readXML() override {
        NEBView::readXML();
        // Without the attribute the default below stays. The text must be a decimal number, since
        // std::stoul throws on anything else.
        if (iXML.hasAttribute("ops")) operations = static_cast<std::uint32_t>(std::stoul(iXML.attribute("ops")));
    }
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>& event) override {
        // Text, allowed operations and picture are all put into the message before startDragging,
        // so the drag has them from its first step.
        message = std::make_shared<NEBDragMessage>(sharedAs<NEBObject>());
        message->get_clipboard()->setTextData(NEBClipboard::FORMAT_TEXT, "payload");
        message->set_dragOperations(operations);
        message->addDragImage(iDisplayObject, iWidth, iHeight);
        message->startDragging(stagePoint(event), event);
    }
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<NEBEventMessage>& event) override {
        // Relies on the message made by the press, so a tracking step must not come before
        // startMouseTracking.
        message->currentDragging(stagePoint(event), event);
    }
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<NEBEventMessage>& event) override {
        dropped = message->endDragging(stagePoint(event), event);
    }

    // A bit set in which the tests use 1 for move, 2 for copy and 4 for link. It is read only at
    // the press, so a test can change it between two drags but not during one.
    std::uint32_t operations = NEBDragMessage::DRAG_OPERATION_ALL;
};

// Writes down every drag step it is offered as "<id> <selector>"; "accept" says whether
// it takes the probe, "drop" what it answers to the drop.
class DropView : public NEBView {
public:
    void readXML() override {
        NEBView::readXML();
        // The two defaults differ: a view takes the probe only when "accept" is exactly "true",
        // but agrees to the drop unless "drop" is exactly "false". A view with neither attribute,
        // such as "inner", therefore refuses the probe.
        accepts = iXML.attribute("accept") == "true";
        answersDrop = iXML.attribute("drop") != "false";
    }
    bool handleDragMessage(const std::shared_ptr<NEBDragMessage>& message) override {
        std::string entry = iID + " " + message->get_selector();
        auto clipboard = message->get_clipboard();
        // Only the drop entry carries the payload: first the text, or "-" when there is none, then
        // the path of each file. Two files without text give "other NEBDragDrop - /tmp/a.png
        // /tmp/b c.jpg".
        if (message->get_selector() == NEBDragMessage::SELECTOR_DRAG_DROP) {
            entry += " " + clipboard->getTextData(NEBClipboard::FORMAT_TEXT).value_or("-");
            const Value files = clipboard->getData(NEBClipboard::FORMAT_FILELIST);
            for (const Value& file : files.items()) {
                entry += " " + file.asObject<aeris::File>()->nativePath();
            }
        }
        // This runs for each step, the accept probe included, so the target narrows the operations
        // before the drop. Without the attribute the message keeps its own set.
        if (iXML.hasAttribute("takes")) {
            message->set_dragOperations(static_cast<std::uint32_t>(std::stoul(iXML.attribute("takes"))));
        }
        gestureLog().push_back(entry);
        // Only the probe and the drop have a configurable answer. Enter, continue and exit are
        // logged and answered with false.
        if (message->get_selector() == NEBDragMessage::SELECTOR_DRAG_ACCEPT) return accepts;
        if (message->get_selector() == NEBDragMessage::SELECTOR_DRAG_DROP) return answersDrop;
        return false;
    }
    // A link candidate stores itself and its global area.
    bool linkMessage(const std::shared_ptr<NEBLinkMessage>& message) override {
        // Logged before the check, so a view that refuses the link still shows that it was asked.
        gestureLog().push_back(iID + " link");
        if (!accepts) return false;
        message->set_linkTarget(sharedAs<NEBObject>());
        // The rectangle has to be in stage coordinates, because the frame is placed from it. For
        // "outer" in the link desk the corner is 100 + 100, 100 + 20 = (200, 120).
        auto corner = iDisplayObject->localToGlobal(aeris::Point(0, 0));
        message->set_globalRectangle(aeris::Rectangle(corner.x, corner.y, iWidth, iHeight));
        return true;
    }

    bool accepts = false;
    bool answersDrop = true;
};

// The window at (100, 100): the source at (10, 20) in it, a view that does not accept
// inside one that does, and a second accepting view.
constexpr const char* kDesk = R"(
  <window id="doc" type="document" x="100" y="100" width="500" height="300">
    <dragSource id="source" x="10" y="20" width="40" height="30" ops="65535"/>
    <dropView id="outer" x="100" y="20" width="150" height="150" accept="true">
      <dropView id="inner" x="10" y="10" width="50" height="50"/>
    </dropView>
    <dropView id="other" x="300" y="20" width="100" height="100" accept="true"/>
    <dropView id="refuser" x="300" y="200" width="100" height="60" accept="true" drop="false"/>
  </window>)";

class GestureTest : public InputWorld {
protected:
    GestureTest() {
        // Runs for each test; defineTestClass returns early when the name is already registered,
        // so the repetition does no harm.
        defineTestClass<DragSourceView>("dragSource", "neb::test::DragSourceView");
        defineTestClass<DropView>("dropView", "neb::test::DropView");
        gestureLog().clear();
    }
    std::shared_ptr<DragSourceView> source() { return view<DragSourceView>("source"); }
    // Sends one mouse event with both modifiers, which the inherited helper cannot do. The button
    // counts as down for every type but the release, and buttonHeld is left alone, so a later
    // move() is sent with the button up.
    bool mouseWith(const char* type, double x, double y, bool shift, bool ctrl) {
        auto event = std::make_shared<aeris::MouseEvent>(type);
        event->stageX = x;
        event->stageY = y;
        event->shiftKey = shift;
        event->ctrlKey = ctrl;
        event->buttonDown = std::string(type) != aeris::MouseEvent::MOUSE_UP;
        return send(event);
    }
    // Reading also empties the log, so each expectation covers only the steps since the last call.
    std::vector<std::string> takeLog() { return std::exchange(gestureLog(), {}); }
};

TEST_F(GestureTest, TheTargetIsProbedEnteredContinuedExitedAndDroppedOn) {
    start(kDesk);
    // The source covers x 110 to 150 and y 120 to 150 on the stage. The press logs nothing, so the
    // first expectation holds only entries of the move.
    down(120, 130);  // in the source
    // The point lies in both views, as inner covers (210, 130) to (260, 180). The innermost view
    // is asked first; it refuses, so the probe climbs to its parent, which accepts and is entered.
    move(215, 145);  // over inner, inside outer
    EXPECT_THAT(takeLog(), ElementsAre("inner NEBDragAccept", "outer NEBDragAccept", "outer NEBDragEnter"));
    // Each move probes again from the innermost view, but a target that stays the same gets a
    // continue step instead of a second enter.
    move(216, 145);
    EXPECT_THAT(takeLog(), ElementsAre("inner NEBDragAccept", "outer NEBDragAccept", "outer NEBDragContinue"));
    // The new target is probed before the old one hears of the exit, and only then is it entered,
    // so no two views are entered at once.
    move(450, 150);  // over other
    EXPECT_THAT(takeLog(), ElementsAre("other NEBDragAccept", "outer NEBDragExit", "other NEBDragEnter"));
    // One entry after three moves shows that the drag replaces its cursor rather than stacking a
    // new one at each step.
    EXPECT_EQ(NEBCursor::get_cursorStack(), std::vector<std::string>{NEBCursor::CURSOR_DRAG});
    // The release runs a full probe and a continue step at its own point before the drop is
    // delivered.
    up(450, 150);
    EXPECT_THAT(takeLog(), ElementsAre("other NEBDragAccept", "other NEBDragContinue", "other NEBDragDrop payload"));
    EXPECT_EQ(source()->dropped, true);
    EXPECT_FALSE(source()->message->dragImages()[0].clip->parent()) << "a taken drop removes the images at once";
    EXPECT_TRUE(NEBCursor::get_cursorStack().empty());
}

TEST_F(GestureTest, TheOperationFollowsTheModifiersAndTheAllowedSet) {
    // "allowed" is the source's bit set and "final" the single operation expected from it, or 0
    // when nothing is possible.
    struct Case {
        const char* what;
        std::uint32_t allowed;
        bool shift, ctrl;
        std::uint32_t final;
        const char* cursor;
    };
    // A modifier asks for an operation, but the allowed set decides. With 5, which is move and
    // link, Shift asks for copy (2), which is not in the set, so the result falls back to move
    // (1). With link alone the same key ends in link (4).
    const Case cases[] = {
        {"no modifier", NEBDragMessage::DRAG_OPERATION_ALL, false, false, 1, NEBCursor::CURSOR_DRAG},
        {"Shift", NEBDragMessage::DRAG_OPERATION_ALL, true, false, 2, NEBCursor::CURSOR_DRAG_COPY},
        {"Control", NEBDragMessage::DRAG_OPERATION_ALL, false, true, 4, NEBCursor::CURSOR_DRAG_LINK},
        {"Shift wins over Control", NEBDragMessage::DRAG_OPERATION_ALL, true, true, 2, NEBCursor::CURSOR_DRAG_COPY},
        {"copy only", NEBDragMessage::DRAG_OPERATION_COPY, false, false, 2, NEBCursor::CURSOR_DRAG_COPY},
        {"move or link, Shift", 5, true, false, 1, NEBCursor::CURSOR_DRAG},
        {"link only, Shift", NEBDragMessage::DRAG_OPERATION_LINK, true, false, 4, NEBCursor::CURSOR_DRAG_LINK},
        {"nothing allowed", 0, false, false, 0, NEBCursor::CURSOR_DRAG_NONE},
    };
    start(kDesk);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to happen before the press, because the source copies the set into its message
        // there.
        source()->operations = c.allowed;
        mouseWith(aeris::MouseEvent::MOUSE_DOWN, 120, 130, c.shift, c.ctrl);
        mouseWith(aeris::MouseEvent::MOUSE_MOVE, 450, 150, c.shift, c.ctrl);
        EXPECT_EQ(source()->message->get_finalOperation(), c.final);
        // The index reflects the keys alone, not the allowed set: for "move or link, Shift" it is
        // 1 although the final operation is a move.
        EXPECT_EQ(source()->message->getCurrentDragOperationIndex(), c.shift ? 1 : c.ctrl ? 2 : 0);
        EXPECT_EQ(NEBCursor::get_cursorStack(), std::vector<std::string>{c.cursor});
        mouseWith(aeris::MouseEvent::MOUSE_UP, 450, 150, c.shift, c.ctrl);
        // Each case must leave the stack empty, or the next one would compare its cursor with
        // leftovers.
        EXPECT_TRUE(NEBCursor::get_cursorStack().empty());
    }
    // Sent with the button up, so a drag that had outlived its release would push a cursor here.
    move(700, 600);
    EXPECT_EQ(NEBCursor::get_cursorStack(), std::vector<std::string>{}) << "no drag is left running";
}

TEST_F(GestureTest, ImagesFollowThePointerAndGlideBackWhenNothingTakesTheDrop) {
    start(kDesk);
    paint(source(), 0x00c000);
    down(120, 130);  // the source's corner is at (110, 120): 10, 10 from the pointer
    // The window ends at y 400, so the pointer is over no view. The image keeps its offset from
    // the press: 160 - 10 = 150 and 500 - 10 = 490.
    move(160, 500);
    auto layer = workspace->get_topLayer();
    ASSERT_EQ(source()->message->dragImages().size(), 1u);
    // This pointer keeps the clip alive, so its position and parent can still be checked once the
    // drag has let it go.
    std::shared_ptr<aeris::DisplayObject> image = source()->message->dragImages()[0].clip;
    EXPECT_EQ(image->parent(), layer);
    EXPECT_EQ(image->x(), 150);
    EXPECT_EQ(image->y(), 490);
    EXPECT_DOUBLE_EQ(image->alpha(), 0.8);
    // The picture on screen: the source's colour under the pointer, at alpha 0.8.
    auto shot = std::make_shared<aeris::BitmapData>(1024, 768, true, 0);
    // The layer's own matrix is passed so that pixels in the bitmap can be addressed by stage
    // coordinates.
    shot->draw(layer, layer->concatenatedMatrix());
    // The image covers x 150 to 190 and y 490 to 520, so this pixel is inside it. Its alpha is 0.8
    // x 255 = 204.
    const std::uint32_t under = shot->getPixel32(165, 505);
    EXPECT_EQ(under >> 24, 204u);
    // One step of tolerance allows for rounding when the colour is blended at partial alpha.
    EXPECT_NEAR((under >> 8) & 0xff, 0xc0, 1);
    // Five units beyond the right edge at 190, where the bitmap must still be fully transparent.
    EXPECT_EQ(shot->getPixel32(195, 505), 0u) << "the image is as wide as the source";

    up(160, 500);  // over no window
    EXPECT_EQ(source()->dropped, false);
    EXPECT_TRUE(NEBCursor::get_cursorStack().empty());
    // Half of the 200 ms glide from (150, 490) back to the source's corner at (110, 120). The
    // midpoint is (130, 305), and the tolerance of 1.5 covers the timing of single frames.
    loop_->advance(100);
    ASSERT_EQ(image->parent(), layer) << "still gliding";
    EXPECT_NEAR(image->x(), 130, 1.5);
    EXPECT_NEAR(image->y(), 305, 1.5);
    // Brings the total to 210 ms, just past the end of the glide.
    loop_->advance(110);
    EXPECT_FALSE(image->parent()) << "gone after 200 ms";
}

TEST_F(GestureTest, ARefusedDropIsNotReportedAsTakenAndSnapsBack) {
    start(kDesk);
    down(120, 130);
    // The refuser covers (400, 300) to (500, 360). It accepts the probe, so it becomes the target
    // and does receive the drop, and only its answer to that drop is false.
    move(450, 330);  // over the refuser
    up(450, 330);
    EXPECT_THAT(takeLog(), testing::Contains("refuser NEBDragDrop payload"));
    EXPECT_EQ(source()->dropped, false) << "a move source must not delete what nobody took";
    auto image = source()->message->dragImages()[0].clip;
    // In contrast to a taken drop, the image is still on the layer right after the release, as it
    // has to glide back first.
    EXPECT_TRUE(image->parent());
    loop_->advance(250);
    EXPECT_FALSE(image->parent());
}

// A document that takes drops on its windows' behalf.
class DropDocument : public NEBMessageHandler {
public:
    bool handleDragMessage(const std::shared_ptr<NEBDragMessage>& message) override {
        gestureLog().push_back("document " + message->get_selector());
        // Accepts the probe only, so the document can be entered and left as a target, while a
        // drop on it would be answered with false.
        return message->get_selector() == NEBDragMessage::SELECTOR_DRAG_ACCEPT;
    }
};

// Stops the probe at itself without taking the drag.
class StoppingView : public NEBView {
public:
    bool handleDragMessage(const std::shared_ptr<NEBDragMessage>& message) override {
        gestureLog().push_back(iID + " " + message->get_selector());
        // Refusing alone would let the probe climb on to the window's document; this flag ends it
        // here, so nobody further up is asked.
        message->set_stopPropagate(true);
        return false;
    }
};

TEST_F(GestureTest, TheProbeEndsAtTheWindowAndItsDocumentOrWhereAViewStopsIt) {
    // The class must be registered before start, which builds the views from the XML names.
    defineTestClass<StoppingView>("stoppingView", "neb::test::StoppingView");
    start(std::string(kDesk) + R"(
      <window id="second" type="document" x="650" y="100" width="300" height="300">
        <dropView id="plain" x="10" y="20" width="100" height="100"/>
        <stoppingView id="stopper" x="150" y="20" width="100" height="100">
          <dropView id="under" x="10" y="10" width="50" height="50"/>
        </stoppingView>
      </window>)");
    auto document = NEBObject::create<DropDocument>();
    // Only the second window gets a document, set after the build and before the first probe.
    find<NEBWindow>(workspace, "second")->set_document(document);
    down(120, 130);
    // "plain" covers (660, 120) to (760, 220) and has no "accept", so the probe passes it and
    // reaches the window's document, which becomes the target.
    move(700, 150);  // over "plain" in the second window
    EXPECT_THAT(takeLog(), ElementsAre("plain NEBDragAccept", "document NEBDragAccept", "document NEBDragEnter"));
    // "under" covers (810, 130) to (860, 180). It refuses, the stopper ends the probe, and the
    // document is not asked to accept; it only hears the exit, since it was the target until now.
    move(815, 135);  // over "under" inside the stopper
    EXPECT_THAT(takeLog(), ElementsAre("under NEBDragAccept", "stopper NEBDragAccept", "document NEBDragExit"));
    // With no target left from the step before, there is nobody to send another exit to.
    move(815, 135);  // the same point again
    EXPECT_THAT(takeLog(), ElementsAre("under NEBDragAccept", "stopper NEBDragAccept"));
    EXPECT_EQ(NEBCursor::get_cursorStack(), std::vector<std::string>{NEBCursor::CURSOR_DRAG_NONE});
    // A release without a target delivers no drop, and the source is told false.
    up(815, 135);
    EXPECT_EQ(source()->dropped, false);
}

TEST_F(GestureTest, ADropHighlightCoversTheViewInItsWindow) {
    start(kDesk);
    auto other = view<DropView>("other");
    auto window = find<NEBWindow>(workspace, "doc");
    // Taken before the highlight is shown, so the check below proves that exactly one child was
    // added to the window.
    const int before = window->get_displayObject()->numChildren();
    NEBDragMessage::showDragHilite(other);
    // The view's data holds the layer while it is shown. The layer itself hangs in the window's
    // display object, not in the view's.
    auto layer = other->get_data().get("dragHiliteLayer").asObject<aeris::Sprite>();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->parent(), window->get_displayObject());
    EXPECT_EQ(window->get_displayObject()->numChildren(), before + 1);
    // Both traces have to go: the sprite leaves the window and the view's data entry becomes null.
    NEBDragMessage::hideDragHilite(other);
    EXPECT_FALSE(layer->parent());
    EXPECT_TRUE(other->get_data().get("dragHiliteLayer").isNull());
    EXPECT_THROWS_ERROR_ID(NEBDragMessage::showDragHilite(build<NEBView>(R"(<view id="loose"/>)")), aeris::TypeError,
                           aeris::errorIds::NULL_REFERENCE)
        << "a view in no window";
}

// Drags of other programs reach the views through a headless window's drop events and
// the driver's native drag listener.
class NativeDragGestureTest : public GestureTest {
protected:
    // Builds the workspace first, because the root container is handed to it, and opens the
    // headless window last, when the driver and the check listener are already registered on the
    // stage.
    void open(const std::string& windows) {
        start(windows);
        stage = aeris::Stage::create(1024, 768);
        auto root = std::make_shared<aeris::Sprite>();
        stage->addChild(root);
        workspace->setRootContainer(root);
        driver = std::make_shared<NEBDriverAERIS>(root);
        for (const char* type : {aeris::NativeDragEvent::NATIVE_DRAG_ENTER, aeris::NativeDragEvent::NATIVE_DRAG_EXIT,
                                 aeris::NativeDragEvent::NATIVE_DRAG_OVER, aeris::NativeDragEvent::NATIVE_DRAG_DROP}) {
            stage->addEventListener(type, driver, &NEBDriverAERIS::nativeDragHandler);
        }
        // After the driver: whether the drop's default was cancelled.
        stage->addEventListener(
            aeris::NativeDragEvent::NATIVE_DRAG_DROP,
            [this](const aeris::EventPtr& event) { dropPrevented = event->isDefaultPrevented(); }, false, -1);
        aeris::WindowOptions options;
        options.headless = true;
        window = aeris::Window::open(stage, options);
    }
    ~NativeDragGestureTest() override {
        // The listener above captures the fixture, so the window is closed while the fixture still
        // exists. A test that closed it itself sets the pointer to null.
        if (window) window->close();
    }
    // Drops the files and the text at the point.
    void dropAt(double x, double y, const std::vector<std::string>& files, const std::string& text = "") {
        // The drop calls take no position, so the pointer is moved to the point first. Empty text
        // is left out altogether instead of being dropped as an empty string.
        auto in = window->injector();
        in.mouseMove(x, y);
        in.dropBegin();
        for (const auto& file : files) in.dropFile(file);
        if (!text.empty()) in.dropText(text);
        in.dropComplete();
    }

    std::shared_ptr<aeris::Stage> stage;
    std::shared_ptr<NEBDriverAERIS> driver;
    std::shared_ptr<aeris::Window> window;
    // Empty as long as no drop event has reached the listener, which tells "no drop" from "a drop
    // whose default was kept".
    std::optional<bool> dropPrevented;
};

TEST_F(NativeDragGestureTest, FilesAndTextDroppedFromOtherProgramsReachTheTarget) {
    open(kDesk);
    dropAt(450, 150, {"/tmp/a.png", "/tmp/b c.jpg"});
    // Three probes are logged, each followed by its own step: the first enters the view, the other
    // two continue. The drop comes last and shows "-" because only files were dropped.
    EXPECT_THAT(takeLog(), ElementsAre("other NEBDragAccept", "other NEBDragEnter", "other NEBDragAccept",
                                       "other NEBDragContinue", "other NEBDragAccept", "other NEBDragContinue",
                                       "other NEBDragDrop - /tmp/a.png /tmp/b c.jpg"));
    EXPECT_EQ(dropPrevented, false);
    EXPECT_EQ(aeris::NativeDragManager::dropAction(), aeris::NativeDragActions::COPY)
        << "with every operation allowed the drop copies";
    EXPECT_TRUE(NEBCursor::get_cursorStack().empty());

    // Cleared before each further drop, or the value of the one before could satisfy the next
    // check.
    dropPrevented.reset();
    dropAt(450, 330, {}, "words");  // over the view that refuses the drop
    EXPECT_THAT(takeLog(), testing::Contains("refuser NEBDragDrop words"));
    EXPECT_EQ(dropPrevented, true) << "a refused drop has its default cancelled";

    dropPrevented.reset();
    // The point lies outside the window, which ends at (600, 400).
    dropAt(700, 600, {"/tmp/a.png"});  // over no view that takes drops
    EXPECT_TRUE(takeLog().empty());
    // Checks that the optional is empty, not that it holds false: no drop event came at all.
    EXPECT_FALSE(dropPrevented) << "a drag nothing accepted ends without a drop";
    EXPECT_TRUE(NEBCursor::get_cursorStack().empty());
}

TEST_F(NativeDragGestureTest, TheDropActionFollowsWhatTheTargetTakes) {
    struct Case {
        const char* takes;
        const char* action;
    };
    // Other programs' drags offer copies only: a target that takes no copies keeps the
    // operation a fresh message starts with (move).
    const Case cases[] = {
        {"65535", aeris::NativeDragActions::COPY}, {"2", aeris::NativeDragActions::COPY},
        {"6", aeris::NativeDragActions::COPY},     {"1", aeris::NativeDragActions::MOVE},
        {"0", aeris::NativeDragActions::MOVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.takes);
        // Each case begins with the native drag message reset, so its result does not depend on
        // the target of the case before.
        NEBAerisDragMessage::resetForTesting();
        open(std::string(R"(<window id="doc" type="document" x="100" y="100" width="500" height="300">)") +
             R"(<dropView id="target" x="0" y="0" width="200" height="200" accept="true" takes=")" + c.takes +
             R"("/></window>)");
        // The target covers (100, 100) to (300, 300), so the point is inside it.
        dropAt(150, 150, {"/tmp/a.png"});
        EXPECT_EQ(aeris::NativeDragManager::dropAction(), c.action);
        // The next round opens a window of its own, so this one is closed first. The null pointer
        // keeps the destructor from closing it twice.
        window->close();
        window = nullptr;
    }
}

// Starts a link when pressed and keeps what endLinkFetching answered.
class LinkSourceView : public NEBView {
public:
    std::shared_ptr<NEBLinkMessage> message;
    // Empty until a release arrives, like the drag source's answer, so false means that the link
    // was ended and refused.
    std::optional<bool> linked;

    void startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>& event) override {
        // Each press makes a new link message, and the test reads its target after the release.
        // The link calls need only the stage point, not the event.
        message = std::make_shared<NEBLinkMessage>("linkTo", sharedAs<NEBObject>());
        message->startLinkFetching(stagePoint(event));
    }
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<NEBEventMessage>& event) override {
        message->currentLinkFetching(stagePoint(event));
    }
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<NEBEventMessage>& event) override {
        linked = message->endLinkFetching(stagePoint(event));
    }
};

class LinkGestureTest : public GestureTest {
protected:
    LinkGestureTest() {
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        defineTestClass<LinkSourceView>("linkSource", "neb::test::LinkSourceView");
        // Gives the arrow's image resource the artwork class to build it from; without this entry
        // the link message would have no resource by that id.
        NEBResource::loadResource(aeris::XML::parse(
            R"(<resource><imageResource id="linkMessageArrow" className="linkMessageArrow"/></resource>)"));
    }
    // The library is a process-wide instance, so it is taken away again and later tests do not
    // inherit this one.
    ~LinkGestureTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // Finds a piece of the arrow by a dotted path of child names: "core.lineAll.line" goes through
    // "core" and "lineAll" to "line". It needs a running link, since the arrow exists only between
    // press and release.
    std::shared_ptr<aeris::DisplayObject> part(const std::string& path) {
        std::shared_ptr<aeris::DisplayObject> at = NEBLinkMessage::get_linkArrow();
        for (std::size_t from = 0; at;) {
            auto dot = path.find('.', from);
            // For the last name dot is npos, and the huge length that results is cut by substr to
            // the rest of the path.
            at = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(at)->getChildByName(
                path.substr(from, dot - from));
            if (dot == std::string::npos) break;
            from = dot + 1;
        }
        // The loop also ends when a name is not found, so the failure reports the full path that
        // was asked for.
        EXPECT_TRUE(at) << path;
        return at;
    }
    // Lists the parts in a fixed order, so a single string comparison checks both what is visible
    // and what is hidden. Each part's own flag is read, not those of its parents.
    std::string shown() {
        std::string parts;
        for (const char* name :
             {"cursor", "core.start", "core.end", "core.lineAll.line", "core.lineAll.erase", "core.rect"}) {
            if (part(name)->visible()) parts += std::string(parts.empty() ? "" : " ") + name;
        }
        return parts;
    }
};

constexpr const char* kLinkDesk = R"(
  <window id="doc" type="document" x="100" y="100" width="500" height="300">
    <linkSource id="source" x="10" y="20" width="40" height="30"/>
    <dropView id="outer" x="100" y="20" width="150" height="150" accept="true"/>
  </window>)";

TEST_F(LinkGestureTest, TheArrowFollowsThePointerAndFramesAnAcceptingView) {
    start(kLinkDesk);
    down(120, 130);
    ASSERT_TRUE(NEBLinkMessage::get_linkArrow());
    EXPECT_EQ(NEBLinkMessage::get_linkArrow()->parent(), workspace->get_topLayer());
    EXPECT_TRUE(aeris::Mouse::isHidden()) << "the system pointer is hidden";

    // The offset is (5, 3), a distance of about 5.8, so only the start marker shows. The limit is
    // exclusive: exactly 10 units draws no line yet, 11 units does.
    move(125, 133);  // within 10 units of the start
    EXPECT_EQ(shown(), "core.start");
    move(130, 130);  // 10 units
    EXPECT_EQ(shown(), "core.start");
    move(131, 130);  // 11 units
    EXPECT_EQ(shown(), "core.start core.end core.lineAll.line");
    // Lies between the source, which ends at x 150, and outer, which begins at x 200.
    move(160, 160);  // over the window, nothing accepts
    EXPECT_EQ(shown(), "core.start core.end core.lineAll.line");
    EXPECT_EQ(part("core.end")->x(), 160);
    // The pointer is (40, 30) from the press, a distance of 50. The shaft is 9 shorter, so 41, and
    // 10 units long unscaled, which makes the expected scale 4.1.
    EXPECT_NEAR(part("core.lineAll.line")->scaleX() * 10, std::hypot(40, 30) - 9, 0.01) << "the shaft's length";

    move(260, 200);  // over outer at (200, 120), 150 x 150
    EXPECT_THAT(gestureLog(), testing::Contains("outer link"));
    // Over an accepting view the end marker gives way to the cursor marker, and the frame and its
    // clearing appear.
    EXPECT_EQ(shown(), "cursor core.start core.lineAll.line core.lineAll.erase core.rect");
    EXPECT_EQ(part("cursor")->x(), 260);
    // The frame is 8 larger on each side: 200 - 8 = 192, 120 - 8 = 112 and 150 + 16 = 166.
    EXPECT_EQ(part("core.rect")->x(), 192);
    EXPECT_EQ(part("core.rect")->y(), 112);
    EXPECT_NEAR(part("core.rect")->width(), 166, 0.01);
    // The arrow on screen: the marker's colour at the pointer.
    auto layer = workspace->get_topLayer();
    auto shot = std::make_shared<aeris::BitmapData>(1024, 768, true, 0);
    shot->draw(layer, layer->concatenatedMatrix());
    // The mask drops the alpha byte, so only the colour is compared.
    EXPECT_EQ(shot->getPixel32(260, 200) & 0xffffff, 0x5b9be0u);

    move(700, 600);  // away again: the link target is cleared at this step
    EXPECT_EQ(shown(), "core.start core.end core.lineAll.line");
    up(700, 600);
    EXPECT_EQ(view<LinkSourceView>("source")->linked, false);
    EXPECT_FALSE(NEBLinkMessage::get_linkArrow()) << "the arrow is removed at the release";
    EXPECT_FALSE(aeris::Mouse::isHidden());

    // A second link from the same source shows that the release before left nothing behind that
    // would stop a new one.
    down(120, 130);
    move(260, 200);
    up(260, 200);
    EXPECT_EQ(view<LinkSourceView>("source")->linked, true);
    EXPECT_EQ(view<LinkSourceView>("source")->message->get_linkTarget(), view<DropView>("outer"));

    down(120, 130);
    up(120, 130);
    EXPECT_EQ(view<LinkSourceView>("source")->linked, false) << "a release without a move links nothing";
}

// The target's frame and its clearing lie 8 and 7 outside its rectangle, in whole units.
TEST_F(LinkGestureTest, TheTargetFrameSurroundsTheTargetsRectangle) {
    start(R"(
  <window id="doc" type="document" x="0" y="0" width="500" height="300">
    <linkSource id="source" x="100" y="100" width="40" height="30"/>
    <dropView id="target" x="10" y="20" width="50" height="30" accept="true"/>
  </window>)");
    down(120, 115);
    // Inside the target and more than 100 units from the press, so both the line and the frame are
    // drawn.
    move(30, 35);
    ASSERT_EQ(shown(), "cursor core.start core.lineAll.line core.lineAll.erase core.rect");
    struct Expected {
        const char* part;
        double x, y, w, h;
    };
    // Worked from the target at (10, 20), 50 x 30: the frame starts at 10 - 8 = 2 and is 50 + 16 =
    // 66 wide, the clearing starts at 10 - 7 = 3 and is 50 + 14 = 64 wide.
    for (const Expected& e : {Expected{"core.rect", 2, 12, 66, 46}, Expected{"core.lineAll.erase", 3, 13, 64, 44}}) {
        auto p = part(e.part);
        EXPECT_EQ(p->x(), e.x) << e.part;
        EXPECT_EQ(p->y(), e.y) << e.part;
        EXPECT_NEAR(p->width(), e.w, 0.01) << e.part;
        EXPECT_NEAR(p->height(), e.h, 0.01) << e.part;
    }
    // Ends the link, which removes the shared arrow before the fixture goes away.
    up(30, 35);
}

}  // namespace
}  // namespace neb::test
