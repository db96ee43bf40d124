// What Linux tells about the network adapters: each interface's folder under /sys/class/net (index,
// hardware address, MTU, link speed, kind, administrative and operational state, alias), its
// addresses (getifaddrs), its default routes (/proc/net/route, /proc/net/ipv6_route) and the
// resolver's servers and search domain (/etc/resolv.conf). The places can be pointed elsewhere, and
// the address list replaced, so that the reading can be shown on facts of one's own.
//
//     TNetFactSources sources;                       // the system's places
//     for (const TSysAdapter& a : ReadNetAdapters(sources))
//         std::printf("%s %s %s\n", a.Name.c_str(), a.MAC.c_str(), a.Gateway.c_str());
//
// Nothing here raises: a fact that cannot be read stays empty (texts) or 0 (numbers).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// One network adapter (an interface that is not loopback) and its facts.
struct TSysAdapter {
    TSysAdapter() = default;
    TSysAdapter(std::string name, int index) : Name(std::move(name)), Index(index) {}

    std::string Name;
    int Index = 0;
    // The alias the administrator gave the interface, else the name of its kind ("Ethernet",
    // "Wi-Fi", "Bridge", "Bond", "Virtual Ethernet", "PPP", "Tunnel", "InfiniBand", "Other").
    std::string Alias;
    // The hardware address "aa:bb:cc:dd:ee:ff"; "" when it has none (or an all-zero one).
    std::string MAC;
    int MTU = 0;
    // Link speed in Mbit/s; 0 when unknown (no link, or a virtual interface).
    int SpeedMbps = 0;
    // 1 when the interface is switched up (IFF_UP), else 2.
    int AdminStatus = 0;
    // The operational state as RFC 2863 numbers it: 1 up, 2 down, 3 testing, 4 unknown, 5 dormant,
    // 6 not present, 7 lower layer down; 0 when the system does not say.
    int OperStatus = 0;
    // Addresses in the order the system lists them; the mask of the first IPv4 address.
    std::vector<std::string> IPv4;
    std::string IPv4Mask;
    std::vector<std::string> IPv6;
    // The default IPv4 route through this adapter (lowest metric): gateway and the route's mask.
    std::string Gateway;
    std::string GatewayMask;
    // The default IPv6 route's next hop through this adapter.
    std::string GatewayIPv6;
    // The resolver's name servers and first search domain, given to adapters that have an address.
    std::vector<std::string> DNSServers;
    std::vector<std::string> DNSServersIPv6;
    std::string DNSSuffix;

    // The first IPv6 address that is not link-local, else the first one; "" without any.
    std::string PreferredIPv6() const;
};

// One address of an interface, as getifaddrs lists it.
struct TIfAddress {
    std::string Interface;
    bool IPv6 = false;
    std::string Address;
    std::string Mask;
    bool Loopback = false;
};

// Where the facts come from; the system's places unless changed.
struct TNetFactSources {
    std::string SysClassNet = "/sys/class/net";
    std::string RouteTable = "/proc/net/route";
    std::string IPv6RouteTable = "/proc/net/ipv6_route";
    std::string ResolvConf = "/etc/resolv.conf";
    // The interfaces' addresses; the system's (getifaddrs) when unset.
    std::function<std::vector<TIfAddress>()> Addresses;

    std::vector<TIfAddress> ReadAddresses() const;
};

// The adapters that are not loopback, by interface index, with every fact the sources tell.
std::vector<TSysAdapter> ReadNetAdapters(const TNetFactSources& sources);

// The IPv4 and IPv6 addresses of every interface (getifaddrs), in the order the system lists them.
std::vector<TIfAddress> SystemIfAddresses();

// The first line of a small text file without trailing blanks or NULs; "" when it cannot be read.
std::string ReadFirstLine(const std::string& path);
