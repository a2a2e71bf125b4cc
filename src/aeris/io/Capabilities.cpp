/*
 * Answers queries about the system from one process-wide state. A value that can be overridden
 * looks at its override first and only then at the kernel, the environment or a constant. Screen
 * values are plain numbers that start at defaults and change through the setters.
 */
#include "aeris/io/Capabilities.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdlib>

namespace aeris {

namespace {

constexpr const char* kRuntimeVersion = "0,1,0,0";

struct State {
    int screenX = 1920;
    int screenY = 1080;
    double dpi = 96;
    Capabilities::Overrides overrides;
};

// Built on first use, so a call made during static initialisation elsewhere still finds it
// constructed.
State& state() {
    static State s;
    return s;
}

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::string Capabilities::os() {
    if (state().overrides.os) return *state().overrides.os;
    struct utsname u;
    // When uname fails or gives an empty release, the plain "Linux" below is the answer.
    if (::uname(&u) == 0 && u.release[0]) return std::string("Linux ") + u.release;
    return "Linux";
}

std::string Capabilities::version() {
    if (state().overrides.version) return *state().overrides.version;
    return std::string("LNX ") + kRuntimeVersion;
}

std::string Capabilities::manufacturer() {
    if (state().overrides.manufacturer) return *state().overrides.manufacturer;
    return "Orvane Linux";
}

std::string Capabilities::playerType() {
    if (state().overrides.playerType) return *state().overrides.playerType;
    return "Desktop";
}

std::string Capabilities::language() {
    if (state().overrides.language) return *state().overrides.language;
    // An empty variable counts as unset, as for the C library.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string v = envValue(name);
        // The first variable that is set decides, even when it names no language: LC_ALL=C gives
        // "en" although LANG may say "de_DE".
        if (!v.empty()) return languageFromLocale(v);
    }
    return "en";
}

// Cuts the encoding and modifier, then splits at the first "_" or "-": "de_DE.UTF-8" becomes
// "de_DE", then "de" and "DE", and gives "de". "zh_hk" gives "zh-TW", since the region is put in
// upper case before it is compared.
std::string Capabilities::languageFromLocale(const std::string& locale) {
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    std::string lang, region;
    auto sep = base.find_first_of("_-");
    lang = base.substr(0, sep);
    if (sep != std::string::npos) region = base.substr(sep + 1);
    for (auto& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool letters = lang.size() >= 2 && lang.size() <= 3;
    for (char c : lang) letters = letters && std::isalpha(static_cast<unsigned char>(c));
    if (!letters) return "en";  // "C", "POSIX" and anything unreadable
    if (lang == "zh") {
        if (region == "TW" || region == "HK" || region == "MO") return "zh-TW";
        return "zh-CN";
    }
    return lang;
}

bool Capabilities::isDebugger() { return false; }

int Capabilities::screenResolutionX() { return state().screenX; }
int Capabilities::screenResolutionY() { return state().screenY; }
double Capabilities::screenDPI() { return state().dpi; }

void Capabilities::setScreenResolution(int width, int height) {
    state().screenX = width;
    state().screenY = height;
}

void Capabilities::setScreenDPI(double dpi) { state().dpi = dpi; }

// Replaces the whole set: a field left empty here also ends an override made by an earlier call.
void Capabilities::setOverrides(const Overrides& overrides) { state().overrides = overrides; }
void Capabilities::clearOverrides() { state().overrides = Overrides{}; }

}  // namespace aeris
