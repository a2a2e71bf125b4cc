// The scribble selection on small documents and the virtual clock: the stroke bytes, one
// step a stroke with its run's selection change, polling, progress, failed and dropped
// runs, the session's end, the stroke drawing, and two noisy regions on the real engine.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/tool/QKScribbleSelectionTool.h"
#include "editor/tool/RecordingBar.h"
#include "editor/tool/SelectionWorld.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKSS.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ScribbleTestImages.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKControlBarView.h"
#include "utils/QKDebugOutput.h"

namespace editor::tool::test {
namespace {

using aeris::Point;
using aeris::Rectangle;
using Tool = QKScribbleSelectionTool;

// The "ss" context as a script: each run answers "running" for `polls` polls, then
// `answer`; a finished run fills `fill` of the destination.
class ScriptedEngine : public extension::QKExtensionWrapper {
public:
    // The arguments of one accepted run. The stroke bytes are copied here because the tool gives
    // up its byte array when a run ends, and the tests read them after that.
    struct Run {
        int width, height, mode;
        std::vector<std::uint8_t> bytes;
    };
    // The constructor is protected, which std::make_shared cannot reach, so a static member calls
    // new itself.
    static std::shared_ptr<ScriptedEngine> make() { return std::shared_ptr<ScriptedEngine>(new ScriptedEngine()); }

    bool isAvailable(const std::string& name) override { return name == EXT_MODULE_SS; }
    int SSInit() override {
        calls.push_back("init");
        return 0;
    }
    // The call is noted before runAnswer is looked at, so a refused run shows in `calls` but not
    // in `runs`. It also leaves the destination and the countdown as they were.
    int SSRun(int width, int height, const extension::BitmapDataPtr&, const extension::BitmapDataPtr& result,
              const extension::ByteArrayPtr& strokes, int mode) override {
        calls.push_back("run");
        if (runAnswer != 0) return runAnswer;
        Run r{width, height, mode, {}};
        for (std::size_t i = 0; i < strokes->length(); ++i) r.bytes.push_back(strokes->data()[i]);
        runs.push_back(r);
        destination = result;
        // Each accepted run starts the countdown again from `polls`, so a test must set `polls`
        // before the stroke that starts the run.
        left = polls;
        running = true;
        return 0;
    }
    // A constant, which reaches the progress hook as "40/100".
    int SSGetProgress() override { return 40; }
    // With polls at 2, the first two calls answer "running" and the third gives the answer.
    // Without a run in progress, as after a release, the call answers with the wrong-parameter
    // error.
    int SSGetResult() override {
        if (!running) return extension::QKSS::kECSSResultErrorWrongParam;
        if (left-- > 0) return extension::QKSS::kECSSStatusRunning;
        // The job ends whatever the answer is, so one more poll after an error or a finished run
        // would get the wrong-parameter error.
        running = false;
        // Pixels are written only for a finished run with a fill of some width. Otherwise the
        // destination stays as the tool handed it over, which is how a test gets a result with
        // nothing selected.
        if (answer == extension::QKSS::kECSSStatusDone && fill.width > 0) destination->fillRect(fill, 0xFFFFFFFF);
        return answer;
    }
    int SSRelease() override {
        calls.push_back("release");
        running = false;
        return 0;
    }

