#pragma once

#include "aeris/window/StageWebView.h"

namespace aeris {

struct WebEngineHost;

// Makes WebKitGTK the engine of StageWebView: each view's page is drawn in a window of the
// window system laid inside the stage's window at the view port, so it moves with that
// window and shows in its pictures. Views made where GTK finds no display keep the
// runtime's fallback (the system browser). Running as root, the web processes run without
// their sandbox (it cannot start as root); pages are drawn without the GPU, and the
// engine keeps no cookies or storage on disk (sign-in pages hold secrets). Certificates
// are verified against the system's roots, and against the roots NetworkSettings names.
// The engine's main context is run from the main loop while a view lives. Main thread.
void installWebKitEngine();

// The engine's maker for `host`'s program, as the module built from this file gives it
// (the program opens that module, lumora-webkit.so, when its first view is made: its
// hundred and more libraries are then no cost of a launch). False for another build's host.
bool makeWebKitEngine(const WebEngineHost& host, StageWebView::EngineMaker& maker);

}  // namespace aeris
