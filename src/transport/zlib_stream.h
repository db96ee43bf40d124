// zlib streams (with their zlib header) of object descriptions and custom-command texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/exception.h"
#include "transport/zmq_frame.h"

// A zlib stream that cannot be decoded, or one that inflates past the limit.
K_EXCEPTION(EZlibError, Exception);

// The zlib stream of `data` at the default compression level.
TBytes ZCompress(std::string_view data);
// The bytes a zlib stream holds. Raises EZlibError for a broken or truncated stream, for bytes after
// its end, and when the result would pass `limit` bytes.
std::string ZDecompress(const TBytes& stream, std::size_t limit = 64u << 20);
