/*
 * Drives a whole drag and drop through a headless window and checks the events the stage receives.
 * The fixture's listeners record each drag event and the number of clipboard formats at that
 * moment, and accept the drag during the event type named in acceptOn. The injector plays the drop
 * in order: a begin, files and text, then the completion, which ends in a drop if the drag was
 * accepted and in an exit if not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/File.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/NativeDragEvent.h"
#include "aeris/window/NativeDragManager.h"
#include "aeris/window/Window.h"

namespace aeris {
namespace {

// Drops reach a headless window through the injector, the path the window system's
// drop events take.
class NativeDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The listeners sit on the stage, which must exist before the window that shows it.
        stage = Stage::create(200, 120);
        WindowOptions options;
        options.headless = true;
        // At this scale the pointer injected at 30, 20 is expected at 60, 40 on the stage.
        options.headlessScale = 2;
        window = Window::open(stage, options);
        for (const char* type : {NativeDragEvent::NATIVE_DRAG_ENTER, NativeDragEvent::NATIVE_DRAG_OVER,
                                 NativeDragEvent::NATIVE_DRAG_EXIT, NativeDragEvent::NATIVE_DRAG_DROP}) {
            stage->addEventListener(type, [this](const EventPtr& e) {
                auto drag = std::dynamic_pointer_cast<NativeDragEvent>(e);
                seen.push_back(drag);
                // Counted during the dispatch, since more data may reach the drag later; reading
                // the clipboard after the drop would not show what a listener could see here.
                formatsSeen.push_back(drag->clipboard->formats().size());
                // An empty acceptOn equals no event type, so nothing is accepted and the drag ends
                // in an exit.
                if (acceptOn == drag->type()) NativeDragManager::acceptDragDrop(stage);
            });
        }
    }
    void TearDown() override { window->close(); }

    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& e : seen) out.push_back(e->type());
        return out;
    }

    // Members are destroyed in reverse order, so the loop and the class state outlive the stage
    // and window declared below them.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    ClassState::Scope classState;
    std::shared_ptr<Stage> stage;
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<NativeDragEvent>> seen;
    std::vector<std::size_t> formatsSeen;
    std::string acceptOn;
};

TEST_F(NativeDragTest, ADropIsEnteredThenDeliveredWithAllItsDataAtThePointer) {
    struct Case {
        const char* acceptOn;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        {"", {"nativeDragEnter", "nativeDragOver", "nativeDragExit"}},
        {NativeDragEvent::NATIVE_DRAG_ENTER, {"nativeDragEnter", "nativeDragOver", "nativeDragDrop"}},
        {NativeDragEvent::NATIVE_DRAG_OVER, {"nativeDragEnter", "nativeDragOver", "nativeDragDrop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acceptOn);
        // The three cases share one window and stage, so the records of the case before must go
        // first.
        seen.clear();
        formatsSeen.clear();
        acceptOn = c.acceptOn;
        auto in = window->injector();
        // The drop calls carry no position; the pointer has to be placed before the drag begins.
        in.mouseMove(30, 20);
        in.dropBegin();
        EXPECT_TRUE(NativeDragManager::isDragging());
        in.dropFile("/tmp/one file.png");
        in.dropFile("/tmp/two.png");
        in.dropText("some text");
        in.dropComplete();
        EXPECT_FALSE(NativeDragManager::isDragging());
        ASSERT_EQ(types(), c.types);
        // Two files count as one format and the text as the second, hence 2 and not 3.
        EXPECT_EQ(formatsSeen, (std::vector<std::size_t>{0, 2, 2})) << "the begin comes before the data";
        const auto& last = seen.back();
        EXPECT_EQ(last->stageX, 60);
        EXPECT_EQ(last->stageY, 40);
        EXPECT_TRUE(last->allowedActions && last->allowedActions->allowCopy);
        // Holds for both endings: the drop must be cancelable, and the exit of the first case must
        // not be.
        EXPECT_EQ(last->cancelable(), last->type() == NativeDragEvent::NATIVE_DRAG_DROP);
        Value files = last->clipboard->getData(ClipboardFormats::FILE_LIST_FORMAT);
        // An assertion, so that a short list stops the test before the elements are read.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files.at(0).asObject<File>()->nativePath(), "/tmp/one file.png");
        EXPECT_EQ(files.at(1).asObject<File>()->nativePath(), "/tmp/two.png");
        EXPECT_EQ(last->clipboard->getData(ClipboardFormats::TEXT_FORMAT).asString(), "some text");
    }
}

TEST_F(NativeDragTest, DataWithoutABeginStartsADragAndTheDropActionStartsAtNone) {
    auto in = window->injector();
    // Set before the drag so that NONE afterwards proves the start of a drag resets the action;
    // without it a leftover default would pass too.
    NativeDragManager::setDropAction(NativeDragActions::COPY);
    in.dropText("first");
    EXPECT_EQ(NativeDragManager::dropAction(), NativeDragActions::NONE);
    in.dropText("second");
    in.dropComplete();
    ASSERT_EQ(types(), (std::vector<std::string>{"nativeDragEnter", "nativeDragOver", "nativeDragExit"}));
    // Two texts in one drag are joined by a line break; the second does not replace the first.
    EXPECT_EQ(seen.back()->clipboard->getData(ClipboardFormats::TEXT_FORMAT).asString(), "first\nsecond");
    in.dropComplete();
    EXPECT_EQ(seen.size(), 3u) << "a completion without a drag sends nothing";
}

}  // namespace
}  // namespace aeris
