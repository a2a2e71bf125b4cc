// The editor panels' layouts as the application loads them: every element is a registered
// class that can be built, and the model finds the parts its element names with the classes
// the code expects. (The panels' reference names are checked where the tests open them.)

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "EditorScreen.h"
#include "editor/ui/QKLayerView.h"
#include "editor/ui/QKLiveSlider.h"
#include "editor/ui/QKToolIconButton.h"
#include "editor/ui/QKToolIconView.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "support/TempDir.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKPopup.h"

namespace editor::ui::test {
namespace {

class PanelLayoutsTest : public EditorScreen {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }
};

TEST_F(PanelLayoutsTest, EveryElementIsABuildableClass) {
    const std::set<std::string> structure = {"resource", "moduleResource", "objects", "referenceDispatcher", "objRef"};
    for (const char* file : {"resource/ui/editor-panels.xml", "resource/ui/model.xml"}) {
        SCOPED_TRACE(file);
        std::ifstream in(lumora::test::sourceDir() / file);
        std::stringstream text;
        text << in.rdbuf();
        const aeris::XML root = aeris::XML::parse(text.str());
        ASSERT_TRUE(root);
        std::function<void(const aeris::XML&)> walk = [&](const aeris::XML& element) {
            const std::string name = element.name();
            if (!structure.count(name)) {
                const neb::NEBClass* cls = neb::NEBClasses::classForName(name);
                EXPECT_TRUE(cls && cls->canConstruct()) << "<" << name << " id=\"" << element.attribute("id") << "\">";
            }
            for (const auto& child : element.children())
                if (child) walk(child);
        };
        walk(root);
    }
}

TEST_F(PanelLayoutsTest, TheModelFindsItsParts) {
    // The model's parts by the attributes of its element.
    openEditor();
    ASSERT_TRUE(model_);
    EXPECT_TRUE(std::dynamic_pointer_cast<QKToolIconButton>(model_->findObjectByID("editorToolButton")));
    EXPECT_TRUE(std::dynamic_pointer_cast<QKLayerView>(model_->findObjectByID("editorLayerList")));
    EXPECT_EQ(model_->get_xml().attribute("toolPanelButton"), "editorToolButton");
    EXPECT_EQ(model_->get_xml().attribute("layerListView"), "editorLayerList");
}

}  // namespace
}  // namespace editor::ui::test
