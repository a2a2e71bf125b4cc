// The document model as the editor's controller: its command dispatcher, bar and
// presentation-mode commands, bars and modal state, menus and the effects catalogue and
// dispatch. The neighbours (panel system, processors, tools, analytics, spinner) are a
// recording stand-in; deferred work runs when the test says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "aeris/core/ClassState.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBControl.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBView.h"
#include "utils/QKDebugOutput.h"

namespace editor::app::test {
namespace {

using Message = std::shared_ptr<neb::NEBControlMessage>;

// A button that counts its redraws.
class CountingButton : public neb::NEBControl {
public:
    // Counting in place of drawing lets a test tell one redraw from two, which the enabled state
    // alone cannot show.
    void refreshGraphics(const std::string&) override { ++redraws; }
    int redraws = 0;
};

// A processor that hears pan and zoom and a cancel.
class StandInProcessor : public neb::NEBMessageHandler, public QKModelPanZoomListener {
public:
    // The log is borrowed, so the list has to outlive the processor. The processor and the tool
    // can share one list, which then shows the order in which the two were told.
    explicit StandInProcessor(std::vector<std::string>* log) : iLog(log) {}
    void panZoomWillChange() override { iLog->push_back("processor will"); }
    void panZoomChanged() override { iLog->push_back("processor changed"); }
    void panZoomDidChange() override { iLog->push_back("processor did"); }
    // Answering true marks the message as handled, so the model can take the cancel as done.
    bool controlMessage(const Message& message) override {
        iLog->push_back("processor " + message->get_selector());
        return true;
    }

private:
    std::vector<std::string>* iLog;
};

class StandInTool : public QKModelTool {
public:
    explicit StandInTool(std::vector<std::string>* log) : iLog(log) {}
    void panZoomWillChange() override { iLog->push_back("tool will"); }
    void panZoomChanged() override { iLog->push_back("tool changed"); }
    void panZoomDidChange() override { iLog->push_back("tool did"); }

private:
    std::vector<std::string>* iLog;
};

// Counts entries to and exits from the modal state, so a test can check that they stay paired. The
// current tool is null until a test sets one, which covers the case of no tool.
class StandInToolManager : public QKModelToolManager {
public:
    std::shared_ptr<QKModelTool> currentTool() const override { return tool; }
    void setupTools(const std::shared_ptr<QKModel>&) override {}
    void releaseTools() override {}
    void modelStartsModal() override { ++starts; }
    void modelExitsModal() override { ++exits; }
    std::shared_ptr<QKModelTool> tool;
    int starts = 0;
    int exits = 0;
};

class StandInView : public QKEditorViewState {
public:
    explicit StandInView(std::vector<std::string>* log) : iLog(log) {}
    void invalidateStageCache() override { iLog->push_back("view invalidate"); }
    void updateBackColor(std::uint32_t colour) override { iLog->push_back("back " + std::to_string(colour)); }
    void showCursorThumb(bool show) override { iLog->push_back(show ? "thumb on" : "thumb off"); }
    // Halving makes the conversion visible in a result: the middle of a 100 x 60 view, (50, 30),
    // becomes the bitmap point (25, 15). A model that skipped the conversion would report other
    // numbers.
    aeris::Point viewToBitmapPoint(const aeris::Point& p) const override { return aeris::Point(p.x / 2, p.y / 2); }
    std::shared_ptr<neb::NEBObject> currentProcessor() const override { return processor; }
    void endZLayers() override { iLog->push_back("view endZLayers"); }
    // Null means that no processor is running; a test sets it to take the other path of the back
    // key and of pan and zoom.
    std::shared_ptr<neb::NEBObject> processor;

private:
    std::vector<std::string>* iLog;
};

// A menu panel that keeps its entries.
struct Entry {
    std::string id, title, image, selector;
    bool disabled;
};
// The panel is an object and a menu at once, because setup messages carry the object as their
// sender and the services then cast it to the menu interface.
class StandInPanel : public neb::NEBObject, public QKMenuPanel {
public:
    StandInPanel(std::string ref, bool grid) : ref(std::move(ref)), grid(grid) {}
    // In a const method shared_from_this yields a pointer to const, so the cast is needed to
    // return the object itself. The panel must already be owned by a shared pointer, as create
    // arranges.
    neb::NEBObjectPtr module() const override { return std::const_pointer_cast<StandInPanel>(
        std::static_pointer_cast<const StandInPanel>(shared_from_this())); }
    std::string refID() const override { return ref; }
    bool isGrid() const override { return grid; }
    void removeAllItems() override { entries.clear(); }
    void addItem(const std::string& id, const std::string& title, const std::string& image,
                 const std::string& selector, const neb::NEBObjectPtr&, bool disabled) override {
        entries.push_back({id, title, image, selector, disabled});
    }
    // The filler counts as an entry, so it shows up in the list of ids. It is marked disabled,
    // which is why disabledIDs has to skip it by name.
    void addPadItem() override { entries.push_back({"pad", "", "", "", true}); }
    std::vector<std::string> itemIDs() const override {
        std::vector<std::string> ids;
        for (const auto& e : entries) ids.push_back(e.id);
        return ids;
    }
    bool itemDisabled(const std::string& id) const override {
        for (const auto& e : entries)
            if (e.id == id) return e.disabled;
        // An id that is not in the menu counts as enabled.
        return false;
    }
    void setItemDisabled(const std::string& id, bool disabled) override {
        for (auto& e : entries)
            if (e.id == id) e.disabled = disabled;
    }
    void setColumnCount(int count) override { columns = count; }
    void setImageSize(double, double) override {}
    void setTitleOffset(double offset) override { titleOffset = offset; }
    // The panel holds its delegate weakly, so it does not keep the model alive, and a test can
    // reset it to see whether the model sets it again.
    void setDelegate(const neb::NEBObjectPtr& d) override { delegate = d; }
    neb::NEBObjectPtr delegateObject() const { return delegate.lock(); }
    neb::NEBObjectPtr reference(const std::string& name) const override {
        auto it = references.find(name);
        return it == references.end() ? nullptr : it->second;
    }
    void setupView() override { ++setups; }
    void refreshGraphics() override { ++refreshes; }
    // Joins the ids with single spaces in the order they were added, so one string comparison
    // checks both the content and the order of a menu.
    std::string ids() const {
        std::string out;
        for (const auto& e : entries) out += (out.empty() ? "" : " ") + e.id;
        return out;
    }
    std::string disabledIDs() const {
        std::string out;
        for (const auto& e : entries)
            if (e.disabled && e.id != "pad") out += (out.empty() ? "" : " ") + e.id;
        return out;
    }

