// The debug handler of an application's UI XML writing to the real console it names, in
// a tool window that starts closed.

#include "ConsoleTestSupport.h"
#include "neb/application/NEBContainer.h"
#include "neb/application/NEBDebugHandler.h"

namespace neb::test {
namespace {

// Builds its own application in place of startConsole(). The console sits inside a window and not
// at 20, 20, so pointAt() would give wrong stage points here, while records() works as usual.
class DebugConsoleTest : public ConsoleWorld {
protected:
    DebugConsoleTest() {
        auto container = NEBContainer::createFromXML(aeris::XML::parse(
            R"(<application><windows><inspectedWorkspace/>
                 <window id="log" type="tool" x="600" y="10" width="340" height="140" initVisible="false">
                   <console id="debugConsole" x="10" y="10" width="300" height="100"/>
                 </window></windows>
               <objects><debugHandler id="debug" console="debugConsole"/></objects></application>)"));
        application = std::dynamic_pointer_cast<NEBApplication>(container);
        // The fixture's members are filled before start(), and the console is looked up after it,
        // by the id the debug handler names.
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        framework->installDefaultEventListeners(stage);
        application->start(stage, 1024, 768);
        console = object<NEBConsole>("debugConsole");
    }
};

TEST_F(DebugConsoleTest, LinesArriveInTheConsoleAndOpenItsWindowWhenAsked) {
    ASSERT_TRUE(NEBDebugHandler::get_instance());
    EXPECT_EQ(NEBDebugHandler::get_instance()->get_console(), console);
    auto window = object<NEBWindow>("log");
    EXPECT_FALSE(window->get_visible());

    // The console takes text while its window is closed, so the first two lines are there when the
    // window opens.
    NEBDebugHandler::debugStr("first");
    NEBDebugHandler::debugStr("second");
    EXPECT_EQ(console->get_text(), "first\rsecond\r");
    EXPECT_FALSE(window->get_visible()) << "a closed window stays closed";
    // The second argument asks for the window to be shown; the line itself is appended as the
    // others were.
    NEBDebugHandler::debugStr("third", true);
    EXPECT_TRUE(window->get_visible());
    EXPECT_EQ(console->get_text(), "first\rsecond\rthird\r");
    EXPECT_EQ(records().size(), 4u) << "three lines and the empty one after the last return";

    NEBDebugHandler::clear();
    EXPECT_EQ(console->get_text(), "");
}

}  // namespace
}  // namespace neb::test
