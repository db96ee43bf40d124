#include "log/os_device.h"

#include <fstream>

#include "core/platform.h"

#ifndef KJ_VERSION
#define KJ_VERSION "0.0.0"
#endif

std::string TOSDevice::GetDeviceName() {
    return GetHostName();
}

std::string TOSDevice::GetUsername() {
    return GetUserName();
}

std::string TOSDevice::GetPackageVersion() {
    return KJ_VERSION;
}

std::string TOSDevice::GetPackageBuild() {
    return GetExeName();
}

std::string TOSDevice::GetUniqueDeviceID() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (in && std::getline(in, id) && !id.empty()) return id;
    }
    return "";
}

std::string TOSDevice::GetDeviceSummary() {
    return GetPackageBuild() + " " + GetPackageVersion() + " " + GetDeviceName() + " " + GetUniqueDeviceID();
}