    int polls = 2;
    int answer = extension::QKSS::kECSSStatusDone;
    int runAnswer = 0;
    // In the destination's pixels, which are half-size: a fill of 8 x 8 becomes 16 x 16 on the
    // canvas.
    Rectangle fill;
    bool running = false;
    int left = 0;
    std::vector<std::string> calls;
    std::vector<Run> runs;
    extension::BitmapDataPtr destination;

protected:
    ScriptedEngine() = default;
};

// Reads a little-endian 32-bit word. The index counts words, not bytes: index 20 reads bytes 80 to
// 83, and the bytes 44, 1, 0, 0 give 44 + 256 = 300. The caller must make sure that the vector
// reaches that far.
std::int32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    // Put together unsigned, so that shifting the top byte by 24 does not run into a sign bit.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(bytes[index * 4 + std::size_t(i)]) << (8 * i);
    return std::int32_t(v);
}

class ScribbleWorld : public SelectionWorld {
protected:
    // Passing false leaves `facade` null, so that a derived fixture can put its own engine in
    // place.
    explicit ScribbleWorld(bool scripted = true) {
        // A static local is initialised once per process, so the tool's markup name is registered
        // once however many tests build this fixture. It has to be there before openScribble
        // parses its markup.
        static const bool defined = [] {
            neb::NEBClasses::registerClass("qkscribbleselectiontool",
                                           neb::NEBClass::find("editor::QKScribbleSelectionTool"));
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
        if (scripted) facade = std::make_unique<extension::QKExtensionWrapper::InstanceScope>(engine);
        // This hook and the ones below capture this fixture, and they are global, so the
        // destructor has to take them out again.
        utils::QKDebugOutput::setHook([this](const std::string& line) { log.push_back(line); });
        // Clears whatever hooks were set before, so that those not assigned below are empty.
        Tool::hooks() = {};
        Tool::hooks().progressStart = [this] { progress.push_back("start"); };
        // The doubles are cut to whole numbers, which gives the tests exact text to compare.
        Tool::hooks().progressBusy = [this](double done, double total) {
            progress.push_back(std::to_string(int(done)) + "/" + std::to_string(int(total)));
        };
        Tool::hooks().progressEnd = [this] { progress.push_back("end"); };
        Tool::hooks().showCoachMarks = [this](const std::string& id) { coachMarks.push_back(id); };
    }
    // The body runs before the members are destroyed, so no hook can still write to `log`,
    // `progress` or `coachMarks` once they are gone.
    ~ScribbleWorld() override {
        Tool::hooks() = {};
        utils::QKDebugOutput::setHook(nullptr);
    }

    // The marquee tool is there to be switched to: picking it deactivates the scribble tool and so
    // ends its session. The ASSERT at the end leaves only this helper, not the calling test.
    void openScribble(int width, int height) {
        open(width, height,
             "<qkscribbleselectiontool id='scribbleTool' toolIdent='scribbleSelection'/>"
             "<qkmarqueeselectiontool id='rectTool' toolIdent='rectSelection' type='0'/>");
        tool = pick<Tool>("scribbleTool");
        ASSERT_TRUE(tool);
    }
    // Polls every 100 ms of virtual time until the run ends, then lets the spinner's
    // selection change run.
    void finishRun() {
        // The bound of 100 polls, ten seconds of virtual time, keeps a run that never ends from
        // hanging the test. A script with `polls` near 100 would need a larger bound.
        for (int i = 0; i < 100 && tool->get_running(); ++i) loop.loop()->advance(Tool::POLL_MS);
        loop.loop()->advance(1);
    }
    void stroke(const std::vector<Point>& points) { drag(*tool, points); }
    // The kind stays set on the tool after the stroke, so a later plain stroke() would use it too.
    void keep(const std::vector<Point>& points) {
        tool->setType(Tool::TYPE_LIKE);
        stroke(points);
    }
    void remove(const std::vector<Point>& points) {
        tool->setType(Tool::TYPE_DONTLIKE);
        stroke(points);
    }
    // A stroke recorded the way a gesture's end records it (one step).
    void record(int type, const std::vector<Point>& points) {
        // Goes through the undo manager instead of the pointer hooks, so it puts strokes of both
        // kinds in place without starting a run.
        auto group = model->undoManager()->createGroup("Scribble Selection");
        auto message = group->createMessage("scribble", std::static_pointer_cast<neb::NEBObject>(tool));
        aeris::Value list = aeris::Value::array();
        for (const Point& p : points) list.push(aeris::Value::map({{"x", p.x}, {"y", p.y}}));
        aeris::Value data = message->get_data();
        data.set("session", tool->get_session());
        data.set("type", type);
        data.set("points", list);
        message->set_data(data);
        group->preSubmit();
        model->undoManager()->addGroup(group);
    }
    // The index counts from the bottom of the undo stack. The depth taken before a stroke is
    // therefore the index of the step that stroke adds, and the step must already exist.
    std::string createsSelection(int index) const {
        const auto& stack = model->undoManager()->get_groupStack();
        return stack[std::size_t(index)]->get_data().get("createsSelection").asString();
    }

    // Declared before `facade`, so it is destroyed after it: the scope ends while the engine is
    // still alive.
    std::shared_ptr<ScriptedEngine> engine = ScriptedEngine::make();
    std::unique_ptr<extension::QKExtensionWrapper::InstanceScope> facade;
    std::shared_ptr<Tool> tool;
    std::vector<std::string> log, progress, coachMarks;
};

class ScribbleSelectionTest : public ScribbleWorld {};

// Both sides are odd, so every halving has to round: 1001 x 701 becomes 500 x 350.
TEST_F(ScribbleSelectionTest, StrokeBytesAndRunSizeOnAnOddCanvas) {
    openScribble(1001, 701);
    tool->set_baseRadius(1);
    tool->calcRadius();
    // Strokes of three and two points, recorded as a gesture's end records them.
    record(Tool::TYPE_LIKE, {{5, 9}, {20, 30}, {41, 61}});
    record(Tool::TYPE_DONTLIKE, {{600, 100}, {701, 303}});
    tool->createScribbleBytes();
    auto bytes = tool->get_scribbleByteArray();
    // An ASSERT, because the loop below indexes the bytes and must not go on with a shorter array.
    ASSERT_EQ(bytes->length(), 76u);
    const std::vector<std::uint8_t> words(bytes->data(), bytes->data() + bytes->length());
    // The stroke count, then for each stroke four header words and its points. The headers start
    // with 255 for Keep and 0 for Remove, and end with the point count, 3 and 2. Points are halved
    // and rounded down: (5, 9) gives 2, 4 and (701, 303) gives 350, 151. That makes 1 + 4 + 6 + 4
    // + 4 = 19 words, or 76 bytes.
    const std::vector<std::int32_t> expected = {2, 255, 0, 1, 3, 2, 4, 10, 15, 20, 30,
                                                0, 0,   1, 2, 300, 50, 350, 151};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(wordAt(words, i), expected[i]) << "word " << i;

    // A third stroke by touch is a correction: update 255; the engine runs on half the
    // canvas, and the half-size mask scaled back covers 1000 x 700.
    engine->fill = Rectangle(0, 0, 500, 350);
    // Both kinds are present by now, so this stroke starts a run at its lift.
    keep({{100, 100}, {120, 140}});
    ASSERT_EQ(engine->runs.size(), 1u);
    const ScriptedEngine::Run& run = engine->runs[0];
    EXPECT_EQ(run.width, 500);
    EXPECT_EQ(run.height, 350);
    EXPECT_EQ(run.mode, 0) << "the first run of a session starts afresh";
    // The new stroke adds a 16-byte header and three points of 8 bytes, 116 bytes in all. A drag
    // over two points records three, since the lift adds its own.
    ASSERT_EQ(run.bytes.size(), 76u + 16 + 3 * 8) << "the touch-down, the move and the lift";
    EXPECT_EQ(wordAt(run.bytes, 0), 3);
    // The first two strokes end at word 18, so the third header starts at word 19 and its second
    // word, the update mark, is word 20. It was 0 for the recorded strokes.
    EXPECT_EQ(wordAt(run.bytes, 20), 255);
    finishRun();
    // The bounds of the pixels whose alpha is not 0. Twice 500 x 350 leaves the last column and
    // the last row of the odd canvas unselected.
    EXPECT_EQ(model->selection()->bitmapData()->getColorBoundsRect(0xFF000000, 0, false),
              Rectangle(0, 0, 1000, 700));
    keep({{100, 100}, {120, 150}});
    ASSERT_EQ(engine->runs.size(), 2u);
    EXPECT_EQ(engine->runs[1].mode, 1) << "a later run continues the last one";
    finishRun();
}

TEST_F(ScribbleSelectionTest, OneStepAStrokeWithItsRunsSelectionChange) {
    openScribble(64, 48);
    engine->fill = Rectangle(2, 3, 10, 8);
    // Later indices and depths are relative to this, so the test does not depend on what opening
    // the document put on the stack.
    const int depth = undoDepth();
    const auto before = mask();
    keep({{4, 4}, {10, 10}});
    EXPECT_EQ(undoDepth(), depth + 1) << "a lone Keep stroke is a step at once";
    EXPECT_EQ(undoTitle(), "Undo Scribble Selection");
    EXPECT_EQ(createsSelection(depth), "false");
    EXPECT_EQ(coachMarks.back(), "coachMarksScribbleSelectToolRemove");
    // A run needs strokes of both kinds, so Keep alone starts none.
    EXPECT_TRUE(engine->runs.empty());

    const auto afterKeep = mask();
    // The first Remove stroke completes the pair and starts the run. Its undo step is held back so
    // that the stroke and the selection change can share one step.
    remove({{50, 30}, {60, 40}});
    EXPECT_TRUE(tool->get_running());
    EXPECT_EQ(application->busy, 1);
    EXPECT_EQ(undoDepth(), depth + 1) << "the stroke waits for its run";
    finishRun();
    EXPECT_FALSE(tool->get_running());
    EXPECT_EQ(application->busy, 0);
    EXPECT_EQ(tool->get_source(), nullptr);
    EXPECT_EQ(tool->get_scribbleByteArray(), nullptr);
    EXPECT_EQ(coachMarks.back(), "coachMarksScribbleSelectToolRefine");
    EXPECT_EQ(createsSelection(depth + 1), "true");
    // The half-size fill covers x 2 to 11 and y 3 to 10, which on the canvas is x 4 to 23 and y 6
    // to 21. The point (12, 12) lies inside only after the scaling, and (30, 30) lies outside
    // either way.
    EXPECT_EQ(alphaAt(12, 12), 255u);
    EXPECT_EQ(alphaAt(30, 30), 0u);
    expectOneStep(afterKeep, depth + 1, "Scribble Selection");
    EXPECT_TRUE(progress.empty()) << "a short run shows no progress";

    // Undo takes the stroke back out; redo records it with the width current then.
    model->undoManager()->undoGroup();
    // With the Remove stroke gone, the lone Keep stroke is left and the tool no longer counts as
    // updating an earlier result.
    EXPECT_EQ(tool->get_scribbles().size(), 1u);
    EXPECT_EQ(tool->get_dontLiked(), 0);
    EXPECT_FALSE(tool->get_isUpdate());
    view->zoomTo(3);
    tool->panZoomChanged();
    model->undoManager()->redoGroup();
    // An ASSERT, since the next line reads the second stroke.
    ASSERT_EQ(tool->get_scribbles().size(), 2u);
    EXPECT_EQ(tool->get_scribbles()[1].width, 5);
    model->undoManager()->undoGroup();
    model->undoManager()->undoGroup();
    EXPECT_TRUE(mask() == before);
    EXPECT_TRUE(tool->get_scribbles().empty());
}

TEST_F(ScribbleSelectionTest, TapsHiddenLayersAndMissingEngineRecordNoRun) {
    openScribble(64, 48);
    const int depth = undoDepth();
    tool->startPointTracking(*view, Point(5, 5), nullptr);
    // The lift comes at the touch-down point with no move between, which makes it a tap and not a
    // stroke.
    tool->endPointTracking(*view, Point(5, 5), Point(5, 5), Point(5, 5), nullptr);
    EXPECT_EQ(undoDepth(), depth) << "a tap records nothing";

    model->layerManager()->currentLayer()->setVisible(false);
    keep({{4, 4}, {10, 10}});
    EXPECT_EQ(undoDepth(), depth) << "a hidden layer takes no stroke";
    // Shown again, or the strokes below would be refused for the hidden layer and not show the
    // effect of the missing engine.
    model->layerManager()->currentLayer()->setVisible(true);

    // Ending the scope takes the scripted engine out of use, but the fixture still owns it, so its
    // empty run list can be checked below.
    facade.reset();  // the plain facade: no engine
    keep({{4, 4}, {10, 10}});
    remove({{40, 30}, {50, 40}});
    EXPECT_EQ(undoDepth(), depth + 2) << "strokes stay undoable without the engine";
    EXPECT_EQ(createsSelection(depth + 1), "false");
    EXPECT_FALSE(tool->get_running());
    EXPECT_TRUE(engine->runs.empty());
}

TEST_F(ScribbleSelectionTest, ProgressFromTheFirstSecondAndAnEmptyResult) {
    openScribble(64, 48);
    // Something must be selected beforehand, or the clearing checked at the end could not be seen.
    // The fill stays empty, so the run finishes without a selected pixel.
    selectRect(Rectangle(10, 10, 20, 20));
    engine->polls = 24;  // 2.5 s
    keep({{4, 4}, {10, 10}});
    remove({{50, 30}, {60, 40}});
    // Nine polls are 900 ms. The tenth reaches one second and brings both the start and the first
    // report.
    for (int i = 0; i < 9; ++i) loop.loop()->advance(Tool::POLL_MS);
    EXPECT_TRUE(progress.empty()) << "nothing before one second";
    loop.loop()->advance(Tool::POLL_MS);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], "start");
    EXPECT_EQ(progress[1], "40/100");
    finishRun();
    EXPECT_EQ(progress.back(), "end");
    // Later polls report again, but the progress display is opened once per run.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), "start"), 1);
    EXPECT_TRUE(model->selection()->empty()) << "a mask without a selected pixel clears";
    EXPECT_EQ(undoTitle(), "Undo Scribble Selection");
}

