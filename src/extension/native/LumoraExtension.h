#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/ext/NativeExtensions.h"
#include "extension/native/ExtensionID.h"

namespace extension::native {

// Levels of the "impexp" context's status events; the code is the percent or the result.
inline constexpr const char* kImpExpLevelProgress = "progress";
inline constexpr const char* kImpExpLevelFinished = "finished";

// The context kinds, in the order the types are tested; a type matches case-insensitively
// and as a whole ("camera[static]" before "camera"). 0 for a type that is none of them.
enum ContextKind : int {
    kContextUnknown = 0,
    kContextImpExp = 1,
    kContextGL = 2,
    kContextAM = 3,
    kContextSS = 4,
    kContextEmail = 5,
    kContextUtils = 6,
    kContextCameraStatic = 7,
    kContextCamera = 8,
    kContextCameraRoll = 9,
    kContextPrinter = 10,
    kContextCameraUI = 11,
    kContextBigData = 12,
    kContextActivityUI = 13,
    kContextHttpd = 14,
    kContextBonjour = 15,
    kContextPogoConnect = 16,
    kContextJaJa = 17,
    kContextJotTouch = 18,
};
int contextKindOf(std::string_view type);

// Registers the extension with the runtime unless it is there already (main thread). Context
// types: "utils" (pixels, bitmap files, compression, whole-canvas operations, system and
// device services), "impexp" (export workers), "bigdata", "am" (alpha matting), "ss"
// (scribble selection), "gl" (the GL filter engine), "cameraroll" (the photo library),
// "camera[static]" and "camera", "cameraui" (the camera screen), "email", "printer",
// "activityui", "httpd", "bonjour" and the three pens' "pressure.*". Any other is refused.
void registerLumoraExtension();

class BlueToothStylusInput;
class StylusAudioCapture;
// The pens that send tones: "pressure.jottouch" through the audio route's one input,
// "pressure.jaja" through the default input (or `capture`, for tests).
void setUpAudioPenContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup, bool jotTouch,
                          std::unique_ptr<StylusAudioCapture> capture = nullptr);
std::vector<aeris::ext::NativeFunctionEntry> audioPenFunctions();
// The Bluetooth pens' "pressure.pogoconnect": the kit the factory makes (the system's
// Bluetooth service unless a test gives its own).
class PogoManager;
class PogoManagerDelegate;
using PogoManagerFactory = std::function<std::shared_ptr<PogoManager>(PogoManagerDelegate* delegate)>;
void setUpPogoConnectContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup,
                             PogoManagerFactory factory);
std::vector<aeris::ext::NativeFunctionEntry> pogoConnectFunctions();
// The kit the "pressure.pogoconnect" context runs; replaced by tests.
PogoManagerFactory& pogoManagerFactory();
// The process's one audio-route input (the Jot Touch pen's).
std::shared_ptr<BlueToothStylusInput> sharedStylusAudioInput();

// The function tables, for the registration and for tests.
std::vector<aeris::ext::NativeFunctionEntry> utilsFunctions();      // pixels, files, compression
std::vector<aeris::ext::NativeFunctionEntry> systemFunctions();     // system and device services
std::vector<aeris::ext::NativeFunctionEntry> clipboardFunctions();  // clipboards, property lists
std::vector<aeris::ext::NativeFunctionEntry> canvasFunctions();     // alphaBlend, isolateColor
std::vector<aeris::ext::NativeFunctionEntry> allUtilsFunctions();
std::vector<aeris::ext::NativeFunctionEntry> bigDataFunctions();
std::vector<aeris::ext::NativeFunctionEntry> alphaMattingFunctions();
std::vector<aeris::ext::NativeFunctionEntry> scribbleFunctions();

// Contexts with a job of their own: native data, functions and the finalizer that stops
// and joins the job when the context ends.
void setUpAlphaMattingContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);
void setUpScribbleContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);
std::vector<aeris::ext::NativeFunctionEntry> glFunctions();

// The cameras: "camera[static]" lists them, each "camera" context drives one.
class CameraTask;
std::vector<aeris::ext::NativeFunctionEntry> cameraStaticFunctions();
std::vector<aeris::ext::NativeFunctionEntry> cameraFunctions();
void setUpCameraContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);
std::shared_ptr<CameraTask> lastOpenedCameraTask();  // tests: the task of the last "open"

// Gives a new "gl" context its engine record, functions and finalizer.
void setUpGLContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);
// Sends the "utils" context's memory warnings while it lives.
void watchMemory(aeris::ext::NativeContext& context);
// The "impexp" context: its table, its native data and the finalizer that joins its worker.
void setUpImpExpContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);

}  // namespace extension::native
