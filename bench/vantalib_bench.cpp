// The movie player on a generated HUD-sized movie: eight panel sprites of forty shapes each, whose
// timelines move a quarter of their shapes every frame.
//   BM_AdvanceDisplay: Advance + Display of the movie, against a plain recursive walk that draws
//     the same display lists ("ratio_to_walk").
//   BM_ReadMovie: ReadMovie of the compiled bytes, against a read that takes each record through its own
//     reader into one reused record and keeps nothing ("ratio_to_touch"); the definition, its timelines and
//     its dictionary are the work the baseline leaves out, so it cannot lose.
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/control_tags.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/records.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace vantalib;

constexpr int kPanels = 8;
constexpr int kShapesPerPanel = 40;
constexpr int kPanelFrames = 4;
constexpr int32_t kShapeId = 1;

// Draws a square in the order shapes use.
class BenchShape : public CCHARACTERDEF {
public:
    BenchShape() { SetId(kShapeId); }
    void Display(CCHARACTER* instance) override {
        CMatrix world;
        CCxform cx;
        instance->GetWorldMatrix(world);
        instance->GetWorldCxform(cx);
        DrawWorld(world, cx);
    }
    static void DrawWorld(const CMatrix& world, const CCxform& cx) {
        static const CRect bounds{0, 0, 200, 200};
        static const CRGBA colour{200, 100, 50, 255};
        CRenderer* r = GetCurrentRenderer();
        r->SetMatrix(&world);
        r->SetBounds(&bounds);
        r->SetBlendMode(0);
        if (!r->IsBoundsVisible()) return;
        r->SetColourTransform(&cx);
        r->SetVertexBuffer(1);
        r->SetFillColour(0, &colour);
        r->DrawTriangles(2);
    }

};

void Place(CRAMStream& s, int32_t id, int32_t depth, float x, float y) {
    CPlaceObject p;
    p.flags = CPlaceObject::kHasCharacter | CPlaceObject::kHasMatrix;
    p.characterId = id;
    p.depth = depth;
    p.matrix = CMatrix::Translation(x, y);
    WriteRecord(s, p);
}

void Move(CRAMStream& s, int32_t depth, float x, float y) {
    CPlaceObject p;
    p.flags = CPlaceObject::kMove | CPlaceObject::kHasMatrix;
    p.depth = depth;
    p.matrix = CMatrix::Translation(x, y);
    WriteRecord(s, p);
}

void Show(CRAMStream& s) { WriteRecord(s, CShowFrame()); }

std::vector<uint8_t> MakeHudMovie() {
    CRAMStream s;
    CMovieHeader header;
    header.frame = CRect{0, 0, 1280 * 20, 720 * 20};
    header.frameRate = 30.0f;
    header.frameCount = 2;
    header.version = 7;
    header.recordCount = kPanels + kPanels + 2;
    header.Write(s);
    const int movesPerFrame = kShapesPerPanel / 4;
    for (int p = 0; p < kPanels; ++p) {
        s.WriteS32(kTagDefineSprite);
        const int records = kShapesPerPanel + 1 + (kPanelFrames - 1) * (movesPerFrame + 1);
        CSpriteDefinition::WriteHeader(s, 10 + p, kPanelFrames, records);
        for (int i = 0; i < kShapesPerPanel; ++i) Place(s, kShapeId, i + 1, float(i % 8) * 300, float(i / 8) * 300);
        Show(s);
        for (int f = 1; f < kPanelFrames; ++f) {
            for (int i = 0; i < movesPerFrame; ++i)
                Move(s, (i * 4 + f) % kShapesPerPanel + 1, float(f * 40 + i), float(f * 20));
            Show(s);
        }
    }
    for (int p = 0; p < kPanels; ++p) Place(s, 10 + p, p + 1, float(p % 4) * 6000, float(p / 4) * 6000);
    Show(s);
    Show(s);
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetPosition());
}

struct Fixture {
    std::vector<uint8_t> bytes = MakeHudMovie();
    CNullRenderer renderer;
    CRef<CMovieDefinitionImpl> definition;
    CRef<CMovieRoot> root;

