// The filter chain of a frame: flags byte + body, zlib above the threshold,
// then PC1 over the whole payload; and the reverse on receipt.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "dms/transport/frame.h"

namespace dms::transport {
namespace {

// Input and output go through zlib and the cipher in slices of this size, so
// that what the cipher reads is still in the cache the compressor wrote it to.
constexpr std::size_t kSlice = 64u * 1024u;

std::size_t TotalSize(std::span<const std::string_view> pieces) {
    std::size_t n = 0;
    for (auto piece : pieces) n += piece.size();
    return n;
}

// The payload of pieces (flags byte, then the body, compressed above the
// threshold) written after `offset` bytes of out, then enciphered in place.
void AppendPayload(std::string& out, std::size_t offset, std::span<const std::string_view> pieces,
                   const FilterSettings& settings) {
    const std::size_t size = TotalSize(pieces);
    if (size > settings.maxFrameSize) throw FrameError(FrameErrorKind::TooLarge, "body exceeds the frame size limit");
    Pc1 cipher(settings.pc1Key);
    if (size <= settings.compressMoreThan) {
        out.resize(offset + 1 + size);
        out[offset] = '\0';
        char* p = out.data() + offset + 1;
        for (auto piece : pieces) {
            std::memcpy(p, piece.data(), piece.size());
            p += piece.size();
        }
    } else {
        z_stream zs{};
        // The fastest level: the receiver inflates whatever level was used,
        // and the cipher's time grows with every byte that is not saved.
        if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK)
            throw FrameError(FrameErrorKind::Decompress, "zlib initialisation failed");
        struct End {
            z_stream* zs;
            ~End() { deflateEnd(zs); }
        } end{&zs};
        out.resize(offset + 1 + deflateBound(&zs, static_cast<uLong>(size)));
        out[offset] = static_cast<char>(kFlagCompressed);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + offset + 1);
        zs.avail_out = static_cast<uInt>(out.size() - offset - 1);
        std::size_t ciphered = offset;
        auto encipherWritten = [&] {
            const std::size_t written = static_cast<std::size_t>(reinterpret_cast<char*>(zs.next_out) - out.data());
            cipher.Encrypt(reinterpret_cast<std::uint8_t*>(out.data() + ciphered), written - ciphered);
            ciphered = written;
        };
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::string_view piece = pieces[i];
            for (std::size_t at = 0; at < piece.size();) {
                const std::size_t step = std::min(kSlice, piece.size() - at);
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data() + at));
                zs.avail_in = static_cast<uInt>(step);
                while (zs.avail_in > 0) {
                    if (deflate(&zs, Z_NO_FLUSH) != Z_OK)
                        throw FrameError(FrameErrorKind::Decompress, "zlib compression failed");
                }
                at += step;
                encipherWritten();
            }
        }
        zs.next_in = nullptr;
        zs.avail_in = 0;
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
            throw FrameError(FrameErrorKind::Decompress, "zlib compression failed");
        encipherWritten();
        out.resize(ciphered);
        if (out.size() - offset > settings.maxFrameSize)
            throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
        return;
    }
    if (out.size() - offset > settings.maxFrameSize)
        throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    cipher.Encrypt(reinterpret_cast<std::uint8_t*>(out.data() + offset), out.size() - offset);
}

// Inflates an RFC 1950 stream that is deciphered slice by slice just before
// zlib reads it, never producing more than `limit` bytes.
std::string Inflate(std::uint8_t* data, std::size_t size, Pc1& cipher, std::size_t limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw FrameError(FrameErrorKind::Decompress, "zlib initialisation failed");
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

    std::size_t deciphered = 0;
    // Hands zlib the next slice once it has read the last one.
    auto feed = [&] {
        if (zs.avail_in > 0 || deciphered == size) return;
        const std::size_t step = std::min(kSlice, size - deciphered);
        cipher.Decrypt(data + deciphered, step);
        zs.next_in = data + deciphered;
        zs.avail_in = static_cast<uInt>(step);
        deciphered += step;
    };

    std::string out;
    std::size_t chunk = std::min<std::size_t>(std::max<std::size_t>(size * 4, 4096), limit);
    for (;;) {
        feed();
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
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && deciphered == size)
            throw FrameError(FrameErrorKind::Decompress, "compressed body is incomplete");
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            throw FrameError(FrameErrorKind::Decompress, "compressed body is damaged");
        if (zs.avail_out == 0) chunk = std::min<std::size_t>(chunk * 2, 16u * 1024u * 1024u);
    }
    if (zs.avail_in != 0 || deciphered != size)
        throw FrameError(FrameErrorKind::Decompress, "data after the end of the compressed body");
    return out;
}

}  // namespace

std::string EncodePayload(std::string_view body, const FilterSettings& settings) {
    std::string payload;
    AppendPayload(payload, 0, std::span<const std::string_view>(&body, 1), settings);
    return payload;
}

std::string EncodeFrame(std::string_view body, const FilterSettings& settings) {
    return EncodeFrame(std::span<const std::string_view>(&body, 1), settings);
}

std::string EncodeFrame(std::span<const std::string_view> pieces, const FilterSettings& settings) {
    std::string frame;
    AppendPayload(frame, kFrameHeaderSize, pieces, settings);
    const auto n = static_cast<std::uint32_t>(frame.size() - kFrameHeaderSize);
    frame[0] = static_cast<char>(n >> 24);
    frame[1] = static_cast<char>(n >> 16);
    frame[2] = static_cast<char>(n >> 8);
    frame[3] = static_cast<char>(n);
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
    return DecodePayload(std::string(payload), settings);
}

std::string DecodePayload(std::string&& payload, const FilterSettings& settings) {
    if (payload.empty()) throw FrameError(FrameErrorKind::TooLarge, "empty frame");
    if (payload.size() > settings.maxFrameSize)
        throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    auto* data = reinterpret_cast<std::uint8_t*>(payload.data());
    Pc1 cipher(settings.pc1Key);
    cipher.Decrypt(data, 1);
    const std::uint8_t flags = data[0];
    if ((flags & ~kFlagCompressed) != 0)
        throw FrameError(FrameErrorKind::BadFlags, "unknown frame flags (wrong key or damaged frame)");
    if (flags & kFlagCompressed) return Inflate(data + 1, payload.size() - 1, cipher, settings.maxFrameSize);
    cipher.Decrypt(data + 1, payload.size() - 1);
    payload.erase(0, 1);
    return std::move(payload);
}

}  // namespace dms::transport
