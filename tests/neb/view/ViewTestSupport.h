#pragma once

// A small world for view tests: a virtual main loop, the view classes in the registry, a
// locale for localised attributes and the nine cursor images the workspace registers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBContainer.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMessage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"
#include "neb/view/NEBWindowMenuInterface.h"
#include "neb/view/NEBWorkspace.h"

namespace neb::test {

// "x,y wxh" of a view's frame.
inline std::string frame(const std::shared_ptr<NEBView>& view) {
    auto n = [](double v) { return aeris::numberToString(v); };
    return n(view->get_x()) + "," + n(view->get_y()) + " " + n(view->get_width()) + "x" + n(view->get_height());
}

inline const char* const kCursorIds[] = {"waitCursor",     "splitSizeHCursor", "splitSizeVCursor",
                                         "crossCursor",    "beamCursor",       "dragCursor",
                                         "dragCursorNone", "dragCursorCopy",   "dragCursorLink"};

// Shows and hides windows at once and gives the content the whole window.
class PlainWindowTheme : public NEBWindowTheme {
public:
    void showWindow(const WindowPtr& window, bool show) override;
};

class ViewWorld : public ::testing::Test {
protected:
    ViewWorld() : loop_(aeris::MainLoop::createVirtual()) {
        NEBFramework::defineClasses();
        NEBViewClasses::define();
        NEBClasses::consolidateClasses();
        NEBObject::create<NEBLocale>();
        aeris::XML cursors = aeris::XML::element("resource");
        for (const char* id : kCursorIds) {
            aeris::XML item = aeris::XML::element("imageResource");
            item.setAttribute("id", id);
            item.setAttribute("className", "ViewTestCursorArt");
            cursors.appendChild(item);
        }
        NEBClassDomain::currentDomain()->define("ViewTestCursorArt", [] { return std::make_shared<aeris::Sprite>(); });
        NEBResource::loadResource(cursors);
        NEBObject::create<PlainWindowTheme>();
    }

    ~ViewWorld() override {
        // Taking the windows out of the workspace ends what they hold of each other.
        if (auto application = NEBApplication::get_instance()) application->deleteContainer();
    }

    // Builds an object tree from markup; the root must be of the class asked for.
    template <class T>
    std::shared_ptr<T> build(const std::string& markup) {
        auto object = std::dynamic_pointer_cast<T>(NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        EXPECT_TRUE(object) << "markup built no object of the class asked for: " << markup;
        return object;
    }

    // An application whose first window is the workspace; its windows are added to it.
    std::shared_ptr<NEBApplication> buildApplication(const std::string& windows) {
        auto container = NEBContainer::createFromXML(
            aeris::XML::parse("<application><windows>" + windows + "</windows></application>"));
        auto application = std::dynamic_pointer_cast<NEBApplication>(container);
        EXPECT_TRUE(application);
        return application;
    }

    std::shared_ptr<NEBWorkspace> workspaceOf(const std::shared_ptr<NEBApplication>& application) {
        return std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace());
    }

    template <class T = NEBView>
    static std::shared_ptr<T> find(const std::shared_ptr<NEBView>& root, const std::string& id) {
        auto found = std::dynamic_pointer_cast<T>(root->findViewByID(id));
        EXPECT_TRUE(found) << "no view '" << id << "'";
        return found;
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
};

inline void PlainWindowTheme::showWindow(const WindowPtr& window, bool show) { window->set_visible(show); }

}  // namespace neb::test