TEST_F(ScribbleSelectionTest, DeactivationDropsStrokeOnlySteps) {
    openScribble(64, 48);
    engine->fill = Rectangle(0, 0, 10, 10);
    const int depth = undoDepth();
    keep({{4, 4}, {10, 10}});
    remove({{50, 30}, {60, 40}});
    finishRun();
    const auto selected = mask();
    // Larger than the first fill, so that the second run changes the mask and undoing it below can
    // be told from doing nothing.
    engine->fill = Rectangle(0, 0, 20, 20);
    keep({{6, 6}, {12, 12}});
    finishRun();
    engine->runAnswer = extension::QKSS::kECSSResultErrorWrongParam;
    remove({{40, 6}, {50, 12}});  // no run starts: the stroke is a step of its own
    // The four steps are a Keep stroke alone, a Remove stroke with its run, a Keep stroke with its
    // run, and a Remove stroke whose run was refused.
    EXPECT_EQ(undoDepth(), depth + 4);
    pick<QKSelectionTool>("rectTool");
    EXPECT_EQ(undoDepth(), depth + 2) << "the two steps with a selection change stay";
    // The first and last of the four steps are gone, so the two with a run have moved down to
    // indices depth and depth + 1.
    EXPECT_EQ(createsSelection(depth), "true");
    EXPECT_EQ(createsSelection(depth + 1), "true");
    EXPECT_EQ(engine->calls.back(), "release");
    EXPECT_EQ(log.back(), "SSRun: -1005");
    // The kept steps still undo the selection; their strokes are inert now.
    model->undoManager()->undoGroup();
    EXPECT_TRUE(mask() == selected);
    EXPECT_TRUE(tool->get_scribbles().empty());
}

