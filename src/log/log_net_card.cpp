/*
 * Registers the network card class and its stored values for reflection, under the names that its
 * JSON text uses. Each entry pairs a published name with a pointer to a data member, so reading or
 * writing the property touches that member directly, with no accessor in between. The names are a
 * contract with text that was already written: renaming one breaks that link even when the C++
 * member stays unchanged.
 */
#include "log/log_net_card.h"

K_REFLECT(tLogNetCard) {
    unit("libloginfo.types");
    // Published names drop the member's leading F, so FName is known as "Name". A new data member
    // stays out of the published set until it gets a line here.
    published("Name", &tLogNetCard::FName);
    published("Alias", &tLogNetCard::FAlias);
    published("AdapterName", &tLogNetCard::FAdapterName);
    published("Address", &tLogNetCard::FAddress);
    published("MaxSpeed", &tLogNetCard::FMaxSpeed);
    published("MTU", &tLogNetCard::FMTU);
    published("AdminStatus", &tLogNetCard::FAdminStatus);
    published("OperStatus", &tLogNetCard::FOperStatus);
    published("EnableDHCP", &tLogNetCard::FEnableDHCP);
    published("HaveWINS", &tLogNetCard::FHaveWINS);
    published("DNSEnabled", &tLogNetCard::FDNSEnabled);
    published("NETBIOSEnabled", &tLogNetCard::FNETBIOSEnabled);
    published("IPv4Enabled", &tLogNetCard::FIPv4Enabled);
    published("IPv6Enabled", &tLogNetCard::FIPv6Enabled);
    published("IPAddress", &tLogNetCard::FIPAddress);
    published("IPAddressMask", &tLogNetCard::FIPAddressMask);
    published("Gateway_IPAddress", &tLogNetCard::FGateway_IPAddress);
    published("Gateway_IPAddressMask", &tLogNetCard::FGateway_IPAddressMask);
    published("DHCP_IPAddress", &tLogNetCard::FDHCP_IPAddress);
    published("DHCP_IPAddressMask", &tLogNetCard::FDHCP_IPAddressMask);
    published("PrimaryWINS_IPAddress", &tLogNetCard::FPrimaryWINS_IPAddress);
    published("PrimaryWINS_IPAddressMask", &tLogNetCard::FPrimaryWINS_IPAddressMask);
    published("SecondaryWINS_IPAddress", &tLogNetCard::FSecondaryWINS_IPAddress);
    published("SecondaryWINS_IPAddressMask", &tLogNetCard::FSecondaryWINS_IPAddressMask);
    published("DNSServers", &tLogNetCard::FDNSServers);
    published("IPv6Address", &tLogNetCard::FIPv6Address);
    published("Gateway_IPv6", &tLogNetCard::FGateway_IPv6);
    published("DHCP_IPv6", &tLogNetCard::FDHCP_IPv6);
    published("PrimaryWINS_IPv6", &tLogNetCard::FPrimaryWINS_IPv6);
    published("DNSServers_IPv6", &tLogNetCard::FDNSServers_IPv6);
    published("DNSSuffix", &tLogNetCard::FDNSSuffix);
    published("IntfIdx", &tLogNetCard::FIntfIdx);
}
