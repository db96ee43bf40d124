// Network helpers: the host name, the local IP addresses, and the address ranges of a.b.c.0
// networks.
//
//     tnw::dot0("192.168.1.23");                 // "192.168.1.0"
//     auto all = std::make_unique<TStringList>();
//     tnw::GetAll(true, *all);                   // a.b.c.1 .. a.b.c.254 for every local a.b.c.d
//
// Addresses that are not dotted quads (IPv6) are left out wherever a range would be made of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"

class tnw {
  public:
    // The local IP addresses (IPv4 and IPv6) in the order the system lists them; empty, "127.0.0.1",
    // "0.0.0.0" and "::1" left out. adot0: each passed through dot0, and addresses that are not
    // dotted quads left out.
    static std::unique_ptr<TStringList> getips(bool adot0);
    // The address of every local interface address of IP version 4 or 6, loopback included.
    static std::unique_ptr<TStringList> GetIPNew();
    // aip with its fourth dot-separated part replaced by "0". Raises EListError with fewer than four.
    static std::string dot0(const std::string& aip);
    // aip without its fourth dot-separated part. Raises EListError with fewer than four.
    static std::string ChopLast(const std::string& aip);
    // Whether aip ends with ".0".
    static bool IsRange(const std::string& aip);
    // ChopLast(arange) "." n for n = 1 .. 254.
    static std::unique_ptr<TStringList> GetRange(const std::string& arange);
    // Appends, for each address of getips(adot0) that is a dotted quad, its range when IsRange
    // holds, else the address.
    static void GetAll(bool adot0, TStrings& alist);
    static std::string GetHostName();
    // Whether aip is four decimal numbers 0..255 joined by ".".
    static bool IsDottedQuad(const std::string& aip);

    // The source of the local addresses (IPv4 and IPv6, in order); the system's when unset.
    // Returns the previous source.
    using TAddressSource = std::function<std::vector<std::string>()>;
    static TAddressSource SetAddressSource(TAddressSource source);
    // The local addresses from the source: every address of every interface.
    static std::vector<std::string> LocalAddresses();
};
