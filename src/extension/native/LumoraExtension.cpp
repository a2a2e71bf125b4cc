#include "extension/native/LumoraExtension.h"

#include "aeris/ext/NativeContext.h"

namespace extension::native {

void registerLumoraExtension() {
    if (aeris::ext::NativeExtensions::has(kExtensionID)) return;
    {
        aeris::ext::NativeExtension extension;
        extension.initializeContext = [](const std::string& type, aeris::ext::NativeContext& context,
                                         aeris::ext::ContextSetup& setup) {
            if (type == "gl")
                setUpGLContext(context, setup);
            else if (type == "utils")
                setup.functions = utilsFunctions();
            else if (type == "bigdata")
                setup.functions = bigDataFunctions();
            else if (type == "am")
                setUpAlphaMattingContext(context, setup);
            else if (type == "ss")
                setUpScribbleContext(context, setup);
            else
                return false;
            return true;
        };
        aeris::ext::NativeExtensions::registerExtension(kExtensionID, std::move(extension));
    }
}

// The big-data context's "preflight" comes with the transparency scans.
std::vector<aeris::ext::NativeFunctionEntry> bigDataFunctions() { return {}; }

}  // namespace extension::native
