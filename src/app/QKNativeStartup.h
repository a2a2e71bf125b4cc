#pragma once

namespace app {

// The native side of the application's start-up, run by the main class before the
// framework starts: registers the application's extension with the runtime, installs the
// device facade (the contexts are made on first use) and starts the temporary-file bag,
// whose folder is remembered in "mainPrefs". Once per run; later calls do nothing.
// Main thread only.
class QKNativeStartup {
public:
    QKNativeStartup() = delete;

    static void start();
    static bool started() { return cStarted; }

    // Tests: a new run starts again.
    static void resetForTesting() { cStarted = false; }

private:
    static inline bool cStarted = false;
};

}  // namespace app
