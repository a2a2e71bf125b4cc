#pragma once

#include <string>
#include <utility>
#include <vector>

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

// The engine's requests (the view's signals that ask for an answer, and the context's
// downloads) that the view answers itself: none opens a window, asks the user or writes a
// file. Printing, files of the user's, colour windows, menus, the engine's sign-ins and
// the whole screen are refused; an alert is seen, a confirm declined and a prompt
// cancelled; permissions are denied; a window of a script's is not made, and a form sent
// to a window of its own is refused (it would go without its fields); a mail address is
// handed on only for a press of the user's, once a press.
std::vector<std::string> webKitAnsweredRequests();
// The view's other requests, each with why the engine's default is kept.
const std::vector<std::pair<std::string, std::string>>& webKitRequestsLeftToTheEngine();

}  // namespace aeris
