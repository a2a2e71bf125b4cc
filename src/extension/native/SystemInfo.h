#pragma once

// What the system and device natives read of a Linux desktop. Each reader answers
// nothing (an empty optional) when the system does not tell.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace extension::native {

// The device id: 32 lower-case hexadecimal digits, the MD5 of an application-scoped id.
// That id is derived from the machine id (HMAC-SHA-256 keyed by it over the extension's
// own id, so the machine id itself never leaves the machine); without a machine id from
// the hardware address "AA:BB:CC:DD:EE:FF". Empty when neither is given.
std::string deviceIdFrom(std::string_view machineId, std::string_view hardwareAddress);
// The MD5 of the bytes as lower-case hex.
std::string md5Hex(std::string_view text);
std::optional<std::string> readMachineId();        // /etc/machine-id, trimmed
std::optional<std::string> readHardwareAddress();  // first non-loopback interface, upper case

// /sys/class/dmi/id/<field>, trimmed ("product_name", "sys_vendor").
std::optional<std::string> readDmiField(const char* field);

struct MemoryStats {
    std::uint64_t used = 0;  // active + inactive + unevictable
    std::uint64_t free = 0;
    std::uint64_t total = 0;  // used + free
    std::uint64_t physical = 0;
    std::uint64_t available = 0;  // what can be had without swapping (free when not told)
};
// From /proc/meminfo text (values in kB); nothing when a field is missing.
std::optional<MemoryStats> parseMeminfo(std::string_view text);
std::optional<MemoryStats> readMemoryStats();  // from meminfoPath()
// /proc/meminfo, or the file a test puts in its place ("" puts it back).
const std::string& meminfoPath();
void setMeminfoPathForTesting(const std::string& path);
// Memory is low when less than a twentieth of it is available.
inline bool memoryLow(const MemoryStats& s) { return s.available * 20 < s.physical; }
// {"used": u, "free": f, "total": t}
std::string memoryStatsJson(const MemoryStats& stats);

// The first three numbers of a kernel release text ("6.1.0-13-amd64" gives 6, 1, 0).
bool parseVersion(std::string_view release, int& major, int& minor, int& patch);

// What an interface is to the computers around it. Only wireless and wired interfaces
// reach the local network's other computers; a bridge (of containers or virtual
// machines), a tunnel (VPN) or a container's link reaches this machine's guests or a
// remote network, and a mobile-broadband link the carrier.
enum class InterfaceKind { Wireless, Wired, Mobile, Bridge, Tunnel, Virtual };

// One address of an interface that is up, running and not loopback.
struct InterfaceAddress {
    std::string name;
    std::string address;  // numeric text
};
struct NetInterface {
    std::string name;
    InterfaceKind kind = InterfaceKind::Wired;
    std::string address;
    bool defaultRoute = false;  // the IPv4 default route leaves through it
};

// The kind and the default-route flag of each address's interface, read from the system
// tree at `root` ("/" on the machine): /sys/class/net/IF (wireless, phy80211, bridge,
// tun_flags, type, uevent's DEVTYPE) and /proc/net/route. A bridge with a port that is
// not virtual is the machine's own link to the network, and counts as wired.
std::vector<NetInterface> describeInterfaces(const std::vector<InterfaceAddress>& addresses,
                                             const std::filesystem::path& root);
// The address other computers of the local network reach this one at: the wireless
// interface's (the one carrying the default route among several), else the wired
// interface carrying the default route, else the first wired one; else, unless
// `localOnly`, a mobile one. Of an interface's several addresses the last one listed.
// Bridges, tunnels and container links never.
std::optional<std::string> chooseLocalAddress(const std::vector<NetInterface>& interfaces, bool localOnly);
// chooseLocalAddress over this machine's interfaces.
std::optional<std::string> localAddress(bool ipv4Only, bool localOnly);
// 1 with a local-network address, 2 with only a mobile one, 0 with none, −1 when the
// interfaces cannot be read.
int networkState();

}  // namespace extension::native
