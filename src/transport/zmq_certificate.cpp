/*
 * Creates, loads, stores and applies CURVE key pairs. The Z85 texts are what the JSON files carry;
 * the raw keys are decoded from them and are what a socket receives. Loading prefers the secret
 * file because it holds both keys, and falls back to the public one, which yields a certificate
 * that Apply refuses. Saving writes the public file first, then the secret one, through a shared
 * helper that sets the permissions.
 */
#include "transport/zmq_certificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "transport/zmq_error.h"

namespace {

const std::string kZeroKeyText(40, '0');

// Decodes a 40-character Z85 text into a raw key; leaves the key zero when that fails.
void DecodeKey(const std::string& text, TZCurveKey& key) {
    // Z85 packs 4 bytes into 5 characters, so 40 characters make a 32-byte key. The second
    // clearing drops whatever a failed decode may have written already.
    key.fill(0);
    if (text.size() != 40) return;
    if (zmq_z85_decode(key.data(), text.c_str()) == nullptr) key.fill(0);
}

// Replaces the file's content in place: an old file is truncated on opening, so a later failure
// leaves it empty or partial. The mode given to open() is reduced by the umask, while fchmod sets
// it exactly, and this happens before the first byte is written.
void WriteFile(const std::string& fileName, const std::string& text, mode_t mode) {
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw EFileError("Cannot create file \"" + fileName + "\"");
    // An existing file keeps its old mode through open(): set it again.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        // write() may take fewer bytes than asked, so the loop continues from the count already
        // done.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // close() stands first in the expression so that the descriptor is closed even after an
    // earlier failure, and its own error counts too.
    ok = (::close(fd) == 0) && ok;
    if (!ok) throw EFileError("Cannot write file \"" + fileName + "\"");
}

}  // namespace

TZCertificate::TZCertificate() {
    char pub[41] = {};
    char sec[41] = {};
    if (zmq_curve_keypair(pub, sec) == 0) {
        FPublicTxt.assign(pub, 40);
        FSecretTxt.assign(sec, 40);
        DecodeKey(FPublicTxt, FPublicKey);
        DecodeKey(FSecretTxt, FSecretKey);
    } else {
        FPublicTxt = kZeroKeyText;
        FSecretTxt = kZeroKeyText;
    }
}

TZCertificate::TZCertificate(const std::string& fileName) {
    std::string path;
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as missing instead of
    // raising a filesystem error.
    if (std::filesystem::exists(fileName + "_secret", ec))
        path = fileName + "_secret";
    else if (std::filesystem::exists(fileName, ec))
        path = fileName;

    std::string publicTxt;
    std::string secretTxt;
    if (!path.empty()) {
        try {
            std::ifstream in(path, std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            auto doc = nlohmann::json::parse(buffer.str());
            if (doc.is_object() && doc.contains("curve") && doc["curve"].is_object()) {
                const auto& curve = doc["curve"];
                if (curve.contains("public-key") && curve["public-key"].is_string())
                    publicTxt = curve["public-key"].get<std::string>();
                if (curve.contains("secret-key") && curve["secret-key"].is_string())
                    secretTxt = curve["secret-key"].get<std::string>();
            }
        } catch (const std::exception&) {
            // A file that cannot be read or parsed is judged by the public key below.
        }
    }
    if (publicTxt.size() != 40) {
        std::string text = SZMQLoadCertificate;
        // The message names the file the caller asked for, even when the "_secret" file was the
        // one read.
        text.replace(text.find("%s"), 2, fileName);
        throw EZMQError(text);
    }
    FPublicTxt = publicTxt;
    DecodeKey(FPublicTxt, FPublicKey);
    if (secretTxt.size() == 40) {
        FSecretTxt = secretTxt;
        DecodeKey(FSecretTxt, FSecretKey);
    } else {
        // FSecretKey keeps its zero initializer here, so HasSecretKey returns false.
        FSecretTxt = kZeroKeyText;
    }
}

void TZCertificate::Save(const std::string& fileName) const {
    nlohmann::ordered_json pub;
    pub["curve"]["public-key"] = FPublicTxt;
    WriteFile(fileName, pub.dump(2), 0644);

    nlohmann::ordered_json sec;
    sec["curve"]["public-key"] = FPublicTxt;
    sec["curve"]["secret-key"] = FSecretTxt;
    WriteFile(fileName + "_secret", sec.dump(2), 0600);
}

bool TZCertificate::HasSecretKey() const {
    return FSecretKey != TZCurveKey{};
}

void TZCertificate::Apply(TZSocket& socket) const {
    if (!HasSecretKey())
        throw EZMQError("The certificate has no secret key (the \"_secret\" file is missing or unusable)");
    socket.SetCurveSecretKey(FSecretKey);
    socket.SetCurvePublicKey(FPublicKey);
}
