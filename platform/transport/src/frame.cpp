// The filter chain of a frame: flags byte + body, zlib (RFC 1950) above the threshold,
// then PC1 over the whole payload; and the reverse on receipt.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "dms/transport/frame.h"

namespace dms::transport {
namespace {

std::size_t TotalSize(std::span<const std::string_view> pieces) {
    std::size_t n = 0;
    for (auto piece : pieces) n += piece.size();
    return n;
}

// Writes the payload's length into the frame's first bytes, big-endian.
void WriteLength(std::string& frame) {
    // The length counts the payload alone, without the header: 300 payload bytes are written as 00
    // 00 01 2C.
    const auto n = static_cast<std::uint32_t>(frame.size() - kFrameHeaderSize);
    frame[0] = static_cast<char>(n >> 24);
    frame[1] = static_cast<char>(n >> 16);
    frame[2] = static_cast<char>(n >> 8);
    frame[3] = static_cast<char>(n);
}

// The payload of pieces (flags byte, then the body, compressed above the
// threshold) written after `offset` bytes of out, then enciphered in place.
void AppendPayload(std::string& out, std::size_t offset, std::span<const std::string_view> pieces,
                   const FilterSettings& settings) {
    const std::size_t size = TotalSize(pieces);
    // The plain size is limited too, because Inflate on the receiving side refuses a body that
    // grows past its maxFrameSize, however small it was when compressed.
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
        // The body is compressed in one pass at the fastest level: the
        // receiver inflates whatever level was used, and the cipher's time
        // grows with every byte that is not saved.
        std::string joined;
        // libdeflate wants one contiguous input: a single piece is read where it lies, and only
        // several pieces are joined in a copy.
        std::string_view body = pieces.size() == 1 ? pieces[0] : std::string_view();
        if (pieces.size() != 1) {
            joined.reserve(size);
            for (auto piece : pieces) joined.append(piece);
            body = joined;
        }
        std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
            libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
        if (!compressor) throw FrameError(FrameErrorKind::Decompress, "compressor initialisation failed");
        // The bound is the worst case for size bytes, so the output is made that large first and
        // cut to what was written afterwards.
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
        out.resize(offset + 1 + bound);
        out[offset] = static_cast<char>(kFlagCompressed);
        const std::size_t written =
            libdeflate_zlib_compress(compressor.get(), body.data(), body.size(), out.data() + offset + 1, bound);
        if (written == 0) throw FrameError(FrameErrorKind::Decompress, "compression failed");
        out.resize(offset + 1 + written);
    }
    // The flags byte counts here: a plain body of exactly maxFrameSize bytes passes the first
    // check and is refused by this one.
    if (out.size() - offset > settings.maxFrameSize)
        throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    // Enciphering starts at the flags byte. The bytes before offset stay in clear, since the
    // length has to be readable before anything is deciphered.
    cipher.Encrypt(reinterpret_cast<std::uint8_t*>(out.data() + offset), out.size() - offset);
}

// Deciphers and inflates an RFC 1950 stream, never producing more than
// `limit` bytes.
std::string Inflate(std::uint8_t* data, std::size_t size, Pc1& cipher, std::size_t limit) {
    // Carries on with the cipher that already deciphered the flags byte; a fresh one would be at
    // the wrong place in the key stream.
    cipher.Decrypt(data, size);
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor) throw FrameError(FrameErrorKind::Decompress, "decompressor initialisation failed");
    // Room for a body eight times the compressed one (text seldom shrinks
    // more), grown when it does not fit.
    std::size_t room = std::min(std::max<std::size_t>(size * 8, 4096), limit);
    // For example, 100 compressed bytes start with 4,096 bytes of room and 1,000 with 8,000,
    // unless limit is lower.
    std::string out;
    for (;;) {
        out.resize(room);
        std::size_t read = 0, produced = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress_ex(decompressor.get(), data, size, out.data(), room,
                                                                   &read, &produced);
        if (rc == LIBDEFLATE_SUCCESS) {
            // The decompressor stops at the end of the zlib stream, so bytes left behind it show
            // up only by comparing the count it read.
            if (read != size) throw FrameError(FrameErrorKind::Decompress, "data after the end of the compressed body");
            out.resize(produced);
            return out;
        }
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) throw FrameError(FrameErrorKind::Decompress, "compressed body is damaged");
        if (room == limit)
            throw FrameError(FrameErrorKind::Decompress, "decompressed body exceeds the frame size limit");
        // The next attempt inflates from the start again, into four times the room; the last
        // possible attempt has exactly limit bytes.
        room = std::min(room * 4, limit);
    }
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
    // Written last, because the payload's size is known only once it has been compressed.
    WriteLength(frame);
    return frame;
}