// The run's ends that the tool makes sound: each case leaves no busy level, no buffers,
// the stroke in undo, and a tool that starts the next run.
TEST_F(ScribbleSelectionTest, FailedStrokeDuringAndClosedRunsEndCleanly) {
    struct Case {
        const char* name;
        int answer;
        const char* logLine;
    } const cases[] = {
        {"engine error", extension::QKSS::kECSSResultError, "SSGetResult: -1000"},
        {"missing job", extension::QKSS::kECSSResultErrorWrongParam, "SSGetResult: -1005"},
    };
    openScribble(64, 48);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaving the tool and picking it again drops the strokes of the previous case, so Keep
        // alone starts no run again. It also removes stroke-only steps, which is why the depth is
        // measured after it.
        pick<QKSelectionTool>("rectTool");
        tool = pick<Tool>("scribbleTool");  // a new session
        engine->answer = c.answer;
        const int depth = undoDepth();
        keep({{4, 4}, {10, 10}});
        remove({{50, 30}, {60, 40}});
        finishRun();
        EXPECT_FALSE(tool->get_running());
        EXPECT_EQ(application->busy, 0);
        EXPECT_EQ(tool->get_source(), nullptr);
        EXPECT_EQ(log.back(), c.logLine);
        EXPECT_EQ(undoDepth(), depth + 2) << "the stroke enters undo alone";
        EXPECT_EQ(createsSelection(depth + 1), "false");
        engine->answer = extension::QKSS::kECSSStatusDone;
        // One stroke is enough here: the failed run left both earlier strokes in the session, so
        // both kinds are present.
        keep({{6, 6}, {12, 12}});
        EXPECT_TRUE(tool->get_running()) << "the next stroke runs again";
        finishRun();
        EXPECT_EQ(undoDepth(), depth + 3);
    }
}

