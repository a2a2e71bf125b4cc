/*
 * Registers the selection tools and their bases with NEBClass under qualified names, each with its
 * direct base class. The bases come before the classes derived from them: QKTool, then
 * QKSelectionTool, then the shape base and the concrete tools.
 */
#include "editor/tool/QKSelectionToolClasses.h"

#include "editor/tool/QKEasySelectionTool.h"
#include "editor/tool/QKLassoSelectionTool.h"
#include "editor/tool/QKMagicWandTool.h"
#include "editor/tool/QKMarqueeSelectionTool.h"
#include "editor/tool/QKPolyLassoSelectionTool.h"
#include "editor/tool/QKScribbleSelectionTool.h"
#include "editor/tool/QKSelectionTool.h"
#include "editor/tool/QKShapeSelectionTool.h"
#include "editor/tool/QKToolManager.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"

namespace editor::tool {

void QKSelectionToolClasses::define() {
    // The lambda initialises a function-local static, so the bindings run on the first call only,
    // and concurrent first calls wait for it to finish.
    static const bool defined = [] {
        using neb::NEBClass;
        // The bases again: binding a class to the same name twice is harmless.
        NEBClass::define<QKTool, neb::NEBMessageHandler>("editor::QKTool");
        NEBClass::define<QKToolManager, neb::NEBModule>("editor::QKToolManager");
        // The second template argument repeats the parent from the C++ declaration; if a tool's
        // base changes, its line here has to change with it.
        NEBClass::define<QKSelectionTool, QKTool>("editor::QKSelectionTool");
        NEBClass::define<QKShapeSelectionTool, QKSelectionTool>("editor::QKShapeSelectionTool");
        NEBClass::define<QKMarqueeSelectionTool, QKShapeSelectionTool>("editor::QKMarqueeSelectionTool");
        NEBClass::define<QKLassoSelectionTool, QKShapeSelectionTool>("editor::QKLassoSelectionTool");
        NEBClass::define<QKPolyLassoSelectionTool, QKShapeSelectionTool>("editor::QKPolyLassoSelectionTool");
        NEBClass::define<QKMagicWandTool, QKSelectionTool>("editor::QKMagicWandTool");
        NEBClass::define<QKEasySelectionTool, QKSelectionTool>("editor::QKEasySelectionTool");
        NEBClass::define<QKScribbleSelectionTool, QKSelectionTool>("editor::QKScribbleSelectionTool");
        return true;
    }();
    (void)defined;
}

}  // namespace editor::tool
