/*
 * Ties string names to C++ classes so that a processor, the shader text resource or a manager can
 * be looked up by name. Each entry gives a class, the base it is registered under and its name.
 * The entries together form a tree: one branch grows from the image processor, through the panel
 * processor, to the shader, brush and transform families, while the manager, the shader manager
 * and the shader source hang directly from library bases. The whole list runs inside the
 * initialiser of one static, so repeated calls cost only a check.
 */
#include "editor/processor/QKProcessorClasses.h"

#include "editor/processor/QKAquarellProcessor.h"
#include "editor/processor/QKAutoFixProcessor.h"
#include "editor/processor/QKBasicColorProcessor.h"
#include "editor/processor/QKBrushEffectProcessor.h"
#include "editor/processor/QKCollageProcessor.h"
#include "editor/processor/QKCropProcessor.h"
#include "editor/processor/QKCurvesProcessor.h"
#include "editor/processor/QKDodgeBurnProcessor.h"
#include "editor/processor/QKDropShadowGlowBevelProcessor.h"
#include "editor/processor/QKDropsProcessor.h"
#include "editor/processor/QKEdgeProcessor.h"
#include "editor/processor/QKFeatherSelectionProcessor.h"
#include "editor/processor/QKGSAShaderProcessor.h"
#include "editor/processor/QKGradientProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKCameraProcessor.h"
#include "editor/processor/QKLensFlareProcessor.h"
#include "editor/processor/QKLightingProcessor.h"
#include "editor/processor/QKMatchColorProcessor.h"
#include "editor/processor/QKOilPaintProcessor.h"
#include "editor/processor/QKRenderProcessor.h"
#include "editor/processor/QKRippleProcessor.h"
#include "editor/processor/QKScratchesProcessor.h"
#include "editor/processor/QKSelectionTransformProcessor.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderProcessor.h"
#include "editor/processor/QKShaderSource.h"
#include "editor/processor/QKSizeSelectionProcessor.h"
#include "editor/processor/QKTextProcessor.h"
#include "editor/processor/QKWebTextProcessor.h"
#include "editor/processor/QKTransformProcessor.h"
#include "editor/processor/QKWarpProcessor.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"
#include "neb/resource/NEBTextResource.h"