TEST_F(ScribbleSelectionTest, StrokeDuringARunIsKeptAndAnotherRunFollows) {
    openScribble(64, 48);
    engine->fill = Rectangle(0, 0, 8, 8);
    engine->polls = 5;
    const int depth = undoDepth();
    keep({{4, 4}, {10, 10}});
    remove({{50, 30}, {60, 40}});
    keep({{8, 8}, {14, 14}});
    // The Remove stroke is still waiting for its run, so the third stroke overtakes it: the stack
    // holds the first Keep and this one, and index depth + 1 is the stroke drawn last.
    EXPECT_EQ(undoDepth(), depth + 2) << "the stroke drawn during the run is a step at once";
    EXPECT_EQ(createsSelection(depth + 1), "false");
    // Ends the first run and lets the follow-up start, so a second finishRun is needed below.
    finishRun();
    ASSERT_EQ(engine->runs.size(), 2u) << "a run with all strokes follows";
    EXPECT_EQ(wordAt(engine->runs[1].bytes, 0), 3);
    EXPECT_EQ(engine->runs[1].mode, 1);
    finishRun();
    // The two Keep strokes, the Remove stroke with the first run's change, and a step for the
    // follow-up run, which has no waiting stroke of its own.
    EXPECT_EQ(undoDepth(), depth + 4);
    EXPECT_EQ(undoTitle(), "Undo Scribble Selection");
    EXPECT_EQ(application->busy, 0);
    // The 8 x 8 fill covers 16 x 16 on the canvas, so this point is selected only if the mask was
    // scaled up.
    EXPECT_EQ(alphaAt(10, 10), 255u);
}

