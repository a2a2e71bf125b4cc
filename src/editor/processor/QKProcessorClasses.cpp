#include "editor/processor/QKProcessorClasses.h"

#include "editor/processor/QKAdjustmentViews.h"
#include "editor/processor/QKAutoFixProcessor.h"
#include "editor/processor/QKBasicColorProcessor.h"
#include "editor/processor/QKCropProcessor.h"
#include "editor/processor/QKCurvesProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderProcessor.h"
#include "editor/processor/QKShaderSource.h"
#include "editor/processor/QKTransformProcessor.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"
#include "neb/view/NEBView.h"
#include "neb/resource/NEBTextResource.h"

namespace editor::processor {

void QKProcessorClasses::define() {
    static const bool defined = [] {
        using neb::NEBClass;
        NEBClass::define<QKImageProcessorManager, neb::NEBModule>("editor::QKImageProcessorManager");
        NEBClass::define<QKImageProcessor, neb::NEBMessageHandler>("editor::QKImageProcessor");
        NEBClass::define<QKPanelImageProcessor, QKImageProcessor>("editor::QKPanelImageProcessor");
        NEBClass::define<QKBasicColorProcessor, QKImageProcessor>("editor::QKBasicColorProcessor");
        NEBClass::define<QKAutoFixProcessor, QKImageProcessor>("editor::QKAutoFixProcessor");
        NEBClass::define<QKCurvesProcessor, QKPanelImageProcessor>("editor::QKCurvesProcessor");
        NEBClass::define<QKLevelsProcessor, QKPanelImageProcessor>("editor::QKLevelsProcessor");
        // Stand-ins for the adjustment editors until those are built.
        NEBClass::define<QKCurvesStandInView, neb::NEBView>("editor::QKColorGradationsView");
        NEBClass::define<QKLevelStandInView, neb::NEBView>("editor::QKLevelView");
        NEBClass::define<QKShaderSource, neb::NEBTextResource>("editor::QKShaderSource");
        NEBClass::define<QKShaderManager, neb::NEBMessageHandler>("editor::QKShaderManager");
        NEBClass::define<QKShaderProcessor, QKPanelImageProcessor>("editor::QKShaderProcessor");
        NEBClass::define<QKBaseTransformProcessor, QKPanelImageProcessor>("editor::QKBaseTransformProcessor");
        NEBClass::define<QKTransformProcessor, QKBaseTransformProcessor>("editor::QKTransformProcessor");
        NEBClass::define<QKCropProcessor, QKPanelImageProcessor>("editor::QKCropProcessor");
        return true;
    }();
    (void)defined;
}

}  // namespace editor::processor
