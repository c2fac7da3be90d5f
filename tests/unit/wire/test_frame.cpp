/*
 * Pins down the byte format of a frame from both sides. A body gets a flags byte, is compressed
 * with zlib when it is long enough, is enciphered with Pc1 under the key of the settings and then
 * goes behind a four-byte length; decoding undoes these steps in reverse. Small helpers apply or
 * undo one step alone, so a test can look inside a payload or forge a bad one. Damaged or
 * oversized input has to end in a FrameError of a given kind. A middle compressed beforehand by a
 * DeflateWriter can be framed too, once Finish has been called.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "dms/transport/frame.h"

using namespace dms::transport;

namespace {

FilterSettings WithKey(std::string key) {
    FilterSettings s;
    s.pc1Key = std::move(key);
    return s;
}

// The payload with only the cipher undone: flags byte + (maybe compressed) body.
std::string Decipher(std::string payload, const std::string& key) {
    // The payload is a copy and is changed in place. Each call builds a new Pc1, so no cipher
    // state carries over from one payload to the next.
    Pc1(key).Decrypt(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
    return payload;
}

// Lets a test choose the flags byte and the body freely and still pass the cipher, so that the
// decoder's later checks are the ones reached.
std::string Encipher(std::string payload, const std::string& key) {
    Pc1(key).Encrypt(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
    return payload;
}

std::string Zlib(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

// A zlib stream of `total` zero bytes, built without holding them in memory.
std::string ZeroBomb(std::size_t total) {
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, Z_BEST_COMPRESSION), Z_OK);
    std::string zeros(1 << 20, '\0'), out, chunk(1 << 16, '\0');
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(zeros.size(), total - done);
        done += n;
        zs.next_in = reinterpret_cast<Bytef*>(zeros.data());
        zs.avail_in = static_cast<uInt>(n);
        // `done` already counts this slice, so the last one carries Z_FINISH, which writes the end
        // of the stream. With 80 MiB in slices of 1 MiB that is the 80th round.
        const int flush = done == total ? Z_FINISH : Z_NO_FLUSH;
        // A full output chunk may mean that deflate has more to give, so it is called again with
        // the chunk emptied; a partly filled one means this slice has been dealt with.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
            zs.avail_out = static_cast<uInt>(chunk.size());
            deflate(&zs, flush);
            out.append(chunk.data(), chunk.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

FrameErrorKind DecodeErrorKind(std::string_view payload, const FilterSettings& s) {
    try {
        DecodePayload(payload, s);
    } catch (const FrameError& e) {
        return e.Kind();
    }
    ADD_FAILURE() << "payload decoded";
    return FrameErrorKind::Io;
}

}  // namespace

TEST(FrameFilters, CompressOnlyAboveThreshold) {
    const auto s = WithKey("chave");
    struct Case {
        std::size_t size;
        bool compressed;
    };
    // The threshold itself stays uncompressed: 1024 has flags byte 0 and 1025 has 1. An empty body
    // still gives a payload of one byte, the flags.
    for (const Case c : {Case{0, false}, Case{10, false}, Case{1024, false}, Case{1025, true}, Case{200000, true}}) {
        const std::string body(c.size, 'x');
        const std::string payload = EncodePayload(body, s);
        const std::string plain = Decipher(payload, s.pc1Key);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(plain[0], c.compressed ? '\x01' : '\x00') << c.size;
        if (c.compressed) {
            EXPECT_LT(payload.size(), body.size()) << c.size;
        } else {
            EXPECT_EQ(plain.substr(1), body);
        }
        EXPECT_EQ(DecodePayload(payload, s), body) << c.size;
    }
}

TEST(FrameFilters, ThresholdIsASetting) {
    auto s = WithKey("k");
    s.compressMoreThan = 10;
    EXPECT_EQ(Decipher(EncodePayload("0123456789", s), "k")[0], '\x00');
    // Eleven different characters give zlib nothing to save, yet they are compressed: the length
    // alone decides.
    EXPECT_EQ(Decipher(EncodePayload("0123456789A", s), "k")[0], '\x01');
}

TEST(FrameFilters, RandomBodiesRoundTripThroughFrames) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto s = WithKey("0123456789abcdef");
    for (std::size_t n : {1u, 100u, 1024u, 1025u, 5000u, 300000u}) {
        std::string body(n, '\0');
        for (auto& ch : body) ch = static_cast<char>(byte(rng));
        const std::string frame = EncodeFrame(body, s);
        const auto* h = reinterpret_cast<const unsigned char*>(frame.data());
        const std::size_t len = DecodeFrameLength(h, s);
        ASSERT_EQ(len, frame.size() - 4);
        EXPECT_EQ(DecodePayload(std::string_view(frame).substr(4), s), body);
    }
}

TEST(FrameFilters, WorkedExampleOfTheProtocolPage) {
    // The exact bytes docs/protocol.md shows for this body and key.
    const std::string frame = EncodeFrame(R"({"op":"disconnect","id":9})", WithKey("chave-de-exemplo"));
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Going through unsigned char keeps bytes above 127 from becoming negative indexes. The prefix
    // 0000001b is 27: one flags byte and the 26 of the body.
    for (unsigned char c : frame) (hex += digits[c >> 4]) += digits[c & 15];
    EXPECT_EQ(hex, "0000001b66bc17478a2628f6e6be3287d669f056e3c6ed948f5d8e2517b226");
}

TEST(FrameFilters, LengthPrefixIsBigEndian) {
    const auto s = WithKey("k");
    const std::string body(300, 'a');
    const std::string frame = EncodeFrame(body, s);
    // The length argument is needed because the text starts with a zero byte, where a plain C
    // string would end. 0x012d is 256 + 45.
    EXPECT_EQ(frame.substr(0, 4), std::string("\x00\x00\x01\x2d", 4));  // 301 = flags + 300
}

// Deciphering with a wrong key gives noise. Its first byte is mostly no valid flags value; when it
// happens to be 0 the noise comes back as a body, which must not parse as JSON, and when it is 1
// inflating it must fail. The short body travels plain and the long one compressed.
TEST(FrameFilters, WrongKeyNeverYieldsTheBody) {
    const std::string body = R"({"op":"call","id":2,"class":"TdmConexaoServer","method":"ConectaBanco","params":[]})";
    const std::string big = R"({"op":"call","id":3,"params":[")" + std::string(3000, 'z') + "\"]}";
    std::mt19937 rng(99);
    for (int n = 0; n < 200; ++n) {
        const std::string wrong = "key-" + std::to_string(rng());
        for (const std::string* b : {&body, &big}) {
            const std::string payload = EncodePayload(*b, WithKey("the-right-key"));
            try {
                const std::string got = DecodePayload(payload, WithKey(wrong));
                EXPECT_TRUE(nlohmann::json::parse(got, nullptr, false).is_discarded()) << wrong;
            } catch (const FrameError& e) {
                EXPECT_TRUE(e.Kind() == FrameErrorKind::BadFlags || e.Kind() == FrameErrorKind::Decompress)
                    << static_cast<int>(e.Kind());
            }
        }
    }
}

TEST(FrameFilters, LengthOutsideLimitsIsTooLarge) {
    FilterSettings s;
    struct Case {
        const char* header;
        bool ok;
    };
    // The default limit is 0x04000000, or 64 MiB: that length passes and one more is refused. Zero
    // is refused too, since a payload has at least its flags byte.
    for (const Case c : {Case{"\x00\x00\x00\x00", false}, Case{"\xff\xff\xff\xff", false},
                         Case{"\x04\x00\x00\x01", false}, Case{"\x04\x00\x00\x00", true},
                         Case{"\x00\x00\x00\x01", true}}) {
        const auto* h = reinterpret_cast<const unsigned char*>(c.header);
        if (c.ok) {
            EXPECT_NO_THROW(DecodeFrameLength(h, s));
        } else {
            try {
                DecodeFrameLength(h, s);
                ADD_FAILURE() << "accepted a bad length";
            } catch (const FrameError& e) {
                EXPECT_EQ(e.Kind(), FrameErrorKind::TooLarge);
            }
        }
    }
    EXPECT_EQ(DecodeErrorKind("", s), FrameErrorKind::TooLarge);
}

TEST(FrameFilters, EncoderRefusesPayloadAboveLimit) {
    auto s = WithKey("k");
    s.maxFrameSize = 100;
    s.compressMoreThan = 1 << 20;
    // The flags byte counts toward the limit: 99 + 1 is exactly 100, while 100 + 1 is too much.
    // The raised threshold keeps both bodies uncompressed.
    EXPECT_NO_THROW(EncodeFrame(std::string(99, 'a'), s));
    try {
        EncodeFrame(std::string(100, 'a'), s);
        ADD_FAILURE();
    } catch (const FrameError& e) {
        EXPECT_EQ(e.Kind(), FrameErrorKind::TooLarge);
    }
}

// A body above the limit is refused even when it would compress below it: a
// receiver with the same limit could not inflate it.
TEST(FrameFilters, EncoderRefusesABodyAboveTheLimitThatCompressesBelowIt) {
    auto s = WithKey("k");
    s.maxFrameSize = 1000;
    s.compressMoreThan = 0;
    EXPECT_LT(EncodeFrame(std::string(999, 'a'), s).size(), 100u);
    try {
        EncodeFrame(std::string(1001, 'a'), s);
        ADD_FAILURE() << "sent a body the peer cannot inflate";
    } catch (const FrameError& e) {
        EXPECT_EQ(e.Kind(), FrameErrorKind::TooLarge);
    }
}

TEST(FrameFilters, UnknownFlagBitsAreRefused) {
    const auto s = WithKey("k");
    for (char flags : {'\x02', '\x80', '\x03'})
        EXPECT_EQ(DecodeErrorKind(Encipher(std::string(1, flags) + "{}", "k"), s), FrameErrorKind::BadFlags);
}

TEST(FrameFilters, DamagedCompressedBodiesAreRefused) {
    const auto s = WithKey("k");
    const std::string packed = Zlib(std::string(5000, 'q'));
    std::string corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x55;
    // In turn: no stream at all, one cut short, one with bytes after its end, one damaged in the
    // middle, and text that was never zlib.
    for (const std::string& body :
         {std::string(), packed.substr(0, packed.size() / 2), packed + "trailing", corrupt, std::string("not zlib")})
        EXPECT_EQ(DecodeErrorKind(Encipher("\x01" + body, "k"), s), FrameErrorKind::Decompress);
}

TEST(FrameFilters, InflateStopsAtTheLimit) {
    auto s = WithKey("k");
    s.maxFrameSize = 4096;
    // The limit applies here to the inflated body without the flags byte. Crossing it while
    // inflating is reported as Decompress, not as TooLarge.
    const std::string payload = Encipher("\x01" + Zlib(std::string(4096, 'a')), "k");
    EXPECT_EQ(DecodePayload(payload, s).size(), 4096u);  // exactly the limit is fine
    s.maxFrameSize = 4095;
    EXPECT_EQ(DecodeErrorKind(payload, s), FrameErrorKind::Decompress);
}

TEST(FrameFilters, ZlibBombIsRefused) {
    // 80 MiB of zeros packs into well under 100 KiB; inflating must stop at 64 MiB.
    const std::string bomb = ZeroBomb(80u << 20);
    // The packed size is far below the frame limit, so the refusal has to come from inflating.
    ASSERT_LT(bomb.size(), 200000u);
    EXPECT_EQ(DecodeErrorKind(Encipher("\x01" + bomb, "k"), WithKey("k")), FrameErrorKind::Decompress);
}

// A body whose middle was compressed while it was written: the frame carries
// one zlib stream that the usual reading and zlib itself both inflate to the
// whole body, whatever the sizes of its parts.
TEST(FrameFilters, APieceCompressedBeforehandTravelsBetweenItsHeadAndTail) {
    const auto s = WithKey("chave de teste");
    std::mt19937 random(7);
    auto text = [&random](std::size_t n) {
        std::string t(n, ' ');
        for (char& c : t) c = "[],0123456789\"abcdeçã"[random() % 22];
        return t;
    };
    struct Case {
        std::size_t head;
        std::vector<std::size_t> writes;  // the middle, in the pieces it is written in
        std::size_t tail;
    };
    // A stored deflate block holds at most 65535 bytes, so 70000 bytes need two of them: 65535 and
    // 4465.
    const Case cases[] = {
        {0, {}, 0},                          // nothing at all
        {30, {}, 3},                         // an empty middle
        {30, {1}, 0},                        // an empty tail
        {70000, {100, 5000}, 4},             // a head past one stored block
        {200, {65536, 65536, 1, 300000}, 3}, // a middle past the writer's first buffer
        {10, {3u << 20}, 70000},             // one large write, a long tail
    };
    for (const Case& c : cases) {
        const std::string head = text(c.head), tail = text(c.tail);
        std::string middle;
        DeflateWriter writer;
        for (std::size_t n : c.writes) {
            const std::string part = text(n);
            writer.Write(part);
            middle += part;
        }
        const DeflatedPiece piece = writer.Finish();
        EXPECT_EQ(piece.length, middle.size());
        // The zlib stream ends in an Adler-32 of the whole body. Joining the checksums of the
        // parts needs the piece's own checksum and its uncompressed length, so both go with the
        // data.
        const std::string frame = EncodeFrame(head, DeflatedView{piece.data, piece.adler, piece.length}, tail, s);
        const std::string payload = frame.substr(kFrameHeaderSize);
        ASSERT_EQ(DecodeFrameLength(reinterpret_cast<const unsigned char*>(frame.data()), s), payload.size());
        const std::string body = head + middle + tail;
        EXPECT_TRUE(DecodePayload(payload, s) == body) << c.head << " + " << middle.size() << " + " << c.tail;
        // zlib's own inflate, checksum included, agrees.
        const std::string plain = Decipher(payload, s.pc1Key);
        // A body built around a piece is flagged as compressed whatever its size, even when it is
        // empty and far below the threshold.
        ASSERT_EQ(plain[0], '\x01');
        std::string inflated(body.size() + 1, '\0');
        uLongf size = static_cast<uLongf>(inflated.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                             reinterpret_cast<const Bytef*>(plain.data() + 1), static_cast<uLong>(plain.size() - 1)),
                  Z_OK);
        inflated.resize(size);
        EXPECT_TRUE(inflated == body);
    }
}

TEST(FrameFilters, APieceCompressedBeforehandKeepsTheSizeLimit) {
    auto s = WithKey("k");
    DeflateWriter writer;
    writer.Write(std::string(5000, 'a'));
    const DeflatedPiece piece = writer.Finish();
    EXPECT_THROW(writer.Write("more"), std::logic_error);
    const DeflatedView view{piece.data, piece.adler, piece.length};
    // The limit counts the uncompressed body: 5 + 5000 + 5 is 5010. The piece's small compressed
    // size does not help it pass.
    s.maxFrameSize = 5010;
    EXPECT_NO_THROW(EncodeFrame("12345", view, "12345", s));  // exactly the limit
    s.maxFrameSize = 5009;
    try {
        EncodeFrame("12345", view, "12345", s);
        FAIL() << "a body above the limit was framed";
    } catch (const FrameError& e) {
        EXPECT_EQ(e.Kind(), FrameErrorKind::TooLarge);
    }
}
