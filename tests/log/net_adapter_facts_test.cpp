// The network adapters' facts as Linux tells them, read from a folder laid out like /sys/class/net,
// route tables and a resolver file of the test's own and a given address list, then carried by the
// device information's card list field by field.
#include "log/net_adapter_facts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "core/main_thread.h"
#include "kjson/kj_ops.h"
#include "log/log_info.h"
#include "log/os_device.h"

namespace {

namespace fs = std::filesystem;

// The route table's form of an IPv4 address: its four bytes as one native number in hexadecimal.
std::string RouteHex(const char* address) {
    in_addr a{};
    inet_pton(AF_INET, address, &a);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", a.s_addr);
    return text;
}

// Gives each test its own temporary folder of sources, filled anew, so a test may delete or
// rewrite any of it before calling ReadNetAdapters. The entries are chosen so that a reader taking
// the first or simplest match gets a wrong answer.
class NetFacts : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so it needs a writable string. The folder's real
        // name is in pattern only after the call.
        std::string pattern = (fs::temp_directory_path() / "kj-netfacts-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        sources_.SysClassNet = (root_ / "net").string();
        sources_.RouteTable = (root_ / "route").string();
        sources_.IPv6RouteTable = (root_ / "ipv6_route").string();
        sources_.ResolvConf = (root_ / "resolv.conf").string();

        // eth0: a wired card with a link; wlan0: wireless, switched up without a link; lo: left out;
        // veth0: virtual, switched off, with an alias and no addresses.
        Interface("eth0", {{"ifindex", "2"},
                           {"type", "1"},
                           {"address", "52:54:00:12:34:56"},
                           {"mtu", "1500"},
                           {"speed", "1000"},
                           {"flags", "0x1003"},
                           {"operstate", "up"},
                           {"device/", ""}});
        // A speed of -1 is what the system gives without a link and must not reach the adapter as
        // a number. Flags 0x1003 have the lowest bit set, which means switched up, while veth0's
        // 0x1002 have it clear.
        Interface("wlan0", {{"ifindex", "3"},
                            {"type", "1"},
                            {"address", "aa:bb:cc:dd:ee:02"},
                            {"mtu", "2304"},
                            {"speed", "-1"},
                            {"flags", "0x1003"},
                            {"operstate", "dormant"},
                            {"wireless/", ""}});
        // The lowest index of all belongs to loopback, so it would come first in the list if it
        // were not left out.
        Interface("lo", {{"ifindex", "1"}, {"type", "772"}, {"address", "00:00:00:00:00:00"}});
        Interface("veth0", {{"ifindex", "7"},
                            {"type", "1"},
                            {"address", "00:00:00:00:00:00"},
                            {"mtu", "9000"},
                            {"flags", "0x1002"},
                            {"operstate", "down"},
                            {"ifalias", "lab uplink"}});
        Write("route",
              "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
              "eth0\t00000000\t" +
                  RouteHex("192.0.2.1") +
                  "\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
                  "eth0\t00000000\t" +
                  RouteHex("192.0.2.254") +
                  "\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                  "eth0\t" +
                  RouteHex("192.0.2.0") + "\t00000000\t0001\t0\t0\t0\t" + RouteHex("255.255.255.0") +
                  "\t0\t0\t0\n"
                  "wlan0\t00000000\t" +
                  RouteHex("10.1.0.1") + "\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
        const std::string zero(32, '0');
        // Each line holds destination and prefix length, source and its length, next hop, metric,
        // two counters, flags and device, with all numbers in hexadecimal. The first line is the
        // default route through 2001:db8::1. The second is the on-link /64 network (40 in
        // hexadecimal), whose next hop is all zero and is no gateway.
        Write("ipv6_route", zero + " 00 " + zero +
                                " 00 20010db8000000000000000000000001 00000400 00000001 "
                                "00000000 00450003     eth0\n" +
                                "20010db8000000000000000000000000 40 " + zero + " 00 " + zero +
                                " 00000100 00000001 00000000 00000001     eth0\n");
        // Mixes both address families, a comment line, a comment behind an address and two search
        // domains, of which the adapters carry only the first.
        Write("resolv.conf",
              "# the resolver\nnameserver 192.0.2.53\nnameserver 2001:db8::53\n"
              "nameserver 198.51.100.53 ; second\nsearch lab.example example\n");
        // The link-local fe80 address of eth0 stands before its global one, so preferring the
        // global address takes more than picking the first. The second IPv4 address has another
        // mask, which shows whose mask is kept.
        sources_.Addresses = [] {
            return std::vector<TIfAddress>{
                {"lo", false, "127.0.0.1", "255.0.0.0", true},
                {"eth0", false, "192.0.2.2", "255.255.255.0", false},
                {"eth0", true, "fe80::5054:ff:fe12:3456", "ffff:ffff:ffff:ffff::", false},
                {"eth0", true, "2001:db8::2", "ffff:ffff:ffff:ffff::", false},
                {"eth0", false, "192.0.2.3", "255.255.255.128", false},
                {"wlan0", true, "fe80::1", "ffff:ffff:ffff:ffff::", false},
            };
        };
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed clean-up there instead of throwing out
        // of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it. An existing file is replaced.
    void Write(const std::string& file, const std::string& text) { std::ofstream(root_ / file) << text; }
    // An interface folder: files with a line each; names ending in "/" are folders.
    void Interface(const std::string& name, const std::map<std::string, std::string>& facts) {
        // Calling this again for the same name adds to the folder or overwrites single facts, but
        // takes none away. The value of a fact ending in "/" is not used.
        const fs::path folder = root_ / "net" / name;
        fs::create_directories(folder);
        for (const auto& [fact, value] : facts) {
            if (fact.back() == '/')
                fs::create_directories(folder / fact);
            else
                std::ofstream(folder / fact) << value << "\n";
        }
    }

    fs::path root_;
    TNetFactSources sources_;
};

TEST_F(NetFacts, EachAdapterCarriesWhatTheSystemTellsOfIt) {
    const std::vector<TSysAdapter> adapters = ReadNetAdapters(sources_);
    ASSERT_EQ(adapters.size(), 3u);  // loopback left out, by interface index
    const TSysAdapter& eth = adapters[0];
    const TSysAdapter& wlan = adapters[1];
    const TSysAdapter& veth = adapters[2];
    // Order by index differs here from order by name: wlan0 (3) comes before veth0 (7), though it
    // sorts after it alphabetically.
    EXPECT_EQ(eth.Name, "eth0");
    EXPECT_EQ(wlan.Name, "wlan0");
    EXPECT_EQ(veth.Name, "veth0");

    EXPECT_EQ(eth.Index, 2);
    // The device folder makes this a physical card. The same type 1 without it is named "Virtual
    // Ethernet".
    EXPECT_EQ(eth.Alias, "Ethernet");
    EXPECT_EQ(eth.MAC, "52:54:00:12:34:56");
    EXPECT_EQ(eth.MTU, 1500);
    EXPECT_EQ(eth.SpeedMbps, 1000);
    EXPECT_EQ(eth.AdminStatus, 1);
    EXPECT_EQ(eth.OperStatus, 1);
    EXPECT_EQ(eth.IPv4, (std::vector<std::string>{"192.0.2.2", "192.0.2.3"}));
    EXPECT_EQ(eth.IPv4Mask, "255.255.255.0");  // of the first address
    EXPECT_EQ(eth.IPv6, (std::vector<std::string>{"fe80::5054:ff:fe12:3456", "2001:db8::2"}));
    // The link-local address is passed over although it is listed first; wlan0 below has no other
    // and so falls back to it.
    EXPECT_EQ(eth.PreferredIPv6(), "2001:db8::2");
    EXPECT_EQ(eth.Gateway, "192.0.2.254");  // the default route of the lowest metric
    EXPECT_EQ(eth.GatewayMask, "0.0.0.0");
    EXPECT_EQ(eth.GatewayIPv6, "2001:db8::1");
    // Servers are split by address family and keep the file's order within each. The text behind
    // the semicolon is dropped.
    EXPECT_EQ(eth.DNSServers, (std::vector<std::string>{"192.0.2.53", "198.51.100.53"}));
    EXPECT_EQ(eth.DNSServersIPv6, std::vector<std::string>{"2001:db8::53"});
    EXPECT_EQ(eth.DNSSuffix, "lab.example");

    EXPECT_EQ(wlan.Alias, "Wi-Fi");
    EXPECT_EQ(wlan.SpeedMbps, 0);  // no link
    EXPECT_EQ(wlan.OperStatus, 5);
    EXPECT_EQ(wlan.Gateway, "");  // its route is up but has no gateway flag
    EXPECT_EQ(wlan.PreferredIPv6(), "fe80::1");
    EXPECT_TRUE(wlan.IPv4.empty());
    EXPECT_EQ(wlan.DNSSuffix, "lab.example");  // it has an address

    // An alias set on the interface wins over the name derived from its kind, which would be
    // "Virtual Ethernet" here.
    EXPECT_EQ(veth.Alias, "lab uplink");
    EXPECT_EQ(veth.MAC, "");  // all zero
    EXPECT_EQ(veth.AdminStatus, 2);
    EXPECT_EQ(veth.OperStatus, 2);
    // There is no speed file at all, which gives the same 0 as wlan0's -1.
    EXPECT_EQ(veth.SpeedMbps, 0);
    EXPECT_TRUE(veth.DNSServers.empty());  // no address, no resolver
    EXPECT_EQ(veth.DNSSuffix, "");
}

TEST_F(NetFacts, KindsAndStatesByTheirSystemNames) {
    // Marker folders such as bridge or bonding decide before the type number, since those cases
    // all have type 1. The states follow the interface MIB's numbering, from up as 1 to
    // lowerlayerdown as 7; a missing or unknown word gives 0.
    const struct {
        std::map<std::string, std::string> facts;
        const char* alias;
        int oper;
    } cases[] = {
        {{{"type", "1"}}, "Virtual Ethernet", 0},
        {{{"type", "1"}, {"bridge/", ""}, {"operstate", "lowerlayerdown"}}, "Bridge", 7},
        {{{"type", "1"}, {"bonding/", ""}, {"operstate", "notpresent"}}, "Bond", 6},
        {{{"type", "1"}, {"phy80211/", ""}, {"operstate", "testing"}}, "Wi-Fi", 3},
        {{{"type", "512"}, {"operstate", "unknown"}}, "PPP", 4},
        {{{"type", "65534"}}, "Tunnel", 0},
        {{{"type", "776"}}, "Tunnel", 0},
        {{{"type", "32"}}, "InfiniBand", 0},
        {{{"type", "24"}, {"operstate", "sideways"}}, "Other", 0},
    };
    for (const auto& c : cases) {
        // Clears the fixture's interfaces and the previous case's x0, whose marker folders would
        // otherwise still be there and decide the kind.
        fs::remove_all(root_ / "net");
        auto facts = c.facts;
        facts["ifindex"] = "4";
        Interface("x0", facts);
        const auto adapters = ReadNetAdapters(sources_);
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].Alias, c.alias) << c.alias;
        EXPECT_EQ(adapters[0].OperStatus, c.oper) << c.alias;
        // 0 stands for not known and differs from 2, which needs a flags file with the up bit
        // clear.
        EXPECT_EQ(adapters[0].AdminStatus, 0) << "no flags, no state";
    }
}

