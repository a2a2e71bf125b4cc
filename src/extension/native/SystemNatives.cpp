// The "utils" context's system and device services on a Linux desktop. What a phone has
// and a desktop does not (status bar, orientation, activity indicator) is accepted and
// does nothing (the wake lock is WakeLock.cpp's); URLs and files go to the desktop's opener as one argument,
// never through a shell.

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "aeris/core/MainLoop.h"
#include "aeris/ext/NativeContext.h"
#include "aeris/net/URLOpener.h"
#include "codec/PixelFormat.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/SystemInfo.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using SystemArgs = std::span<const NativeValue>;

namespace {

// Returned by trace and launchApp when their first argument cannot be read as text.
constexpr std::int32_t kUnreadableText = -1005;
// The delay before the first memory check and between later ones.
constexpr double kMemoryCheckMs = 5000;

// Sysinfo ids the script side names.
enum SystemInfoId : std::int32_t {
    // Scripts pass these ids as plain integers, so renumbering one changes what existing calls get
    // back.
    kHwMemory = 1,
    kHwCpuCores = 2,
    kHwGpuFamily = 8,
    kOsName = 16,
    kOsVersionMajor = 17,
    kOsVersionMinor = 18,
    kOsVersionPatch = 19,
    kDeviceManufacturer = 32,
    kDeviceModel = 33,
    kDeviceName = 34,
    kScreenDensity = 35,
    kScreenDpiSquare = 36,
};

// Turns "the system does not tell" into the script's null, so it cannot be confused with an empty
// string.
NativeValue text(const std::optional<std::string>& s) { return s ? NativeValue::fromUTF8(*s) : NativeValue::null(); }

// A URL the opener may take: a scheme of letters, digits, "+", "-", "." and no control
// characters; a leading "-" could pass for an option of the opener.
bool openableUrl(const std::string& url) {
    const auto colon = url.find(':');
    // The first character must be a letter, which rules out a leading "-" as well as plain paths:
    // "mailto:x" goes on, while ":x", "1a:b" and "/tmp/a" are refused.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // The bytes are taken as unsigned, so those of UTF-8 text, 0x80 and up, pass; as signed values
    // they could be negative and fail the test.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool openerAvailable() {
    const std::string program = aeris::URLOpener::program();
    // A program named with a slash is a path of its own and is not looked up in PATH.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison includes the end because a PATH with a trailing ":" leaves start equal to the
    // size; substr then gives an empty entry, which is skipped like other empty ones.
    while (start <= paths.size()) {
        const auto end = paths.find(':', start);
        const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

NativeValue trace(NativeContext&, SystemArgs args) {
    std::string message;
    if (argument(args, 0).toUTF8(message) != NativeStatus::Ok) return NativeValue::fromInt32(kUnreadableText);
    // The message goes in as an argument, not as the format, so a "%" in it is printed as it is.
    std::fprintf(stderr, "%s\n", message.c_str());
    return NativeValue::fromInt32(0);
}

NativeValue getDeviceID(NativeContext&, SystemArgs) {
    // Missing sources become empty strings, which deviceIdFrom takes as absent; the script gets
    // null when no id results.
    const std::string id = deviceIdFrom(readMachineId().value_or(""), readHardwareAddress().value_or(""));
    return id.empty() ? NativeValue::null() : NativeValue::fromUTF8(id);
}

NativeValue getDeviceName(NativeContext&, SystemArgs) { return text(readDmiField("product_name")); }

NativeValue canLaunchApp(NativeContext&, SystemArgs args) {
    std::string url;
    // The tests run from cheap to costly, so PATH is searched only for a well-formed URL. True
    // means that an opener exists, not that something handles the scheme.
    return NativeValue::fromBool(argument(args, 0).toUTF8(url) == NativeStatus::Ok && openableUrl(url) &&
                                 openerAvailable());
}

NativeValue launchApp(NativeContext&, SystemArgs args) {
    std::string url;
    if (argument(args, 0).toUTF8(url) != NativeStatus::Ok) return NativeValue::fromInt32(kUnreadableText);
    if (openableUrl(url)) aeris::URLOpener::open(url);
    // Zero tells that the argument was readable; a URL refused by openableUrl gives it too.
    return NativeValue::fromInt32(0);
}

NativeValue nothing(NativeContext&, SystemArgs) { return NativeValue::null(); }
NativeValue yes(NativeContext&, SystemArgs) { return NativeValue::fromBool(true); }
NativeValue no(NativeContext&, SystemArgs) { return NativeValue::fromBool(false); }

NativeValue getMemoryStatsEx(NativeContext&, SystemArgs) {
    const auto stats = readMemoryStats();
    return stats ? NativeValue::fromUTF8(memoryStatsJson(*stats)) : NativeValue::null();
}

NativeValue getSystemInfo(NativeContext&, SystemArgs args) {
    std::int32_t id = 0;
    if (argument(args, 0).toInt32(id) != NativeStatus::Ok) return NativeValue::null();
    utsname names{};
    // Queried once ahead of the switch because the version, model and name cases all depend on it;
    // each of them answers null if it failed.
    const bool named = uname(&names) == 0;
    int major = 0, minor = 0, patch = 0;
    switch (id) {
        case kHwMemory: {
            const auto stats = readMemoryStats();
            if (!stats) return NativeValue::null();
            const std::uint64_t kib = stats->physical / 1024;
            // The result is in KiB and must fit a signed 32-bit integer: 16 GiB gives 16777216,
            // and from 2 TiB on the value stays at 0x7FFFFFFF instead of wrapping.
            return NativeValue::fromInt32(kib > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(kib));
        }
        case kHwCpuCores: return NativeValue::fromInt32(std::int32_t(codec::processorCount()));
        case kHwGpuFamily: return NativeValue::fromInt32(0);  // none of the mobile families
        case kOsName: return NativeValue::fromUTF8("linux");
        case kOsVersionMajor:
        case kOsVersionMinor:
        case kOsVersionPatch:
            if (!named || !parseVersion(names.release, major, minor, patch)) return NativeValue::null();
            // The three ids share one parse: on "6.1.0-13-amd64" the major id gives 6, the minor 1
            // and the patch 0.
            return NativeValue::fromInt32(id == kOsVersionMajor ? major : id == kOsVersionMinor ? minor : patch);
        case kDeviceManufacturer: return text(readDmiField("sys_vendor"));
        // The machine field is the hardware architecture, such as "x86_64"; the product name comes
        // from getDeviceName instead.
        case kDeviceModel: return named ? NativeValue::fromUTF8(names.machine) : NativeValue::null();
        case kDeviceName: return named ? NativeValue::fromUTF8(names.nodename) : NativeValue::null();
        // Density and dpi are fixed answers; no display is asked.
        case kScreenDensity: return NativeValue::fromDouble(1);
        case kScreenDpiSquare: return NativeValue::fromDouble(96);
        default: return NativeValue::null();
    }
}

NativeValue getNetworkState(NativeContext&, SystemArgs) { return NativeValue::fromInt32(networkState()); }

NativeValue getLocalIP(NativeContext&, SystemArgs args) {
    bool ipv4Only = false, localOnly = false;
    // Both flags must be readable, otherwise the answer is null, the same as when no address
    // qualifies.
    if (!readBool(argument(args, 0), ipv4Only) || !readBool(argument(args, 1), localOnly)) return NativeValue::null();
    return text(localAddress(ipv4Only, localOnly));
}

NativeValue getRequestedOrientation(NativeContext&, SystemArgs) { return NativeValue::fromInt32(-1); }

// Checks the memory every few seconds while the context lives and sends "memoryWarning"
// ("notification") each time it becomes low.
void watchMemoryStep(std::weak_ptr<NativeContext> target, bool wasLow) {
    auto context = target.lock();
    auto loop = aeris::MainLoop::instance();
    // The timer holds only a weak reference, so it does not keep the context alive. Once the
    // context is gone or disposed, returning without scheduling ends the chain.
    if (!context || context->disposed() || !loop) return;
    const auto stats = readMemoryStats();
    // A failed reading counts as not low. With 16 GiB installed, low means less than about 819 MiB
    // available.
    const bool low = stats && memoryLow(*stats);
    // Reports only the change to low: readings of low, low, fine, low send two events.
    if (low && !wasLow) context->dispatchStatusEvent("memoryWarning", "notification");
    // Hands this result to the next step as its wasLow; the history lives in the closure and not
    // in the context.
    loop->schedule(kMemoryCheckMs, [target, low] { watchMemoryStep(target, low); });
}

}  // namespace

// The context must already be owned by a shared_ptr for shared_from_this to work. Starting with
// wasLow false means memory that is low from the outset is reported at the first check. Without a
// main loop nothing is watched.
void watchMemory(NativeContext& context) {
    if (auto loop = aeris::MainLoop::instance()) {
        std::weak_ptr<NativeContext> target = context.shared_from_this();
        loop->schedule(kMemoryCheckMs, [target] { watchMemoryStep(target, false); });
    }
}

// The strings are the names the functions are listed under, and every entry shares one signature,
// which is why a single stub can stand behind several names.
std::vector<aeris::ext::NativeFunctionEntry> systemFunctions() {
    return {
        {"trace", trace},
        {"getDeviceID", getDeviceID},
        {"getDeviceName", getDeviceName},
        {"canLaunchApp", canLaunchApp},
        {"launchApp", launchApp},
        {"setStatusBarHidden", nothing},
        {"leaveApp", yes},
        {"copyURIContentToFile", no},
        {"resolveImageContentURI", nothing},
        {"getMemoryStatsEx", getMemoryStatsEx},
        {"getSystemInfo", getSystemInfo},
        {"getNetworkState", getNetworkState},
        {"getLocalIP", getLocalIP},
        {"setRequestedOrientation", nothing},
        {"getRequestedOrientation", getRequestedOrientation},
        {"showNetworkActivityIndicator", nothing},
    };
}

}  // namespace extension::native
