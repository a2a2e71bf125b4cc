#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "app/QKClasses.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"

namespace {

using app::QKClasses;
using neb::NEBClasses;

class QKClassesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QKClasses::registerQKClasses();
        NEBClasses::consolidateClasses();  // as the framework does when it is built
    }
};

std::string shortName(const std::string& qualified) { return qualified.substr(qualified.rfind(':') + 1); }

TEST_F(QKClassesTest, EveryRowIsRegisteredOnceUnderItsExactId) {
    ASSERT_EQ(QKClasses::table().size(), 257u);
    std::set<std::string> ids;
    std::set<std::string> classes;
    for (const auto& row : QKClasses::table()) {
        SCOPED_TRACE(row.id);
        EXPECT_TRUE(ids.insert(row.id).second) << "id twice";
        EXPECT_TRUE(classes.insert(row.qualifiedName).second) << "class twice";
        // "qk" and the class name without its prefix in lower case; two shader rows differ.
        std::string expected = shortName(row.qualifiedName);
        if (expected == "QKShaderSource") {
            expected = "shaderSource";
        } else if (expected == "QKShaderManager") {
            expected = "shaderManager";
        } else {
            for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(row.id, expected);
        const neb::NEBClass* cls = NEBClasses::classForName(row.id);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->qualifiedName(), row.qualifiedName);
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
        EXPECT_EQ(NEBClasses::classInfoForName(id), nullptr) << id;
    }
}

TEST_F(QKClassesTest, BaseElementsAreDerivedFromTheDirectBase) {
    struct Case {
        const char* id;
        const char* base;
    };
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
    EXPECT_TRUE(NEBClasses::xmlNameIsClass("qkcontainerview", NEBClasses::classForName("qkbasecontainerview")));
}

TEST_F(QKClassesTest, SecondCallAddsNothing) {
    const auto before = NEBClasses::get_infoList().size();
    QKClasses::registerQKClasses();
    NEBClasses::consolidateClasses();
    EXPECT_EQ(NEBClasses::get_infoList().size(), before);
}

}  // namespace
