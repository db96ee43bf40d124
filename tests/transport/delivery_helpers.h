// What the delivery tests share: reading client records off a ROUTER peer, and numbered sends.
#pragma once

#include <string>
#include <vector>

#include "router_peer.h"
#include "transport/cloud_logger.h"

// The text of a client record on the wire (identity, delimiter, command, service, record, hash), or
// "" for anything else.
inline std::string RecordText(const TWireParts& parts, std::string* identity = nullptr) {
    if (parts.size() != 6 || parts[5] != Le32(HashParts(parts, 1, 5))) return "";
    if (identity) *identity = parts[0];
    TLogMessageProtocol record;
    record.Decode(parts[4]);
    return record.MessageText;
}

// Receives until `count` records came or nothing more arrives for `quietMs`.
inline std::vector<std::string> Collect(TRouterPeer& peer, std::size_t count, int quietMs = 3000,
                                        std::vector<std::string>* identities = nullptr) {
    std::vector<std::string> texts;
    while (texts.size() < count) {
        auto parts = peer.Receive(quietMs);
        if (!parts) break;
        std::string identity;
        texts.push_back(RecordText(*parts, &identity));
        if (identities) identities->push_back(identity);
    }
    return texts;
}

inline std::vector<std::string> Numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

inline void SendNumbered(TCloudLogger& logger, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i)
        logger.Send("svc", prefix + std::to_string(i), TLogLevel::Info, LOG_FORMAT_NONE, {}, "", {});
}
