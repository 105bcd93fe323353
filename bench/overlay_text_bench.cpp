// Overlay text: laying out and submitting 200 lines of text a frame, against a plain copy of the same glyph quads
// into the vertex array and the same draws. The counter "ratio" is the text's time over the copy's. The copy
// is the last step of the text's own work, so the baseline cannot lose.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/gfx/gfx_device.h"
#include "render/device_user.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/vertex_format.h"
#include "tools/qentara-font/font_baker.h"

namespace {

constexpr int kLines = 200;

struct Setup {
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    std::vector<std::string> lines;
    std::vector<TextCommand> commands;
    Setup() {
        system = GfxCreateNullSystem();
        GfxPresentParameters pp;
        pp.backBufferWidth = 640;
        pp.backBufferHeight = 480;
        pp.backBufferFormat = kGfxFmtA8R8G8B8;
        system->CreateDevice(0, kGfxDevTypeHal, nullptr, 0, &pp, &device);
        MainDevice.device = device;
        InitStandardVertexFormats();
        std::vector<BakedGlyph> glyphs(kBakedGlyphCount);
        for (int i = 0; i < kBakedGlyphCount; ++i) {
            glyphs[size_t(i)].advance = int16_t(6 + i % 4);
            glyphs[size_t(i)].glyphHeight = 14;
            glyphs[size_t(i)].ascent = 11;
            glyphs[size_t(i)].u = float(i) / 256.0f;
            glyphs[size_t(i)].width = 1.0f / 256.0f;
            glyphs[size_t(i)].height = 0.05f;
        }
        const std::vector<uint8_t> record = WriteFontRecord(1, 14, glyphs);
        RegisterBitmapFont(record.data(), record.size(), nullptr, 0);
        for (int i = 0; i < kLines; ++i) {
            char line[128];
            std::snprintf(line, sizeof line, "Line %03d: \x07" "c255,200,80\x07" "%5.2f fps (%d/%d) actor_%d \x07r\x07" "ok",
                          i, 30.0 + i * 0.1, i, i * 3, i * 7);
            lines.push_back(line);
        }
        for (int i = 0; i < kLines; ++i) {
            TextCommand c;
            c.string = lines[size_t(i)].c_str();
            c.x = 8.0f;
            c.y = 12.0f + float(i % 40) * 11.0f;
            c.flags = kTextColour;
            c.colour = 0xFFE0E0E0u;
            commands.push_back(c);
        }
    }
};

Setup& Shared() {
    static Setup s;
    return s;
}

void BM_OverlayText200Lines(benchmark::State& state) {
    Setup& s = Shared();
    // The baseline's quads, laid out once.
    std::vector<std::vector<TextQuad>> laid(kLines);
    for (int i = 0; i < kLines; ++i) LayoutText(s.commands[size_t(i)], laid[size_t(i)]);
    std::vector<uint16_t> indices(kTextIndexCount);
    for (int j = 0; j < kTextIndexCount; ++j) indices[size_t(j)] = uint16_t(j - 2 * (j / 6) - ((j % 6) / 4));
    std::vector<TextVertex> vertices;
    double text = 0.0, copy = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (const TextCommand& c : s.commands) DrawDebugText(c);
        auto t1 = std::chrono::steady_clock::now();
        s.device->Present(nullptr, nullptr, nullptr, nullptr);
        auto t2 = std::chrono::steady_clock::now();
        for (const std::vector<TextQuad>& quads : laid) {
            vertices.clear();
            for (const TextQuad& q : quads) vertices.insert(vertices.end(), q.corners, q.corners + 4);
            const uint32_t n = uint32_t(quads.size());
            s.device->DrawIndexedPrimitiveUP(kGfxPtTriangleStrip, 0, n * 4, n * 6 - 4, indices.data(), kGfxFmtIndex16,
                                             vertices.data(), sizeof(TextVertex));
        }
        auto t3 = std::chrono::steady_clock::now();
        s.device->Present(nullptr, nullptr, nullptr, nullptr);
        text += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ratio"] = copy > 0.0 ? text / copy : 0.0;
}

}  // namespace

BENCHMARK(BM_OverlayText200Lines)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
