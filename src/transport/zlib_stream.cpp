/*
 * Turns a byte string into a complete zlib stream and back, one whole buffer per call. Compression
 * reserves the worst-case size first and trims it afterwards. Decompression inflates through a
 * fixed 16 KB buffer, so the result grows piece by piece and the limit is tested after each piece.
 */
#include "transport/zlib_stream.h"

#include <zlib.h>

TBytes ZCompress(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    TBytes out(size);
    int rc = compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) throw EZlibError("Compression failed");
    out.resize(size);
    return out;
}

std::string ZDecompress(const TBytes& stream, std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EZlibError("Decompression failed");
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buffer, sizeof buffer - z.avail_out);
        if (out.size() > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        // Input used up with output space to spare means no further progress is possible. A
        // completely filled buffer may still have output pending, so that case goes round again.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            rc = Z_BUF_ERROR;  // the input ended before the stream did
            break;
        }
    }
    bool trailing = rc == Z_STREAM_END && z.avail_in != 0;
    // The failure paths leave the loop by break, so the inflate state is released before either
    // throw below.
    inflateEnd(&z);
    if (rc == Z_MEM_ERROR) throw EZlibError("Decompressed data too large");
    if (rc != Z_STREAM_END || trailing) throw EZlibError("Invalid zlib stream");
    return out;
}
