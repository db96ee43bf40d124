// Errors of the ZeroMQ layer and of the log protocol records.
#pragma once

#include <string>

#include "core/exception.h"

// A ZeroMQ operation or a frame that does not fit what the caller asked of it. The protocol engine
// catches this kind while receiving and goes on.
K_EXCEPTION(EZMQError, Exception);

// A broken precondition of the ZeroMQ layer: a programming error, never an input condition. It is
// not an EZMQError on purpose, so that the engine does not swallow it.
K_EXCEPTION(EZMQAssertion, Exception);

// A Protocol Buffers encoding that cannot be decoded.
K_EXCEPTION(EProtocolBufferError, Exception);

// The fixed texts of the layer.
inline constexpr const char* SZMQUnexpectedFrame = "Unexpected frame in ZMQ message.";
inline constexpr const char* SZMQCreateSocket = "Error creating ZMQ socket.";
inline constexpr const char* SZMQLoadCertificate = "Unable to load certificate from file %s.";
inline constexpr const char* SPBUnsupportedWireType = "Unsupported wire type in protocol buffer";

// Raises EZMQAssertion with `what` when `condition` does not hold.
inline void ZAssert(bool condition, const char* what) {
    if (!condition) throw EZMQAssertion(std::string("Assertion failed: ") + what);
}