    std::string ref;
    bool grid;
    std::vector<Entry> entries;
    int columns = 0;
    double titleOffset = 0;
    std::weak_ptr<neb::NEBObject> delegate;
    std::map<std::string, neb::NEBObjectPtr> references;
    int setups = 0;
    int refreshes = 0;
};

// Writes down every call the model makes of its neighbours.
class RecordingServices : public QKModelServices {
public:
    void openPanel(QKModel&, const std::string& moduleID, const std::string& refID) override {
        calls.push_back("open " + moduleID + " " + refID);
    }
    void forceCloseChildren(QKModel&) override { ++closes; }
    // Document commands go to a list of their own and do not appear in calls. True stands for an
    // application that took the command.
    bool runDocumentCommand(const std::string& key) override {
        commands.push_back(key);
        return true;
    }
    std::vector<std::string> commands;
    std::vector<double> panelTops(QKModel&) override { return tops; }
    std::shared_ptr<QKMenuPanel> menuPanel(const neb::NEBObjectPtr& module) override {
        return std::dynamic_pointer_cast<StandInPanel>(module);
    }
    void transitionView(QKModel& model, const std::string& selector, const std::shared_ptr<neb::NEBView>& view,
                        int type, const aeris::Point& value, int duration) override {
        calls.push_back("transition " + selector + " " + std::to_string(duration));
        // The request is recorded first and then handed to the base class, so work tied to the end
        // of a transition is done by the time send returns. With the flag off the transition would
        // just be recorded.
        if (endTransitionsAtOnce) QKModelServices::transitionView(model, selector, view, type, value, duration);
    }
    void showAlert(QKModel&, const std::string& title, const std::string&, const std::string&,
                   const std::string&) override {
        calls.push_back("alert " + title);
    }
    neb::NEBObjectPtr getProcessorForID(const std::string& id, const std::string& className) override {
        auto it = processors.find(id);
        // The id and the class name must both match. A model that asks for the right id with the
        // wrong class gets null, and the start is then recorded as "none".
        if (it == processors.end() || classes[id] != className) return nullptr;
        return it->second;
    }
    void startUIFilter(QKModel&, const neb::NEBObjectPtr& processor) override {
        calls.push_back("start " + nameOf(processor));
    }
    void startGPUUIFilter(QKModel&, const neb::NEBObjectPtr& processor) override {
        calls.push_back("start on the GPU " + nameOf(processor));
    }
    void applyFilterDirect(QKModel&, const std::string& id, const std::vector<std::string>& parameters,
                           bool limit) override {
        calls.push_back("apply " + id + (parameters.empty() ? "" : " " + parameters[0]) + (limit ? " limited" : ""));
    }
    void startUI(QKModel&, const neb::NEBObjectPtr& processor) override {
        calls.push_back("startUI " + nameOf(processor));
    }
    bool isCameraAvailable(const neb::NEBObjectPtr&) override { return camera; }
    void trackAppSpecific(const std::string& page) override { pages.push_back(page); }
    void wrapWithNativeSpinner(int delay, std::function<void()> work) override {
        EXPECT_EQ(delay, 500);
        // The work is queued and not run, so a test can look at the state between the command and
        // its effect, or close the document before the work runs.
        deferred.push_back(std::move(work));
    }
    void acquireOrientationLock(const std::string& mode, std::function<void()> callback) override {
        calls.push_back("lock " + mode);
        // The callback runs at once, after the lock is recorded, so the camera's start follows the
        // lock in the same call.
        callback();
    }
    void cancelAllCommands() override { calls.push_back("cancel commands"); }
    std::string osDescription() override { return os; }
    std::string language() override { return lang; }
    bool clipboardHasImage() override { return clipboard != nullptr; }
    // The caller gets a copy, so the clipboard of the test stays as it was set whatever the model
    // does with the bitmap.
    std::shared_ptr<aeris::BitmapData> clipboardImage() override { return clipboard ? clipboard->clone() : nullptr; }
    void addTransformPhotoLayer(QKModel&, const std::shared_ptr<aeris::BitmapData>& bitmap) override {
        calls.push_back("photo layer " + std::to_string(bitmap->width()) + "x" + std::to_string(bitmap->height()));
    }

    void runDeferred() {
        while (!deferred.empty()) {
            // The work leaves the queue before it runs, so work that queues more is fine: the new
            // piece goes to the end and runs in the same loop.
            auto work = std::move(deferred.front());
            deferred.pop_front();
            work();
        }
    }
    // Registers a processor of the class the dispatch asks for.
    void addProcessor(const std::string& id, const std::string& className) {
        processors[id] = neb::NEBObject::create<neb::NEBObject>();
        processors[id]->set_id(id);
        classes[id] = className;
    }
    static std::string nameOf(const neb::NEBObjectPtr& processor) { return processor ? processor->get_id() : "none"; }