TEST_F(ScribbleSelectionTest, ClosingTheSessionDuringARunEndsTheRunFirst) {
    openScribble(64, 48);
    engine->polls = 50;
    const int depth = undoDepth();
    const auto before = mask();
    keep({{4, 4}, {10, 10}});
    remove({{50, 30}, {60, 40}});
    ASSERT_TRUE(tool->get_running());
    pick<QKSelectionTool>("rectTool");
    EXPECT_FALSE(tool->get_running());
    EXPECT_EQ(application->busy, 0);
    EXPECT_EQ(engine->calls.back(), "release");
    EXPECT_EQ(undoDepth(), depth) << "both strokes changed no selection";
    // The run would have finished at its 51st poll. Sixty polls go past that, so a poll left
    // behind by the closed session would have had time to change the mask or add a step.
    for (int i = 0; i < 60; ++i) loop.loop()->advance(Tool::POLL_MS);
    EXPECT_TRUE(mask() == before) << "the dropped run's poll changes nothing";
    EXPECT_EQ(undoDepth(), depth);
}

TEST_F(ScribbleSelectionTest, LayerChangeEndsTheSessionAndResetsTheKind) {
    openScribble(64, 48);
    keep({{4, 4}, {10, 10}});
    // Set to Remove first, so that the return to Keep below is a visible change.
    tool->setType(Tool::TYPE_DONTLIKE);
    const int session = tool->get_session();
    model->layerManager()->doSelectLayer(model->layerList()[0]);
    tool->layerChanged();
    EXPECT_EQ(tool->get_session(), session + 1);
    EXPECT_TRUE(tool->get_scribbles().empty());
    EXPECT_EQ(tool->get_type(), Tool::TYPE_LIKE);
    // The container that holds the tool's drawing has moved to the newly selected layer.
    EXPECT_EQ(tool->get_container()->parent(), model->layerList()[0]->sprite());
    EXPECT_EQ(tool->getCursorForPoint(*view, Point(-50, 3)), "scribbleSelectionCursor");
}

