#pragma once

// The contexts of the extension that reach services outside the application: mail
// ("email"), printing ("printer"), the native spinner ("activityui"), the web server
// ("httpd") and the local-network announcements ("bonjour").

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aeris/ext/NativeExtensions.h"

namespace extension::native {

// ---- "email" (MailMessage.h has its parts) ----
std::vector<aeris::ext::NativeFunctionEntry> emailFunctions();

// ---- "utils": the wake lock ----
// Holds logind's "idle:sleep" inhibitor while the level is not 0; false when none could be
// taken (no logind on the system bus).
bool setWakeLockLevel(int level);
std::vector<aeris::ext::NativeFunctionEntry> wakeLockFunctions();

// Where a sheet points, stage points; (0, 0, 1, 1) unless given.
struct PrintOrigin {
    int x = 0, y = 0, width = 1, height = 1;
};

// ---- "utils": the open-in sheet ----
struct OpenInApplication {
    std::string id;  // the desktop id ("viewer.desktop")
    std::string name;
};
// Lists the applications for the file's type at the origin; `chosen` hands the file to one
// (false when it could not be launched), `closed` reports the sheet's end.
class OpenInSheet {
public:
    virtual ~OpenInSheet() = default;
    virtual bool present(const std::vector<OpenInApplication>& applications, const PrintOrigin& origin,
                         std::function<bool(const std::string& id)> chosen, std::function<void()> closed) = 0;
};
// The sheet in use (none until a shell installs one; without it openPath answers false).
void setOpenInSheet(std::shared_ptr<OpenInSheet> sheet);
void resetOpenInForTesting();  // the next use is a new run's: the hand-over folder empties
std::vector<aeris::ext::NativeFunctionEntry> openInFunctions();

// ---- "printer" ----
std::vector<aeris::ext::NativeFunctionEntry> printerFunctions();
struct PrintDestination {
    std::string name;
    std::string description;
    bool isDefault = false;
};
struct PrintChoice {
    std::string printer;
    int copies = 1;
    std::string paper;  // a media name ("iso_a4_210x297mm"); empty: the printer's own
};
// The print sheet: lists the destinations (the default first), lets the user choose
// printer, copies and paper, and hands the choice on; `finished` then gets the error to
// show (empty: the job went out). Cancel closes it without a job.
class PrintSheet {
public:
    using Finished = std::function<void(const std::string& error)>;
    using Chosen = std::function<void(const PrintChoice& choice, Finished finished)>;
    virtual ~PrintSheet() = default;
    virtual bool present(const std::vector<PrintDestination>& destinations, const PrintOrigin& origin,
                         Chosen chosen) = 0;
};
// The sheet in use (none until a shell installs one; without it `print` answers false).
void setPrintSheet(std::shared_ptr<PrintSheet> sheet);
std::shared_ptr<PrintSheet> printSheet();
// One job of `document` (blocking; off the main thread). Empty on success, else the error.
std::string sendPrintJob(const PrintChoice& choice, const std::string& mimeType, const std::string& document);
const char* printJobName();

// ---- "activityui" ----
std::vector<aeris::ext::NativeFunctionEntry> activityUIFunctions();
void setUpActivityUIContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);

// Where spinners appear: the window the stage is shown in and the stage's last picture,
// which a spinner's window shows under its squares. A shell fills it in; without one (or
// headless: no window) spinners keep their list and events but draw nothing.
struct SpinnerHost {
    std::string x11Display;
    std::uint32_t x11Window = 0;
    double contentScale = 1;            // stage pixels per point
    int width = 0, height = 0;          // of the picture
    std::vector<std::uint32_t> picture;  // premultiplied ARGB words, rows top-down
};
void setSpinnerHost(std::function<std::optional<SpinnerHost>()> host);
// The stage the spinners and the extension's sheets sit on; none without one.
std::optional<SpinnerHost> stageHost();

// The arithmetic of one spinner for block size b (all in points).
struct SpinnerGeometry {
    int blockSize = 0, marginSize = 0, offsetPos = 0, backMargin = 0, backSize = 0;
    float cornerRadius = 0;
};
SpinnerGeometry spinnerGeometry(int blockSize);
// What a spinner shows `elapsedMs` after its animation started: whether it is visible yet
// (a start delay keeps it hidden that long), the moving square's top-left corner and
// which grey squares are in their place, in the spinner's own points.
struct SpinnerFrame {
    bool visible = false;
    int step = 0;  // 0 to 7, 187.5 ms each
    int movingX = 0, movingY = 0;
    bool greyShown[4] = {true, true, true, true};
};
SpinnerFrame spinnerFrame(const SpinnerGeometry& g, int startDelayMs, double elapsedMs);
// The spinners of the last "activityui" context made, in list order (tests).
struct SpinnerState {
    int id = 0;
    bool zombie = false;
    bool hidden = false;  // waiting behind the first live one
    bool onScreen = false;  // has a window of its own
    int centreX = 0, centreY = 0;  // points
    SpinnerGeometry geometry;
};
std::vector<SpinnerState> lastSpinnerStates();

// ---- "bonjour" ----
std::vector<aeris::ext::NativeFunctionEntry> bonjourFunctions();
void setUpBonjourContext(aeris::ext::NativeContext& context, aeris::ext::ContextSetup& setup);
// The "serviceResolved" text for these parts (an IPv4 or IPv6 text, empty for none; TXT
// items as raw "key=value" bytes).
std::string bonjourResolvedJsonForTesting(const std::string& qualified, const char* name, const char* type,
                                          const char* domain, const char* host, const std::string& address,
                                          std::uint16_t port, const std::vector<std::string>& txt);

// ---- "httpd" ----
std::vector<aeris::ext::NativeFunctionEntry> httpdFunctions();
// The option names the script uses that civetweb spells otherwise (ours, civetweb's).
const std::vector<std::pair<std::string, std::string>>& webServerOptionNames();
std::string webServerOptionName(const std::string& name);
// The option list with civetweb's names, or none when the start must be refused: an odd
// or repeated entry, no document root or listening address, a script or include pattern,
// a password file inside the root, a name the server does not take, or TLS, an access
// list, a rewrite or another user asked for.
std::optional<std::vector<std::string>> checkedServerOptions(const std::vector<std::string>& list);
// Stops the running server, if any (any thread; tests and the shell's end).
void stopWebServer();

}  // namespace extension::native
