// The busy indicator: the drawn spinner's geometry and frames, its timing, the native
// spinner through a fake "activityui" context, wrapped work (also when the native side
// never reports), and the progress view's bar, state text and messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Shape.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKProgressView.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// A native spinner that records its calls; the test reports for it.
class FakeActivityUI : public QKActivityUI {
public:
    // Writes the id, block size and delay as one line, such as "show 3 30 500"; the flag and the
    // point are dropped. Tests cut the id out at position 5, which works for "show " and "hide "
    // alike and takes a single digit.
    void show(int id, int block, bool, double delay, const std::optional<aeris::Point>&) override {
        calls.push_back("show " + std::to_string(id) + " " + std::to_string(block) + " " + num(delay));
    }
    void hide(int id) override { calls.push_back("hide " + std::to_string(id)); }
    // Tokens count up from 1 and are not used again, so removing an old token cannot drop a newer
    // listener.
    int addStatusListener(StatusListener listener) override {
        listeners[++next] = std::move(listener);
        return next;
    }
    void removeStatusListener(int token) override { listeners.erase(token); }
    void report(const std::string& code) {
        // Works on a copy because a listener may remove itself while it is called, which would
        // break a loop over the map itself. The count check skips a listener that an earlier one
        // removed during the same report.
        auto copy = listeners;
        for (auto& [token, listener] : copy)
            if (listeners.count(token)) listener(code);
    }
    std::vector<std::string> calls;
    std::map<int, StatusListener> listeners;
    int next = 0;
};

class ProgressTest : public PanelWorld {
protected:
    ProgressTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='progressViewClip' className='progressViewClip'/></resource>"));
    }
    // Tests use the drawn spinner until they call this. The provider captures the fixture and
    // returns the same fake each time, so all calls land in one list.
    void useNative() {
        QKProgressSprite::set_activityUIProvider([this] { return native; });
    }
    std::shared_ptr<FakeActivityUI> native = std::make_shared<FakeActivityUI>();
};

// The last case, code 7, is not one of the named sizes and gets the same block of 20 as the medium
// size.
TEST_F(ProgressTest, SpinnerGeometryAndFrames) {
    struct Case {
        int code, block, offset;
        double backSide;
    } cases[] = {{QKProgressSprite::SIZE_S, 6, 8, 24}, {QKProgressSprite::SIZE_M, 20, 27, 77},
                 {QKProgressSprite::SIZE_L, 30, 41, 117}, {QKProgressSprite::SIZE_XL, 50, 68, 194}, {7, 20, 27, 77}};
    for (const auto& c : cases) {
        EXPECT_EQ(QKProgressSprite::blockSizeForCode(c.code), c.block);
        auto spinner = QKProgressSpinner::create(c.block, true);
        EXPECT_EQ(spinner->offsetPos(), c.offset);
        EXPECT_EQ(spinner->back()->width(), c.backSide);
        // Half a pixel is allowed because the sizes are whole numbers and an odd width cannot be
        // centred exactly.
        const auto bounds = spinner->getBounds(nullptr);
        EXPECT_NEAR(bounds.x + bounds.width / 2, 0, 0.5) << "centred on its origin";
    }

    // A block of 30 has an offset of 41, so the blue square's coordinates are 0 or 41 in the
    // frames below.
    auto spinner = QKProgressSpinner::create(30);
    std::vector<std::string> frames;
    for (int i = 0; i < 8; ++i) {
        // The step comes before the reading, so the first string describes frame 1. Each string is
        // the blue square's position, then one digit for each gray square, 1 when visible.
        spinner->change();
        std::string f = num(spinner->blueSquare()->x()) + "," + num(spinner->blueSquare()->y()) + ":";
        for (int g = 1; g <= 4; ++g) f += spinner->graySquare(g)->visible() ? "1" : "0";
        frames.push_back(f);
    }
    // The blue square goes round the four corners twice. In the first round the gray squares
    // disappear one after another, and in the second they come back in the same order.
    EXPECT_THAT(frames, ElementsAre("0,0:1111", "41,0:0111", "41,41:0011", "0,41:0001", "0,0:0000", "41,0:1000",
                                    "41,41:1100", "0,41:1110"));
    spinner->change();
    // The counter names the frame that comes next: the ninth step has wrapped round to show frame
    // 1, so it reads 2.
    EXPECT_EQ(spinner->frame(), 2);
    EXPECT_EQ(frames.back(), "0,41:1110");
}

