// Feeds arbitrary bytes to the readers of the movie's character records: the first byte picks the record's tag
// code (shapes, bitmaps, fonts, texts, edit texts, buttons, morphs, sounds), the rest is the record's body inside
// a small movie that also defines a bitmap (1), a font (2) and a shape (3) for it to name. What loads is placed on
// the root and drawn twice, at ratios 0 and 40000, through a renderer that aborts on a triangle index outside the
// vertex buffer it draws from and on a matrix that is no number; text fields take a text, and buttons follow
// mouse states, from the input. The seeds are records of each code written by the movie builder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/byte_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-movie/movie_builder.h"
#include "vantalib/characters/edit_text.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"

namespace {

using namespace vantalib;

constexpr int32_t kCodes[] = {2, 22, 32, 6, 8, 20, 21, 35, 36, 10, 48, 11, 33, 37, 7, 34, 46, 14, 15, 18, 45, 19};
constexpr int32_t kCodeCount = int32_t(sizeof kCodes / sizeof kCodes[0]);

// What the fuzzed record may name: bitmap 1, font 2 (a textured glyph and an empty one), shape 3.
constexpr const char* kPrefix = R"(movie 200 200
bitmap 1 texture 0 8 8
font 2 CharactersFuzzFont layout 800 224 0
  glyph 65 500
    vertices 0 -800 500 -800 0 224 500 224
    group 0 0 1 2 3
  texture bitmap 0 8 8 rect 0 -800 3200 2400
  glyph 32 250
  kerning 65 65 -10
shape 3
  vertices 0 0 100 0 0 100 100 100
  group 0 0 1 2 3
  fill solid 255 0 0 255
)";

// Checks what the player hands over: every index of a drawn list inside the current vertex buffer, every matrix a
// number. One for the process: fonts shared by all movies keep handles it made for an earlier input.
class CheckingRenderer : public CNullRenderer {
public:
    RenderHandle CreateVertexBuffer(const float* xy, int32_t count) override {
        if (count < 0) std::abort();
        volatile float touch = 0.0f;
        for (int32_t i = 0; i < 2 * count; ++i) touch = touch + xy[i];
        const RenderHandle h = CNullRenderer::CreateVertexBuffer(xy, count);
        m_vertices[h] = uint32_t(count);
        return h;
    }
    RenderHandle CreateTriangleIndices(const uint32_t* indices, int32_t count) override {
        if (count <= 0) std::abort();
        uint32_t top = 0;
        for (int32_t i = 0; i < count; ++i) top = indices[i] > top ? indices[i] : top;
        const RenderHandle h = CNullRenderer::CreateTriangleIndices(indices, count);
        m_topIndex[h] = top;
        return h;
    }
    void ReleaseVertexBuffer(RenderHandle h) override { m_vertices.erase(h); }
    void ReleaseTriangleIndices(RenderHandle h) override { m_topIndex.erase(h); }
    void SetVertexBuffer(RenderHandle h) override { m_current = h; }
    void DrawTriangles(RenderHandle h) override {
        const auto v = m_vertices.find(m_current);
        const auto t = m_topIndex.find(h);
        if (v == m_vertices.end() || t == m_topIndex.end() || t->second >= v->second) std::abort();
        CNullRenderer::DrawTriangles(h);
    }
    void SetMatrix(const CMatrix* m) override {
        if (!m || !m->IsFinite()) std::abort();
        CNullRenderer::SetMatrix(m);
    }
    void SetFillBitmap(int32_t slot, CBITMAPINFO* info, const CMatrix* m, bool clamp, int32_t extra) override {
        if (!m || !m->IsFinite()) std::abort();
        CNullRenderer::SetFillBitmap(slot, info, m, clamp, extra);
    }

private:
    std::unordered_map<RenderHandle, uint32_t> m_vertices, m_topIndex;
    RenderHandle m_current = 0;
};

CheckingRenderer& Renderer() {
    static auto* renderer = new CheckingRenderer;  // lives as long as the shared fonts
    return *renderer;
}

