#include "extension/native/LumoraExtension.h"

#include <cctype>

#include "aeris/ext/NativeContext.h"
#include "extension/native/CameraRoll.h"
#include "extension/native/BluezPens.h"
#include "extension/native/PogoConnect.h"
#include "extension/native/StylusAudioInput.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/sheets/Pickers.h"

namespace extension::native {

int contextKindOf(std::string_view type) {
    static constexpr const char* kTypes[] = {
        "impexp", "gl", "am", "ss", "email", "utils", "camera[static]", "camera", "cameraroll", "printer",
        "cameraui", "bigdata", "activityui", "httpd", "bonjour", "pressure.pogoconnect", "pressure.jaja",
        "pressure.jottouch"};
    for (std::size_t kind = 0; kind < std::size(kTypes); ++kind) {
        const std::string_view candidate = kTypes[kind];
        if (candidate.size() != type.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < type.size(); ++i)
            same = std::tolower(static_cast<unsigned char>(type[i])) == candidate[i];
        if (same) return int(kind) + 1;
    }
    return kContextUnknown;
}

void registerLumoraExtension() {
    if (aeris::ext::NativeExtensions::has(kExtensionID)) return;
    {
        aeris::ext::NativeExtension extension;
        extension.initializeContext = [](const std::string& type, aeris::ext::NativeContext& context,
                                         aeris::ext::ContextSetup& setup) {
            switch (contextKindOf(type)) {
                case kContextUtils:
                    setup.functions = allUtilsFunctions();
                    watchMemory(context);
                    break;
                case kContextImpExp: setUpImpExpContext(context, setup); break;
                case kContextBigData: setup.functions = bigDataFunctions(); break;
                case kContextGL: setUpGLContext(context, setup); break;
                case kContextAM: setUpAlphaMattingContext(context, setup); break;
                case kContextSS: setUpScribbleContext(context, setup); break;
                case kContextCameraRoll: setUpCameraRollContext(context, setup); break;
                case kContextCameraStatic: setup.functions = cameraStaticFunctions(); break;
                case kContextCamera: setUpCameraContext(context, setup); break;
                case kContextCameraUI: setUpCameraUIContext(context, setup); break;
                case kContextJaJa: setUpAudioPenContext(context, setup, false); break;
                case kContextPogoConnect: setUpPogoConnectContext(context, setup, pogoManagerFactory()); break;
                case kContextJotTouch: setUpAudioPenContext(context, setup, true); break;
                case kContextEmail: setup.functions = emailFunctions(); break;
                case kContextActivityUI: setUpActivityUIContext(context, setup); break;
                case kContextBonjour: setUpBonjourContext(context, setup); break;
                case kContextPrinter: setup.functions = printerFunctions(); break;
                case kContextHttpd: setup.functions = httpdFunctions(); break;
                default: return false;
            }
            return true;
        };
        aeris::ext::NativeExtensions::registerExtension(kExtensionID, std::move(extension));
    }
}

PogoManagerFactory& pogoManagerFactory() {
    // The system's Bluetooth service; without a powered adapter the provider fails to start.
    static PogoManagerFactory factory = makeBluezPogoManager;
    return factory;
}

std::vector<aeris::ext::NativeFunctionEntry> allUtilsFunctions() {
    auto functions = utilsFunctions();
    for (auto* more : {&systemFunctions, &clipboardFunctions, &canvasFunctions, &wakeLockFunctions, &openInFunctions})
        for (auto& entry : more()) functions.push_back(std::move(entry));
    return functions;
}

}  // namespace extension::native