// All of piece.data is output space while the writer runs; avail_out counts its unused tail, so
// the bytes in use are the difference. Run and Finish rely on that, and nothing else may resize
// the buffer.
struct DeflateWriter::State {
    z_stream stream{};
    DeflatedPiece piece;
    bool finished = false;
    // Harmless after a failed deflateInit2 as well: on a stream without state deflateEnd only
    // returns an error.
    ~State() { deflateEnd(&stream); }

    // Runs the compressor over what is left of the input, growing the output as it fills.
    void Run(int flush) {
        for (;;) {
            // Taken before the resize, which may move the buffer: next_out is then set anew at the
            // same distance from its start. The first call finds an empty buffer and makes it 64
            // KiB; later ones double it.
            const std::size_t used = piece.data.size() - stream.avail_out;
            if (stream.avail_out == 0) {
                piece.data.resize(std::max<std::size_t>(piece.data.size() * 2, 64 * 1024));
                stream.next_out = piece.data.data() + used;
                stream.avail_out = static_cast<uInt>(piece.data.size() - used);
            }
            const int rc = deflate(&stream, flush);
            // Z_BUF_ERROR only says that no progress was possible in this call; the check below
            // decides whether to go on.
            if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("compression failed");
            // Done when the input is taken and, for a flush, the output was not filled.
            if (stream.avail_in == 0 && stream.avail_out != 0) return;
        }
    }
};