TEST_F(ScribbleSelectionTest, KeepAndRemoveButtonsChooseTheKind) {
    // The world is put together by hand here, because the bar must be attached before setupTools
    // makes the tool current and fills it.
    auto bar = neb::NEBObject::create<RecordingBar>();
    makeDocument(64, 48);
    view = neb::NEBObject::create<app::QKEditorView>();
    view->set_model(model);
    manager = makeManager("<qkscribbleselectiontool id='scribbleTool' toolIdent='scribbleSelection'/>");
    manager->set_settingsBar(bar);
    manager->set_editorView(view);
    manager->setupTools(model);
    tool = std::dynamic_pointer_cast<Tool>(manager->get_currentTool());
    ASSERT_TRUE(tool);
    ASSERT_EQ(bar->items.size(), 2u) << "no selection mode item";
    EXPECT_EQ(bar->items[0].selector, "scribbleKeep");
    EXPECT_EQ(bar->items[0].title, "Keep");
    EXPECT_EQ(bar->items[1].selector, "scribbleRemove");
    EXPECT_EQ(bar->items[1].title, "Remove");
    // Reads the item afresh on each call, so it sees a change the tool makes to the bar after the
    // lambda was created. Value 2 of an item is its selected flag.
    auto selected = [&](int i) { return bar->items[std::size_t(i)].values.at(2).asBool(); };
    EXPECT_TRUE(selected(0));
    EXPECT_FALSE(selected(1));
    struct Case {
        const char* selector;
        int type;
    } const cases[] = {{"scribbleRemove", Tool::TYPE_DONTLIKE}, {"scribbleKeep", Tool::TYPE_LIKE}};
    // Remove comes first because Keep is already chosen, so each case has to switch both buttons.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        auto message = neb::NEBControlMessage::createMessage(c.selector, nullptr, false);
        EXPECT_TRUE(tool->controlMessage(message));
        neb::NEBControlMessage::releaseMessage(message);
        EXPECT_EQ(tool->get_type(), c.type);
        EXPECT_EQ(selected(0), c.type == Tool::TYPE_LIKE);
        EXPECT_EQ(selected(1), c.type == Tool::TYPE_DONTLIKE);
    }
    tool->setType(Tool::TYPE_DONTLIKE);
    tool->modelSizeChanged();
    EXPECT_TRUE(selected(0)) << "a new session starts with Keep";
    EXPECT_FALSE(selected(1));
}