    std::vector<std::string> calls;
    std::vector<std::string> pages;
    std::deque<std::function<void()>> deferred;
    std::vector<double> tops;
    std::map<std::string, neb::NEBObjectPtr> processors;
    std::map<std::string, std::string> classes;
    int closes = 0;
    bool camera = true;
    bool endTransitionsAtOnce = true;
    std::string os = "Linux 6.1";
    std::string lang = "de";
    std::shared_ptr<aeris::BitmapData> clipboard;
};

class ModelControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The services are installed before the model exists, so its first calls already reach the
        // recording ones.
        QKModelServices::install(services);
        utils::QKDebugOutput::setHook([this](const std::string& line) { debug.push_back(line); });
        model = QKModel::create();
        // The sizes fix the numbers used later: a portrait container of 768 x 1024 with bars 44
        // high puts the bottom bar at 1024 - 44 = 980.
        container->sizeTo(768, 1024);
        topBar->sizeTo(768, 44);
        bottomBar->sizeTo(768, 44);
        showAll->sizeTo(44, 44);
        hideTop->sizeTo(60, 44);
        objects = {{"containerView", container}, {"topBar", topBar},       {"bottomBar", bottomBar},
                   {"layerView", layers},        {"undoButton", undo},     {"redoButton", redo},
                   {"showAllButton", showAll},   {"showTopButton", showTop}, {"hideTopButton", hideTop},
                   {"doneButton", done}};
        // A name that is not in the table gives null. The lookup checks for the name first, since
        // indexing the map would add an empty entry.
        model->bindObjects([this](const std::string& a) { return objects.count(a) ? objects[a] : nullptr; });
        model->setEditorView(view);
        model->setToolManager(tools);
        // 8 x 4 gives 32 pixels a layer, the unit for the pixel budgets that some tests set.
        model->setSize(8, 4);
        model->setupModel();
        layer = QKLayer::createLayerWithSize(8, 4);
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 8, 4), 0xFF336699);
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->doSelectLayer(layer);
        model->modelDidOpen();
        // Opening the document may itself track pages or call neighbours. The records are emptied
        // last, so that each test sees just what it caused.
        services->calls.clear();
        services->pages.clear();
        services->closes = 0;
        log.clear();
    }
    void TearDown() override {
        model->releaseModel();
        // The hook captures this fixture, so it has to be removed before the fixture goes away.
        utils::QKDebugOutput::setHook(nullptr);
    }

    bool send(const std::string& selector, bool test = false, const neb::NEBObjectPtr& sender = nullptr) {
        // The message is created for one call and given back straight after it, so the answer is
        // saved first. The test flag asks whether the command would be handled without carrying it
        // out.
        auto message = neb::NEBControlMessage::createMessage(selector, sender, test);
        const bool answer = model->controlMessage(message);
        neb::NEBControlMessage::releaseMessage(message);
        return answer;
    }
    // One undoable step on the model's own undo manager.
    void change() {
        // Selecting everything is a change that can be recorded without touching the layer's
        // pixels. The step counts once its group is submitted.
        auto group = model->undoManager()->createGroup("step");
        model->selection()->selectAll(group);
        group->submit();
    }
    std::string pages() const {
        std::string out;
        for (const auto& p : services->pages) out += (out.empty() ? "" : "|") + p;
        return out;
    }
    std::string calls() const {
        std::string out;
        for (const auto& c : services->calls) out += (out.empty() ? "" : "|") + c;
        return out;
    }

    // Declared first and so destroyed last, after the model, the views and the buttons.
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    // The view below is given the address of this list while the fixture is built, so the list has
    // to be declared before it.
    std::vector<std::string> log;
    std::vector<std::string> debug;
    std::shared_ptr<StandInView> view = std::make_shared<StandInView>(&log);
    std::shared_ptr<StandInToolManager> tools = std::make_shared<StandInToolManager>();
    std::shared_ptr<neb::NEBView> container = neb::NEBObject::create<neb::NEBView>();
    std::shared_ptr<neb::NEBView> topBar = neb::NEBObject::create<neb::NEBView>();
    std::shared_ptr<neb::NEBView> bottomBar = neb::NEBObject::create<neb::NEBView>();
    std::shared_ptr<neb::NEBView> layers = neb::NEBObject::create<neb::NEBView>();
    std::shared_ptr<CountingButton> undo = neb::NEBObject::create<CountingButton>();
    std::shared_ptr<CountingButton> redo = neb::NEBObject::create<CountingButton>();
    std::shared_ptr<CountingButton> showAll = neb::NEBObject::create<CountingButton>();
    std::shared_ptr<CountingButton> showTop = neb::NEBObject::create<CountingButton>();
    std::shared_ptr<CountingButton> hideTop = neb::NEBObject::create<CountingButton>();
    std::shared_ptr<CountingButton> done = neb::NEBObject::create<CountingButton>();
    std::map<std::string, neb::NEBObjectPtr> objects;
    QKModelPtr model;
    QKLayerPtr layer;
};

// ---- the command dispatcher ----

struct Row {
    // One command and its visible effects. The hidden column is needed because some commands
    // refuse a hidden layer and others do not look at it.
    const char* selector;
    const char* page;     // recorded when the command is sent ("" none)
    int deferred;         // pieces of work handed to the spinner
    bool closesPanels;
    const char* afterWork;  // the neighbour calls once the work ran, on a visible layer
    const char* hidden;     // the same on a hidden layer ("=" as visible)
};

// For example, transform records its page and hands over one piece of work on either kind of
// layer, but on a hidden one that work starts nothing, hence the empty last column. The test for
// test messages walks the same rows, so a new row is checked there too.
const Row kRows[] = {
    {"undo", "", 1, false, "", "="},
    {"redo", "", 1, false, "", "="},
    {"showLayers", "", 0, false, "", "="},
    {"Rotate90CW", "Others Menu: Rotate", 1, true, "", "="},
    {"FlipVertical", "Others Menu: Rotate", 1, true, "", "="},
    {"transform", "Editor Toolbar: Transform", 1, false, "start transformProcessor", ""},
    {"warp", "Others Menu: Warp", 1, false, "start warpProcessor", ""},
    {"render", "Others Menu: Render", 1, false, "start renderProcessor", ""},
    {"gradient", "Others Menu: Add Gradient", 1, false, "start gradientProcessor", ""},
    {"alphaMask", "Others Menu: Add Fade", 1, false, "start alphaMaskProcessor", ""},
    {"lensflare", "Others Menu: Lensflare", 0, false, "start lensflareProcessor", ""},
    {"liveCamera", "Others Menu: Camera", 0, true, "lock landscape|start cameraProcessor", ""},
    {"crop", "Others Menu: Crop", 1, false, "start cropProcessor", "="},
    {"resize", "", 0, false, "open resizeDocumentPanelModule resizePanel", "="},
    {"rotate", "", 0, false, "open rotateDocumentPanelModule rotatePanel", "="},
    {"topBarAdjustmentItem", "", 0, false, "open adjustmentListPanelModule adjustmentListPanel", "="},
    {"topBarFxItem", "", 0, false, "open effectsListPanelModule fxListPanel", "="},
    {"topBarMoreItem", "", 0, false, "open columnListPanelModule otherListPanel", "="},
    {"topBarSelectionItem", "", 0, false, "open baseListPanelModule selectionListPanel", "="},
    {"topBarEditItem", "", 0, false, "open columnListPanelModule editSelectionListPanel", "="},
    {"editText", "", 0, false, "start textProcessor", "="},
    {"savePicture", "", 0, true, "", "="},
    {"editWebText", "Others Menu: Add Text", 0, false, "start webTextProcessor", "="},
    {"selectAll", "Selection Menu: Select All", 1, true, "", "="},
    {"clearSelection", "Selection Menu: Deselect", 1, true, "", "="},
    {"invertSelection", "Selection Menu: Inverse", 1, true, "", "="},
    {"selectAlpha", "Selection Menu: Select Pixels", 1, true, "", "="},
    {"featherSelection", "Selection Menu: Feather", 0, false, "startUI featherSelectionProcessor", "="},
    {"transformSelection", "Selection Menu: Transform", 0, false, "start selectionTransformProcessor", "="},
    {"sizeSelection", "Selection Menu: Resize", 0, false, "start sizeSelectionProcessor", "="},
    {"refineEdge", "Selection Menu: Refine", 0, false, "startUI refineEdgeProcessor", ""},
    {"actionCut", "Action Menu: Cut", 1, true, "", "="},
    {"actionCopy", "Action Menu: Copy", 1, true, "", "="},
    {"actionCopyMerged", "Action Menu: Copy Merged", 1, true, "", "="},
    {"actionClear", "Action Menu: Clear", 1, true, "", "="},
    {"actionExtract", "Action Menu: Extract", 1, true, "", "="},
    {"actionPaste", "Action Menu: Paste", 0, false, "", "="},
    {"toggleGPUMode", "", 0, true, "", "="},
    {"showCursor", "Action Menu: Toggle Pointer", 0, true, "", "="},
};

