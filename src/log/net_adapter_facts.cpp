/*
 * Builds one record per non-loopback network interface by joining several system sources on the
 * interface name. ReadNetAdapters first walks the sysfs folders for the per-interface facts and
 * sorts the records by index, then reads addresses, both route tables and the resolver file once
 * each and spreads them over the records. The parsers in the unnamed namespace turn text into
 * numbers, addresses and small maps, and answer malformed input with an empty text, 0 or a skipped
 * row, so one bad fact does not stop the rest. No state is kept between calls.
 */
#include "log/net_adapter_facts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The interface type that sysfs reports for loopback, compared with the "type" fact in
// ReadNetAdapters.
constexpr int kArpLoopback = 772;

// A decimal or (with base 16) hexadecimal number, or nothing.
bool ParseNumber(const std::string& text, int base, unsigned long long& value) {
    // The whole text has to be consumed: "12ab" in base 10 stops after two of four characters and
    // is refused. Malformed and overflowing input makes stoull throw, which becomes false here.
    // Base 16 also takes a "0x" prefix, which the sysfs flags carry. The output may already be
    // overwritten when the result is false.
    if (text.empty()) return false;
    try {
        std::size_t used = 0;
        value = std::stoull(text, &used, base);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

// A number that fits an int, or 0.
int IntOrZero(const std::string& text) {
    unsigned long long v = 0;
    // stoull accepts a minus sign and wraps, so "-1" arrives as the largest unsigned value; the
    // range test turns it into 0.
    if (!ParseNumber(text, 10, v) || v > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(v);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The kind of an interface, from its sysfs folder.
std::string KindName(const fs::path& folder, int type) {
    std::error_code ec;
    // The error_code overload makes a failed lookup count as "not there" instead of throwing.
    auto has = [&](const char* entry) { return fs::exists(folder / entry, ec); };
    // These folders are tested before the type number because wireless, bridge and bonding
    // interfaces commonly report type 1 too and would otherwise be named Ethernet.
    if (has("wireless") || has("phy80211")) return "Wi-Fi";
    if (has("bridge")) return "Bridge";
    if (has("bonding")) return "Bond";
    switch (type) {
        // A "device" entry links to the hardware behind the interface; without one, a type 1
        // interface is called virtual.
        case 1:
            return has("device") ? "Ethernet" : "Virtual Ethernet";
        case 32:
            return "InfiniBand";
        case 512:
            return "PPP";
        case 768:
        case 769:
        case 776:
        case 778:
        case 823:
        case 65534:
            return "Tunnel";
        default:
            return "Other";
    }
}

// Texts outside the table, the empty one of an unreadable file included, give 0.
int OperStatusNumber(const std::string& state) {
    static const std::map<std::string, int> numbers = {
        {"up", 1},      {"down", 2},       {"testing", 3},       {"unknown", 4},
        {"dormant", 5}, {"notpresent", 6}, {"lowerlayerdown", 7}};
    auto it = numbers.find(state);
    return it == numbers.end() ? 0 : it->second;
}

// An IPv4 address as /proc/net/route prints it: the address's four bytes read as one native
// number in hexadecimal.
std::string RouteIPv4(const std::string& hex) {
    unsigned long long v = 0;
    // Eight digits always fit the 32-bit address. On a little-endian machine "0101A8C0" is stored
    // as the bytes C0 A8 01 01, which print as 192.168.1.1.
    if (hex.size() != 8 || !ParseNumber(hex, 16, v)) return "";
    in_addr a{};
    a.s_addr = static_cast<uint32_t>(v);
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

// An IPv6 address as /proc/net/ipv6_route prints it: 32 hexadecimal digits, bytes in order.
std::string RouteIPv6(const std::string& hex) {
    // Checking length and digits first means that stoul below cannot throw and that each of the 16
    // bytes has its two digits.
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return "";
    in6_addr a{};
    for (int i = 0; i < 16; ++i)
        a.s6_addr[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    char text[INET6_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET6, &a, text, sizeof text) ? text : "";
}

struct TDefaultRoute {
    std::string Gateway;
    std::string Mask;
    unsigned long long Metric = 0;
};

// The default IPv4 routes with a gateway, by interface, the lowest metric kept.
std::map<std::string, TDefaultRoute> DefaultRoutes(const std::string& path) {
    std::map<std::string, TDefaultRoute> routes;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
        const std::vector<std::string> w = Words(line);
        unsigned long long dest = 1, flags = 0, metric = 0, mask = 1;
        // The column count is tested first, so the indexed reads after it stay within the row.
        if (w.size() < 8 || !ParseNumber(w[1], 16, dest) || !ParseNumber(w[3], 16, flags) ||
            !ParseNumber(w[6], 10, metric) || !ParseNumber(w[7], 16, mask))
            continue;
        const bool upWithGateway = (flags & 0x3) == 0x3;  // RTF_UP | RTF_GATEWAY
        // A default route matches everything, so both its destination and its mask are zero.
        if (dest != 0 || mask != 0 || !upWithGateway) continue;
        auto it = routes.find(w[0]);
        // Equal metrics keep the earlier row: with 600, 100 and 100 on one interface, the second
        // row replaces the first and the third is dropped.
        if (it != routes.end() && it->second.Metric <= metric) continue;
        routes[w[0]] = {RouteIPv4(w[2]), RouteIPv4(w[7]), metric};
    }
    return routes;
}

// The next hops of the default IPv6 routes, by interface, the lowest metric kept.
std::map<std::string, TDefaultRoute> DefaultIPv6Routes(const std::string& path) {
    std::map<std::string, TDefaultRoute> routes;
    std::ifstream in(path);
    std::string line;
    // Serves two tests: an all-zero destination with prefix length "00" is a default route, and an
    // all-zero next hop means there is no gateway to report.
    const std::string none(32, '0');
    while (std::getline(in, line)) {
        // destination prefix-length source prefix-length next-hop metric refcount use flags interface
        const std::vector<std::string> w = Words(line);
        unsigned long long metric = 0;
        // Unlike the IPv4 table, no heading is skipped, and the metric is hexadecimal here:
        // "00000400" is 1024.
        if (w.size() < 10 || w[0] != none || w[1] != "00" || w[4] == none || !ParseNumber(w[5], 16, metric))
            continue;
        auto it = routes.find(w[9]);
        if (it != routes.end() && it->second.Metric <= metric) continue;
        routes[w[9]] = {RouteIPv6(w[4]), "", metric};
    }
    return routes;
}

struct TResolver {
    std::vector<std::string> Servers;
    std::vector<std::string> ServersIPv6;
    std::string Suffix;
};

TResolver ReadResolver(const std::string& path) {
    TResolver r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Cuts a trailing comment; when there is none, find_first_not_of's counterpart returns
        // npos and the whole line stays.
        line = line.substr(0, line.find_first_of("#;"));
        const std::vector<std::string> w = Words(line);
        if (w.size() < 2) continue;
        if (w[0] == "nameserver") {
            in6_addr a6{};
            in_addr a4{};
            // inet_pton refuses a zone, so "fe80::1%eth0" is tested as "fe80::1", but the stored
            // server keeps its zone because a link-local address needs it.
            const std::string host = w[1].substr(0, w[1].find('%'));
            if (::inet_pton(AF_INET, host.c_str(), &a4) == 1)
                r.Servers.push_back(w[1]);
            else if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1)
                r.ServersIPv6.push_back(w[1]);
        } else if (w[0] == "search" || w[0] == "domain") {
            r.Suffix = w[1];  // the last of these lines counts, as for the resolver
        }
    }
    return r;
}

// Null and other address families give an empty text; the netmask from getifaddrs can be null.
std::string AddressText(const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!a) return "";
    if (a->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a);
        return ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "";
    }
    if (a->sa_family == AF_INET6) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(a);
        return ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text) ? text : "";
    }
    return "";
}

}  // namespace

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    // Device-tree strings end with a NUL.
    while (!line.empty() &&
           (line.back() == '\0' || line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::string TSysAdapter::PreferredIPv6() const {
    for (const std::string& a : IPv6) {
        // Only the first four characters are compared, in lower case, so "FE80::1" counts as
        // link-local as well.
        std::string lower = a.substr(0, 4);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower != "fe80") return a;
    }
    return IPv6.empty() ? "" : IPv6.front();
}

std::vector<TIfAddress> SystemIfAddresses() {
    std::vector<TIfAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        // getifaddrs may list an interface without an address, which has no family to read.
        if (!p->ifa_addr || !p->ifa_name) continue;
        const int family = p->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // The texts are copied into the result here, before the list that holds the originals is
        // freed.
        out.push_back({p->ifa_name, family == AF_INET6, AddressText(p->ifa_addr), AddressText(p->ifa_netmask),
                       (p->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<TIfAddress> TNetFactSources::ReadAddresses() const {
    return Addresses ? Addresses() : SystemIfAddresses();
}

std::vector<TSysAdapter> ReadNetAdapters(const TNetFactSources& sources) {
    std::vector<TSysAdapter> adapters;
    std::error_code ec;
    // With the error_code forms, a missing or unreadable folder ends the loop without an
    // exception, leaving the adapters found so far.
    for (fs::directory_iterator it(sources.SysClassNet, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        const auto line = [&folder](const char* fact) { return ReadFirstLine((folder / fact).string()); };
        const int type = IntOrZero(line("type"));
        if (type == kArpLoopback || name == "lo") continue;
        TSysAdapter a;
        a.Name = name;
        a.Index = IntOrZero(line("ifindex"));
        a.Alias = line("ifalias");
        if (a.Alias.empty()) a.Alias = KindName(folder, type);
        a.MAC = line("address");
        // An address made only of zeros and colons, such as "00:00:00:00:00:00", counts as none.
        if (a.MAC.find_first_not_of("0:") == std::string::npos) a.MAC.clear();
        a.MTU = IntOrZero(line("mtu"));
        a.SpeedMbps = IntOrZero(line("speed"));  // "-1" or unreadable without a link
        unsigned long long flags = 0;
        // Unreadable flags leave AdminStatus at 0, apart from 1 for up and 2 for down.
        if (ParseNumber(line("flags"), 16, flags)) a.AdminStatus = (flags & IFF_UP) ? 1 : 2;
        a.OperStatus = OperStatusNumber(line("operstate"));
        adapters.push_back(std::move(a));
    }
    // Directory order is unspecified, so sorting gives callers a stable order.
    std::sort(adapters.begin(), adapters.end(),
              [](const TSysAdapter& x, const TSysAdapter& y) { return x.Index < y.Index; });

    const std::vector<TIfAddress> addresses = sources.ReadAddresses();
    const auto routes = DefaultRoutes(sources.RouteTable);
    const auto routes6 = DefaultIPv6Routes(sources.IPv6RouteTable);
    const TResolver resolver = ReadResolver(sources.ResolvConf);
    for (TSysAdapter& a : adapters) {
        for (const TIfAddress& addr : addresses) {
            if (addr.Interface != a.Name || addr.Address.empty()) continue;
            if (addr.IPv6) {
                a.IPv6.push_back(addr.Address);
            } else {
                // The mask has to be taken before the push: the list is empty only for the first
                // IPv4 address, whose mask is the one kept.
                if (a.IPv4.empty()) a.IPv4Mask = addr.Mask;
                a.IPv4.push_back(addr.Address);
            }
        }
        if (auto r = routes.find(a.Name); r != routes.end()) {
            a.Gateway = r->second.Gateway;
            a.GatewayMask = r->second.Mask;
        }
        if (auto r = routes6.find(a.Name); r != routes6.end()) a.GatewayIPv6 = r->second.Gateway;
        // The resolver settings belong to the whole system, so each adapter with an address gets
        // the same copy.
        if (!a.IPv4.empty() || !a.IPv6.empty()) {
            a.DNSServers = resolver.Servers;
            a.DNSServersIPv6 = resolver.ServersIPv6;
            a.DNSSuffix = resolver.Suffix;
        }
    }
    return adapters;
}
