#include "extension/native/LumoraExtension.h"

#include "aeris/ext/NativeContext.h"

namespace extension::native {

void registerLumoraExtension() {
    if (aeris::ext::NativeExtensions::has(kExtensionID)) return;
    {
        aeris::ext::NativeExtension extension;
        extension.initializeContext = [](const std::string& type, aeris::ext::NativeContext& context,
                                         aeris::ext::ContextSetup& setup) {
            if (type == "utils") {
                setup.functions = allUtilsFunctions();
                watchMemory(context);
            } else if (type == "impexp") {
                setUpImpExpContext(context, setup);
            } else if (type == "bigdata") {
                setup.functions = bigDataFunctions();
            } else if (type == "gl") {
                setUpGLContext(context, setup);
            } else if (type == "am") {
                setUpAlphaMattingContext(context, setup);
            } else if (type == "ss") {
                setUpScribbleContext(context, setup);
            } else {
                return false;
            }
            return true;
        };
        aeris::ext::NativeExtensions::registerExtension(kExtensionID, std::move(extension));
    }
}

std::vector<aeris::ext::NativeFunctionEntry> allUtilsFunctions() {
    auto functions = utilsFunctions();
    for (auto* more : {&systemFunctions, &clipboardFunctions, &canvasFunctions})
        for (auto& entry : more()) functions.push_back(std::move(entry));
    return functions;
}

}  // namespace extension::native
