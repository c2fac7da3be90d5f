// The filter chain of a frame: flags byte + body, zlib above the threshold,
// then PC1 over the whole payload; and the reverse on receipt.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dms/transport/frame.h"

namespace dms::transport {
namespace {

std::string Compress(std::string_view body) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::string out(size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(body.data()),
                             static_cast<uLong>(body.size()), Z_BEST_SPEED);
    if (rc != Z_OK) throw FrameError(FrameErrorKind::Decompress, "zlib compression failed");
    out.resize(size);
    return out;
}

// Inflates an RFC 1950 stream, never producing more than `limit` bytes.
std::string Inflate(const unsigned char* data, std::size_t size, std::size_t limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw FrameError(FrameErrorKind::Decompress, "zlib initialisation failed");
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);  // a payload is at most 64 MiB, well inside uInt

    std::string out;
    std::size_t chunk = std::min<std::size_t>(std::max<std::size_t>(size * 4, 4096), limit);
    for (;;) {
        if (out.size() >= limit) {
            // Output is full: the stream must end right here, with nothing more to produce.
            unsigned char probe;
            zs.next_out = &probe;
            zs.avail_out = 1;
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END && zs.avail_out == 1) break;
            throw FrameError(FrameErrorKind::Decompress, "decompressed body exceeds the frame size limit");
        }
        const std::size_t used = out.size();
        const std::size_t grow = std::min(chunk, limit - used);
        out.resize(used + grow);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = static_cast<uInt>(grow);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(used + grow - zs.avail_out);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            throw FrameError(FrameErrorKind::Decompress, "compressed body is incomplete");
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw FrameError(FrameErrorKind::Decompress, "compressed body is damaged");
        chunk = std::min<std::size_t>(chunk * 2, 16u * 1024u * 1024u);
    }
    if (zs.avail_in != 0) throw FrameError(FrameErrorKind::Decompress, "data after the end of the compressed body");
    return out;
}

}  // namespace

std::string EncodePayload(std::string_view body, const FilterSettings& settings) {
    if (body.size() > settings.maxFrameSize)
        throw FrameError(FrameErrorKind::TooLarge, "body exceeds the frame size limit");
    std::string payload;
    if (body.size() > settings.compressMoreThan) {
        std::string packed = Compress(body);
        payload.reserve(packed.size() + 1);
        payload.push_back(static_cast<char>(kFlagCompressed));
        payload += packed;
    } else {
        payload.reserve(body.size() + 1);
        payload.push_back('\0');
        payload.append(body);
    }
    if (payload.size() > settings.maxFrameSize)
        throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    Pc1(settings.pc1Key).Encrypt(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
    return payload;
}

std::string EncodeFrame(std::string_view body, const FilterSettings& settings) {
    const std::string payload = EncodePayload(body, settings);
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(kFrameHeaderSize + payload.size());
    frame.push_back(static_cast<char>(n >> 24));
    frame.push_back(static_cast<char>(n >> 16));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n));
    frame += payload;
    return frame;
}

std::size_t DecodeFrameLength(const unsigned char* header, const FilterSettings& settings) {
    const std::uint32_t n = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                            (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (n == 0) throw FrameError(FrameErrorKind::TooLarge, "empty frame");
    if (n > settings.maxFrameSize) throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    return n;
}

std::string DecodePayload(std::string_view payload, const FilterSettings& settings) {
    if (payload.empty()) throw FrameError(FrameErrorKind::TooLarge, "empty frame");
    if (payload.size() > settings.maxFrameSize)
        throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    std::string plain(payload);
    Pc1(settings.pc1Key).Decrypt(reinterpret_cast<std::uint8_t*>(plain.data()), plain.size());
    const auto flags = static_cast<std::uint8_t>(plain[0]);
    if ((flags & ~kFlagCompressed) != 0)
        throw FrameError(FrameErrorKind::BadFlags, "unknown frame flags (wrong key or damaged frame)");
    if (flags & kFlagCompressed)
        return Inflate(reinterpret_cast<const unsigned char*>(plain.data()) + 1, plain.size() - 1,
                       settings.maxFrameSize);
    plain.erase(0, 1);
    return plain;
}

}  // namespace dms::transport