// The tint has a GPU-assembly form: with the canvas in GPU mode the compositor draws it;
// other effects, and the tint outside GPU mode, start their shader form.
TEST_F(ModelControllerTest, InGPUModeTheTintStartsItsGPUForm) {
    // Both forms of the tint are registered, so the choice between them comes from the mode and
    // not from what happens to be available. Glass has one form, which must start even in GPU
    // mode.
    services->addProcessor("tintProcessor", "QKShaderProcessor");
    services->addProcessor("tintGSAProcessor", "QKGSAShaderProcessor");
    services->addProcessor("glassProcessor", "QKShaderProcessor");
    const struct {
        bool gpuMode;
        const char* selector;
        const char* call;
    } cases[] = {
        {false, "tint", "start tintProcessor"},
        {true, "tint", "start on the GPU tintGSAProcessor"},
        {true, "glass", "start glassProcessor"},
    };
    for (const auto& c : cases) {
        model->editorView()->gpuMode = c.gpuMode;
        services->calls.clear();
        services->pages.clear();
        EXPECT_TRUE(send(c.selector));
        EXPECT_EQ(calls(), c.call) << c.selector << (c.gpuMode ? " in GPU mode" : "");
        // Whichever form starts, the use is tracked once.
        EXPECT_EQ(services->pages.size(), 1u);
    }
}

TEST_F(ModelControllerTest, EveryDispatcherRowAnswersTracksDefersAndClosesAsItsTableSays) {
    for (const char* p : {"transformProcessor", "warpProcessor", "renderProcessor", "lensflareProcessor",
                          "cropProcessor", "textProcessor", "webTextProcessor", "selectionTransformProcessor",
                          "sizeSelectionProcessor", "cameraProcessor", "featherSelectionProcessor",
                          "refineEdgeProcessor"})
        services->addProcessor(p, "");
    // The class names complete the entries registered above with an empty one. Without them each
    // lookup would fail and the rows would record "start none".
    const std::map<std::string, std::string> classes = {
        {"transformProcessor", "QKTransformProcessor"}, {"warpProcessor", "QKWarpProcessor"},
        {"renderProcessor", "QKRenderProcessor"}, {"lensflareProcessor", "QKLensFlareProcessor"},
        {"cropProcessor", "QKCropProcessor"}, {"textProcessor", "QKTextProcessor"},
        {"webTextProcessor", "QKWebTextProcessor"}, {"selectionTransformProcessor", "QKSelectionTransformProcessor"},
        {"sizeSelectionProcessor", "QKSizeSelectionProcessor"}, {"cameraProcessor", "QKCameraProcessor"},
        {"featherSelectionProcessor", "QKFeatherSelectionProcessor"}, {"refineEdgeProcessor", "QKRefineEdgeProcessor"}};
    for (const auto& [id, cls] : classes) services->classes[id] = cls;
    services->addProcessor("gradientProcessor", "QKGradientProcessor");
    // The fade uses the gradient's class under an id of its own, so the two rows differ in the id
    // alone.
    services->addProcessor("alphaMaskProcessor", "QKGradientProcessor");

    // The rows run twice on one document, first with the layer visible and then hidden. Their
    // effects pile up, such as rotations and selections, so the expected values must not depend on
    // a fresh document.
    for (bool hidden : {false, true}) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.selector) + (hidden ? " hidden" : " visible"));
            layer->setVisible(!hidden);
            services->calls.clear();
            services->pages.clear();
            services->closes = 0;
            EXPECT_TRUE(send(row.selector));
            // "=" stands for the same calls as on a visible layer; an empty string is a real
            // expectation, namely no calls at all.
            const std::string expected = hidden && std::string(row.hidden) != "=" ? row.hidden : row.afterWork;
            // Hidden-layer refusals that come before the page record none (refine edge).
            const bool pageKept = !(hidden && std::string(row.selector) == "refineEdge");
            EXPECT_EQ(pages(), pageKept ? row.page : "");
            EXPECT_EQ(static_cast<int>(services->deferred.size()), row.deferred);
            // A refusal made at once shows the hidden-layer hint, which closes every panel.
            const bool refusedNow = hidden && std::string(row.hidden) != "=" && row.deferred == 0;
            EXPECT_EQ(services->closes > 0, row.closesPanels || refusedNow);
            // Calls are compared after the queued work has run. This also empties the queue, so
            // that the next row counts its pieces from 0.
            services->runDeferred();
            EXPECT_EQ(calls(), expected);
        }
    }
}

TEST_F(ModelControllerTest, PhotoLayerRowsTrackFirstAndAnswerWhatTheLayerManagerAnswers) {
    // The library and the camera are the layer manager's (through the document commands);
    // the online sources are not built.
    for (const auto& [selector, handled] : {std::pair{"newFromCameraRoll", true}, std::pair{"newFromGoogle", false},
                                            std::pair{"newFromFacebook", false}, std::pair{"newFromCloud", false},
                                            std::pair{"newFromCamera", true}, std::pair{"addPhotoLayer", true}}) {
        services->pages.clear();
        // The page is tracked before the source is tried, so even a source that is not handled
        // leaves the first page. A handled one adds the second.
        EXPECT_EQ(send(selector), handled) << selector;
        // A source that started records the layer's usage event too.
        EXPECT_EQ(pages(),
                  handled ? "Editor Toolbar: Add Photo Layer|Add Layer: Photo" : "Editor Toolbar: Add Photo Layer");
    }
    // Three of the six commands reach the application. Adding a photo layer opens the camera roll,
    // so that command appears twice, in the order in which the messages were sent.
    EXPECT_EQ(services->commands, (std::vector<std::string>{"QKDocumentOpenFromCameraRoll", "QKDocumentOpenFromCamera",
                                                             "QKDocumentOpenFromCameraRoll"}));
}

// The save dialog and the writing are the application's.
TEST_F(ModelControllerTest, SavePictureRunsTheDocumentCommand) {
    EXPECT_TRUE(send("savePicture"));
    EXPECT_EQ(services->commands, std::vector<std::string>{"QKDocumentSavePicture"});
}

TEST_F(ModelControllerTest, AnUnknownSelectorTravelsOn) {
    // False lets the message go on to the next handler, and a test message for the same selector
    // must give the same answer, or a sender would offer a command that nobody here carries out.
    EXPECT_FALSE(send("addLayer"));
    EXPECT_FALSE(send("addLayer", true));
    EXPECT_TRUE(services->calls.empty());
}

TEST_F(ModelControllerTest, TestMessagesOnlyAnswer) {
    // With a step in the history, a test message for undo that really ran would be noticed by the
    // last check.
    change();
    for (const Row& row : kRows) EXPECT_TRUE(send(row.selector, true)) << row.selector;
    // These selectors are not in the table, but they take the same question: bars, effects, the
    // back key and panel setup must also answer without acting.
    for (const char* s : {"hideAll", "hideTopBar", "blur", "blackNWhite", "fxCategoryChange",
                          "QKApplicationHardwareBack", "QKPanelModuleSetup"})
        EXPECT_TRUE(send(s, true)) << s;
    EXPECT_TRUE(services->deferred.empty());
    EXPECT_TRUE(services->pages.empty());
    EXPECT_TRUE(services->calls.empty());
    EXPECT_EQ(services->closes, 0);
    // These would change if the pointer, top bar or layers commands had acted: the pointer starts
    // off, the bar shown and the layers hidden.
    EXPECT_FALSE(model->showCursor());
    EXPECT_TRUE(model->topBarVisible());
    EXPECT_TRUE(layers->get_visible() == false);
    EXPECT_TRUE(model->undoManager()->canUndo());
}

