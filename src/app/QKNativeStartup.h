#pragma once

namespace app {

// The native side of the application's start-up, run by the main class before the
// framework starts: registers the application's extension with the runtime, installs the
// device facade (the contexts are made on first use) and starts the temporary-file bag.
// The bag's folder is remembered in "mainPrefs" by rememberTempRoot, once the framework
// has loaded that store's resource. Once per run; later calls do nothing.
// Main thread only.
class QKNativeStartup {
public:
    QKNativeStartup() = delete;

    static void start();
    static bool started() { return cStarted; }
    // Writes the bag's folder to "mainPrefs" when it differs from the stored one (the
    // application calls it once the resources are loaded).
    static void rememberTempRoot();

    // Tests: a new run starts again.
    static void resetForTesting();

private:
    static inline bool cStarted = false;
};

}  // namespace app
