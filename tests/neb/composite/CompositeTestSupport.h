/*
 * Gives the composite tests a fixture with simple themes, a recorder for answers and helpers for
 * keyboard and mouse input. The constructor sets up classes, themes, artwork and resources, but
 * the workspace exists only after startWindows, which must therefore come before any lookup with
 * inWorkspace. Input enters at the stage, a composite view answers with a state message to the
 * recorder, and answers() picks the resulting lines out of the log shared with other entries.
 */
#pragma once

// Composite views on a started workspace with the real stage: the framework's listeners
// take platform input, the composite resources come from resource/ui/composite.xml and
// the artwork from resource/artwork. Requesters write their answers to the input log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "../controls/ControlTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/Keyboard.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "aeris/text/TextInput.h"
#include "neb/composite/NEBCompositeClasses.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/NEBDecorTheme.h"
#include "neb/theme/NEBTextFieldTheme.h"
#include "neb/view/NEBText.h"
#include "support/TempDir.h"

namespace neb::test {

// Writes "answer <selector> <state>[ <key>=<value>...]" for every state message; the
// data keys listed in `keys` are shown.
class AnswerRecorder : public NEBMessageHandler {
public:
    // Their order is the order in the line. A key is left out if the message's data is not a map
    // or lacks it.
    std::vector<std::string> keys;
    // Holds the messages themselves, for tests that look beyond the logged line. Since a message
    // owns its target, a recorder that keeps its own messages forms a cycle until this is cleared.
    std::vector<std::shared_ptr<NEBStateMessage>> answers;

    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
        answers.push_back(message);
        std::string line = "answer " + message->get_selector() + " " + message->get_state();
        const Value data = message->get_data();
        for (const auto& key : keys) {
            if (data.isMap() && !data.get(key).isUndefined()) line += " " + key + "=" + data.get(key).asString();
        }
        inputLog().push_back(line);
        return true;
    }
};

// Static texts as one wrapping text field each: 12 pixels large, 10 small, or the text's
// own size; measured by the field.
class CompositeDecorTheme : public NEBDecorTheme {
public:
    // Keyed by address, so an entry has to be erased with its text's graphics; otherwise a later
    // text at the same address would find the old field.
    std::map<const NEBText*, std::shared_ptr<aeris::TextField>> fields;

    // Null before textInitGraphics and after textDeleteGraphics; the callers below rely on that
    // instead of failing.
    std::shared_ptr<aeris::TextField> field(const NEBObjectPtr& textObject) {
        auto text = std::static_pointer_cast<NEBText>(textObject);
        auto found = fields.find(text.get());
        return found == fields.end() ? nullptr : found->second;
    }
    void textInitGraphics(const NEBObjectPtr& textObject) override {
        auto text = std::static_pointer_cast<NEBText>(textObject);
        auto made = std::make_shared<aeris::TextField>();
        made->setMultiline(true);
        made->setWordWrap(true);
        fields[text.get()] = made;
        text->get_drawContainer()->addChild(made);
    }
    void textDeleteGraphics(const NEBObjectPtr& textObject) override {
        auto text = std::static_pointer_cast<NEBText>(textObject);
        // The field has to leave the container before the entry is erased, as the map is what
        // finds it.
        if (auto made = field(text)) text->get_drawContainer()->removeChild(made);
        fields.erase(text.get());
    }
    void textRefreshGraphics(const NEBObjectPtr& textObject, const std::string&) override {
        auto text = std::static_pointer_cast<NEBText>(textObject);
        auto made = field(text);
        if (!made) return;
        aeris::TextFormat format;
        // A size set on the text wins over its small flag.
        format.size =
            text->get_textSize() != NEBText::TEXT_SIZE_DEFAULT ? text->get_textSize() : (text->get_small() ? 10 : 12);
        made->setDefaultTextFormat(format);
        made->setText(text->get_text());
        // The field wraps, so its measured height depends on this width as well as on the text.
        made->setWidth(text->get_width());
        made->setHeight(text->get_height());
    }
    double getTextHeight(const NEBObjectPtr& textObject) override {
        auto text = std::static_pointer_cast<NEBText>(textObject);
        auto made = field(text);
        // Measures what the last refresh put into the field, not changes made to the text since.
        // Without a field the answer is -1.
        return made ? made->textHeight() : -1;
    }
};

