/*
 * Lists the machine's local addresses and does text arithmetic on dotted addresses to expand
 * networks into host lists. Addresses come from LocalAddresses, which asks a replaceable source or
 * else getifaddrs; getips filters them, and GetAll turns the filtered ones into ranges. The source
 * is the only shared state and has its own lock. The part-replacing helpers raise on short input,
 * so the listing code tests IsDottedQuad before calling them.
 */
#include "log/net_utils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>

#include "core/classes.h"
#include "core/platform.h"

namespace {

std::mutex gSourceLock;
tnw::TAddressSource gSource;  // guarded by gSourceLock

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part.
std::vector<std::string> SplitDots(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

std::string JoinDots(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? "." : "") + parts[i];
    return s;
}

std::vector<std::string> SystemAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        if (!p->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (p->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
        } else if (p->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(p->ifa_addr);
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) out.emplace_back(text);
        }
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace

tnw::TAddressSource tnw::SetAddressSource(TAddressSource source) {
    std::lock_guard guard(gSourceLock);
    // The swap leaves the previous source in the parameter, so a caller can put it back later.
    std::swap(gSource, source);
    return source;
}

std::vector<std::string> tnw::LocalAddresses() {
    TAddressSource source;
    {
        // The source is copied and then called outside the lock, so a slow source blocks nobody
        // and one that calls SetAddressSource does not deadlock.
        std::lock_guard guard(gSourceLock);
        source = gSource;
    }
    return source ? source() : SystemAddresses();
}

std::unique_ptr<TStringList> tnw::getips(bool adot0) {
    auto list = std::make_unique<TStringList>();
    for (const std::string& ip : LocalAddresses()) {
        if (ip.empty() || ip == "127.0.0.1" || ip == "0.0.0.0" || ip == "::1") continue;
        if (!adot0) {
            list->Add(ip);
        } else if (IsDottedQuad(ip)) {
            list->Add(dot0(ip));
        }
    }
    return list;
}

std::unique_ptr<TStringList> tnw::GetIPNew() {
    auto list = std::make_unique<TStringList>();
    for (const std::string& ip : LocalAddresses()) list->Add(ip);
    return list;
}

std::string tnw::dot0(const std::string& aip) {
    std::vector<std::string> parts = SplitDots(aip);
    // Raises before the fourth part is touched. Parts beyond the fourth survive: "1.2.3.4.5"
    // becomes "1.2.3.0.5".
    CheckListIndex(3, static_cast<int>(parts.size()));
    parts[3] = "0";
    return JoinDots(parts);
}

std::string tnw::ChopLast(const std::string& aip) {
    std::vector<std::string> parts = SplitDots(aip);
    CheckListIndex(3, static_cast<int>(parts.size()));
    parts.erase(parts.begin() + 3);
    return JoinDots(parts);
}

bool tnw::IsRange(const std::string& aip) {
    // The length test comes first because size() - 2 would wrap on a shorter text.
    return aip.size() >= 2 && aip.compare(aip.size() - 2, 2, ".0") == 0;
}

std::unique_ptr<TStringList> tnw::GetRange(const std::string& arange) {
    const std::string prefix = ChopLast(arange);
    auto list = std::make_unique<TStringList>();
    // Leaves out .0 and .255, by convention the network and broadcast addresses of such a range.
    for (int n = 1; n <= 254; ++n) list->Add(prefix + "." + std::to_string(n));
    return list;
}

void tnw::GetAll(bool adot0, TStrings& alist) {
    const auto ips = getips(adot0);
    for (int i = 0; i < ips->Count(); ++i) {
        const std::string& ip = (*ips)[i];
        if (!IsDottedQuad(ip)) continue;
        // Duplicates are not merged: with adot0, two local addresses in one network append its
        // range twice.
        if (IsRange(ip))
            alist.AddStrings(*GetRange(ip));
        else
            alist.Add(ip);
    }
}

std::string tnw::GetHostName() {
    // The leading :: picks the global function; without it this method would call itself.
    return ::GetHostName();
}

bool tnw::IsDottedQuad(const std::string& aip) {
    const std::vector<std::string> parts = SplitDots(aip);
    if (parts.size() != 4) return false;
    for (const std::string& p : parts) {
        // At most three digits keeps stoi in range. Leading zeros pass, so "007" is accepted.
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos) return false;
        if (std::stoi(p) > 255) return false;
    }
    return true;
}
