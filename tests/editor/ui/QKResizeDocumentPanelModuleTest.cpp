/*
 * Opens the resize panel from the application's XML layouts over a real document model, then
 * checks it by driving its controls and by reading screenshot pixels. The fixture's constructor
 * prepares theme, class, layouts and document before it opens the panel, since each test starts
 * with the panel already up. The tests put text in a field or name a button and hand the matching
 * message straight to the document, which answers by changing the panel's controls. No pointer or
 * key events take part.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "aeris/core/XML.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/ui/QKResizeDocumentPanelModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/default/ArtworkColour.h"
#include "ui/PanelTestSupport.h"
#include "ui/theme/QKApplicationTheme.h"

namespace editor::ui::test {
namespace {

// The panel from the application's own layout, opened over a 1000 x 500 document model.
class ResizeDocumentPanelTest : public ::ui::test::PanelWorld {
protected:
    ResizeDocumentPanelTest() {
        // The application's own theme: the fields and buttons as the editor shows them.
        ::ui::test::buildApplicationTheme();
        QKResizeDocumentPanelModule::defineClass();
        neb::NEBResource::loadResource(
            aeris::XML::parse(readFile(lumora::test::sourceDir() / "resource" / "ui" / "resize-panel.xml")));
        neb::NEBResource::loadResource(
            aeris::XML::parse(readFile(lumora::test::sourceDir() / "resource" / "ui" / "artwork-tools.xml")));
        document = editor::app::QKModel::create();
        document->setSize(1000, 500);
        document->setupModel();
        document->layerManager()->insertLayer(editor::app::QKLayer::createLayerWithSize(1000, 500), 0);
        aeris::Point at(200, 200);
        // The cast gives null when the opened module is of another type. A constructor cannot use
        // gtest's fatal assertions, so each test begins with ASSERT_TRUE(panel) before it uses the
        // pointer.
        panel = std::dynamic_pointer_cast<QKResizeDocumentPanelModule>(
            container->openPanel(nullptr, "resizeDocumentPanelModule", document,
                                 ::ui::QKBasePanelModule::POSITION_MODE_CENTER, &at, false, "resizePanel", 0, 100));
    }
    ~ResizeDocumentPanelTest() override {
        // Closed first, while the document the panel was opened with still has its model.
        container->forceCloseChildren(nullptr);
        document->releaseModel();
    }

    // A file that cannot be opened gives an empty string here, with no error of its own; the
    // trouble shows later, in parsing or in the tests' check of the panel.
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    template <class T>
    std::shared_ptr<T> part(const char* name) const {
        // Null for an unknown name and for a control of another type alike, so callers assert the
        // result. The panel itself must be open.
        return std::dynamic_pointer_cast<T>(panel->get_refDispatcher()->getReference(aeris::Value(std::string(name))));
    }
    // The panel goes along as the message's sender, and the result is the document's own answer to
    // whether it handled the selector.
    bool send(const char* selector) {
        return document->resizePanelMessage(std::make_shared<neb::NEBControlMessage>(selector, panel, false));
    }

    editor::app::QKModelPtr document;
    std::shared_ptr<QKResizeDocumentPanelModule> panel;
};

}  // namespace

TEST_F(ResizeDocumentPanelTest, TheLayoutsFieldsCarryTheSizes) {
    ASSERT_TRUE(panel);
    auto width = part<neb::NEBTextField>("widthText");
    auto height = part<neb::NEBTextField>("heightText");
    auto aspect = part<neb::NEBButton>("aspectButton");
    ASSERT_TRUE(width && height && aspect && part<neb::NEBButton>("resizeDocumentOk") &&
                part<neb::NEBButton>("resizeDocumentCancel"));
    EXPECT_EQ(width->get_text(), "1000") << "set up with the document's size";
    EXPECT_EQ(height->get_text(), "500");

    // Setting the text is followed by the field's message, which makes the document work out the
    // other side. The aspect starts locked at 1000:500, so 301 wide gives 301 / 2 = 150.5, shown
    // rounded up as 151.
    width->set_text("301");
    EXPECT_TRUE(send("widthText"));
    EXPECT_EQ(height->get_text(), "151");

    const auto lockImage = aspect->get_image();
    EXPECT_TRUE(send("aspectButton"));
    EXPECT_NE(aspect->get_image(), lockImage) << "the free icon";
    // A missing image would also differ from the lock's, so the free icon has to be there as well.
    EXPECT_TRUE(aspect->get_image());

    EXPECT_TRUE(send("resizeDocumentCancel"));
    settle();
    EXPECT_EQ(container->get_panelStack().size(), 0u);
    // The width field had been changed to 301; cancelling leaves the document at its old size.
    EXPECT_EQ(document->width(), 1000);
}

// The panel in the application's theme: its body in the panel artwork's colour, the size
// fields and the aspect button drawn over it.
TEST_F(ResizeDocumentPanelTest, ThePanelShowsInTheApplicationsTheme) {
    ASSERT_TRUE(panel);
    settle();
    // The same backdrop goes into the screenshot and into the expected artwork colour, so the two
    // can be compared exactly.
    constexpr std::uint32_t kScreen = 0xE0E0E0;
    const auto picture = screenshot("resize-panel.png", kScreen);
    auto view = panel->get_view();
    const int x = static_cast<int>(view->get_x());
    const int y = static_cast<int>(view->get_y());
    const std::uint32_t body = neb::test::artworkColour("panelBackground", "core", 55, 55, kScreen);
    // Offsets count from the panel's top left corner. This point lies right of the area searched
    // for the icon below, which ends at x 254.
    EXPECT_EQ(picture.at(x + 275, y + 70), body) << "beside the aspect button";
    EXPECT_EQ(picture.at(x + 210, y + 40), body) << "between the fields and the button";
    EXPECT_NE(picture.at(x + 185, y + 57), body) << "inside the width field";
    EXPECT_NE(picture.at(x + 185, y + 87), body) << "inside the height field";
    bool icon = false;
    // Searches 30 x 30 pixels and stops at the first one unlike the body, so the check needs no
    // particular icon shape or colour.
    for (int dy = 55; dy < 85 && !icon; ++dy)
        for (int dx = 225; dx < 255 && !icon; ++dx) icon = picture.at(x + dx, y + dy) != body;
    EXPECT_TRUE(icon) << "the lock icon";
}

}  // namespace editor::ui::test
