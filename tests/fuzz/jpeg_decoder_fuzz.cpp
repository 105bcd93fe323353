// The JPEG decoder, all the way to the last scanline, and the three decodes from memory into a square buffer.
// Seeds are the test corpus forms, encoded with libjpeg-turbo.
#include <cstring>
#include <vector>

#include "models/images/jpeg_decoder.h"
#include "models/images/jpeg_images.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/models/images/jpeg_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        jpeg_decoder_memory_stream stream(data, size);
        JpegDecoder decoder(&stream);
        if (decoder.GetStatus() == 0 && decoder.BeginDecoding() == 0) {
            const size_t want = size_t(decoder.GetWidth()) * size_t(decoder.GetBytesPerPixel());
            for (;;) {
                const void* line = nullptr;
                uint32_t length = 0;
                if (decoder.Decode(&line, &length) != 0) break;
                if (length != want) std::abort();
                volatile uint8_t sink = static_cast<const uint8_t*>(line)[length - 1];
                (void)sink;
            }
        }
    }
    int32_t w = 0, h = 0, c = 0;
    if (DecodeJpegInfo(data, size, w, h, c) && w == h && w <= 256) {
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        DecodeJpegColour(data, size, pixels.data(), w);
        DecodeJpegAlpha(data, size, pixels.data(), w);
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    for (const JpegCorpusCase& c : kJpegSeedCases) seeds.Add(c.name, EncodeCorpusJpeg(c));
}
