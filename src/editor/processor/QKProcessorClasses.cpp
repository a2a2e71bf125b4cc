#include "editor/processor/QKProcessorClasses.h"

#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"

namespace editor::processor {

void QKProcessorClasses::define() {
    static const bool defined = [] {
        using neb::NEBClass;
        NEBClass::define<QKImageProcessorManager, neb::NEBModule>("editor::QKImageProcessorManager");
        NEBClass::define<QKImageProcessor, neb::NEBMessageHandler>("editor::QKImageProcessor");
        NEBClass::define<QKPanelImageProcessor, QKImageProcessor>("editor::QKPanelImageProcessor");
        return true;
    }();
    (void)defined;
}

}  // namespace editor::processor
