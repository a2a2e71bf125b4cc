/*
 * Reads identity, memory, kernel version and network facts from /etc, /proc, /sys and the system's
 * interface list. Reading is mostly kept apart from deciding: readMemoryStats feeds parseMeminfo,
 * and localAddress passes the addresses that are up through describeInterfaces, which classifies
 * them, to chooseLocalAddress, which picks one. The deciding functions work on text, lists or a
 * given root, so they can run on prepared input. The one piece of changeable state is the meminfo
 * path.
 */
#include "extension/native/SystemInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "aeris/core/ClassState.h"

namespace extension::native {

namespace {

// The message of the HMAC in deviceIdFrom. Changing it changes the device id of every machine that
// has a machine id.
constexpr const char* kDeviceIdScope = "com.orvane.lumora.extension";

std::string hex(const unsigned char* bytes, unsigned length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text ends here, so the search for the last character below is sure to find one.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A missing file, an empty file and a blank first line all give nothing, so callers need no
// separate test for empty text.
std::optional<std::string> readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    line = trimmed(line);
    if (line.empty()) return std::nullopt;
    return line;
}

bool isMobile(std::string_view name) { return name.substr(0, 4) == "wwan"; }

}  // namespace

std::string md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr)) return {};
    return hex(digest, length);
}

// The machine id wins whenever there is one, and a failed HMAC gives an empty id instead of
// falling back to the hardware address. The HMAC's 64 hex digits go through MD5 so that both
// sources end in 32 digits.
std::string deviceIdFrom(std::string_view machineId, std::string_view hardwareAddress) {
    if (!machineId.empty()) {
        unsigned char scoped[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (!HMAC(EVP_sha256(), machineId.data(), int(machineId.size()),
                  reinterpret_cast<const unsigned char*>(kDeviceIdScope), std::string_view(kDeviceIdScope).size(),
                  scoped, &length))
            return {};
        return md5Hex(hex(scoped, length));
    }
    if (!hardwareAddress.empty()) return md5Hex(hardwareAddress);
    return {};
}

std::optional<std::string> readMachineId() { return readFirstLine("/etc/machine-id"); }

std::optional<std::string> readHardwareAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    // The list holds an entry per address, so one interface can come up several times; the first
    // usable hardware address ends the walk.
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
        auto address = readFirstLine(std::string("/sys/class/net/") + a->ifa_name + "/address");
        if (!address || *address == "00:00:00:00:00:00") continue;
        // deviceIdFrom hashes this text as it stands, so a change of letter case would give
        // another id.
        for (auto& c : *address) c = char(std::toupper(static_cast<unsigned char>(c)));
        found = address;
    }
    freeifaddrs(list);
    return found;
}

std::optional<std::string> readDmiField(const char* field) {
    return readFirstLine(std::string("/sys/class/dmi/id/") + field);
}

std::optional<MemoryStats> parseMeminfo(std::string_view text) {
    std::optional<std::uint64_t> total, free, active, inactive, unevictable, available;
    std::istringstream in{std::string(text)};
    std::string name;
    std::uint64_t kb = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Takes the name with its colon and the number, as in "MemFree: 1000 kB"; the unit stays
        // unread. Lines without a number are skipped. As whole names are compared, "Active(anon):"
        // is not taken for "Active:".
        if (!(fields >> name >> kb)) continue;
        const std::uint64_t bytes = kb * 1024;
        if (name == "MemTotal:") total = bytes;
        if (name == "MemFree:") free = bytes;
        if (name == "Active:") active = bytes;
        if (name == "Inactive:") inactive = bytes;
        if (name == "Unevictable:") unevictable = bytes;
        if (name == "MemAvailable:") available = bytes;
    }
    // These four fields are required. Unevictable counts as 0 when absent, and MemAvailable falls
    // back to MemFree.
    if (!total || !free || !active || !inactive) return std::nullopt;
    MemoryStats s;
    s.used = *active + *inactive + unevictable.value_or(0);
    s.free = *free;
    // Not the installed memory: active 4000, inactive 2000 and free 1000 give a total of 7000 even
    // when MemTotal, kept in `physical`, is 8000.
    s.total = s.used + s.free;
    s.physical = *total;
    s.available = available.value_or(*free);
    return s;
}