TEST_F(ModelControllerTest, DeferredWorkRunsOnlyWhileItsDocumentIsOpen) {
    EXPECT_TRUE(send("selectAll"));
    EXPECT_TRUE(send("undo"));
    // Both pieces of work are still queued when the document is released. Run afterwards, they
    // must neither select anything nor touch the undo history.
    model->releaseModel();
    services->runDeferred();
    EXPECT_TRUE(model->selection()->empty());
    EXPECT_FALSE(model->undoManager()->canUndo());
}

TEST_F(ModelControllerTest, DeferredSelectionWorkRecordsOneTitledStep) {
    EXPECT_TRUE(send("selectAll"));
    EXPECT_TRUE(model->selection()->empty());  // not before the spinner runs it
    services->runDeferred();
    EXPECT_FALSE(model->selection()->empty());
    // The title is what a user reads for the step, so it is checked on the newest group of the
    // stack.
    EXPECT_EQ(model->undoManager()->get_groupStack().back()->get_uiString(), "Select All");
    // Undo is deferred as well, so the selection goes back to empty once the queue has run.
    EXPECT_TRUE(send("undo"));
    services->runDeferred();
    EXPECT_TRUE(model->selection()->empty());
}

TEST_F(ModelControllerTest, AMissingFeatherOrRefineProcessorIsLoggedAndNothingStarts) {
    // No processor is registered in this test, so both lookups return null. The command still
    // counts as handled, and one debug line has to name the selector.
    for (const char* selector : {"featherSelection", "refineEdge"}) {
        debug.clear();
        EXPECT_TRUE(send(selector));
        EXPECT_TRUE(services->calls.empty()) << selector;
        ASSERT_EQ(debug.size(), 1u);
        EXPECT_NE(debug[0].find(selector), std::string::npos);
    }
}

TEST_F(ModelControllerTest, UndoBroadcastFollowsTheSavedPositionAndIgnoresOtherManagers) {
    // The save comes after the first step. The second step makes the document dirty, one undo
    // returns to the saved position and makes it clean, and another undo goes behind that
    // position, which is dirty again.
    change();
    model->modelWillSave();
    change();
    EXPECT_TRUE(model->dirty());
    model->undoManager()->undoGroup();
    EXPECT_FALSE(model->dirty());
    model->undoManager()->undoGroup();
    EXPECT_TRUE(model->dirty());
    // With both steps undone there is nothing left to undo but something to redo, so the buttons
    // have changed places.
    EXPECT_FALSE(undo->get_enabled());
    EXPECT_TRUE(redo->get_visible());

    auto other = neb::NEBObject::create<neb::NEBUndoManager>();
    auto group = other->createGroup("elsewhere");
    // The flag is cleared by hand so that a wrong reaction to the other manager would show as
    // dirty.
    model->setDirty(false);
    const int redraws = undo->redraws + redo->redraws;
    log.clear();
    other->addGroup(group);
    EXPECT_FALSE(model->dirty());
    EXPECT_EQ(undo->redraws + redo->redraws, redraws);
    EXPECT_TRUE(log.empty());

    model->setOpenedFromBitmap(true);
    // Redo leads to the position that was saved, where an ordinary document would be clean. One
    // opened from an image stays dirty there and also after the next undo.
    model->undoManager()->redoGroup();
    EXPECT_TRUE(model->dirty());
    model->undoManager()->undoGroup();
    EXPECT_TRUE(model->dirty());  // an image never becomes clean
}

TEST_F(ModelControllerTest, UndoButtonIsRedrawnOnceWhenItsStateChanges) {
    const int before = undo->redraws;
    EXPECT_FALSE(undo->get_enabled());
    EXPECT_FALSE(redo->get_visible());
    change();
    EXPECT_TRUE(undo->get_enabled());
    EXPECT_EQ(undo->redraws, before + 1);
    // The second step leaves the button enabled as before, so no further redraw is due; redrawing
    // on each step would give before + 2.
    change();
    EXPECT_EQ(undo->redraws, before + 1);
}

TEST_F(ModelControllerTest, HardwareBackCancelsAProcessorOrAsksForTheGallery) {
    std::vector<std::string> processorLog;
    view->processor = neb::NEBObject::create<StandInProcessor>(&processorLog);
    // With a processor running, the back key cancels it and the waiting commands, and the message
    // ends here.
    EXPECT_TRUE(send("QKApplicationHardwareBack"));
    EXPECT_EQ(processorLog, std::vector<std::string>{"processor QKPanelImageProcessorCancel"});
    EXPECT_EQ(calls(), "cancel commands");
    view->processor = nullptr;
    log.clear();
    // Without a processor the view first ends its layers and the request then goes further. Nobody
    // takes it here, so the answer is false.
    EXPECT_FALSE(send("QKApplicationHardwareBack"));  // no application to answer
    EXPECT_EQ(log, std::vector<std::string>{"view endZLayers"});
}

TEST_F(ModelControllerTest, PointerToggleAndTextLanguageAndCameraLimits) {
    // The pointer starts in the middle of the view, (50, 30), which the view turns into (25, 15)
    // in bitmap coordinates. The second message switches it off again.
    view->width = 100;
    view->height = 60;
    EXPECT_TRUE(send("showCursor"));
    EXPECT_EQ(view->cursorPosition.x, 25);
    EXPECT_EQ(view->cursorPosition.y, 15);
    EXPECT_TRUE(send("showCursor"));
    EXPECT_EQ(log, (std::vector<std::string>{"thumb on", "thumb off"}));

    for (const auto& [language, processor] : std::vector<std::pair<std::string, std::string>>{
             {"ru", "textProcessor"}, {"xu", "textProcessor"}, {"ja", "textProcessor"}, {"de", "webTextProcessor"}}) {
        services->addProcessor(processor, processor == "textProcessor" ? "QKTextProcessor" : "QKWebTextProcessor");
        services->lang = language;
        services->calls.clear();
        send("editWebText");
        EXPECT_EQ(calls(), "start " + processor) << language;
    }

    // A document of a full budget: no camera fill on a limited device with a selection.
    QKModel::setMaxPixelCountForTesting(32 * 3);
    services->os = "iPod touch";
    services->calls.clear();
    auto group = model->undoManager()->createGroup("all");
    model->selection()->selectAll(group);
    group->submit();
    debug.clear();
    EXPECT_TRUE(send("liveCamera"));
    EXPECT_EQ(calls(), "");  // 1 layer against maxLayers(2.75) = 0
    services->os = "Linux";
    QKModel::setMaxPixelCountForTesting(32 * 3);
    // The selection is cleared and the device is no longer a limited one, so the camera starts. No
    // camera processor is registered, hence "start none": the expected text checks that the start
    // was asked for.
    model->selection()->clear(model->undoManager()->createGroup("none"), false);
    EXPECT_TRUE(send("liveCamera"));
    EXPECT_EQ(calls(), "lock landscape|start none");
}

