// The editor link's frame readers: the TCP reassembly fed in chunks the input chooses, and the datagram check.
// The first byte picks the chunk size (1 + its value) and the frame cap (bit 7: 64 bytes, else the default); the
// rest is the stream. Every frame handed out must lie within the bytes fed, have a known id, a length in whole
// words within the cap, and its trailer when the total says so; a frame the datagram check takes must be one the
// reassembly would hand out whole.
#include <cstdlib>

#include "editorlink/net_frame.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = 1 + (data[0] & 0x7F);
    const uint32_t cap = (data[0] & 0x80) ? 64u : kZWNetDefaultFrameCap;
    const uint8_t* input = data + 1;
    const size_t n = size - 1;
    ZWNetFrameReader reader(cap);
    size_t fed = 0, out = 0;
    while (fed < n) {
        const size_t piece = std::min(chunk, n - fed);
        reader.Append(input + fed, piece);
        fed += piece;
        const uint8_t* f;
        size_t total;
        int r;
        while ((r = reader.Next(&f, &total)) == kZWNetFrame) {
            const uint32_t id = LoadLE32(f), length = LoadLE32(f + 4);
            if (!ZWNetIsKnownId(id) || length % 4 || length > cap) std::abort();
            if (total != 8 + size_t(length) && !(total == 16 + size_t(length) && LoadLE32(f + 8 + length) == kZWNetTrailerMarker))
                std::abort();
            out += total;
            if (out > fed) std::abort();
        }
        if (r == kZWNetBadFrame) break;
    }
    if (ZWNetCheckDatagram(input, n, cap)) {
        ZWNetFrameReader whole(cap);
        whole.Append(input, n);
        const uint8_t* f;
        size_t total;
        if (whole.Next(&f, &total) != kZWNetFrame || total != n) std::abort();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    std::vector<uint8_t> stream;
    const uint32_t words[3] = {1, 2, 3};
    ZWNetWriteFrame(stream, 0x40000201u, words, 12, true, 9);
    ZWNetWriteFrame(stream, 0x10000004u, words, 4);
    ZWNetWriteFrame(stream, 0x9999u, nullptr, 0);
    for (uint8_t chunk : {0, 4, 127}) seeds.Add("stream-" + std::to_string(chunk), {chunk}, stream);
    seeds.Add("datagram", {3}, ZWNetMakeFrame(0x1000000Cu, words, 8));
    seeds.Add("capped", {0x85}, ZWNetMakeFrame(0x10000034u, std::vector<uint8_t>(68).data(), 68));
}
