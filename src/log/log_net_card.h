// One network adapter of the device, as the device information collector lists it. An application
// object (made with KNew<tLogNetCard>()) with plain stored values only; its class is registered by
// name so that readers can create cards from JSON.
//
// On Linux the collector fills: Name and AdapterName (the interface name), Alias (the interface's
// alias, else its kind: "Ethernet", "Wi-Fi", ...), Address (the hardware address), MaxSpeed (Mbit/s),
// MTU, AdminStatus and OperStatus (RFC 2863 numbers: 1 up, 2 down, ...), IPv4Enabled, IPv6Enabled,
// IPAddress and IPAddressMask (the first IPv4 address), Gateway_IPAddress and its route's mask,
// IPv6Address (the first that is not link-local), Gateway_IPv6, DNSServers, DNSServers_IPv6 (comma
// text) and DNSSuffix (the resolver's), IntfIdx. DHCP, WINS and NetBIOS facts stay empty or false.
//
//     auto card = KNew<tLogNetCard>();
//     card->FName = "eth0";
//     std::string text = kj(card.get(), true);  // {"AdapterName":"","Address":"",...}
#pragma once

#include <cstdint>
#include <string>

#include "kjson/application_object.h"

class tLogNetCard : public TAO {
    K_CLASS(tLogNetCard, TAO)
  public:
    std::string FName;
    std::string FAlias;
    std::string FAdapterName;
    std::string FAddress;
    int32_t FMaxSpeed = 0;
    int32_t FMTU = 0;
    int32_t FAdminStatus = 0;
    int32_t FOperStatus = 0;
    bool FEnableDHCP = false;
    bool FHaveWINS = false;
    bool FDNSEnabled = false;
    bool FNETBIOSEnabled = false;
    bool FIPv4Enabled = false;
    bool FIPv6Enabled = false;
    std::string FIPAddress;
    std::string FIPAddressMask;
    std::string FGateway_IPAddress;
    std::string FGateway_IPAddressMask;
    std::string FDHCP_IPAddress;
    std::string FDHCP_IPAddressMask;
    std::string FPrimaryWINS_IPAddress;
    std::string FPrimaryWINS_IPAddressMask;
    std::string FSecondaryWINS_IPAddress;
    std::string FSecondaryWINS_IPAddressMask;
    std::string FDNSServers;
    std::string FIPv6Address;
    std::string FGateway_IPv6;
    std::string FDHCP_IPv6;
    std::string FPrimaryWINS_IPv6;
    std::string FDNSServers_IPv6;
    std::string FDNSSuffix;
    int32_t FIntfIdx = 0;
};