// Keep strokes green, Remove strokes (and any other kind) red, each at its own width.
TEST_F(ScribbleSelectionTest, StrokesDrawInTheirColoursAndWidths) {
    // The line runs along y = 20, half its width to each side. Width 4 covers y 18 to 22 and so
    // the probe in row 21. Width 2 ends at 21 and misses row 24, while width 12 reaches 26 and
    // covers it.
    openScribble(64, 48);
    struct Case {
        const char* name;
        std::vector<Point> points;
        int type;
        double width;
        Point probe;
        std::uint32_t colour;
    } const cases[] = {
        {"keep", {{5, 20}, {55, 20}}, Tool::TYPE_LIKE, 4, {30, 21}, 0xFF00FF00},
        {"remove", {{5, 20}, {55, 20}}, Tool::TYPE_DONTLIKE, 4, {30, 21}, 0xFFFF0000},
        {"other kind", {{5, 20}, {55, 20}}, 7, 4, {30, 21}, 0xFFFF0000},
        {"thin misses the probe", {{5, 20}, {55, 20}}, Tool::TYPE_LIKE, 2, {30, 24}, 0x00000000},
        {"wide covers it", {{5, 20}, {55, 20}}, Tool::TYPE_LIKE, 12, {30, 24}, 0xFF00FF00},
        {"one point", {{30, 20}}, Tool::TYPE_LIKE, 12, {30, 20}, 0x00000000},
        {"no point", {}, Tool::TYPE_LIKE, 12, {30, 20}, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sprite for each case, so that no earlier stroke can lie under the probe. The
        // bitmap below starts transparent, so 0 means that nothing was drawn there.
        auto sprite = std::make_shared<aeris::Sprite>();
        tool->drawPointsToSprite(*sprite, c.points, c.type, c.width);
        auto bits = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
        bits->draw(sprite);
        EXPECT_EQ(bits->getPixel32(int(c.probe.x), int(c.probe.y)), c.colour);
    }
}

// Two noisy regions on the real engine: Keep and Remove strokes by touch select the left
// one.
class ScribbleEngineTest : public ScribbleWorld {
protected:
    // Passing false keeps the scripted engine out, and the calls below set up the native extension
    // and the device facade in its place.
    ScribbleEngineTest() : ScribbleWorld(false) {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKDeviceExtensionWrapper::create();
    }

    // The device facade this fixture installs goes with it.
    extension::QKExtensionWrapper::InstanceScope facadeScope{extension::QKExtensionWrapper::get_instance()};
};

TEST_F(ScribbleEngineTest, TwoNoisyRegionsBySelectedTouches) {
    constexpr int kW = 160, kH = 120;
    openScribble(kW, kH);
    const auto regions = extension::native::test::twoRegions(kW, kH);
    auto bits = model->layerManager()->currentLayer()->bitmapData();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* px = regions.image.ptr<std::uint8_t>(y) + 4 * x;
            // The image stores blue, green, red and a fourth byte for each pixel. The first three
            // are reordered to ARGB, and alpha is forced to opaque in place of the fourth.
            bits->setPixel32(x, y, 0xFF000000u | std::uint32_t(px[2]) << 16 | std::uint32_t(px[1]) << 8 | px[0]);
        }
    touchGesture(*view, *tool, {{20, 20}, {25, 50}, {30, 90}, {22, 110}});
    tool->setType(Tool::TYPE_DONTLIKE);
    // The first Remove stroke, drawn down the right-hand region, starts the run.
    touchGesture(*view, *tool, {{140, 15}, {135, 60}, {142, 105}});
    ASSERT_TRUE(tool->get_running());
    // The virtual clock moves at once, while the real engine needs real time. The loop therefore
    // polls many more times than the scripted tests do and yields between polls to let other
    // threads work.
    for (int i = 0; i < 100000 && tool->get_running(); ++i) {
        loop.loop()->advance(Tool::POLL_MS);
        std::this_thread::yield();
    }
    loop.loop()->advance(1);
    // Counts the pixels where the mask, cut at half alpha, agrees with the known region, selected
    // or not.
    int agree = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) agree += (alphaAt(x, y) > 127) == (regions.truth.at<std::uint8_t>(y, x) != 0);
    // 98 percent of 19200 pixels is 18816, so up to 384 may differ, which leaves room for the
    // border between the two regions.
    EXPECT_GE(agree, 0.98 * kW * kH);
    EXPECT_EQ(undoTitle(), "Undo Scribble Selection");
}

}  // namespace
}  // namespace editor::tool::test