// The prefix movie compiled once; its header's frame count is at byte 20, its record count at byte 32.
const std::vector<uint8_t>& PrefixMovie() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        std::string error;
        if (!qentara_movie::CompileMovieDescription(kPrefix, out, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return out;
    }();
    return bytes;
}

constexpr size_t kFrameCountAt = 20, kRecordCountAt = 32;

// The prefix, then the record (its code and the body), then a ShowFrame.
std::vector<uint8_t> MovieAround(int32_t code, const uint8_t* body, size_t size) {
    std::vector<uint8_t> movie = PrefixMovie();
    ByteReader header(movie.data(), movie.size());
    header.Seek(kRecordCountAt);
    uint32_t records = 0;
    header.U32(records);
    StoreLE32(movie.data() + kRecordCountAt, records + 2);
    StoreLE32(movie.data() + kFrameCountAt, 1);
    uint8_t word[4];
    StoreLE32(word, uint32_t(code));
    movie.insert(movie.end(), word, word + 4);
    movie.insert(movie.end(), body, body + size);
    StoreLE32(word, 1);
    movie.insert(movie.end(), word, word + 4);
    return movie;
}

void Play(CMovieDefinitionImpl* definition, const uint8_t* data, size_t size) {
    CMovieRoot* root = definition->CreateInstance();
    root->SetViewport(0, 0, 200, 200);
    root->Advance(1.0f / 30.0f);
    CSpriteInstance* sprite = root->GetRootSprite();
    // Every character of the dictionary on the root, each at a depth of its own.
    std::vector<int32_t> ids;
    definition->ForEachDefinition([&](CCHARACTERDEF* d) {
        if (definition->GetCharacter(d->GetId()) == d && !d->AsSpriteDefinition()) ids.push_back(d->GetId());
    });
    int32_t depth = 1;
    for (int32_t id : ids) sprite->PlaceCharacter(id, CPooledString(), nullptr, depth++, CCxform{}, CMatrix{}, 0, 0);
    // Text fields take a text of the input's bytes.
    const std::string text(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
    CDisplayList& list = sprite->GetDisplayList();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (auto* field = dynamic_cast<CEDITTEXTCHARACTER*>(list[i].character.Get())) {
            field->SetVariableText(CASValue(text.c_str()));
            field->SetMember(CPooledString("_width"), CASValue(float(size % 97)));
        }
    // Buttons follow mouse states made of the input's bytes.
    FuzzCursor in(data, size);
    for (int step = 0; step < 6; ++step) {
        const uint8_t b = in.Byte();
        root->NotifyMouseState(b & 0x1f, (b >> 5) * 3, b & 0x80 ? 1 : 0);
        root->Advance(1.0f / 30.0f);
    }
    root->Display();
    for (int32_t i = 0; i < list.Count(); ++i) list[i].character->SetRatio(40000);
    root->Display();
    root->DropRef();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t code = kCodes[data[0] % kCodeCount];
    const std::vector<uint8_t> movie = MovieAround(code, data + 1, size - 1);
    SetCurrentRenderer(&Renderer());
    CRAMStream stream(movie.data(), uint32_t(movie.size()));
    if (CMovieDefinitionImpl* definition = CreateMovieDefinition(stream)) {
        Play(definition, data + 1, size - 1);
        definition->DropRef();
    }
    ProcessActionQueue();
    SetCurrentRenderer(nullptr);
    return 0;
}

namespace {

// A record of each code, as the builder writes it; the body is what follows its code.
const struct {
    int32_t code;
    const char* record;
} kSeedRecords[] = {
    {2, "shape 10\n  vertices 0 0 10 0 0 10\n  group 0 0 1 2 lines 1 2 0 0 1\n  group -1 0 1 2\n  fill solid 1 2 3 4\n"},
    {22, "shape 10 code 22 bounds 0 0 50 50\n  vertices 0 0 10 0 0 10 10 10\n  group 1 0 1 2 3\n"
         "  fill solid 9 9 9 9\n  fill gradient texture 0 64 1 matrix 0.1 0 0 0 0.1 0\n"},
    {32, "shape 10 code 32\n  vertices 0 0 10 0 0 10\n  group 0 0 1 2\n  fill bitmap 1 type 0x40 matrix 2 0 0 0 2 0\n"
         "  fill bitmap 9 type 0x43\n"},
    {6, "bitmap 10 code 6 texture 1 4 4\n"},
    {8, "bitmap 10 code 8\n"},
    {20, "bitmap 10 code 20 texture 2 16 16\n"},
    {21, "bitmap 10 code 21 texture 0 1 1\n"},
    {35, "bitmap 10 code 35 texture 3 2 2\n"},
    {36, "bitmap 10 code 36 texture 0 8 8\n"},
    {10, "font 10 Ignored code 10\n  glyph 0 0\n    vertices 0 0 10 0 0 10\n    group 0 0 1 2\n  texture bitmap 0 8 8 rect 0 0 32 32\n"},
    {48, "font 10 CharactersSeedFont layout 700 300 20\n  glyph 66 400\n    vertices 0 0 10 0 0 10\n    group 0 0 1 2\n"
         "  texture rect 0 0 0 10\n  glyph 67 300\n  kerning 66 67 -5\n"},
    {11, "text 10 bounds 0 0 100 100\n  record font 2 1024 colour 255 0 0 255 x 10 y 20 glyphs 0:500 1:250 -1:10 5:5\n"
         "  record glyphs 0:100\n"},
    {33, "text 10 code 33 matrix 2 0 0 0 2 0\n  record font 2 512 \"AA A\"\n  record font 7 100 glyphs 0:1\n"},
    {37, "edittext 10 bounds 0 0 2000 600 font 2 400 colour 255 255 255 255 max 40 align 2 margins 10 10 5 2"
         " text \"A AA\" var field\n"},
    {7, "button 10 code 7\n  state up,hit 3 at 1 1\n  state over 3 cxform 1 10 1 0 1 0 0.5 0\n  state down 99\n"
        "  condition 0x0004 07\n"},
    {34, "button 10 menu\n  state up,over,down,hit 3\n  state up 10\n  condition 0x0181 96 02 00 00 61\n"},
    {46, "morph 10 start 0 0 10 10 end 0 0 20 20\n  mfill solid 0 0 0 255 255 255 255 255\n"
         "  mfill gradient start 1 0 0 0 1 0 end 2 0 0 0 2 0 texture 0 8 1 texture 0 8 1\n  mfill bitmap 1 type 0x40\n"
         "  mline 20 40 1 2 3 4 5 6 7 8\n  key 0\n    vertices 0 0 10 0 0 10\n    group 0 0 1 2\n"
         "  key 30000\n    vertices 0 0 20 0 0 20\n    group 1 0 1 2\n    group 2 0 1 2\n"},
    {14, "sound 10 format 3 samples 100 data 0102030405\n"},
    {15, "startsound 3 in 1 out 2 loops 3 envelope 0 1 2 10 3 4\n"},
    {18, "streamhead code 18 0x2000 10 latency 4\n"},
    {45, "streamhead 0x1000 10\n"},
    {19, "streamblock 00112233\n"},
};

int32_t SelectorOf(int32_t code) {
    for (int32_t i = 0; i < kCodeCount; ++i)
        if (kCodes[i] == code) return i;
    std::abort();
}

}  // namespace

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const size_t prefix = PrefixMovie().size();
    for (const auto& s : kSeedRecords) {
        std::vector<uint8_t> movie;
        std::string error;
        if (!qentara_movie::CompileMovieDescription(std::string(kPrefix) + s.record + "show\n", movie, error)) {
            std::fprintf(stderr, "%s\n%s\n", s.record, error.c_str());
            std::abort();
        }
        // The prefix's records, the record's code, its body, the ShowFrame.
        if (movie.size() < prefix + 8) std::abort();
        const std::vector<uint8_t> body(movie.begin() + ptrdiff_t(prefix + 4), movie.end() - 4);
        seeds.Add("code" + std::to_string(s.code), {uint8_t(SelectorOf(s.code))}, body);
    }
}
