/*
 * Checks which console debug output ends up in. The static calls go through the handler created
 * last, and that handler gets its console either from a setter or from an id in its markup. The
 * fixture registers a text-only console as a markup class, so handler and console can both be
 * built from XML in one creation scope. Each test reads the result from the console's text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/XML.h"
#include "neb/application/NEBDebugHandler.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBConsoleInterface.h"
#include "neb/core/NEBCoreUtils.h"

namespace neb {
namespace {

// A console reduced to its text and whether its window is open.
class TextConsole : public NEBMessageHandler, public NEBConsoleInterface {
public:
    void appendText(const std::string& more) override { text += more; }
    void clearText() override { text.clear(); }
    void openConsoleWindow() override { windowOpen = true; }
    std::string text;
    bool windowOpen = false;
};

class DebugHandlerTest : public ::testing::Test {
protected:
    DebugHandlerTest() {
        NEBFramework::defineClasses();
        // gtest constructs the fixture anew for each test, so the class is added only if its name
        // is not yet known, and before the classes are consolidated.
        if (!NEBClasses::classInfoForName("textConsole")) {
            NEBClasses::addClass("textConsole", NEBClass::define<TextConsole, NEBMessageHandler>("neb::TextConsole"),
                                 "messageHandler");
        }
        NEBClasses::consolidateClasses();
    }
    // Builds the markup's objects in one creation scope; answers the last one.
    NEBObjectPtr build(const std::vector<std::string>& elements) {
        NEBCoreUtils::startObjectFromXML();
        NEBObjectPtr last;
        for (const auto& element : elements) {
            last = NEBCoreUtils::createObjectFromXML(aeris::XML::parse(element));
            // Kept in creation order, because the return value gives access to the last object
            // only.
            built.push_back(last);
        }
        NEBCoreUtils::endObjectFromXML();
        return last;
    }

    aeris::ClassState::Scope classState;
    std::vector<NEBObjectPtr> built;
};

TEST_F(DebugHandlerTest, LinesGoToTheLatestHandlersConsole) {
    NEBDebugHandler::debugStr("lost");
    NEBDebugHandler::clear();
    EXPECT_FALSE(NEBDebugHandler::get_instance()) << "nothing happens before a handler exists";

    auto first = NEBObject::create<TextConsole>();
    auto handler = NEBObject::create<NEBDebugHandler>();
    handler->set_console(first);
    NEBDebugHandler::debugStr("a");
    NEBDebugHandler::debugStr("b");
    // Each line is closed by a carriage return, so "a" and "b" give "a\rb\r".
    EXPECT_EQ(first->text, "a\rb\r");
    EXPECT_FALSE(first->windowOpen) << "a closed window stays closed";
    NEBDebugHandler::debugStr("c", true);
    EXPECT_TRUE(first->windowOpen);

    auto second = NEBObject::create<TextConsole>();
    auto later = NEBObject::create<NEBDebugHandler>();
    later->set_console(second);
    NEBDebugHandler::debugStr("d");
    NEBDebugHandler::clear();
    EXPECT_EQ(first->text, "a\rb\rc\r") << "a later handler takes every later call";
    EXPECT_EQ(second->text, "");
}

TEST_F(DebugHandlerTest, TheConsoleIsFoundByItsIdInTheMarkup) {
    auto console = std::dynamic_pointer_cast<TextConsole>(build({"<textConsole id=\"log\"/>"}));
    struct Case {
        const char* markup;
        bool writes;
    };
    const Case cases[] = {
        {R"(<debugHandler console="log"/>)", true},
        {R"(<debugHandler console="nothing"/>)", false},
        {R"(<debugHandler/>)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        console->clearText();
        auto handler = std::dynamic_pointer_cast<NEBDebugHandler>(build({"<textConsole id=\"log\"/>", c.markup}));
        ASSERT_EQ(NEBDebugHandler::get_instance(), handler);
        // A build appends the console and then the handler, so this case's console is the second
        // from the end, however many cases ran before.
        auto own = std::dynamic_pointer_cast<TextConsole>(built[built.size() - 2]);
        NEBDebugHandler::debugStr("line");
        EXPECT_EQ(own->text, c.writes ? "line\r" : "");
        // A missing attribute and an id that matches nothing both leave the console null, and the
        // line written above is then dropped without an error.
        EXPECT_EQ(handler->get_console() != nullptr, c.writes);
    }
    EXPECT_EQ(console->text, "") << "an earlier console of the same id is not the scope's";
}

}  // namespace
}  // namespace neb