class CompositeWorld : public ControlWorld {
protected:
    CompositeWorld() {
        NEBCompositeClasses::define();
        defineAnswerRecorder();
        textFieldTheme = NEBObject::create<PlainTextFieldTheme>();
        decorTheme = NEBObject::create<CompositeDecorTheme>();
        recorder = NEBObject::create<AnswerRecorder>();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "composite.xml");
        std::stringstream text;
        text << in.rdbuf();
        NEBResource::loadResource(aeris::XML::parse(text.str()));
    }
    // The kept answers own their target, the recorder.
    ~CompositeWorld() override {
        recorder->answers.clear();
        // The library is a process-wide instance, so it is withdrawn here to keep it from reaching
        // the next test.
        aeris::ArtworkLibrary::setInstance(nullptr);
    }

    static void defineAnswerRecorder() {
        // The fixture is constructed for each test, so the name may already be registered; it is
        // then left as it is.
        if (NEBClasses::classInfoForName("answerRecorder")) return;
        NEBClasses::addClass("answerRecorder",
                             NEBClass::define<AnswerRecorder, NEBMessageHandler>("neb::test::AnswerRecorder"),
                             "messageHandler");
    }

    // A document window "doc" at (0, 0) 600 x 400, then the further windows; started.
    void startWindows(const std::string& windows, double width = 1024, double height = 768) {
        // The further windows are appended as XML after "doc", inside the same application.
        application = buildApplication(
            "<inspectedWorkspace/><window id=\"doc\" type=\"document\" x=\"0\" y=\"0\" width=\"600\" "
            "height=\"400\"/>" +
            windows);
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        // The listeners are in place before the application starts on the stage.
        framework->installDefaultEventListeners(stage);
        application->start(stage, width, height);
        // Comes last, so that entries written while starting do not show up in a test's
        // expectations.
        inputLog().clear();
    }

    std::vector<std::string> answers() const {
        std::vector<std::string> out;
        for (const auto& line : inputLog())
            if (line.rfind("answer ", 0) == 0) out.push_back(line);
        return out;
    }

public:
    // Sends key down and key up with the same modifiers. Keys that produce no character, such as
    // Escape, leave charCode at 0.
    void press(std::uint32_t key, std::uint32_t charCode = 0, bool ctrl = false) {
        aeris::InputModifiers mods;
        mods.ctrl = ctrl;
        stage->keyDown(key, charCode, mods);
        stage->keyUp(key, charCode, mods);
    }
    void click(double x, double y) {
        stage->mouseDown(x, y);
        stage->mouseUp(x, y);
    }
    void type(const std::string& text) {
        for (char c : text) {
            // The upper-case letter serves as key code: "a" is sent as key 65 with character 97.
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values.
            const auto upper = static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(c)));
            stage->keyDown(upper, static_cast<std::uint32_t>(c));
            // The text itself arrives between key down and key up, one byte at a time, so only
            // single-byte characters come through whole.
            aeris::sendTextInput(stage, std::string(1, c));
            stage->keyUp(upper, static_cast<std::uint32_t>(c));
        }
    }

protected:
    // A view of the workspace's windows by id (modules add theirs there too).
    template <class T>
    std::shared_ptr<T> inWorkspace(const std::string& id) {
        // Null if no view has this id or if the view is not a T.
        return std::dynamic_pointer_cast<T>(workspace->findViewByID(id));
    }

    std::shared_ptr<PlainTextFieldTheme> textFieldTheme;
    std::shared_ptr<CompositeDecorTheme> decorTheme;
    std::shared_ptr<AnswerRecorder> recorder;
};

}  // namespace neb::test