TEST_F(NetFacts, MissingSourcesGiveAdaptersWithoutTheirFacts) {
    fs::remove(root_ / "route");
    fs::remove(root_ / "ipv6_route");
    fs::remove(root_ / "resolv.conf");
    // Replaces the route table with a damaged one: addresses that are not hexadecimal and a line
    // that ends after the name. Such lines must be skipped without costing the adapter its other
    // facts.
    Write("route",
          "Iface\tDestination\n"
          "eth0\tnothex\tnothex\t0003\t0\t0\t0\t00000000\n"
          "eth0\n");
    const auto adapters = ReadNetAdapters(sources_);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].Gateway, "");
    EXPECT_EQ(adapters[0].GatewayIPv6, "");
    EXPECT_TRUE(adapters[0].DNSServers.empty());
    // The interface folder alone decides which adapters exist. The address source still lists eth0
    // and wlan0, yet no adapter comes of it.
    sources_.SysClassNet = (root_ / "none").string();
    EXPECT_TRUE(ReadNetAdapters(sources_).empty());
}

// The device information's cards, from the network component reading these facts.
TEST_F(NetFacts, CardsCarryEveryFieldOfTheirAdapter) {
    TMainThreadDispatcher::Instance().SetMainThread();
    std::unique_ptr<tLogInfo> info = tLogInfo::createAndGet();
    auto network = std::make_unique<TSysNetwork>();
    // The sources have to be set before the component is moved into info, as the local pointer is
    // empty afterwards.
    network->Sources = sources_;
    info->SysNetwork = std::move(network);
    info->GetInfo();
    ASSERT_EQ(info->GetParseError(), "");
    // The device's own values come from the first card: its first IPv4 address alone, then all of
    // them joined by commas.
    EXPECT_EQ(info->SL->Values("DeviceMAC"), "52:54:00:12:34:56");
    EXPECT_EQ(info->SL->Values("DeviceIP"), "192.0.2.2");
    EXPECT_EQ(info->SL->Values("DeviceIPs"), "192.0.2.2,192.0.2.3");

    KObjectList<tLogNetCard>* cards = info->GetNetCards();
    ASSERT_EQ(cards->Count(), 3);
    // Every published field of the wired card, as its JSON carries it (the application object's
    // own identity aside).
    nlohmann::json eth = nlohmann::json::parse(kj((*cards)[0], true));
    eth.erase("AOG");
    // Compared as parsed JSON, so the order of keys does not matter, but a missing, extra or
    // differently typed field fails. IPAddress carries only the first of the two addresses, while
    // DNSServers joins both servers.
    const std::string expected =
        R"({"Name":"eth0","Alias":"Ethernet","AdapterName":"eth0","Address":"52:54:00:12:34:56",)"
        R"("MaxSpeed":1000,"MTU":1500,"AdminStatus":1,"OperStatus":1,"EnableDHCP":false,"HaveWINS":false,)"
        R"("DNSEnabled":false,"NETBIOSEnabled":false,"IPv4Enabled":true,"IPv6Enabled":true,)"
        R"("IPAddress":"192.0.2.2","IPAddressMask":"255.255.255.0","Gateway_IPAddress":"192.0.2.254",)"
        R"("Gateway_IPAddressMask":"0.0.0.0","DHCP_IPAddress":"","DHCP_IPAddressMask":"",)"
        R"("PrimaryWINS_IPAddress":"","PrimaryWINS_IPAddressMask":"","SecondaryWINS_IPAddress":"",)"
        R"("SecondaryWINS_IPAddressMask":"","DNSServers":"192.0.2.53,198.51.100.53",)"
        R"("IPv6Address":"2001:db8::2","Gateway_IPv6":"2001:db8::1","DHCP_IPv6":"","PrimaryWINS_IPv6":"",)"
        R"("DNSServers_IPv6":"2001:db8::53","DNSSuffix":"lab.example","IntfIdx":2})";
    EXPECT_EQ(eth, nlohmann::json::parse(expected));

    // A card reused for another adapter keeps nothing of the one it described before.
    const tLogNetCard* first = (*cards)[0];
    // With eth0 gone, wlan0 moves to the front and is written into the object that held eth0, as
    // the equal pointer shows. Any field not reset would still show eth0's value, such as the
    // gateway 192.0.2.254.
    fs::remove_all(root_ / "net" / "eth0");
    info->GetInfo();
    ASSERT_EQ(cards->Count(), 2);
    EXPECT_EQ((*cards)[0], first);
    EXPECT_EQ(first->FName, "wlan0");
    EXPECT_EQ(first->FAlias, "Wi-Fi");
    EXPECT_EQ(first->FAddress, "aa:bb:cc:dd:ee:02");
    EXPECT_EQ(first->FMTU, 2304);
    EXPECT_EQ(first->FMaxSpeed, 0);
    EXPECT_EQ(first->FOperStatus, 5);
    EXPECT_FALSE(first->FIPv4Enabled);
    EXPECT_TRUE(first->FIPv6Enabled);
    EXPECT_EQ(first->FIPAddress, "");
    EXPECT_EQ(first->FIPAddressMask, "");
    EXPECT_EQ(first->FGateway_IPAddress, "");
    EXPECT_EQ(first->FGateway_IPv6, "");
    EXPECT_EQ(first->FIPv6Address, "fe80::1");
    EXPECT_EQ(first->FIntfIdx, 3);
    // veth0 has moved from the third place to the second, where wlan0 was, and having no address
    // it must show no servers.
    EXPECT_EQ((*cards)[1]->FName, "veth0");
    EXPECT_EQ((*cards)[1]->FDNSServers, "");
}

}  // namespace