// ---- bar and presentation-mode commands ----

TEST_F(ModelControllerTest, PresentationModeHidesTheBarsAndShowAllBringsThemBack) {
    EXPECT_TRUE(send("hideAll"));
    // Presentation mode is a modal state: both bars leave the container, the top one to -44, its
    // own height above the edge, and the bottom one to 1024, just below it. The button that leads
    // back has to be fully opaque, as it is the way out.
    EXPECT_TRUE(model->modal());
    EXPECT_FALSE(model->topBarVisible());
    EXPECT_FALSE(model->bottomBarVisible());
    EXPECT_TRUE(model->showAllButtonVisible());
    EXPECT_EQ(showAll->get_displayObject()->alpha(), 1);
    EXPECT_EQ(topBar->get_y(), -44);
    EXPECT_EQ(bottomBar->get_y(), 1024);
    EXPECT_EQ(pages(), "Editor Toolbar: Presentation Mode");
    EXPECT_EQ(log, std::vector<std::string>{"back 0"});
    // The command is still answered, but the mode is entered and tracked once.
    EXPECT_TRUE(send("hideAll"));  // already in it: nothing more
    EXPECT_EQ(pages(), "Editor Toolbar: Presentation Mode");

    EXPECT_TRUE(send("showAll"));
    EXPECT_FALSE(model->modal());
    EXPECT_TRUE(model->topBarVisible());
    EXPECT_TRUE(model->bottomBarVisible());
    EXPECT_FALSE(model->showAllButtonVisible());
    EXPECT_EQ(topBar->get_y(), 0);
    EXPECT_EQ(bottomBar->get_y(), 980);
    // The last entry is "back " followed by 0x888888 in decimal, as the view logs colours as plain
    // numbers: black while presenting, grey afterwards.
    EXPECT_EQ(log, (std::vector<std::string>{"back 0", std::to_string(0x888888).insert(0, "back ")}));
    EXPECT_TRUE(send("showAll"));  // already out of it
    EXPECT_EQ(pages(), "Editor Toolbar: Presentation Mode");
}

TEST_F(ModelControllerTest, BarCommandsActOnlyWhenTheirBarIsInTheOtherState) {
    struct BarRow {
        const char* selector;
        const char* page;
    };
    // The rows form one sequence that starts with both bars shown. Showing a bar that is already
    // there does nothing, hiding it acts once, and a repeat does nothing again. The last two move
    // the bar without tracking a page.
    for (const BarRow& row : {BarRow{"showBottomBar", ""}, BarRow{"hideBottomBar", "Editor Left Bar: Show/Hide"},
                              BarRow{"hideBottomBar", ""}, BarRow{"showBottomBar", "Editor Bottom Bar: Show/Hide"},
                              BarRow{"showTopBar", ""}, BarRow{"hideTopBar", "Editor Top Bar: Show/Hide"},
                              BarRow{"hideTopBar", ""}, BarRow{"showTopBar", "Editor Top Bar: Show/Hide"},
                              BarRow{"hideTopBarModalAnimation", ""}, BarRow{"showTopBarModalAnimation", ""}}) {
        services->pages.clear();
        services->closes = 0;
        EXPECT_TRUE(send(row.selector)) << row.selector;
        EXPECT_EQ(pages(), row.page) << row.selector;
        // Panels close exactly when a page is recorded, that is, when the command moved a bar for
        // the user.
        EXPECT_EQ(services->closes > 0, *row.page != 0) << row.selector;
    }
    EXPECT_FALSE(showTop->get_visible());
    send("hideTopBar");
    EXPECT_TRUE(showTop->get_visible());  // at the end of the bar's transition
    send("showTopBar");
    EXPECT_FALSE(showTop->get_visible());
}

TEST_F(ModelControllerTest, ModalStateStoresAndRestoresTheBars) {
    struct ModalRow {
        bool top, bottom, showTopButton, animate;
        const char* transitions;  // transitions asked for by startModal
    };
    // The rows cover one bar shown, both shown with animation, and neither shown but the button
    // for the top bar visible. Just the animated one asks for transitions; the others place the
    // bars directly.
    for (const ModalRow& row : {ModalRow{true, false, false, false, ""},
                                ModalRow{true, true, true, true,
                                         "transition none 200|transition hideTopBarModalAnimation 200"},
                                ModalRow{false, false, true, false, ""}}) {
        model->showTopBar(row.top, false);
        model->showBottomBar(row.bottom, false);
        showTop->set_visible(row.showTopButton);
        // The redo button is shown by hand although nothing can be redone. Leaving the modal state
        // must work its visibility out again and not put the old one back.
        redo->set_visible(true);
        services->calls.clear();
        const int starts = tools->starts;
        model->startModal(row.animate);
        EXPECT_EQ(calls(), row.transitions);
        EXPECT_EQ(tools->starts, starts + 1);
        EXPECT_FALSE(model->topBarVisible());
        EXPECT_FALSE(model->bottomBarVisible());
        EXPECT_FALSE(showTop->get_visible());
        EXPECT_FALSE(redo->get_visible());
        // If a second start stored the bars again, it would store them as hidden and the exit
        // could not bring them back.
        model->startModal(row.animate);  // a second start keeps the first state
        EXPECT_EQ(tools->starts, starts + 1);
        model->exitModal();
        EXPECT_FALSE(model->modal());
        EXPECT_EQ(model->topBarVisible(), row.top);
        EXPECT_EQ(model->bottomBarVisible(), row.bottom);
        EXPECT_EQ(showTop->get_visible(), row.showTopButton);
        EXPECT_FALSE(redo->get_visible());  // from the undo state
        EXPECT_EQ(tools->exits, tools->starts);
    }
    // The last exit in the loop already ended the state, so this one must not count.
    model->exitModal();  // outside the modal state: nothing
    EXPECT_EQ(tools->exits, tools->starts);
}

TEST_F(ModelControllerTest, FreeAreaLeavesTheBarsAndLowPanelsOut) {
    // 1024 less two bars of 44 leaves 936. A panel whose top is at 800 ends the free area there,
    // and 800 - 44 is 756; the panel at 300 starts in the upper half and changes nothing.
    EXPECT_EQ(model->getEmptyContentArea(), aeris::Rectangle(0, 44, 768, 936));
    services->tops = {300, 800};  // above the centre (512): ignored; below: cuts
    EXPECT_EQ(model->getEmptyContentArea(), aeris::Rectangle(0, 44, 768, 756));
}

