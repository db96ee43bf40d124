// The device service and the system-information components that the device information collector
// reads: facts about this device, its user, its network adapters, its operating system and its
// hardware model. Each component keeps what its last Refresh found; derived classes may supply
// other facts (tests do).
//
//     TSysOS os;
//     os.Refresh();
//     std::string text = os.Name + " - " + os.Edition + " - " + os.Version;
//
// Serial numbers and the raw machine id are never read out: GetUniqueDeviceID gives a hash of the
// machine id keyed for this program, so that it names the device without revealing the id.
#pragma once

#include <string>
#include <vector>

#include "log/net_adapter_facts.h"

struct TOSDevice {
    // The host name.
    static std::string GetDeviceName();
    // The effective user's name.
    static std::string GetUsername();
    // The package id, its version, the device name and the device id, separated by blanks.
    static std::string GetDeviceSummary();
    static std::string GetPackageVersion();
    static std::string GetPackageBuild();
    // 32 hexadecimal digits derived from the machine id with a keyed hash (HMAC-SHA-256 with a key
    // of this program), or "" when the system has no machine id.
    static std::string GetUniqueDeviceID();
};

// HMAC-SHA-256 of message under key, as 64 lower-case hexadecimal digits.
std::string HmacSha256Hex(const std::string& key, const std::string& message);

// The network facts: adapters, their hardware and IP addresses, the logged-on user.
class TSysNetwork {
  public:
    virtual ~TSysNetwork() = default;
    // Reads the facts again from the sources (see net_adapter_facts.h) and the user database.
    virtual void Refresh();
    // Where the adapters' facts are read; the system's places unless changed.
    TNetFactSources Sources;
    // The adapters that are not loopback, by interface index, with all their facts.
    std::vector<TSysAdapter> Adapters;
    // The hardware addresses of those adapters ("aa:bb:cc:dd:ee:ff"), all-zero ones left out.
    std::vector<std::string> MACAddresses;
    // The IPv4 addresses of those adapters, in the order the system lists them.
    std::vector<std::string> IPAddresses;
    std::string LoggedOnUser;
};

// The operating-system facts (/etc/os-release, uname).
class TSysOS {
  public:
    virtual ~TSysOS() = default;
    virtual void Refresh();
    std::string Name;
    std::string Edition;
    std::string Version;
};

// The hardware model facts (/sys/class/dmi/id, else the device tree).
class TSysBios {
  public:
    virtual ~TSysBios() = default;
    virtual void Refresh();
    std::string SystemModel;
    std::string MainboardModel;
    std::string SystemManufacturer;
};
