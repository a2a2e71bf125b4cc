/*
 * Checks the system services on two levels. Parsers and choosers are given fixed text, tables or a
 * made-up system tree, so exact results can be demanded of them. The same kinds of service are
 * then called by name through the fixture, where answers that depend on the machine are only
 * checked for their form, their range or null. Where a call would reach the desktop or depend on
 * the machine's memory, a handler or a file written by the test takes its place.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "ExportFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/JSON.h"
#include "aeris/net/URLOpener.h"
#include "extension/native/SystemInfo.h"
#include "support/TempDir.h"

using namespace extension::native;
using aeris::Value;
using extension::native::test::StatusLog;
using extension::native::test::UtilsContextTest;

namespace {

bool isLowerHex32(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Catches what the natives hand to the desktop's opener.
class OpenerCapture {
public:
    // The handler collects the URLs and holds a pointer to this object, so the destructor must
    // remove it before the list is gone. /bin/true stands in as the program so that no real
    // application opens, and the destructor sets xdg-open again for later tests.
    OpenerCapture() {
        aeris::URLOpener::setHandler([this](const std::string& url) { urls.push_back(url); });
        aeris::URLOpener::setProgram("/bin/true");
    }
    ~OpenerCapture() {
        aeris::URLOpener::setHandler(nullptr);
        aeris::URLOpener::setProgram("xdg-open");
    }
    std::vector<std::string> urls;
};

}  // namespace

TEST(SystemInfo, DeviceIdIsScopedAndNeverTheMachineIdInClear) {
    const std::string machine = "0123456789abcdef0123456789abcdef";
    const std::string id = deviceIdFrom(machine, "00:11:22:33:44:55");
    EXPECT_TRUE(isLowerHex32(id));
    EXPECT_NE(id, machine);
    EXPECT_NE(id, "8516ac99dc60603295de7bdb6a153530");  // the plain MD5 of the machine id
    // With a machine id present the hardware address plays no part, so the id stays the same when
    // the network card changes.
    EXPECT_EQ(deviceIdFrom(machine, ""), id);
    EXPECT_NE(deviceIdFrom("1123456789abcdef0123456789abcdef", ""), id);
    // Without a machine id: the MD5 of the hardware address text.
    EXPECT_EQ(deviceIdFrom("", "00:11:22:33:44:55"), "4a7074688ea4a32cd257f7c672d56365");
    // With neither source there is no id, and the empty text says so instead of a hash of nothing.
    EXPECT_EQ(deviceIdFrom("", ""), "");
}

TEST(SystemInfo, MemoryStatsVersionsAndTheirTexts) {
    const std::string meminfo =
        "MemTotal:       16303236 kB\nMemFree:         8000000 kB\nMemAvailable:   12000000 kB\n"
        "Active:          5000000 kB\nInactive:        2000000 kB\nUnevictable:          64 kB\n";
    const auto stats = parseMeminfo(meminfo);
    ASSERT_TRUE(stats);
    // Used memory is the sum of active, inactive and unevictable: 7000064 kB, or 7168065536 bytes,
    // which does not fit in 32 bits.
    EXPECT_EQ(stats->used, (5000000ull + 2000000 + 64) * 1024);  // beyond 4 GiB, not wrapped
    // Free is MemFree, not the larger MemAvailable.
    EXPECT_EQ(stats->free, 8000000ull * 1024);
    // The total is used plus free, here 15000064 kB, and so differs from MemTotal, which is kept
    // apart as physical.
    EXPECT_EQ(stats->total, stats->used + stats->free);
    EXPECT_EQ(stats->physical, 16303236ull * 1024);
    // The fourth member, physical, is left out of the text.
    EXPECT_EQ(memoryStatsJson(MemoryStats{1, 2, 3, 9}), R"({"used": 1, "free": 2, "total": 3})");
    // A total alone is not enough: without the other lines there are no stats at all, rather than
    // stats full of zeros.
    EXPECT_FALSE(parseMeminfo("MemTotal: 5 kB\n"));

    // At least major and minor are needed. An absent patch counts as 0, and whatever follows the
    // third number is ignored, be it "-13-amd64" or ".4-microsoft".
    const struct {
        const char* release;
        bool ok;
        int major, minor, patch;
    } versions[] = {{"6.1.0-13-amd64", true, 6, 1, 0},
                    {"5.15.167.4-microsoft", true, 5, 15, 167},
                    {"6.8", true, 6, 8, 0},
                    {"6", false, 0, 0, 0},
                    {"abc", false, 0, 0, 0},
                    {"", false, 0, 0, 0}};
    for (const auto& v : versions) {
        int major = -1, minor = -1, patch = -1;
        EXPECT_EQ(parseVersion(v.release, major, minor, patch), v.ok) << v.release;
        // The numbers are compared only after a success; nothing is promised about them when
        // parsing fails.
        if (v.ok) {
            EXPECT_EQ(std::vector<int>({major, minor, patch}), std::vector<int>({v.major, v.minor, v.patch}));
        }
    }
}

// The address the sharing panel shows and listens on: the one other computers of the
// local network reach.
TEST(SystemInfo, TheLocalAddressIsTheWirelessOneElseTheRoutedWiredOne) {
    using K = InterfaceKind;
    // The last member tells whether the default route runs over the interface. It is set on a
    // bridge and a tunnel too, so that the kind has to outweigh the route.
    const NetInterface wlan{"wlan0", K::Wireless, "192.168.1.20", false}, wlanRouted{"wlp3s0", K::Wireless, "10.1.0.5", true},
        eth{"eth0", K::Wired, "192.168.1.30", false}, ethRouted{"enp2s0", K::Wired, "192.168.2.40", true},
        bridge{"virbr0", K::Bridge, "192.168.122.1", false}, bridgeRouted{"br0", K::Bridge, "172.16.0.1", true},
        vpn{"wg0", K::Tunnel, "10.8.0.2", true}, veth{"veth1", K::Virtual, "10.200.0.1", false},
        mobile{"wwan0", K::Mobile, "100.64.0.9", false};
    // Each case holds two answers: wanted is for a call with true, which leaves mobile links out,
    // and wantedAnyLink for false, which takes one as a last resort. They differ only in "mobile
    // only", where the first is empty and the second is 100.64.0.9.
    const struct {
        const char* what;
        std::vector<NetInterface> interfaces;
        std::optional<std::string> wanted, wantedAnyLink;
    } cases[] = {
        {"a bridge listed last", {eth, ethRouted, bridge}, "192.168.2.40", "192.168.2.40"},
        {"wireless before the routed wired", {ethRouted, wlan, bridge}, "192.168.1.20", "192.168.1.20"},
        {"the routed one of two wireless", {wlan, wlanRouted}, "10.1.0.5", "10.1.0.5"},
        {"a routed bridge is skipped", {bridgeRouted, eth}, "192.168.1.30", "192.168.1.30"},
        {"a full-tunnel VPN is skipped", {vpn, eth, veth}, "192.168.1.30", "192.168.1.30"},
        {"the wired one without a route", {veth, eth}, "192.168.1.30", "192.168.1.30"},
        {"only guests' links", {bridge, veth, vpn}, std::nullopt, std::nullopt},
        {"mobile only", {mobile, bridge}, std::nullopt, "100.64.0.9"},
        {"wired before mobile", {mobile, eth}, "192.168.1.30", "192.168.1.30"},
        {"the last address of the chosen", {eth, bridge, {"eth0", K::Wired, "192.168.1.31", false}}, "192.168.1.31",
         "192.168.1.31"},
        {"nothing up", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseLocalAddress(c.interfaces, true), c.wanted) << c.what;
        EXPECT_EQ(chooseLocalAddress(c.interfaces, false), c.wantedAnyLink) << c.what;
    }
}

// A system tree as the kernel shows one: each kind told by what the kernel puts in its
// folder, the default route by the routing table.
TEST(SystemInfo, InterfacesAreToldApartByTheirSystemFolders) {
    lumora::test::TempDir root;
    namespace fs = std::filesystem;
    // Builds one interface folder. A text starting with "/" makes a folder of that name, anything
    // else becomes the file's content.
    const auto make = [&](const std::string& name, std::initializer_list<std::pair<const char*, const char*>> files,
                          bool isVirtual) {
        const fs::path dir = root / "sys/class/net" / name;
        fs::create_directories(dir);
        // Type 1 is the default for each interface; a "type" entry in the list is written later
        // and replaces it, as for tun0 and wg0.
        std::ofstream(dir / "type") << "1\n";
        for (const auto& [file, text] : files) {
            // Needed for names with a folder in them, such as "brif/veth9".
            fs::create_directories((dir / file).parent_path());
            if (*text == '/')
                fs::create_directories(dir / file);
            else
                std::ofstream(dir / file) << text;
        }
        // A matching folder under devices/virtual marks an interface without hardware; this is the
        // only thing that sets veth9 apart from eth0.
        if (isVirtual) fs::create_directories(root / "sys/devices/virtual/net" / name);
    };
    make("eth0", {}, false);
    make("wlp3s0", {{"phy80211", "/"}, {"uevent", "DEVTYPE=wlan\nINTERFACE=wlp3s0\n"}}, false);
    make("wlan1", {{"wireless", "/"}}, false);
    // The only port of this bridge is a virtual one, so it stays a bridge for guests, unlike br0
    // below, which counts as wired through its physical port.
    make("docker0", {{"bridge", "/"}, {"brif/veth9", "/"}}, true);
    make("veth9", {}, true);
    make("br0", {{"bridge", "/"}, {"brif/enp1s0", "/"}}, true);  // holds the physical card
    make("enp1s0", {}, false);
    make("tun0", {{"tun_flags", "0x1001\n"}, {"type", "65534\n"}}, true);
    make("wg0", {{"type", "65534\n"}, {"uevent", "DEVTYPE=wireguard\n"}}, true);
    // Its type is the ordinary 1, so only the tun_flags file gives it away as a tunnel.
    make("tap3", {{"tun_flags", "0x1002\n"}}, true);
    make("wwan0", {{"uevent", "DEVTYPE=wwan\n"}, {"type", "65534\n"}}, false);
    make("lxcbr0", {{"bridge", "/"}}, true);
    make("vethab12", {}, true);
    fs::create_directories(root / "proc/net");
    // Three rows have destination 0, which marks a default route. docker0 has the lowest metric,
    // 10, but its flags 0002 lack the up bit, so it drops out. Of the others wg0 with 50 beats
    // eth0 with 100. The second eth0 row has a destination of its own and is no default route.
    std::ofstream(root / "proc/net/route")
        << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
           "wg0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n"
           "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
           "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
           "docker0\t00000000\t010011AC\t0002\t0\t0\t10\t00000000\t0\t0\t0\n";  // down: not a route
    using K = InterfaceKind;
    // The expected kind for each folder made above. The last name has no folder at all and falls
    // back to wired.
    const std::pair<const char*, K> kinds[] = {
        {"eth0", K::Wired},       {"wlp3s0", K::Wireless}, {"wlan1", K::Wireless}, {"docker0", K::Bridge},
        {"veth9", K::Virtual},    {"br0", K::Wired},       {"tun0", K::Tunnel},    {"wg0", K::Tunnel},
        {"tap3", K::Tunnel},      {"wwan0", K::Mobile},    {"lxcbr0", K::Bridge},  {"vethab12", K::Virtual},
        {"missing", K::Wired},
    };
    std::vector<InterfaceAddress> addresses;
    for (const auto& [name, kind] : kinds) addresses.push_back({name, "10.0.0.1"});
    const auto described = describeInterfaces(addresses, root.path());
    // The results come in the order of the addresses given, and the loop below indexes both lists
    // alike, so the sizes must agree first.
    ASSERT_EQ(described.size(), std::size(kinds));
    for (std::size_t i = 0; i < described.size(); ++i) {
        EXPECT_EQ(described[i].name, kinds[i].first);
        EXPECT_EQ(int(described[i].kind), int(kinds[i].second)) << kinds[i].first;
        // wg0's route has the lower metric: the tunnel carries the default route.
        EXPECT_EQ(described[i].defaultRoute, std::string(kinds[i].first) == "wg0") << kinds[i].first;
    }

    // Over a VPN, a container bridge listed last and no wireless: the wired card.
    const auto chosen = chooseLocalAddress(
        describeInterfaces({{"eth0", "192.168.1.30"}, {"wg0", "10.8.0.2"}, {"docker0", "172.17.0.1"}}, root.path()),
        true);
    EXPECT_EQ(chosen, "192.168.1.30");
}

TEST_F(UtilsContextTest, SystemServicesAnswerForThisMachine) {
    const Value id = call("getDeviceID");
    // Null is allowed, because a machine may offer neither a machine id nor a hardware address.
    EXPECT_TRUE(id.isNull() || isLowerHex32(id.asString()));
    EXPECT_EQ(call("trace", "a message for the log"), Value(0));
    // An argument of the wrong type is answered with the code -1005, not with an exception.
    EXPECT_EQ(call("trace", 12), Value(-1005));

    // The expected versions and host name are read from the running kernel, so the test holds on
    // any Linux machine.
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    int major = 0, minor = 0, patch = 0;
    ASSERT_TRUE(parseVersion(names.release, major, minor, patch));
    EXPECT_EQ(call("getSystemInfo", 17), Value(major));
    EXPECT_EQ(call("getSystemInfo", 18), Value(minor));
    EXPECT_EQ(call("getSystemInfo", 19), Value(patch));
    EXPECT_EQ(call("getSystemInfo", 16), Value("linux"));
    EXPECT_EQ(call("getSystemInfo", 34), Value(names.nodename));
    EXPECT_GE(call("getSystemInfo", 2).asNumber(), 1);
    EXPECT_GT(call("getSystemInfo", 1).asNumber(), 0);
    EXPECT_EQ(call("getSystemInfo", 8), Value(0));
    // Numbers without an answer give null, and so does "1" as text: it is not converted to the
    // number 1, which does have an answer.
    for (const Value& other : {Value(3), Value(0), Value(37), Value("1")})
        EXPECT_TRUE(call("getSystemInfo", other).isNull());

    // This holds on every machine, because the total is the sum of the other two and not a reading
    // of its own.
    const Value stats = aeris::JSON::parse(call("getMemoryStatsEx").asString());
    EXPECT_EQ(stats["total"].asNumber(), stats["used"].asNumber() + stats["free"].asNumber());

    const double state = call("getNetworkState").asNumber();
    EXPECT_TRUE(state >= -1 && state <= 2);
    const Value address = call("getLocalIP", true, true);
    // Without a usable network the address is null; otherwise a dot is enough to tell an IPv4
    // address.
    EXPECT_TRUE(address.isNull() || address.asString().find('.') != std::string::npos);
    EXPECT_TRUE(call("getLocalIP", "x", true).isNull());

    EXPECT_EQ(call("getRequestedOrientation"), Value(-1));
    EXPECT_EQ(call("leaveApp"), Value(true));
    EXPECT_EQ(call("setWakeLock", 1), Value(true));
    EXPECT_EQ(call("copyURIContentToFile", "content://x", "/tmp/x"), Value(false));
    EXPECT_TRUE(call("resolveImageContentURI", "content://x").isNull());
}

TEST_F(UtilsContextTest, UrlsAndFilesGoToTheOpenerAsTheyAre) {
    OpenerCapture opener;
    // Only asks. The final list of URLs shows that this address was not opened.
    EXPECT_EQ(call("canLaunchApp", "mailto:someone@example.org", ""), Value(true));
    // Spaces and shell characters must arrive unchanged, as one string that no shell takes apart.
    EXPECT_EQ(call("launchApp", "https://example.org/a b;$(reboot)", ""), Value(0));
    // A leading dash could be taken for an option, the second has no scheme and the third contains
    // a line break. They return 0 just like a launch that worked, so only the opener's list shows
    // that they were held back.
    const Value refused[] = {call("launchApp", "-x:option", ""), call("launchApp", "no scheme", ""),
                             call("launchApp", "http://a\nb", "")};
    for (const auto& v : refused) EXPECT_EQ(v, Value(0));
    EXPECT_EQ(call("launchApp", nullptr, ""), Value(-1005));
    EXPECT_EQ(call("canLaunchApp", "-x:option", ""), Value(false));
    EXPECT_EQ(opener.urls, std::vector<std::string>{"https://example.org/a b;$(reboot)"});
}

TEST_F(UtilsContextTest, ClipboardsHoldCopiesByFormat) {
    aeris::ClassState::Scope state;
    // The general and a named clipboard go through the same steps, so both must behave alike.
    for (const char* name : {"general", "lumora-test"}) {
        call("clipboardSetFormatData", name, "text", "some words");
        EXPECT_EQ(call("clipboardHasFormat", name, "text"), Value(true)) << name;
        EXPECT_EQ(call("clipboardHasFormat", name, "image"), Value(false)) << name;
        EXPECT_EQ(call("clipboardHasFormat", name, "html"), Value(false)) << name;
        EXPECT_EQ(call("clipboardGetFormatData", name, "text"), Value("some words")) << name;

        // The pixels include a half transparent and a fully transparent one, to show that alpha
        // survives the round trip.
        auto picture = bitmap(2, 2, {0xFF0000FFu, 0x80402010u, 0u, 0xFFFFFFFFu});
        call("clipboardSetFormatData", name, "image", picture);
        picture->setPixel32(0, 0, 0xFF00FF00u);  // the clipboard kept its own copy
        EXPECT_EQ(call("clipboardHasFormat", name, "text"), Value(false)) << "replaced " << name;
        const auto pasted = call("clipboardGetFormatData", name, "image").asObject<aeris::BitmapData>();
        ASSERT_TRUE(pasted) << name;
        EXPECT_EQ(words(*pasted), std::vector<std::uint32_t>({0xFF0000FFu, 0x80402010u, 0u, 0xFFFFFFFFu}));

        // The arguments after the name are text, image and binary. A null leaves that format out,
        // so the image set before is gone afterwards.
        call("clipboardSetMultiData", name, "both", nullptr, bytes({1, 2, 3}));
        EXPECT_EQ(call("clipboardGetFormatData", name, "text"), Value("both"));
        EXPECT_EQ(content(*call("clipboardGetFormatData", name, "binary").asObject<aeris::ByteArray>()),
                  std::vector<std::uint8_t>({1, 2, 3}));
        EXPECT_TRUE(call("clipboardGetFormatData", name, "image").isNull());
        call("clipboardSetFormatData", name, "binary", nullptr);  // clears that one only
        EXPECT_EQ(call("clipboardHasFormat", name, "binary"), Value(false));
        EXPECT_EQ(call("clipboardHasFormat", name, "text"), Value(true));
        // Nulls for all three formats empty the clipboard, which also leaves the general one
        // without text for the check at the end.
        call("clipboardSetMultiData", name, nullptr, nullptr, nullptr);
        EXPECT_EQ(call("clipboardHasFormat", name, "text"), Value(false));
    }
    // Named clipboards are separate from each other and from the general one.
    call("clipboardSetFormatData", "a", "text", "in a");
    EXPECT_TRUE(call("clipboardGetFormatData", "b", "text").isNull());
    EXPECT_TRUE(call("clipboardGetFormatData", "general", "text").isNull());
}

TEST_F(UtilsContextTest, PropertyListsComeBackAsXml) {
    lumora::test::TempDir dir;
    const auto binary = dir / "p.bplist";
    // The binary list is written by Python's plistlib, so the reader is tested against an
    // independent writer.
    extension::native::test::runTool(
        "/usr/bin/python3 -c \"import plistlib,sys; open(sys.argv[1],'wb').write(plistlib.dumps({'name': 'Lumora', "
        "'layers': [1, 2]}, fmt=plistlib.FMT_BINARY))\" " +
        binary.string());
    std::ifstream in(binary, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    // Makes sure there is enough data before the first six bytes are compared, and stops here if
    // the tool wrote nothing.
    ASSERT_GT(data.size(), 8u);
    ASSERT_EQ(std::string(data.begin(), data.begin() + 6), "bplist");
    const Value xml = call("plistToXMLString", bytes(data));
    ASSERT_TRUE(xml.isString());
    // Looks for single parts only, so the layout and the order of the keys are free to differ.
    for (const char* part : {"<?xml", "<key>name</key>", "<string>Lumora</string>", "<integer>2</integer>"})
        EXPECT_NE(xml.asString().find(part), std::string::npos) << part;
    // XML in, XML out; anything else is not a property list.
    const std::string text = xml.asString();
    EXPECT_TRUE(call("plistToXMLString", bytes(std::vector<std::uint8_t>(text.begin(), text.end()))).isString());
    EXPECT_TRUE(call("plistToXMLString", bytes({'n', 'o', 't'})).isNull());
    EXPECT_TRUE(call("plistToXMLString", nullptr).isNull());
}

TEST_F(UtilsContextTest, LowMemoryIsAnnouncedOnceEachTimeItComes) {
    aeris::ClassState::Scope state;
    lumora::test::TempDir dir;
    // Only the available amount changes between steps; the other lines stay fixed, so it alone can
    // trigger a warning.
    auto meminfo = [&](std::uint64_t availableKb) {
        dir.write("meminfo", "MemTotal: 1000000 kB\nMemFree: 10000 kB\nMemAvailable: " + std::to_string(availableKb) +
                                 " kB\nActive: 500000 kB\nInactive: 300000 kB\n");
    };
    meminfo(40000);
    // The path is set, and the file filled, before the context exists, so that the real memory
    // figures of the machine are not used.
    setMeminfoPathForTesting((dir / "meminfo").string());
    auto context = aeris::ExtensionContext::createExtensionContext(kExtensionID, "utils");
    StatusLog log;
    log.listen(*context);
    const std::pair<std::string, std::string> warning{"notification", "memoryWarning"};
    // Staying low gives no second warning, and neither does falling further, as from 49999 to 10.
    // Only after a recovery, to 60000 or 900000, does the next drop count again, which makes three
    // warnings over the seven steps.
    const struct {
        std::uint64_t availableKb;
        std::size_t warnings;
    } steps[] = {{40000, 1}, {40000, 1}, {60000, 1}, {49999, 2}, {10, 2}, {900000, 2}, {1, 3}};
    for (const auto& step : steps) {
        meminfo(step.availableKb);
        loop_->advance(5000);
        // The whole log is compared with the warning repeated as often as expected, so an event of
        // another kind would fail the test too.
        const std::vector<std::pair<std::string, std::string>> expected(step.warnings, warning);
        EXPECT_EQ(log.events, expected) << step.availableKb;
    }
    context->dispose();
    meminfo(1);
    loop_->advance(20000);
    EXPECT_EQ(log.events.size(), 3u);
}
