/*
 * Checks the table that ties layout element ids to classes: each row's id and class, the direct
 * bases of chosen elements, and that chosen ids build objects of their own class. Registration
 * fills a static registry in two steps, registerQKClasses and then consolidateClasses, and the
 * tests look classes up there by id. Both fixtures run these steps, one once for its suite and the
 * other before each test, so repeating them must leave the registry unchanged, which the last test
 * confirms.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "aeris/core/XML.h"
#include "app/QKClasses.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBObject.h"
#include "neb/view/NEBView.h"
#include "ui/PanelTestSupport.h"

namespace {

using app::QKClasses;
using neb::NEBClasses;

class QKClassesTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the registry is static, so what is registered here
    // stays for all of them.
    static void SetUpTestSuite() {
        QKClasses::registerQKClasses();
        NEBClasses::consolidateClasses();  // as the framework does when it is built
    }
};

// Keeps what follows the last colon, so "app::QKClasses" gives "QKClasses". Without a colon rfind
// returns npos, and npos + 1 wraps to 0, which keeps the whole name.
std::string shortName(const std::string& qualified) { return qualified.substr(qualified.rfind(':') + 1); }

TEST_F(QKClassesTest, EveryRowIsRegisteredOnceUnderItsExactId) {
    // Pins the row count, so adding or removing a table row means changing this number too. A
    // mismatch ends the test before the rows are compared.
    ASSERT_EQ(QKClasses::table().size(), 258u);
    std::set<std::string> ids;
    std::set<std::string> classes;
    for (const auto& row : QKClasses::table()) {
        SCOPED_TRACE(row.id);
        // insert reports false in second when the value is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(ids.insert(row.id).second) << "id twice";
        EXPECT_TRUE(classes.insert(row.qualifiedName).second) << "class twice";
        // "qk" and the class name without its prefix in lower case; two shader rows differ.
        std::string expected = shortName(row.qualifiedName);
        // These two ids drop the "QK" and keep an inner capital, so the lower-case rule cannot
        // produce them.
        if (expected == "QKShaderSource") {
            expected = "shaderSource";
        } else if (expected == "QKShaderManager") {
            expected = "shaderManager";
        } else {
            // The cast to unsigned char matters because tolower is undefined for negative values
            // other than EOF. "QKPanelView" becomes "qkpanelview".
            for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(row.id, expected);
        const neb::NEBClass* cls = NEBClasses::classForName(row.id);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->qualifiedName(), row.qualifiedName);
        // Looking a name up yields one class even if it was recorded twice, so the records are
        // counted over the whole list.
        int records = 0;
        for (const auto& info : NEBClasses::get_infoList()) records += info->xmlName == row.id ? 1 : 0;
        EXPECT_EQ(records, 1);
    }
}

TEST_F(QKClassesTest, MixedCaseIdsAreGoneAndIdsMatchExactly) {
    for (const char* id : {"qkBaseContainerView", "qkPanelView", "qkBasePanelModule", "qkPanelModule",
                           "qkBaseListPanelModule", "qkBaseListPanelView", "qkColumnListPanelModule",
                           "qkColumnListPanelView", "qkAboutScrollView", "qkBasePanelButton", "qkAlertPanelModule",
                           "qkModel", "QKMODEL", "shadersource", "ShaderManager"}) {
        // Lookup is case-sensitive: "qkPanelView" finds nothing, while "qkpanelview" is found in
        // the next test.
        EXPECT_EQ(NEBClasses::classInfoForName(id), nullptr) << id;
    }
}

TEST_F(QKClassesTest, BaseElementsAreDerivedFromTheDirectBase) {
    struct Case {
        const char* id;
        const char* base;
    };
    // Each base is the direct parent's element name, not a more distant ancestor. The rows chain:
    // qksliderpanelmodule leads to qkpanelmodule, then qkbasepanelmodule, then module.
    const Case cases[] = {
        {"qkapplication", "application"},
        {"qkworkspace", "workspace"},
        {"qkbasecontainerview", "view"},
        {"qkcontainerview", "qkbasecontainerview"},
        {"qkpanelview", "view"},
        {"qkbaselistpanelview", "qkpanelview"},
        {"qkdelegatepanelview", "qkpanelview"},
        {"qkpanelmodule", "qkbasepanelmodule"},
        {"qksliderpanelmodule", "qkpanelmodule"},
        {"qkpanelbutton", "qkbasepanelbutton"},
        {"qkbasepanelmodule", "module"},
        {"qktheme", "themeDefault"},
        {"qklevelslider", "slider"},
        {"qkmodel", "module"},
        {"qkgallery", "module"},
    };
    for (const Case& c : cases) {
        auto info = NEBClasses::classInfoForName(c.id);
        ASSERT_NE(info, nullptr) << c.id;
        EXPECT_EQ(info->superClass, c.base) << c.id;
    }
    // Asks the same relation through the class object rather than the recorded base name.
    EXPECT_TRUE(NEBClasses::xmlNameIsClass("qkcontainerview", NEBClasses::classForName("qkbasecontainerview")));
}

// The common touch controls are built: a layout element makes the control itself.
class TouchControlElementsTest : public ui::test::PanelWorld {
protected:
    // Runs before each test, so the registration here repeats within one process. The workspace
    // application is started first, before any element is built.
    TouchControlElementsTest() {
        ui::test::WorkspaceApplication::start();
        QKClasses::registerQKClasses();
        NEBClasses::consolidateClasses();
    }
};

TEST_F(TouchControlElementsTest, EachMakesItsOwnControl) {
    for (const char* id : {"qktablecontrol", "qktablecontrolscrollbar", "qkanglecontrol", "qktextfield",
                           "qknumberfield", "qknumberkeyboardhandler", "qkimageview", "qkimagebutton",
                           "qkprogressview", "qkswipeview", "qktext", "qkactiontext", "qkcoloredview",
                           "qkcolorbutton", "qknumberedbutton"}) {
        SCOPED_TRACE(id);
        const neb::NEBClass* cls = NEBClasses::classForName(id);
        ASSERT_NE(cls, nullptr);
        EXPECT_TRUE(cls->canConstruct());
        // The element is bare, such as "<qktext/>", so each control must build without attributes
        // or children.
        auto object = neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(std::string("<") + id + "/>"));
        ASSERT_NE(object, nullptr);
        // Compares the object's own class, so an element that built only a base class would fail.
        EXPECT_EQ(neb::NEBClass::of(*object), cls);
        // Views are torn down explicitly; an object that is not a view is just released with its
        // pointer.
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object)) view->deleteView();
    }
}

// The outline fonts' classes are built: the font popup from a layout element, the font
// manager and the binary resource item by their ids.
TEST_F(TouchControlElementsTest, TheFontClassesMakeTheirObjects) {
    // Not each of these need be a view, so the cleanup below again depends on the cast.
    for (const char* id : {"qkfontpopup", "qkfontmanager", "qkbinaryresource"}) {
        SCOPED_TRACE(id);
        const neb::NEBClass* cls = NEBClasses::classForName(id);
        ASSERT_NE(cls, nullptr);
        EXPECT_TRUE(cls->canConstruct());
        auto object = neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(std::string("<") + id + "/>"));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(neb::NEBClass::of(*object), cls);
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object)) view->deleteView();
    }
}

TEST_F(QKClassesTest, SecondCallAddsNothing) {
    // Suite setup has already registered everything, so this size is the full list and any growth
    // would be a duplicate record.
    const auto before = NEBClasses::get_infoList().size();
    QKClasses::registerQKClasses();
    NEBClasses::consolidateClasses();
    EXPECT_EQ(NEBClasses::get_infoList().size(), before);
}

}  // namespace