TEST_F(ProgressTest, TheDrawnSpinnerWaitsItsDelayThenSteps) {
    // Any negative delay tried here stands for the default of 100 ms, while 0 is kept and means no
    // wait.
    EXPECT_EQ(QKProgressSprite(-1).startDelay(), 100);
    EXPECT_EQ(QKProgressSprite(-7).startDelay(), 100);
    EXPECT_EQ(QKProgressSprite(0).startDelay(), 0);

    auto box = std::make_shared<aeris::Sprite>();
    box->graphics().beginFill(0x323232);
    box->graphics().drawRect(0, 0, 200, 100);
    // The box is drawn at twice its size, so the spinner scales itself by 0.5 to cancel that. Its
    // position stays in the box's own units: half of 200 x 100 is (100, 50).
    box->setScaleX(2);
    box->setScaleY(2);
    auto sprite = QKProgressSprite::create();
    sprite->attach(box, std::nullopt);
    auto spinner = sprite->spinner();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->scaleX(), 0.5) << "keeps its size on screen";
    EXPECT_EQ(spinner->x(), 100);
    EXPECT_EQ(spinner->y(), 50);
    EXPECT_EQ(spinner->frame(), 2) << "frame 1 shows at once";
    int calls = 0;
    // The two outcomes add different amounts, so a total of 1 proves a single call with false; a
    // call with true would add 100.
    sprite->busyStart([&](bool reported) { calls += reported ? 100 : 1; });
    // A second start without a callback is accepted, and it does not repeat the first one's
    // callback.
    sprite->busyStart(nullptr);
    EXPECT_EQ(calls, 1) << "without a native spinner the callback runs at once";
    loop->advance(99);
    EXPECT_EQ(spinner->frame(), 2);
    // The delay ends at 100 ms and the extra millisecond lets the first step run, so the clock
    // stands at 101. The 148 below bring it to 249, still frame 3, and two more pass the 150 ms
    // step.
    loop->advance(1);
    loop->advance(1);
    EXPECT_EQ(spinner->frame(), 3);
    for (int i = 0; i < 148; ++i) loop->advance(1);
    EXPECT_EQ(spinner->frame(), 3);
    loop->advance(1);
    loop->advance(1);
    EXPECT_EQ(spinner->frame(), 4) << "then every 150 ms";
    sprite->detach();
    sprite->release();
    EXPECT_EQ(box->numChildren(), 0);
    // Long enough for three steps, so an unchanged frame shows that the timer stopped with the
    // detach.
    loop->advance(500);
    EXPECT_EQ(spinner->frame(), 4);

    auto placed = QKProgressSprite::create();
    // A given point is rounded to whole pixels, 10.4 to 10 and 20.6 to 21, in place of centring.
    placed->attach(box, aeris::Point{10.4, 20.6});
    EXPECT_EQ(placed->spinner()->x(), 10);
    EXPECT_EQ(placed->spinner()->y(), 21);
    placed->detach();
}

