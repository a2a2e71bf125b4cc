/*
 * Registers the brush tools, their base classes and the refine-edge processor with the class
 * registry, each with its C++ parent and its qualified name. The selection tools and the other
 * processors are registered by their own define functions, called from here at the point where
 * their classes are needed.
 */
#include "editor/brush/QKToolClasses.h"

#include "editor/brush/QKBrushSelectionTool.h"
#include "editor/brush/QKBrushTool.h"
#include "editor/brush/QKCloneTool.h"
#include "editor/brush/QKEdgeAwareBrushTool.h"
#include "editor/brush/QKEffectPaintTool.h"
#include "editor/brush/QKFilterTool.h"
#include "editor/brush/QKHealingTool.h"
#include "editor/brush/QKPaintTool.h"
#include "editor/brush/QKPixelDrawTool.h"
#include "editor/brush/QKRefineEdgeProcessor.h"
#include "editor/brush/QKSmudgeTool.h"
#include "editor/processor/QKProcessorClasses.h"
#include "editor/tool/QKSelectionToolClasses.h"
#include "editor/tool/QKTool.h"
#include "editor/tool/QKToolManager.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"

namespace editor::brush {

void QKToolClasses::define() {
    // The work sits in the initialiser of a function-local static, so the first call does it and
    // later calls skip it; the language also makes concurrent first calls wait. Nothing called
    // inside may call this define again, because re-entering a static's initialisation is
    // undefined behaviour.
    static const bool defined = [] {
        using neb::NEBClass;
        NEBClass::define<editor::tool::QKToolManager, neb::NEBModule>("editor::QKToolManager");
        NEBClass::define<editor::tool::QKTool, neb::NEBMessageHandler>("editor::QKTool");
        // A parent that is bound in this list comes before its children; keep that order when
        // adding a tool.
        NEBClass::define<QKBrushTool, editor::tool::QKTool>("editor::QKBrushTool");
        NEBClass::define<QKEdgeBrushTool, QKBrushTool>("editor::QKEdgeBrushTool");
        NEBClass::define<QKPaintTool, QKEdgeBrushTool>("editor::QKPaintTool");
        NEBClass::define<QKEffectPaintTool, QKEdgeBrushTool>("editor::QKEffectPaintTool");
        NEBClass::define<QKCloneTool, QKBrushTool>("editor::QKCloneTool");
        NEBClass::define<QKHealingTool, QKCloneTool>("editor::QKHealingTool");
        NEBClass::define<QKFilterTool, QKBrushTool>("editor::QKFilterTool");
        NEBClass::define<QKBlurTool, QKFilterTool>("editor::QKBlurTool");
        NEBClass::define<QKSmudgeTool, QKFilterTool>("editor::QKSmudgeTool");
        NEBClass::define<QKPixelDrawTool, QKBrushTool>("editor::QKPixelDrawTool");
        // Runs ahead of the brush selection tool, whose parent is a selection tool class.
        editor::tool::QKSelectionToolClasses::define();
        NEBClass::define<QKBrushSelectionTool, editor::tool::QKSelectionTool>("editor::QKBrushSelectionTool");
        processor::QKProcessorClasses::define();
        NEBClass::define<QKRefineEdgeProcessor, processor::QKPanelImageProcessor>("editor::QKRefineEdgeProcessor");
        return true;
    }();
    (void)defined;
}

}  // namespace editor::brush
