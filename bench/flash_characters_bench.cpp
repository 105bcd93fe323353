// The movie player's characters, on movies the movie builder makes.
//   BM_LayoutText: the layout of a text field's 2,000-character text into a 400-twip box (wrapping at breaks,
//     spaces merged, records made), against a plain walk that only sums the glyph advances of the same text
//     ("ratio_to_walk").
//   BM_DisplayHud: Display of a HUD of 300 shapes and 40 static texts of 20 glyphs through the null renderer,
//     against a loop that issues the same renderer calls with the same arguments, made beforehand
//     ("ratio_to_calls").
#include "movie_builder.h"
#include "vantalib/characters/edit_text.h"
#include "vantalib/characters/font.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vantalib;

constexpr int kTextLength = 2000;
constexpr int kShapes = 300;
constexpr int kTexts = 40;
constexpr int kGlyphsPerText = 20;
constexpr float kFontHeight = 60.0f;

// Letters a..z of advances 300..700 and the space, each glyph a textured quad.
std::string FontDescription() {
    std::string font = "font 9 BenchFont layout 800 224 0\n  glyph 32 250\n";
    for (int c = 'a'; c <= 'z'; ++c) {
        const int advance = 300 + (c * 37) % 400;
        font += "  glyph " + std::to_string(c) + " " + std::to_string(advance) + "\n    vertices 0 -800 " +
                std::to_string(advance) + " -800 0 224 " + std::to_string(advance) +
                " 224\n    group 0 0 1 2 3\n  texture bitmap 0 256 256 rect 0 -800 3200 2400\n";
    }
    return font;
}

// Words of two to eight letters.
std::string Words(int length, uint32_t seed) {
    std::string text;
    while (int(text.size()) < length) {
        seed = seed * 1664525u + 1013904223u;
        const int word = 2 + int(seed >> 29);
        for (int i = 0; i < word && int(text.size()) < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += char('a' + (seed >> 24) % 26);
        }
        if (int(text.size()) < length) text += ' ';
    }
    return text;
}

CRef<CMovieDefinitionImpl> Build(const std::string& description) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qentara_movie::CompileMovieDescription(description, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return CRef<CMovieDefinitionImpl>();
    }
    CRAMStream stream(bytes.data(), uint32_t(bytes.size()));
    CRef<CMovieDefinitionImpl> definition(CreateMovieDefinition(stream));
    if (definition) definition->DropRef();
    return definition;
}

CRef<CMovieRoot> Start(CMovieDefinitionImpl* definition) {
    CRef<CMovieRoot> root(definition->CreateInstance());
    root->DropRef();
    root->SetViewport(0, 0, 1280, 720);
    root->Advance(1.0f / 30.0f);
    return root;
}

template <typename F>
double SecondsPer(F&& f, int passes) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}

struct LayoutFixture {
    CNullRenderer renderer;
    CRef<CMovieDefinitionImpl> definition;
    CRef<CMovieRoot> root;
    CEDITTEXTCHARACTER* field = nullptr;
    CDefineFont* font = nullptr;
    CASValue texts[2];
    std::vector<int32_t> codes;

    LayoutFixture() {
        SetCurrentRenderer(&renderer);
        definition = Build("movie 1280 720\n" + FontDescription() + "edittext 20 bounds 0 0 400 400 font 9 " +
                           std::to_string(int(kFontHeight)) + " var field\nplace 20 depth 1\nshow\n");
        if (!definition) return;
        root = Start(definition.Get());
        field = dynamic_cast<CEDITTEXTCHARACTER*>(root->GetRootSprite()->GetDisplayList().FindAtDepth(1));
        font = definition->GetFont(9)->AsFont();
        // Two texts that differ in their last letter, so each setting lays out.
        const std::string a = Words(kTextLength, 7), b = a.substr(0, a.size() - 1) + (a.back() == 'q' ? 'r' : 'q');
        texts[0].SetString(a.c_str());
        texts[1].SetString(b.c_str());
        for (char c : a) codes.push_back(uint8_t(c));
    }
    // Only the advances: the glyph of each code, its advance at the field's scale.
    float Walk() const {
        const float s = kFontHeight / 1024.0f;
        float x = 0.0f;
        for (int32_t c : codes) x += font->GetAdvance(font->GetGlyphIndex(c)) * s;
        return x;
    }
};

void BM_LayoutText(benchmark::State& state) {
    LayoutFixture f;
    if (!f.field || !f.font) {
        state.SkipWithError("the bench movie does not load");
        return;
    }
    float sink = 0.0f;
    const double walk = SecondsPer([&] { sink += f.Walk(); }, 2000);
    benchmark::DoNotOptimize(sink);
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f.field->SetVariableText(f.texts[i++ & 1]);
    const double layout =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kTextLength);
    state.counters["records"] = double(f.field->GetRecords().Count());
    state.counters["ratio_to_walk"] = walk > 0 ? layout / walk : 0;
    SetCurrentRenderer(nullptr);
}

