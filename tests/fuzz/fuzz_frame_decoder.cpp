// Fuzzes what a server reads from an untrusted peer: the frame stream
// (length prefix, then payload), each payload through the filters, and the
// body through the JSON parser. Any crash, leak or undefined behaviour is a bug;
// FrameError is the expected way to refuse input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dms/transport/frame.h"

namespace {

using dms::transport::FilterSettings;
using dms::transport::FrameError;

const FilterSettings& Settings() {
    static const FilterSettings s = [] {
        FilterSettings f;
        f.pc1Key = "fuzz-frame-key";      // the seed corpus is enciphered with this key
        f.maxFrameSize = 1u << 20;        // the same code paths as 64 MiB, faster runs
        return f;
    }();
    return s;
}

void ParseBody(std::string_view payload) {
    try {
        const std::string body = dms::transport::DecodePayload(payload, Settings());
        const auto json = nlohmann::json::parse(body, nullptr, false);
        (void)json.is_discarded();
    } catch (const FrameError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // (a) The input as a stream of frames.
    std::size_t at = 0;
    while (size - at >= dms::transport::kFrameHeaderSize) {
        std::size_t length = 0;
        try {
            length = dms::transport::DecodeFrameLength(data + at, Settings());
        } catch (const FrameError&) {
            break;
        }
        at += dms::transport::kFrameHeaderSize;
        if (size - at < length) break;  // a truncated frame
        ParseBody(bytes.substr(at, length));
        at += length;
    }

    // (b) The whole input as one payload.
    ParseBody(bytes);
    return 0;
}