namespace {
std::string& meminfoSource() {
    // A local static is built on first use, so the path is ready even for code that runs during
    // static initialisation.
    static std::string path = "/proc/meminfo";
    return path;
}
void restoreMeminfoPath() { meminfoSource() = "/proc/meminfo"; }
const aeris::ClassState::Entry kMeminfoPathState(&restoreMeminfoPath);
}  // namespace

const std::string& meminfoPath() { return meminfoSource(); }
void setMeminfoPathForTesting(const std::string& path) {
    if (path.empty())
        restoreMeminfoPath();
    else
        meminfoSource() = path;
}

std::optional<MemoryStats> readMemoryStats() {
    std::ifstream in(meminfoPath());
    if (!in) return std::nullopt;
    std::stringstream text;
    // Copies the stream to its end, because files under /proc report a size of 0 and cannot be
    // read by size.
    text << in.rdbuf();
    return parseMeminfo(text.str());
}

std::string memoryStatsJson(const MemoryStats& s) {
    // Three 20-digit numbers and the 31 characters around them need 91 bytes and the terminator,
    // so the text is not cut.
    char text[128];
    std::snprintf(text, sizeof text, "{\"used\": %llu, \"free\": %llu, \"total\": %llu}",
                  static_cast<unsigned long long>(s.used), static_cast<unsigned long long>(s.free),
                  static_cast<unsigned long long>(s.total));
    return text;
}

// Needs at least "major.minor"; a missing patch is 0. "6.1.0-13-amd64" stops at the "-" with 6, 1,
// 0; "6.1-rc1" gives 6, 1, 0 and "6" fails. The outputs are written only on success.
bool parseVersion(std::string_view release, int& major, int& minor, int& patch) {
    int numbers[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (at >= release.size() || release[at] < '0' || release[at] > '9') {
            if (i < 2) return false;
            break;
        }
        long value = 0;
        // The limit stops after the digit that reaches 100000, so a value has at most six digits
        // and fits an int. In "1234567" it stops at 123456, and the 7 left over ends the parse.
        while (at < release.size() && release[at] >= '0' && release[at] <= '9' && value < 100000)
            value = value * 10 + (release[at++] - '0');
        numbers[i] = int(value);
        if (at >= release.size() || release[at] != '.') {
            if (i < 1) return false;
            break;
        }
        ++at;
    }
    major = numbers[0], minor = numbers[1], patch = numbers[2];
    return true;
}

namespace {

namespace fs = std::filesystem;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The DEVTYPE the kernel gives the interface ("wlan", "bridge", "wireguard", "wwan"), or "".
std::string deviceType(const fs::path& dir) {
    std::ifstream in(dir / "uevent");
    std::string line;
    while (std::getline(in, line))
        if (startsWith(line, "DEVTYPE=")) return trimmed(line.substr(8));
    return {};
}

// A virtual machine host's bridge holds the physical card and carries its address.
bool bridgeHasPhysicalPort(const fs::path& root, const fs::path& dir) {
    std::error_code error;
    // An entry in brif is a port of the bridge; one without a counterpart among the virtual
    // devices is real hardware. If brif cannot be opened, the loop has nothing to visit and the
    // answer is false.
    for (const auto& port : fs::directory_iterator(dir / "brif", error))
        if (!fs::exists(root / "sys/devices/virtual/net" / port.path().filename(), error)) return true;
    return false;
}

// The order of the tests decides. What the kernel tells comes first and name prefixes are only a
// fallback: "docker0" with a bridge directory is a Bridge, and becomes Virtual by name only
// without one. Whatever matches nothing counts as Wired.
InterfaceKind kindOf(const fs::path& root, const std::string& name) {
    const fs::path dir = root / "sys/class/net" / name;
    std::error_code error;
    const auto has = [&](const char* entry) { return fs::exists(dir / entry, error); };
    const std::string devtype = deviceType(dir);
    if (has("wireless") || has("phy80211") || devtype == "wlan") return InterfaceKind::Wireless;
    if (devtype == "wwan" || isMobile(name)) return InterfaceKind::Mobile;
    // Not Ethernet framing (1): tunnels, WireGuard and point-to-point links.
    const auto type = readFirstLine((dir / "type").string());
    if (has("tun_flags") || devtype == "wireguard" || (type && *type != "1")) return InterfaceKind::Tunnel;
    if (has("bridge") || devtype == "bridge")
        return bridgeHasPhysicalPort(root, dir) ? InterfaceKind::Wired : InterfaceKind::Bridge;
    for (const char* prefix : {"tun", "tap", "wg", "ppp"})
        if (startsWith(name, prefix)) return InterfaceKind::Tunnel;
    for (const char* prefix : {"veth", "docker", "virbr", "lxc", "vnet", "br-"})
        if (startsWith(name, prefix)) return InterfaceKind::Virtual;
    return InterfaceKind::Wired;
}

// The interface of the IPv4 default route of the lowest metric, or "".
std::string defaultRouteInterface(const fs::path& root) {
    std::ifstream in(root / "proc/net/route");
    std::string line, best;
    long bestMetric = 0;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, mask;
        unsigned long flags = 0;
        long references = 0, use = 0, metric = 0;
        // The flags column is hexadecimal and the counters after it decimal, hence the switch of
        // base and back. Destination and mask stay text and are compared as such.
        if (!(fields >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> references >> use >> metric >>
              mask))
            continue;
        constexpr unsigned long kRouteUp = 1;
        if (destination != "00000000" || mask != "00000000" || !(flags & kRouteUp)) continue;
        // Metrics of 600 for wlan0 and 100 for eth0 give eth0; on a tie the earlier line stays.
        if (best.empty() || metric < bestMetric) best = name, bestMetric = metric;
    }
    return best;
}

