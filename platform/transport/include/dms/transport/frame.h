// Frames of the wire protocol: a 4-byte big-endian length, then the payload.
// The payload is a flags byte and the body, passed through the filters:
// zlib compression for bodies above the threshold, then the PC1 cipher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dms::transport {

inline constexpr std::size_t kMaxFrameSize = 64u * 1024u * 1024u;
// What a connection may send before it has logged in: a connect request with
// its properties is well under a kilobyte.
inline constexpr std::size_t kMaxLoginFrameSize = 64u * 1024u;
inline constexpr std::size_t kDefaultCompressMoreThan = 1024;
inline constexpr std::uint8_t kFlagCompressed = 0x01;

struct FilterSettings {
    std::string pc1Key;                                   // padded with zero bytes to 16
    std::size_t compressMoreThan = kDefaultCompressMoreThan;
    std::size_t maxFrameSize = kMaxFrameSize;             // also the limit of a decompressed body
};

// Why a frame could not be read. Every kind but Closed means the stream can
// no longer be trusted and the connection is closed after the answer.
enum class FrameErrorKind {
    Closed,      // the peer closed between frames (not an error)
    Truncated,   // the peer closed or stopped in the middle of a frame
    TooLarge,    // length above the limit, or zero
    BadFlags,    // the deciphered flags byte has unknown bits (wrong key, damage)
    Decompress,  // the compressed body does not inflate, or inflates past the limit
    Io,          // socket error
};

class FrameError : public std::runtime_error {
public:
    FrameError(FrameErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    FrameErrorKind Kind() const noexcept { return kind_; }

private:
    FrameErrorKind kind_;
};

// The public 128-bit PC1 cipher (Pukall). State starts afresh from the key
// for every frame.
class Pc1 {
public:
    explicit Pc1(std::string_view key);
    void Encrypt(std::uint8_t* data, std::size_t size);
    void Decrypt(std::uint8_t* data, std::size_t size);

    // What one key gives for each of the 256 states its words can be in
    // (defined with the cipher; shared by every cipher of that key).
    struct Tabela;

private:
    template <bool kEncrypt>
    void Apply(std::uint8_t* data, std::size_t size);
    const Tabela* tabela_ = nullptr;           // the process's table of the key, or propria_
    std::shared_ptr<const Tabela> propria_;  // the cipher's own, for a key beyond the process's
    std::uint8_t xor_ = 0;  // every plain byte so far, xor-ed together
    std::uint16_t x1a2_ = 0, si_ = 0;
};

// Body -> payload (filters applied). Body -> whole frame (length prefix added).
// Both throw FrameError(TooLarge) when the body or the payload would exceed
// maxFrameSize (a receiver with the same limit could not inflate a larger body).
std::string EncodePayload(std::string_view body, const FilterSettings& settings);
std::string EncodeFrame(std::string_view body, const FilterSettings& settings);
// The frame of a body given in pieces (their concatenation), written without
// joining them first.
std::string EncodeFrame(std::span<const std::string_view> pieces, const FilterSettings& settings);
// Text compressed as it is written (raw deflate at zlib's fastest level),
// for a body whose middle is produced a little at a time, possibly on
// another thread than the one that sends it: Finish ends it on a full flush,
// so that a frame's zlib stream can carry it between texts compressed apart.
struct DeflatedPiece {
    std::vector<std::uint8_t> data;
    std::uint32_t adler = 1;  // adler-32 of the text it inflates to
    std::size_t length = 0;   // that text's length
};

class DeflateWriter {
public:
    DeflateWriter();
    ~DeflateWriter();
    DeflateWriter(const DeflateWriter&) = delete;
    DeflateWriter& operator=(const DeflateWriter&) = delete;
    // Throws std::runtime_error when the compressor fails.
    void Write(std::string_view text);
    // The piece written so far; the writer takes no more text.
    DeflatedPiece Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A view of a piece that lies elsewhere (the bytes as Finish gave them).
struct DeflatedView {
    std::span<const std::uint8_t> data;
    std::uint32_t adler = 1;
    std::size_t length = 0;
};

// The frame of the body head + piece + tail, its payload one zlib stream:
// the head and the tail in stored blocks around the piece as it is. Throws
// FrameError(TooLarge) as EncodeFrame does.
std::string EncodeFrame(std::string_view head, const DeflatedView& piece, std::string_view tail,
                        const FilterSettings& settings);

// Payload -> body; throws FrameError (BadFlags, Decompress, TooLarge). The
// second form deciphers the payload where it lies.
std::string DecodePayload(std::string_view payload, const FilterSettings& settings);
std::string DecodePayload(std::string&& payload, const FilterSettings& settings);

inline constexpr std::size_t kFrameHeaderSize = 4;
// The payload length of a frame from its 4-byte big-endian prefix; throws
// FrameError(TooLarge) when it is zero or above settings.maxFrameSize, so the
// reader checks it before allocating anything.
std::size_t DecodeFrameLength(const unsigned char* header, const FilterSettings& settings);

}  // namespace dms::transport
