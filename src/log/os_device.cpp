/*
 * Describes the device and its system: names, version, a stable device id, network facts,
 * operating system and firmware model. The id is an HMAC-SHA-256 of the machine id under a fixed
 * key, computed by the small hash class here, so the raw machine id is not what callers receive.
 * The Refresh methods each refill their object's fields from system files and calls, and a source
 * that cannot be read leaves its field empty or to a fallback.
 */
#include "log/os_device.h"

#include <sys/utsname.h>

#include <array>
#include <cstdint>
#include <fstream>

#include "core/platform.h"

#ifndef KJ_VERSION
// Used when the build does not define a version.
#define KJ_VERSION "0.0.0"
#endif

namespace {

// ---- SHA-256 (FIPS 180-4) ----

class TSha256 {
  public:
    // Bytes gather in a 64-byte block that is hashed as soon as it fills, so used_ is below 64
    // between calls. Input may come in pieces of any size: 70 bytes cause one Compress and leave 6
    // waiting.
    void Update(const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            block_[used_++] = data[i];
            if (used_ == 64) {
                Compress();
                used_ = 0;
            }
        }
        bits_ += static_cast<uint64_t>(n) * 8;
    }
    void Update(const std::string& s) { Update(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    std::array<uint8_t, 32> Final() {
        // The length is saved first because the padding goes through Update, which would count it
        // as message bits.
        const uint64_t bits = bits_;
        const uint8_t one = 0x80, zero = 0;
        // Padding is 0x80, then zeros up to byte 56, then the 8-byte length. A 3-byte message gets
        // 52 zeros and fits one block; a 60-byte one runs over into a second.
        Update(&one, 1);
        while (used_ != 56) Update(&zero, 1);
        uint8_t len[8];
        // The length is written high byte first, and its last byte fills the block, so the final
        // Compress has run before h_ is read. The state is not reset afterwards: each digest needs
        // a fresh object.
        for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        Update(len, 8);
        std::array<uint8_t, 32> out{};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                out[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
        return out;
    }

  private:
    // n must lie in 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here use
    // 2 to 25.
    static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void Compress() {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        // Words are read high byte first on any machine. Widening to uint32_t before the shift
        // avoids overflowing a signed int.
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t{block_[4 * i]} << 24) | (uint32_t{block_[4 * i + 1]} << 16) |
                   (uint32_t{block_[4 * i + 2]} << 8) | uint32_t{block_[4 * i + 3]};
        // The other 48 words are mixed from earlier ones; the unsigned additions wrap modulo 2^32,
        // as the algorithm requires.
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 =
                h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value, and e has to be
            // computed from d before d is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding to the previous state, rather than replacing it, chains this block to the ones
        // before.
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
    }
    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t used_ = 0;
    uint64_t bits_ = 0;
};

std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half comes first and both digits are written, so 10 becomes "0a".
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The key under which the machine id is hashed: ids derived with it name a device to this program
// only.
constexpr const char* kDeviceIdKey = "kjtrak.device-id.v1";

}  // namespace

std::string HmacSha256Hex(const std::string& key, const std::string& message) {
    std::string k = key;
    // HMAC works with a key of exactly one 64-byte block: a longer key is replaced by its 32-byte
    // digest, and the result is then filled up with zeros.
    if (k.size() > 64) {
        TSha256 kh;
        kh.Update(k);
        auto d = kh.Final();
        k.assign(reinterpret_cast<const char*>(d.data()), d.size());
    }
    k.resize(64, '\0');
    std::string ipad(64, '\0'), opad(64, '\0');
    for (size_t i = 0; i < 64; ++i) {
        ipad[i] = static_cast<char>(k[i] ^ 0x36);
        opad[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    TSha256 inner;
    inner.Update(ipad);
    inner.Update(message);
    const auto innerDigest = inner.Final();
    TSha256 outer;
    outer.Update(opad);
    // The outer hash takes the 32 raw digest bytes, not their hexadecimal text; using the text
    // would give a different result.
    outer.Update(innerDigest.data(), innerDigest.size());
    const auto d = outer.Final();
    return Hex(d.data(), d.size());
}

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
    // The first file with a non-empty first line wins. Of the 64 hexadecimal digits 32 are kept,
    // which is 128 bits; changing the key, the file order or the cut would change the ids of
    // existing devices.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const std::string id = ReadFirstLine(path);
        // The id only keys the hash; it never leaves this function.
        if (!id.empty()) return HmacSha256Hex(kDeviceIdKey, id).substr(0, 32);
    }
    return "";
}

std::string TOSDevice::GetDeviceSummary() {
    // Without a machine id the summary ends in a space.
    return GetPackageBuild() + " " + GetPackageVersion() + " " + GetDeviceName() + " " + GetUniqueDeviceID();
}

// ---- system-information components ----

void TSysNetwork::Refresh() {
    Adapters = ReadNetAdapters(Sources);
    MACAddresses.clear();
    IPAddresses.clear();
    LoggedOnUser = GetUserName();
    for (const TSysAdapter& a : Adapters)
        if (!a.MAC.empty()) MACAddresses.push_back(a.MAC);
    // Taken from the full address list, not from Adapters, so an address counts even when its
    // interface has no adapter record.
    for (const TIfAddress& addr : Sources.ReadAddresses())
        if (!addr.IPv6 && !addr.Loopback && !addr.Address.empty()) IPAddresses.push_back(addr.Address);
}

void TSysOS::Refresh() {
    // Cleared first, so a missing file or key does not leave values from an earlier Refresh.
    Name.clear();
    Edition.clear();
    Version.clear();
    std::ifstream in("/etc/os-release");
    std::string line;
    while (in && std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // Quotes go only as a matching pair; the length test keeps a lone quote from being taken
        // for both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "NAME")
            Name = value;
        else if (key == "VARIANT")
            Edition = value;
        else if (key == "VERSION_ID")
            Version = value;
    }
    utsname u{};
    // The kernel name stands in for a missing NAME, and the kernel release is appended to the
    // version: "12" becomes "12 (Linux ...)", while an empty version gets no leading space.
    if (::uname(&u) == 0) {
        if (Name.empty()) Name = u.sysname;
        Version += (Version.empty() ? "" : " ") + std::string("(") + u.sysname + " " + u.release + ")";
    }
}

void TSysBios::Refresh() {
    const std::string dmi = "/sys/class/dmi/id/";
    SystemModel = ReadFirstLine(dmi + "product_name");
    MainboardModel = ReadFirstLine(dmi + "board_name");
    SystemManufacturer = ReadFirstLine(dmi + "sys_vendor");
    // The device tree is asked only when both model and manufacturer are empty; a board name alone
    // does not prevent it.
    if (SystemModel.empty() && SystemManufacturer.empty()) {
        // Boards without SMBIOS describe themselves in the device tree.
        for (const char* path : {"/sys/firmware/devicetree/base/model", "/proc/device-tree/model"}) {
            SystemModel = ReadFirstLine(path);
            if (!SystemModel.empty()) break;
        }
    }
}