// One renderer call of a display, with its arguments.
struct Call {
    enum Kind { kShape, kGlyph } kind;
    CMatrix matrix;
    CRect bounds;
    CCxform cxform;
    RenderHandle vertices, list;
    CRGBA colour;
    CBITMAPINFO* bitmap;
    CMatrix fillMatrix;
};

struct HudFixture {
    CNullRenderer renderer;
    CRef<CMovieDefinitionImpl> definition;
    CRef<CMovieRoot> root;
    std::vector<Call> calls;

    HudFixture() {
        SetCurrentRenderer(&renderer);
        std::string d = "movie 1280 720\n" + FontDescription() +
                        "shape 1\n  vertices 0 0 200 0 0 200 200 200\n  group 0 0 1 2 3\n  fill solid 200 100 50 255\n";
        const std::string glyphs = Words(kGlyphsPerText, 3);
        d += "text 2 bounds 0 0 4000 400\n  record font 9 240 colour 255 255 255 255 x 0 y 200 \"" + glyphs + "\"\n";
        for (int i = 0; i < kShapes; ++i)
            d += "place 1 depth " + std::to_string(i + 1) + " at " + std::to_string(i % 20 * 60) + " " +
                 std::to_string(i / 20 * 40) + "\n";
        for (int i = 0; i < kTexts; ++i)
            d += "place 2 depth " + std::to_string(kShapes + i + 1) + " at " + std::to_string(i % 4 * 300) + " " +
                 std::to_string(600 + i / 4 * 10) + "\n";
        d += "show\n";
        definition = Build(d);
        if (!definition) return;
        root = Start(definition.Get());
        MakeCalls(glyphs);
    }
    // The arguments the display hands the renderer, worked out once.
    void MakeCalls(const std::string& glyphs) {
        auto* shape = static_cast<CDefineShape*>(definition->GetCharacter(1)->AsShape());
        CDefineFont* font = definition->GetFont(9)->AsFont();
        CDisplayList& list = root->GetRootSprite()->GetDisplayList();
        const CRect box{0.0f, -font->GetAscent(), 1024.0f, 1024.0f - font->GetAscent()};
        for (int32_t i = 0; i < list.Count(); ++i) {
            CCHARACTER* c = list[i].character.Get();
            if (c->GetId() == 1) {
                calls.push_back(Call{Call::kShape, c->GetMatrix(), shape->bounds, CCxform{}, shape->shape.vertexBuffer,
                                     shape->shape.triangleLists[0], CRGBA{200, 100, 50, 255}, nullptr, CMatrix{}});
                continue;
            }
            const float s = 240.0f / 1024.0f;
            float x = 0.0f;
            for (char ch : glyphs) {
                const int32_t index = font->GetGlyphIndex(uint8_t(ch));
                CDefineShape* glyph = font->GetGlyphShape(index);
                if (glyph && glyph->shape.HasGeometry())
                    calls.push_back(Call{Call::kGlyph, c->GetMatrix() * CMatrix::Translation(x, 200.0f) * CMatrix{s, 0, 0, 0, s, 0},
                                         box, CCxform{}, glyph->shape.vertexBuffer, glyph->shape.triangleLists[0],
                                         CRGBA{}, font->textureGlyphs[index]->bitmap.Get(), CMatrix{0.01f, 0, 0, 0, 0.01f, 8}});
                x += font->GetAdvance(index) * s;
            }
        }
    }
    void Issue() {
        CRGBA bg;
        const CRect frame{0, 0, 1280 * 20, 720 * 20};
        renderer.BeginDisplay(&bg, 0, 0, 1280, 720, &frame);
        for (const Call& c : calls) {
            renderer.SetMatrix(&c.matrix);
            renderer.SetBounds(&c.bounds);
            if (c.kind == Call::kShape) renderer.SetBlendMode(0);
            if (!renderer.IsBoundsVisible()) continue;
            renderer.SetColourTransform(&c.cxform);
            renderer.SetVertexBuffer(c.vertices);
            if (c.kind == Call::kShape) renderer.SetFillColour(0, &c.colour);
            else renderer.SetFillBitmap(0, c.bitmap, &c.fillMatrix, true, 0);
            renderer.DrawTriangles(c.list);
        }
        renderer.EndDisplay();
    }
};

void BM_DisplayHud(benchmark::State& state) {
    HudFixture f;
    if (!f.root) {
        state.SkipWithError("the bench movie does not load");
        return;
    }
    const double direct = SecondsPer([&] { f.Issue(); }, 500);
    const uint32_t before = f.renderer.DrawCalls();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f.root->Display();
    const double display =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.counters["lists_per_display"] = double(f.renderer.DrawCalls() - before) / double(state.iterations());
    state.counters["lists_issued"] = double(f.calls.size());
    state.counters["ratio_to_calls"] = direct > 0 ? display / direct : 0;
    SetCurrentRenderer(nullptr);
}

}  // namespace

BENCHMARK(BM_LayoutText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayHud)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