// Nothing when the system's list cannot be read.
std::optional<std::vector<InterfaceAddress>> upAddresses(bool ipv4Only) {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Interfaces without an address are listed with a null ifa_addr.
        if (!a->ifa_addr || !a->ifa_name) continue;
        const unsigned flags = a->ifa_flags;
        if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && (ipv4Only || family != AF_INET6)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
        // The name and the text are copied into the result, so it outlives the list freed below.
        if (inet_ntop(family, raw, text, sizeof text)) out.push_back({a->ifa_name, text});
    }
    freeifaddrs(list);
    return out;
}

}  // namespace

// Gives one entry per address in the order received. chooseLocalAddress depends on that order.
// Without a default route `routed` is empty and no named interface is flagged.
std::vector<NetInterface> describeInterfaces(const std::vector<InterfaceAddress>& addresses, const fs::path& root) {
    const std::string routed = defaultRouteInterface(root);
    std::vector<NetInterface> out;
    for (const auto& a : addresses) out.push_back({a.name, kindOf(root, a.name), a.address, a.name == routed});
    return out;
}

std::optional<std::string> chooseLocalAddress(const std::vector<NetInterface>& interfaces, bool localOnly) {
    const NetInterface* chosen = nullptr;
    const auto prefer = [&](InterfaceKind kind, bool routedOnly) {
        // The !chosen test keeps the first match and turns later calls into no-ops, so the order
        // of the prefer calls is the ranking.
        for (const auto& i : interfaces)
            if (!chosen && i.kind == kind && (i.defaultRoute || !routedOnly)) chosen = &i;
    };
    // Kind outranks route: a wireless interface without the default route still beats a wired one
    // that has it. The route only decides within a kind.
    for (const auto kind : {InterfaceKind::Wireless, InterfaceKind::Wired, InterfaceKind::Mobile}) {
        if (kind == InterfaceKind::Mobile && localOnly) break;
        prefer(kind, true);
        prefer(kind, false);
    }
    if (!chosen) return std::nullopt;
    std::string address;
    // Runs on without a break so that the last address wins: an interface listed with IPv4 and
    // then IPv6 yields the IPv6 one.
    for (const auto& i : interfaces)
        if (i.name == chosen->name) address = i.address;
    return address;
}

std::optional<std::string> localAddress(bool ipv4Only, bool localOnly) {
    const auto addresses = upAddresses(ipv4Only);
    return addresses ? chooseLocalAddress(describeInterfaces(*addresses, "/"), localOnly) : std::nullopt;
}

int networkState() {
    const auto addresses = upAddresses(false);
    if (!addresses) return -1;
    bool local = false, mobile = false;
    // The conditional picks one of the two flags itself, not its value, and sets it. With eth0 and
    // wwan0 both up, local wins below and the result is 1.
    for (const auto& a : *addresses) (isMobile(a.name) ? mobile : local) = true;
    return local ? 1 : mobile ? 2 : 0;
}

}  // namespace extension::native
