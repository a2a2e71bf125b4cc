#pragma once

// Controls on a started workspace with the real stage: platform input goes through the
// framework's listeners to the controls, and the targets and the button theme write down
// what they get in the input log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "../view/InputTestSupport.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextField.h"
#include "aeris/window/Multitouch.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/controls/NEBTextField.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/theme/NEBTextFieldTheme.h"

namespace neb::test {

// "theme <call> <id> [pressed] [selected] [disabled]" for every call of the family.
class RecordingButtonTheme : public NEBButtonTheme {
public:
    double minWidth = 0;

    static std::string state(const ButtonPtr& button) {
        std::string text = button->get_id();
        if (button->get_clickHilited()) text += " pressed";
        if (button->get_selected()) text += " selected";
        if (!button->get_enabled()) text += " disabled";
        return text;
    }
    void initGraphics(const ButtonPtr& button) override { inputLog().push_back("theme init " + button->get_id()); }
    void deleteGraphics(const ButtonPtr& button) override { inputLog().push_back("theme delete " + button->get_id()); }
    void refreshGraphics(const ButtonPtr& button, const std::string&) override {
        inputLog().push_back("theme refresh " + state(button));
    }
    double calcMinWidth(const ButtonPtr&, double) override { return minWidth; }
};

// One input field per control, the size of the control, showing the control's text.
class PlainTextFieldTheme : public NEBTextFieldTheme {
public:
    std::map<const NEBTextField*, std::shared_ptr<aeris::TextField>> fields;

    std::shared_ptr<aeris::TextField> getTextField(const TextFieldPtr& control) override {
        auto found = fields.find(control.get());
        return found == fields.end() ? nullptr : found->second;
    }
    void initGraphics(const TextFieldPtr& control) override {
        auto field = std::make_shared<aeris::TextField>();
        field->setType(aeris::TextFieldType::INPUT);
        fields[control.get()] = field;
        control->setupTextField(field);
        control->get_drawContainer()->addChild(field);
    }
    void deleteGraphics(const TextFieldPtr& control) override {
        if (auto field = getTextField(control)) control->get_drawContainer()->removeChild(field);
        fields.erase(control.get());
    }
    void refreshGraphics(const TextFieldPtr& control, const std::string&) override {
        auto field = getTextField(control);
        field->setMultiline(control->get_multiline());
        field->setDisplayAsPassword(control->get_displayAsPassword());
        if (field->text() != control->get_text()) field->setText(control->get_text());
        field->setWidth(control->get_width());
        field->setHeight(control->get_height());
    }
};

// A view that writes down the control messages it takes:
// "<id> <selector> <state>[ test] value <value>".
class RecordingTarget : public NEBView {
public:
    std::function<void()> onMessage;
    // The messages themselves (a pooled one is reused later) and a copy of each one's data.
    std::vector<std::shared_ptr<NEBControlMessage>> messages;
    std::vector<Value> data;

    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        messages.push_back(message);
        Value copy = Value::map();
        for (const char* key : {"value", "alphaValue", "selector"}) {
            const Value item = message->get_data().get(key);
            if (!item.isUndefined()) copy.set(key, item);
        }
        data.push_back(copy);
        inputLog().push_back(iID + " " + message->get_selector() + " " + message->get_controlState() +
                             (message->get_isTestMessage() ? " test" : "") + " value " +
                             message->get_data().get("value").asString());
        if (onMessage) onMessage();
        return true;
    }
};

class ControlWorld : public InputWorld {
protected:
    ControlWorld() {
        NEBControlClasses::define();
        defineTestClass<RecordingTarget>("recordingTarget", "neb::test::RecordingTarget");
        buttonTheme = NEBObject::create<RecordingButtonTheme>();
        aeris::Multitouch::setTouchScreenPresent(true);
        framework = NEBObject::create<NEBFramework>();
        stage = aeris::Stage::create(1024, 768);
    }
    ~ControlWorld() override { aeris::Multitouch::setTouchScreenPresent(false); }

    // One document window at (0, 0) holding the markup; started on the stage.
    void startWith(const std::string& content) {
        application = buildApplication(
            "<inspectedWorkspace/><window id=\"doc\" type=\"document\" x=\"0\" y=\"0\" "
            "width=\"600\" height=\"400\">" +
            content + "</window>");
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        framework->installDefaultEventListeners(stage);
        application->start(stage, 1024, 768);
        inputLog().clear();
    }

    template <class T>
    std::shared_ptr<T> object(const std::string& id) {
        auto found = std::dynamic_pointer_cast<T>(workspace->findViewByID(id));
        EXPECT_TRUE(found) << "no object '" << id << "'";
        return found;
    }

    std::shared_ptr<RecordingButtonTheme> buttonTheme;
    std::shared_ptr<NEBFramework> framework;
    std::shared_ptr<aeris::Stage> stage;
};

}  // namespace neb::test