    Fixture() {
        SetCurrentRenderer(&renderer);
        definition = Load();
        root = definition->CreateInstance();
        root->DropRef();
        root->SetViewport(0, 0, 1280, 720);
        root->Advance(1.0f / 30.0f);
    }
    CRef<CMovieDefinitionImpl> Load() const {
        CRef<CMovieDefinitionImpl> d(new CMovieDefinitionImpl);
        d->AddCharacter(new BenchShape);
        CRAMStream stream(bytes.data(), uint32_t(bytes.size()));
        ReadMovie(d.Get(), stream);
        return d;
    }
    void PlayerFrame() {
        root->Advance(1.0f / 30.0f);
        root->Display();
    }
    // The same lists drawn by a plain walk: world transforms down the tree, one draw a shape.
    static void Walk(CSpriteInstance* sprite, const CMatrix& parent, const CCxform& parentCx) {
        CDisplayList& list = sprite->GetDisplayList();
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (!(list[i].flags & CDisplayList::kPresent)) continue;
            CCHARACTER* c = list[i].character.Get();
            const CMatrix world = parent * c->GetMatrix();
            const CCxform cx = parentCx * c->GetCxform();
            if (auto* child = dynamic_cast<CSpriteInstance*>(c)) Walk(child, world, cx);
            else BenchShape::DrawWorld(world, cx);
        }
    }
    void WalkFrame() {
        CRGBA bg;
        renderer.BeginDisplay(&bg, 0, 0, 1280, 720, &definition->GetFrameRect());
        Walk(root->GetRootSprite(), CMatrix{}, CCxform{});
        renderer.EndDisplay();
    }
    // The records read, or 0 when the bytes do not read.
    uint32_t TouchRecords() const {
        CRAMStream stream(bytes.data(), uint32_t(bytes.size()));
        CMovieHeader header;
        if (header.Read(stream) != kReadOk) return 0;
        CPlaceObject place;
        uint32_t touched = 0;
        auto records = [&](int32_t count, auto& self) -> bool {
            for (int32_t r = 0; r < count; ++r, ++touched) {
                int32_t code = 0;
                stream.ReadS32(code);
                if (code == kTagDefineSprite) {
                    int32_t id = 0, frames = 0, inner = 0;
                    stream.ReadS32(id);
                    stream.ReadS32(frames);
                    stream.ReadS32(inner);
                    if (!self(inner, self)) return false;
                } else if (code == place.GetCode()) {
                    if (place.Read(stream) != kReadOk) return false;
                } else if (code != kTagShowFrame) {
                    return false;
                }
            }
            return !stream.HadShortRead();
        };
        return records(header.recordCount, records) ? touched : 0;
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

template <typename F>
double SecondsPer(F&& f, int passes) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}

void BM_PlainWalk(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) f.WalkFrame();
    state.SetItemsProcessed(state.iterations() * kPanels * kShapesPerPanel);
}

void BM_AdvanceDisplay(benchmark::State& state) {
    Fixture& f = Shared();
    const double walk = SecondsPer([&] { f.WalkFrame(); }, 200);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f.PlayerFrame();
    const double player =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kPanels * kShapesPerPanel);
    state.counters["ratio_to_walk"] = walk > 0 ? player / walk : 0;
}

void BM_TouchRecords(benchmark::State& state) {
    Fixture& f = Shared();
    if (f.TouchRecords() == 0) {
        state.SkipWithError("the movie's records do not read");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(f.TouchRecords());
    state.SetBytesProcessed(state.iterations() * int64_t(f.bytes.size()));
}

void BM_ReadMovie(benchmark::State& state) {
    Fixture& f = Shared();
    uint32_t sink = 0;
    const double plain = SecondsPer([&] { sink += f.TouchRecords(); }, 200);
    benchmark::DoNotOptimize(sink);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(f.Load().Get());
    const double read =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(f.bytes.size()));
    state.counters["ratio_to_touch"] = plain > 0 ? read / plain : 0;
}

}  // namespace

BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvanceDisplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TouchRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadMovie)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