TEST_F(ModelControllerTest, PanAndZoomReachProcessorAndToolAndLayersAlternate) {
    std::vector<std::string> order;
    model->panZoomChanged();  // no tool, no processor: nothing
    view->processor = neb::NEBObject::create<StandInProcessor>(&order);
    model->panZoomChanged();
    // The tool joins after the first change was reported, so that one reached the processor alone.
    // From here the processor is told before the tool.
    tools->tool = std::make_shared<StandInTool>(&order);
    model->panZoomWillChange();
    model->panZoomDidChange();
    EXPECT_EQ(order, (std::vector<std::string>{"processor changed", "processor will", "tool will", "processor did",
                                               "tool did"}));
    // The iteration flips between 0 and 1 at the end of a pan or zoom; the messages before it
    // leave it alone.
    EXPECT_EQ(model->layerIteration(), 1);
    model->panZoomDidChange();
    EXPECT_EQ(model->layerIteration(), 0);
}

TEST_F(ModelControllerTest, OrientationSquareIsPortrait) {
    struct Shape {
        double w, h;
        bool hideTopVisible;
        double doneX;
    };
    // In landscape the button that hides the top bar is shown and the done button moves right by
    // its width of 60. In portrait it is hidden and done sits at 0.
    for (const Shape& s : {Shape{768, 1024, false, 0}, Shape{1024, 768, true, 60}, Shape{800, 800, false, 0}}) {
        container->sizeTo(s.w, s.h);
        model->arrangeOrientation();
        EXPECT_EQ(hideTop->get_visible(), s.hideTopVisible) << s.w << "x" << s.h;
        EXPECT_FALSE(showTop->get_visible());
        EXPECT_EQ(done->get_x(), s.doneX);
    }
}

TEST_F(ModelControllerTest, PasteTwiceTooTallArrivesHalved) {
    // One 8 x 4 layer in a budget of 32768 pixels: a layer at most 4096 pixels a side.
    QKModel::setMaxPixelCountForTesting(4096 * 8);
    ASSERT_EQ(model->maxHeight(-1), 4096);
    // The height of 8192 is twice the limit, so both sides are halved: 6 x 8192 becomes 3 x 4096
    // and the proportions stay. The 4 x 4 image fits and arrives unchanged.
    services->clipboard = std::make_shared<aeris::BitmapData>(6, 8192, true, 0xFF00FF00);
    model->pasteFromClipboardTransform();
    EXPECT_EQ(calls(), "photo layer 3x4096");
    services->calls.clear();
    services->clipboard = std::make_shared<aeris::BitmapData>(4, 4, true, 0xFF00FF00);
    model->pasteFromClipboardTransform();
    EXPECT_EQ(calls(), "photo layer 4x4");
    services->calls.clear();
    services->clipboard = nullptr;
    // With an empty clipboard the command still counts as handled, but no layer is added.
    EXPECT_TRUE(send("actionPaste"));
    EXPECT_EQ(calls(), "");
}

// ---- menus ----

struct MenuCase {
    const char* refID;
    bool grid;
    bool portrait;
    bool camera;
    const char* ids;
    int columns;
    const char* page;
};

// The grids change their order with the orientation, not just their column count. The edit grid
// has 14 commands and a filler, which make 15 places: 3 by 5 in portrait, 5 by 3 in landscape.
// Without a camera the others grid loses its camera item, and a filler takes the twelfth place,
// the end of the third row of four.
const MenuCase kMenus[] = {
    {"topBarPanel", false, true, true, "transform edit selecttion adjustments fx more", 0, ""},
    {"otherListPanel", true, true, true,
     "crop editWebText editText render lensflare resize transform gradient liveCamera rotate warp alphaMask toggleGPUMode "
     "addImage savePicture",
     3,
     "Editor Toolbar: Others"},
    {"otherListPanel", true, false, false,
     "crop editWebText editText render resize transform gradient rotate warp alphaMask lensflare pad toggleGPUMode "
     "addImage savePicture",
     4,
     "Editor Toolbar: Others"},
    {"importListPanelModule", false, true, true, "newFromCameraRoll newFromCloud newFromGoogle newFromCamera newFromFacebook",
     0, ""},
    {"editSelectionListPanel", true, true, true,
     "actionCut actionPaste selectAlpha featherSelection showCursor actionCopy actionClear clearSelection "
     "transformSelection actionExtract actionCopyMerged selectAll invertSelection refineEdge pad",
     3, "Editor Toolbar: Actions"},
    {"editSelectionListPanel", true, false, true,
     "actionCut actionPaste selectAlpha actionCopy actionClear clearSelection actionCopyMerged selectAll "
     "invertSelection featherSelection transformSelection refineEdge showCursor actionExtract pad",
     5, "Editor Toolbar: Actions"},
    {"adjustmentListPanel", true, true, true,
     "blackNWhite editContrast shadowHilite invert editSaturation editTemperature editColorBalance levels autoFix "
     "replaceColor denoise curves",
     3, "Editor Toolbar: Adjustments"},
    {"adjustmentListPanel", true, false, true,
     "invert levels curves blackNWhite editContrast shadowHilite editSaturation editTemperature editColorBalance "
     "autoFix replaceColor denoise",
     4, "Editor Toolbar: Adjustments"},
    {"selectionListPanel", false, true, true,
     "selectAll clearSelection selectAlpha invertSelection featherSelection sizeSelection transformSelection refineEdge", 0,
     "Editor Toolbar: Selection"},
    {"actionListPanel", false, true, true, "", 0, ""},
};

TEST_F(ModelControllerTest, EachMenuHasItsItemsInPortraitAndLandscape) {
    for (const MenuCase& c : kMenus) {
        SCOPED_TRACE(std::string(c.refID) + (c.portrait ? " portrait" : " landscape"));
        // The orientation comes from the container's size alone, so changing it before the setup
        // message is enough; the bars need not be arranged again.
        container->sizeTo(c.portrait ? 768 : 1024, c.portrait ? 1024 : 768);
        services->camera = c.camera;
        services->pages.clear();
        auto panel = neb::NEBObject::create<StandInPanel>(c.refID, c.grid);
        // The panel travels as the sender of the message, and the model fills it during the call.
        EXPECT_TRUE(send("QKPanelModuleSetup", false, panel));
        EXPECT_EQ(panel->ids(), c.ids);
        EXPECT_EQ(panel->columns, c.columns);
        EXPECT_EQ(pages(), c.page);
        // The model remembers the panel it filled last, so that it can refresh the open menu
        // later.
        EXPECT_EQ(model->menuPanelModule(), panel);
    }
    // Menus count a square as landscape, while arranging the bars counts it as portrait. The two
    // tests hold each rule separately.
    container->sizeTo(800, 800);  // square: landscape
    auto panel = neb::NEBObject::create<StandInPanel>("adjustmentListPanel", true);
    send("QKPanelModuleSetup", false, panel);
    EXPECT_EQ(panel->columns, 4);
    EXPECT_EQ(panel->titleOffset, 15);
    EXPECT_EQ(panel->delegateObject(), model);
}

