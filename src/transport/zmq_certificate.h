// TZCertificate: a CURVE key pair, as raw keys and as 40-character Z85 texts, with its two JSON
// files: `fileName` holds the public key, `fileName` + "_secret" holds both keys and is readable by
// its owner only.
#pragma once

#include <string>

#include "transport/zmq_socket.h"
#include "transport/zmq_types.h"

class TZCertificate {
  public:
    // A new key pair. When ZeroMQ cannot make one, both texts are forty "0" and both keys zero.
    TZCertificate();
    // Loads "fileName_secret" when it exists, else "fileName"; raises EZMQError "Unable to load
    // certificate from file %s." when no usable public key results.
    explicit TZCertificate(const std::string& fileName);

    // Writes both files (EFileError when one cannot be written).
    void Save(const std::string& fileName) const;
    // Sets the socket's CURVE secret key, then its public key. Raises EZMQError when the certificate
    // has no secret key (a public-only file): a socket must never run with an all-zero secret.
    void Apply(TZSocket& socket) const;
    // Whether the certificate holds a usable secret key.
    bool HasSecretKey() const;

    const TZCurveKey& PublicKey() const { return FPublicKey; }
    const TZCurveKey& SecretKey() const { return FSecretKey; }
    const std::string& PublicTxt() const { return FPublicTxt; }
    const std::string& SecretTxt() const { return FSecretTxt; }

  private:
    TZCurveKey FPublicKey{};
    TZCurveKey FSecretKey{};
    std::string FPublicTxt;
    std::string FSecretTxt;
};
