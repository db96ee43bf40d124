// The device service: facts about this device, its user and this program's package.
#pragma once

#include <string>

struct TOSDevice {
    // The host name.
    static std::string GetDeviceName();
    // The effective user's name.
    static std::string GetUsername();
    // The package id, its version, the device name and the unique device id, separated by blanks.
    static std::string GetDeviceSummary();
    static std::string GetPackageVersion();
    static std::string GetPackageBuild();
    // The machine id of the system ("/etc/machine-id"), or "" when there is none.
    static std::string GetUniqueDeviceID();
};
