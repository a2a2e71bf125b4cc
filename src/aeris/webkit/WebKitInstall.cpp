/*
 * Hands StageWebView a WebKit engine maker, but only when makeWebKitEngine reports success.
 */
#include "aeris/webkit/WebKitEngine.h"
#include "aeris/window/WebEngineModule.h"

namespace aeris {

void installWebKitEngine() {
    StageWebView::EngineMaker maker;
    if (makeWebKitEngine(programWebEngineHost(), maker)) StageWebView::setEngine(std::move(maker));
}

}  // namespace aeris