TEST_F(ProgressTest, WrappedWorkRunsOnceAndRestoresTheCount) {
    int runs = 0;
    QKProgressSprite::wrapWithNativeSpinner(500, [&] { ++runs; });
    EXPECT_EQ(runs, 1) << "no native spinner: before the call returns";
    EXPECT_EQ(QKProgressSprite::wrapperCount(), 0);
    // An exception from the work reaches the caller, and the count of running wrappers must still
    // drop back to 0.
    EXPECT_THROW(QKProgressSprite::wrapWithNativeSpinner(500, [] { throw std::runtime_error("work failed"); }),
                 std::runtime_error);
    EXPECT_EQ(QKProgressSprite::wrapperCount(), 0);

    // The native spinner: the work waits for the spinner's report.
    useNative();
    runs = 0;
    QKProgressSprite::wrapWithNativeSpinner(500, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(QKProgressSprite::wrapperCount(), 1);
    native->report("99");  // another spinner's id
    EXPECT_EQ(runs, 0);
    // The last call is still the "show" line, so this reports the id of the spinner that the work
    // is waiting for.
    native->report(native->calls.back().substr(5, 1));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(QKProgressSprite::wrapperCount(), 0);
    EXPECT_EQ(native->calls.back().substr(0, 4), "hide");
    loop->advance(5000);
    EXPECT_EQ(runs, 1) << "the wait's limit does not run it again";

    // A native spinner that never reports: once, after the delay and the limit.
    native->calls.clear();
    runs = 0;
    QKProgressSprite::wrapWithNativeSpinner(500, [&] { ++runs; });
    const std::string id = native->calls.at(0).substr(5, 1);
    // Stops 10 ms short of the delay plus the limit; the next 20 ms cross it, so the work must run
    // within that window.
    loop->advance(500 + QKProgressSprite::NATIVE_REPORT_LIMIT_MS - 10);
    EXPECT_EQ(runs, 0);
    loop->advance(20);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(QKProgressSprite::wrapperCount(), 0);
    EXPECT_EQ(native->calls.back(), "hide " + id);
    native->report(id);
    loop->advance(5000);
    EXPECT_EQ(runs, 1) << "a late report finds nothing to run";
    // Every wrapper has taken its listener back, whether it ended by a report or by the limit.
    EXPECT_TRUE(native->listeners.empty());

    // Stopped before it reported: the callback never runs.
    auto sprite = QKProgressSprite::create();
    EXPECT_TRUE(sprite->nativeSpinner());
    bool ran = false;
    sprite->startNativeSpinner([&](bool) { ran = true; });
    // Stopping discards the callback, so the report with the right id that follows has nothing to
    // call.
    sprite->stopNativeSpinner();
    native->report(std::to_string(sprite->spinnerID()));
    EXPECT_FALSE(ran);
}

class ProgressViewTest : public ProgressTest {
protected:
    // Creates the view from XML, as a layout would, and refreshes it once it is in the tree, so
    // its clip is ready when the test gets it.
    std::shared_ptr<QKProgressView> view(double w, double h) {
        auto v = std::dynamic_pointer_cast<QKProgressView>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkprogressview width='" + num(w) + "' height='" + num(h) + "'/>")));
        holder->addSubview(v);
        v->refreshGraphics();
        views.push_back(v);
        return v;
    }
    // The holder is set by its member initialiser, so it exists by the time this body adds it to
    // the main view.
    ProgressViewTest() { mainView->addSubview(holder); }
    ~ProgressViewTest() override {
        // Views are deleted here, before the base fixtures that hold the loop and the main view go
        // away.
        for (auto& v : views) v->deleteView();
    }
    std::shared_ptr<neb::NEBView> holder = neb::NEBObject::create<neb::NEBView>();
    std::vector<std::shared_ptr<QKProgressView>> views;
};

// The bar's width is loaded / total of the state text's width, so 50 of 100 gives half. A total of
// 0 gives width 0 without dividing, yet the bar counts as visible; nothing loaded of a known total
// hides it.
TEST_F(ProgressViewTest, TheBarGrowsToTheStateTextsWidth) {
    auto v = view(300, 120);
    auto progress = v->clip()->getChildByName("progress");
    auto state = v->clip()->getChildByName("state");
    const double stateWidth = state->width();
    struct Case {
        double loaded, total, width;
        bool visible;
    } cases[] = {{5, 0, 0, true}, {0, 100, 0, false}, {50, 100, stateWidth / 2, true}, {100, 100, stateWidth, true}};
    for (const auto& c : cases) {
        v->progressBusy(c.loaded, c.total);
        EXPECT_NEAR(progress->width(), c.width, 0.01) << c.loaded << "/" << c.total;
        EXPECT_EQ(progress->visible(), c.visible) << c.loaded << "/" << c.total;
        // The left edge stays where a centred state text begins, so the bar grows to the right.
        EXPECT_EQ(progress->x(), (300 - stateWidth) / 2);
    }
    v->setBusyState("Saving");
    EXPECT_TRUE(v->clip()->getChildByName("state")->visible());
    v->setBusyState("");
    EXPECT_FALSE(v->clip()->getChildByName("state")->visible());
}

// The two sizes lie on either side of a switch: a 40 pixel view gets the small block of 6 and puts
// the bar below itself, a 50 pixel view gets 30 and keeps the bar inside.
TEST_F(ProgressViewTest, IndicatorSizeAndMessagesDownTheTree) {
    auto narrow = view(40, 40);
    auto wide = view(50, 50);
    // Sent once to the common parent; both views below it must react.
    QKProgressView::sendStartBusyMessage(holder);
    ASSERT_TRUE(narrow->progressSprite());
    ASSERT_TRUE(wide->progressSprite());
    EXPECT_EQ(narrow->progressSprite()->spinner()->blockSize(), 6);
    EXPECT_EQ(wide->progressSprite()->spinner()->blockSize(), 30);
    auto bar = [](const std::shared_ptr<QKProgressView>& v) { return v->clip()->getChildByName("progress"); };
    EXPECT_EQ(bar(narrow)->y(), 40 + 2 * bar(narrow)->height()) << "below the bottom edge";
    EXPECT_EQ(bar(wide)->y(), 50 - 2 * bar(wide)->height());

    auto first = wide->progressSprite();
    QKProgressView::sendStartBusyMessage(holder);
    EXPECT_EQ(wide->progressSprite(), first) << "a second start keeps the indicator";
    QKProgressView::sendProgressBusyMessage(holder, 30, 60);
    EXPECT_TRUE(bar(wide)->visible());
    // Ends just the native spinner, so the indicator survives until the message that ends the busy
    // state.
    QKProgressView::sendEndNativeSpinnerMessage(holder);
    EXPECT_TRUE(wide->progressSprite()) << "still busy";
    QKProgressView::sendEndBusyMessage(holder);
    EXPECT_FALSE(wide->progressSprite());
    EXPECT_FALSE(narrow->progressSprite());
    EXPECT_FALSE(bar(wide)->visible());
}

}  // namespace
}  // namespace ui::test