DeflateWriter::DeflateWriter() : state_(std::make_unique<State>()) {
    // Negative window bits give raw deflate with a 32 kB window and neither header nor checksum;
    // EncodeFrame writes those around the finished piece.
    if (deflateInit2(&state_->stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("compressor initialisation failed");
}

DeflateWriter::~DeflateWriter() = default;

void DeflateWriter::Write(std::string_view text) {
    State& s = *state_;
    if (s.finished) throw std::logic_error("DeflateWriter: text written after Finish");
    // Checksum and length are those of the plain text, which EncodeFrame needs to combine the
    // checksums of head, piece and tail.
    s.piece.adler = static_cast<std::uint32_t>(
        adler32_z(s.piece.adler, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    s.piece.length += text.size();
    while (!text.empty()) {
        // avail_in is a uInt, so long text goes in slices of at most 1 GiB: 2.5 GiB takes three
        // rounds. Run returns only when a slice is used up, so the caller's text is not needed
        // after Write.
        const std::size_t n = std::min<std::size_t>(text.size(), 1u << 30);
        s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        s.stream.avail_in = static_cast<uInt>(n);
        s.Run(Z_NO_FLUSH);
        text.remove_prefix(n);
    }
}

DeflatedPiece DeflateWriter::Finish() {
    State& s = *state_;
    if (s.finished) throw std::logic_error("DeflateWriter: Finish called twice");
    s.stream.next_in = nullptr;
    s.stream.avail_in = 0;
    // A full flush ends on a byte boundary without marking a last block, so that stored blocks can
    // follow the piece directly.
    s.Run(Z_FULL_FLUSH);
    s.finished = true;
    // Cuts off the unused output space; finished is already set, so neither Write nor Finish can
    // touch the piece once it is moved out.
    s.piece.data.resize(s.piece.data.size() - s.stream.avail_out);
    return std::move(s.piece);
}

namespace {

// Text as deflate stored blocks (at most 65,535 bytes each), starting on a
// byte boundary; the last block of `final` text ends the stream.
void AppendStored(std::string& out, std::string_view text, bool final) {
    // Runs at least once: an empty tail still needs a block to carry the end mark. With final set,
    // 70,000 bytes become blocks of 65,535 and 4,465, and only the second is marked last.
    do {
        const std::size_t n = std::min<std::size_t>(text.size(), 65535);
        const bool last = final && n == text.size();
        out += static_cast<char>(last ? 1 : 0);
        // The length goes low byte first, followed by its complement: 300 gives 2C 01 D3 FE.
        out += static_cast<char>(n & 0xff);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xff);
        out += static_cast<char>((~n >> 8) & 0xff);
        out.append(text.data(), n);
        text.remove_prefix(n);
    } while (!text.empty());
}

}  // namespace

// Wraps an already deflated piece into one zlib stream without compressing it again: head and tail
// go around it as stored blocks. DecodePayload reads the result like any other compressed frame.
std::string EncodeFrame(std::string_view head, const DeflatedView& piece, std::string_view tail,
                        const FilterSettings& settings) {
    const std::size_t size = head.size() + piece.length + tail.size();
    if (size > settings.maxFrameSize) throw FrameError(FrameErrorKind::TooLarge, "body exceeds the frame size limit");
    std::string frame;
    // The 3 are the flags byte and the zlib header; the 32 leave room for block headers and
    // checksum. Longer head or tail texts need more block headers, and the string then simply
    // grows.
    frame.reserve(kFrameHeaderSize + 3 + head.size() + piece.data.size() + tail.size() + 32);
    frame.resize(kFrameHeaderSize);
    frame += static_cast<char>(kFlagCompressed);
    frame += '\x78';  // deflate, 32 kB window
    // The two header bytes read as one number, 0x7801 or 30,721, must be a multiple of 31.
    frame += '\x01';  // fastest level, header check
    AppendStored(frame, head, false);
    frame.append(reinterpret_cast<const char*>(piece.data.data()), piece.data.size());
    AppendStored(frame, tail, true);
    // 1 is the Adler-32 of no data. The parts are combined in stream order, each with its plain
    // length, which gives the checksum of the whole body without reading the piece's text.
    uLong adler = adler32_z(1, reinterpret_cast<const Bytef*>(head.data()), head.size());
    adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length));
    adler = adler32_combine(adler, adler32_z(1, reinterpret_cast<const Bytef*>(tail.data()), tail.size()),
                            static_cast<z_off_t>(tail.size()));
    // The checksum goes high byte first, unlike the lengths of the stored blocks.
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>((adler >> shift) & 0xff);
    const std::size_t n = frame.size() - kFrameHeaderSize;
    if (n > settings.maxFrameSize) throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    Pc1 cipher(settings.pc1Key);
    cipher.Encrypt(reinterpret_cast<std::uint8_t*>(frame.data() + kFrameHeaderSize), n);
    WriteLength(frame);
    return frame;
}

std::size_t DecodeFrameLength(const unsigned char* header, const FilterSettings& settings) {
    const std::uint32_t n = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                            (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    // Even an empty body has its flags byte, so no valid frame has length zero.
    if (n == 0) throw FrameError(FrameErrorKind::TooLarge, "empty frame");
    if (n > settings.maxFrameSize) throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    return n;
}

std::string DecodePayload(std::string_view payload, const FilterSettings& settings) {
    // Copied because deciphering overwrites its input.
    return DecodePayload(std::string(payload), settings);
}

std::string DecodePayload(std::string&& payload, const FilterSettings& settings) {
    if (payload.empty()) throw FrameError(FrameErrorKind::TooLarge, "empty frame");
    if (payload.size() > settings.maxFrameSize)
        throw FrameError(FrameErrorKind::TooLarge, "frame exceeds the size limit");
    auto* data = reinterpret_cast<std::uint8_t*>(payload.data());
    Pc1 cipher(settings.pc1Key);
    // The flags byte is deciphered alone, since it decides how the rest is read; the cipher keeps
    // its state between calls, so the rest must follow in order.
    cipher.Decrypt(data, 1);
    const std::uint8_t flags = data[0];
    if ((flags & ~kFlagCompressed) != 0)
        throw FrameError(FrameErrorKind::BadFlags, "unknown frame flags (wrong key or damaged frame)");
    if (flags & kFlagCompressed) return Inflate(data + 1, payload.size() - 1, cipher, settings.maxFrameSize);
    cipher.Decrypt(data + 1, payload.size() - 1);
    // Drops the flags byte in place, so a plain body is returned in the payload's own buffer.
    payload.erase(0, 1);
    return std::move(payload);
}

}  // namespace dms::transport