TEST_F(ModelControllerTest, EditGridItemsFollowTheSelectionAndTheClipboard) {
    auto panel = neb::NEBObject::create<StandInPanel>("editSelectionListPanel", true);
    send("QKPanelModuleSetup", false, panel);
    // Nothing is selected and the clipboard is empty, so paste and the commands that need a
    // selection are disabled. Cut, copy and clear stay enabled, as they then work on the whole
    // layer.
    EXPECT_EQ(panel->disabledIDs(),
              "actionPaste featherSelection clearSelection transformSelection actionExtract invertSelection refineEdge");
    // The container is portrait here, which puts the pointer command at index 4. Its title tells
    // what the next press would do.
    EXPECT_EQ(panel->entries[4].title, "Show Pointer");
    services->clipboard = std::make_shared<aeris::BitmapData>(2, 2, true, 0xFF000000);
    send("selectAll");
    services->runDeferred();  // the undo broadcast refreshes the open menu
    EXPECT_EQ(panel->disabledIDs(), "");
    EXPECT_GE(panel->refreshes, 2);
    send("showCursor");
    // A second panel shows the title after the switch, as it is filled from the model's state at
    // setup.
    auto again = neb::NEBObject::create<StandInPanel>("editSelectionListPanel", true);
    send("QKPanelModuleSetup", false, again);
    EXPECT_EQ(again->entries[4].title, "Hide Pointer");
    send("QKPanelModuleClose", false, again);
    // Closing the panel makes the model forget it, so later undo steps do not refresh a menu that
    // is gone.
    EXPECT_EQ(model->menuPanelModule(), nullptr);
}

TEST_F(ModelControllerTest, ImageSizePanelIsKeptUntilItCloses) {
    auto panel = neb::NEBObject::create<StandInPanel>("resizePanel", false);
    send("QKPanelModuleSetup", false, panel);
    EXPECT_EQ(model->resizeDocumentModule(), panel);
    auto other = neb::NEBObject::create<StandInPanel>("selectionListPanel", false);
    // The close message is matched against the panel that was kept, so closing another one must
    // leave it in place.
    send("QKPanelModuleClose", false, other);
    EXPECT_EQ(model->resizeDocumentModule(), panel);
    send("QKPanelModuleClose", false, panel);
    EXPECT_EQ(model->resizeDocumentModule(), nullptr);
}

// ---- effects ----

TEST_F(ModelControllerTest, EffectsCatalogueKeepsItsCategory) {
    auto panel = neb::NEBObject::create<StandInPanel>("fxListPanel", true);
    send("QKPanelModuleSetup", false, panel);
    ASSERT_EQ(panel->entries.size(), 9u);
    EXPECT_EQ(panel->entries.front().title, "Old Sepia");
    EXPECT_EQ(panel->entries.back().title, "Soft Skin");
    // The category is filled twice: the menu must be emptied first, or the count would grow from 9
    // to 18.
    model->addFXItems(*panel, 1);
    model->addFXItems(*panel, 1);
    ASSERT_EQ(panel->entries.size(), 9u);
    EXPECT_EQ(panel->entries.front().title, "Gradient Map");
    EXPECT_EQ(panel->entries.back().id, "rippple");
    EXPECT_EQ(panel->entries.back().selector, "ripple");
    // The categories run from 0 to 3, so these two lie just outside. They leave an empty menu, not
    // the previous items.
    for (int category : {4, -1}) {
        // The delegate is dropped on purpose, so the check below proves that it is set again even
        // when there is nothing to list.
        panel->delegate.reset();
        model->addFXItems(*panel, category);
        EXPECT_TRUE(panel->entries.empty());
        EXPECT_EQ(panel->delegateObject(), model);
    }
}

TEST_F(ModelControllerTest, EveryEffectHasAPageOfItsOwn) {
    std::vector<std::string> all;
    auto panel = neb::NEBObject::create<StandInPanel>("fxListPanel", true);
    // Effects such as the drop shadow refuse an opaque layer and then track no page, which would
    // fail the count of one below.
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 2, 2), 0);  // a cut-out
    for (int category = 0; category < 4; ++category) {
        model->addFXItems(*panel, category);
        for (const auto& entry : panel->entries) {
            services->pages.clear();
            // No processor is registered, so the effects have nothing to run, but the page is
            // tracked all the same.
            EXPECT_TRUE(send(entry.selector));
            ASSERT_EQ(services->pages.size(), 1u) << entry.selector;
            all.push_back(services->pages[0]);
        }
    }
    // After sorting, equal pages stand next to each other, so a single pass over neighbours finds
    // two effects that share one.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "Effects: Gradient Map"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "Effects: Stamp Pattern"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "Adjustment: Ripple"), all.end());
}

TEST_F(ModelControllerTest, ShadowNeedsTransparencyAndAdjustmentsApplyOrStart) {
    services->addProcessor("dropShadowProcessor", "QKDropShadowGlowBevelProcessor");
    // A shadow needs both painted and transparent pixels. The opaque layer and the emptied one
    // each get the alert, and neither tracks a page; a painted 2 x 2 corner on the empty layer is
    // enough to start it.
    EXPECT_TRUE(send("dropShadow"));  // opaque layer
    EXPECT_EQ(calls(), "alert Filter has no effect.");
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 8, 4), 0);
    services->calls.clear();
    EXPECT_TRUE(send("dropShadow"));  // empty layer
    EXPECT_EQ(calls(), "alert Filter has no effect.");
    EXPECT_TRUE(services->pages.empty());
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 2, 2), 0xFF000000);
    services->calls.clear();
    EXPECT_TRUE(send("dropShadow"));
    EXPECT_EQ(calls(), "start dropShadowProcessor");
    services->calls.clear();
    services->pages.clear();
    EXPECT_TRUE(send("blackNWhite"));
    // This adjustment has nothing to set, so it is applied directly, by a processor shared through
    // its parameter, and is not started. The panels close once, and neither the alerts nor the
    // shadow's start had closed them before.
    EXPECT_EQ(calls(), "apply basicColorProcessor blackNWhite limited");
    EXPECT_EQ(services->closes, 1);
    EXPECT_EQ(pages(), "Adjustment: Black And White");
    layer->setVisible(false);
    services->calls.clear();
    services->pages.clear();
    // On a hidden layer the effects are still answered but neither start, apply nor track
    // anything, whether they have a processor of their own or apply directly.
    for (const char* s : {"blur", "blackNWhite", "editCurves"}) EXPECT_TRUE(send(s));
    EXPECT_TRUE(services->calls.empty());
    EXPECT_TRUE(services->pages.empty());
}

}  // namespace
}  // namespace editor::app::test