namespace editor::processor {

// Call this before anything looks one of these names up. Later calls change nothing, so several
// start-up paths may each call it.
void QKProcessorClasses::define() {
    // The language runs a local static's initialiser once, and threads arriving meanwhile wait for
    // it to finish. If an entry throws, the static stays unset and the next call starts again from
    // the first entry. Nothing reached from the list may call define() again, as re-entering the
    // initialiser is undefined behaviour.
    static const bool defined = [] {
        using neb::NEBClass;
        // The names leave out the inner namespace: editor::processor::QKImageProcessorManager is
        // bound as "editor::QKImageProcessorManager". A name is plain text the compiler can't
        // check against the class, so renaming a class leaves its string as it was.
        NEBClass::define<QKImageProcessorManager, neb::NEBModule>("editor::QKImageProcessorManager");
        NEBClass::define<QKImageProcessor, neb::NEBMessageHandler>("editor::QKImageProcessor");
        // Bases from this list stand above the classes that name them, here QKImageProcessor
        // before its panel variant. Keep that order when adding an entry.
        NEBClass::define<QKPanelImageProcessor, QKImageProcessor>("editor::QKPanelImageProcessor");
        NEBClass::define<QKBasicColorProcessor, QKImageProcessor>("editor::QKBasicColorProcessor");
        NEBClass::define<QKAutoFixProcessor, QKImageProcessor>("editor::QKAutoFixProcessor");
        NEBClass::define<QKDodgeBurnProcessor, QKImageProcessor>("editor::QKDodgeBurnProcessor");
        NEBClass::define<QKCurvesProcessor, QKPanelImageProcessor>("editor::QKCurvesProcessor");
        NEBClass::define<QKLevelsProcessor, QKPanelImageProcessor>("editor::QKLevelsProcessor");
        NEBClass::define<QKShaderSource, neb::NEBTextResource>("editor::QKShaderSource");
        NEBClass::define<QKShaderManager, neb::NEBMessageHandler>("editor::QKShaderManager");
        // The second argument has to follow the class's real parent: this one sits under the panel
        // processor, and the ripple, scratches, match colour, aquarell and lighting entries sit
        // under this one.
        NEBClass::define<QKShaderProcessor, QKPanelImageProcessor>("editor::QKShaderProcessor");
        NEBClass::define<QKRippleProcessor, QKShaderProcessor>("editor::QKRippleProcessor");
        NEBClass::define<QKScratchesProcessor, QKShaderProcessor>("editor::QKScratchesProcessor");
        NEBClass::define<QKFeatherSelectionProcessor, QKPanelImageProcessor>("editor::QKFeatherSelectionProcessor");
        NEBClass::define<QKSizeSelectionProcessor, QKPanelImageProcessor>("editor::QKSizeSelectionProcessor");
        NEBClass::define<QKMatchColorProcessor, QKShaderProcessor>("editor::QKMatchColorProcessor");
        NEBClass::define<QKAquarellProcessor, QKShaderProcessor>("editor::QKAquarellProcessor");
        NEBClass::define<QKLightingProcessor, QKShaderProcessor>("editor::QKLightingProcessor");
        NEBClass::define<QKDropShadowGlowBevelProcessor, QKPanelImageProcessor>(
            "editor::QKDropShadowGlowBevelProcessor");
        NEBClass::define<QKEdgeProcessor, QKPanelImageProcessor>("editor::QKEdgeProcessor");
        NEBClass::define<QKBrushEffectProcessor, QKPanelImageProcessor>("editor::QKBrushEffectProcessor");
        NEBClass::define<QKOilPaintProcessor, QKBrushEffectProcessor>("editor::QKOilPaintProcessor");
        NEBClass::define<QKCollageProcessor, QKBrushEffectProcessor>("editor::QKCollageProcessor");
        NEBClass::define<QKDropsProcessor, QKBrushEffectProcessor>("editor::QKDropsProcessor");
        NEBClass::define<QKGSAShaderProcessor, QKPanelImageProcessor>("editor::QKGSAShaderProcessor");
        NEBClass::define<QKGradientProcessor, QKPanelImageProcessor>("editor::QKGradientProcessor");
        // Shared base of the transform, selection transform and text entries; crop and warp go
        // straight under the panel processor instead.
        NEBClass::define<QKBaseTransformProcessor, QKPanelImageProcessor>("editor::QKBaseTransformProcessor");
        NEBClass::define<QKTransformProcessor, QKBaseTransformProcessor>("editor::QKTransformProcessor");
        NEBClass::define<QKSelectionTransformProcessor, QKBaseTransformProcessor>(
            "editor::QKSelectionTransformProcessor");
        NEBClass::define<QKCropProcessor, QKPanelImageProcessor>("editor::QKCropProcessor");
        NEBClass::define<QKWarpProcessor, QKPanelImageProcessor>("editor::QKWarpProcessor");
        NEBClass::define<QKRenderProcessor, QKPanelImageProcessor>("editor::QKRenderProcessor");
        NEBClass::define<QKLensFlareProcessor, QKPanelImageProcessor>("editor::QKLensFlareProcessor");
        NEBClass::define<QKCameraProcessor, QKPanelImageProcessor>("editor::QKCameraProcessor");
        NEBClass::define<QKTextProcessor, QKBaseTransformProcessor>("editor::QKTextProcessor");
        // The deepest chain here: web text, text, base transform, panel processor, image
        // processor.
        NEBClass::define<QKWebTextProcessor, QKTextProcessor>("editor::QKWebTextProcessor");
        return true;
    }();
    (void)defined;
}

}  // namespace editor::processor
