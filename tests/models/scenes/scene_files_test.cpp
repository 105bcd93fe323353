#include <gtest/gtest.h>

#include "app/core/byte_io.h"
#include "models/files/model_loading.h"
#include "models/scenes/game_scenes.h"
#include "models/scenes/scene_files.h"
#include "models/scenes/scene_writer.h"
#include "render/scene/bitmap_font.h"
#include "render/services/occluders.h"
#include "render/services/scene_emitters.h"
#include "render/texture_files.h"
#include "app/core/hash.h"
#include "tests/render/render_device_fixture.h"
#include "tools/qentara-font/font_baker.h"
#include "tools/qentara-model/model_shapes.h"

#include <cstring>
#include <string>

namespace {

// What the installed services were handed.
struct Calls {
    std::vector<std::string> skeletons, animations;
    std::vector<uint32_t> animationSetsJoined;
    std::vector<std::pair<ModelInstanceHandle, uint32_t>> animationSets;
    std::vector<ModelInstanceHandle> occluderModels, effectModels, flareModels, particleModels;
    std::vector<uint32_t> effectValues;
    int32_t particles = 0;
};
Calls g_calls;

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, size_t size) {
    std::vector<uint8_t> b(size, 0);
    size_t at = 0;
    for (uint32_t w : words) { StoreLE32(b.data() + at, w); at += 4; }
    return b;
}

std::vector<uint8_t> BoxModel(float size) {
    ShapeOptions o;
    o.form = kModelFormPackedStatic;
    o.size[0] = o.size[1] = o.size[2] = size;
    return WritePackedModelFile(MakeBoxModel(o));
}

std::vector<uint8_t> SceneMesh() {
    ByteWriter w;
    w.U32(kSceneMeshMagic);
    w.U32(3); w.U32(3); w.U32(1);
    w.F32(0); w.F32(0); w.F32(0);
    const float positions[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    for (float f : positions) w.F32(f);
    for (int i = 0; i < 3; ++i) { w.F32(0); w.F32(1); w.F32(0); }
    for (int i = 0; i < 6; ++i) w.F32(0.5f);
    w.U16(0); w.U16(1); w.U16(2);
    w.U32(3); w.U32(0); w.U32(1); w.F32(0);
    w.Zeros(96);
    return std::move(w.Bytes());
}

std::vector<uint8_t> StringTable() {
    // Highest string 3; offsets 0, 8, 0, 16 after the offset list.
    ByteWriter w;
    w.U32(0); w.U32(0); w.U32(0); w.U32(3); w.U32(0);
    w.I32(0); w.I32(8); w.I32(0); w.I32(16);
    const char text[] = "a~b\0\0\0\0\0second\0\0third";
    w.Bytes(text, sizeof(text));
    return std::move(w.Bytes());
}

class SceneFiles : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        ASSERT_EQ(InitModelInstanceTable(64), 1);
        g_ModelCentimetreSwitch = 0;
        ResetSceneTable();
        ResetArcs();
        ResetBitmapFonts();
        g_calls = Calls{};
        SceneServices& s = GetSceneServices();
        s = SceneServices{};
        // Skeleton records make sets 41, 42, ...; "broken.csf" makes none.
        s.loadSkeleton = [](const char* name, const uint8_t*, size_t) {
            g_calls.skeletons.push_back(name);
            return std::string(name) == "broken.csf" ? 0 : int32_t(40 + g_calls.skeletons.size());
        };
        s.loadAnimation = [](const char* name, const uint8_t*, size_t, uint32_t set) {
            g_calls.animations.push_back(name);
            g_calls.animationSetsJoined.push_back(set);
            return 1;
        };
        s.bindAnimationSet = [](ModelInstanceHandle h, uint32_t set) { g_calls.animationSets.push_back({h, set}); return 1; };
        s.registerOccluder = [](const uint8_t* r, size_t) { g_calls.occluderModels.push_back(ModelInstanceHandle(LoadLE32(r + 820))); return int32_t(g_calls.occluderModels.size()); };
        s.registerSceneEffect = [](const uint8_t* r, size_t) {
            g_calls.effectModels.push_back(ModelInstanceHandle(LoadLE32(r + 8)));
            g_calls.effectValues.push_back(LoadLE32(r + 48));
            return int32_t(g_calls.effectModels.size());
        };
        s.registerParticleSystem = [](int32_t, const uint8_t*, size_t, float, int32_t, uint32_t) { return ++g_calls.particles; };
        s.attachParticleSystem = [](int32_t, ModelInstanceHandle h, const Vec4&, const Vec4&, const Vec4&, const Vec4&, uint32_t) { g_calls.particleModels.push_back(h); };
        s.attachFlarePoint = [](ModelInstanceHandle h, const Vec4&, const Vec4&, float, const uint32_t*, float, uint32_t) { g_calls.flareModels.push_back(h); return 1; };
    }
    void TearDown() override {
        ResetSceneTable();
        GetSceneServices() = SceneServices{};
        ResetBitmapFonts();
        FreeModelInstanceTable();
        g_ModelCentimetreSwitch = 1;
        RenderDeviceTest::TearDown();
    }
};

}  // namespace

TEST_F(SceneFiles, EveryRecordKindReachesItsHandler) {
    // Three instances made before the scene, the middle one deleted: the scene's models get a reused slot and
    // then fresh ones, so "first handle + reference - 1" would name the unrelated third instance.
    const ModelInstanceHandle a = CreateModelInstance(), b = CreateModelInstance(), c = CreateModelInstance();
    ASSERT_TRUE(a && b && c);
    DeleteModelInstance(b);

    SceneFileWriter w(0x10, 28);
    SceneRecordOptions textureOptions;
    textureOptions.group = 2;
    textureOptions.textureValue = 7;
    w.Add("TXT", "tex\\crate", MakeTestImage(4, 4), textureOptions);
    SceneRecordOptions group1;
    group1.group = 1;
    w.Add("MDL", "crate", BoxModel(40), group1);
    w.Add("MDL", "door", BoxModel(80));
    SceneRecordOptions skipped;
    skipped.modelFlags = 0x800;
    w.Add("MDL", "skipped", BoxModel(10), skipped);
    SceneRecordOptions lod;
    lod.reference = 2;
    const std::vector<uint8_t> lodModel = BoxModel(20);
    w.Add("LOD", "door_lod", lodModel, lod);
    // References name skeleton records by their place in the file: set 2 is the broken one, set 3 is not there.
    w.Add("CSF", "body.csf", {1, 2, 3});
    w.Add("CSF", "broken.csf", {1, 2, 3});
    SceneRecordOptions set1, set2, set3;
    set1.reference = 1;
    set2.reference = 2;
    set3.reference = 3;
    w.Add("XBS", "figure", SceneMesh(), set1);
    w.Add("BCA", "walk.anm", {4, 5}, set1);
    w.Add("BCA", "loose.anm", {4, 5});
    w.Add("BCA", "lost.anm", {4, 5}, set2);
    w.Add("BCA", "stray.anm", {4, 5}, set3);
    w.Add("FNT", "fonts\\scene1", WriteFontRecord(1, 20, std::vector<BakedGlyph>(kBakedGlyphCount)));
    w.Add("STR", "strings", StringTable());
    std::vector<uint8_t> data = Words({0, 5}, 16);
    data[8] = 0xAB;
    w.Add("DID", "data", data);
    SceneRecordOptions sound;
    sound.value = 42;
    sound.extension = 8;
    w.Add("SND", "sound", {}, sound);
    std::vector<uint8_t> occluder(824, 0);
    StoreLE32(occluder.data() + 820, 2);
    w.Add("OCC", "occluder", occluder);
    SceneRecordOptions effect;
    effect.reference = 1;
    effect.value = 99;
    w.Add("MSP", "effect", std::vector<uint8_t>(64, 0), effect);
    std::vector<uint8_t> particles = Words({0xFAEA0001, 1, 3}, 336 + 428);
    SceneRecordOptions particleOptions;
    particleOptions.reference = 1;
    w.Add("PTL", "sparks", particles, particleOptions);
    SceneRecordOptions flare;
    flare.reference = 2;
    w.Add("FKR", "flare", std::vector<uint8_t>(76, 0), flare);
    w.Add("LLN", "arc", std::vector<uint8_t>(72, 0));
    w.Add("LIT", "light", {1, 2, 3, 4});
    w.Add("QQQ", "unknown", {9, 9});
    const std::vector<uint8_t> file = w.Finish();
    WriteFile("scenes/test.ngf", file);

    SceneRecord* scene = nullptr;
    ASSERT_EQ(NgfSceneLoader("scenes\\test.ksf", &scene), 1);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene, g_CurrentScene);
    EXPECT_STREQ(scene->name, "scenes\\test.ngf");
    EXPECT_EQ(scene->fileSize, file.size());
    EXPECT_EQ(scene->recordsRead, 24u);
    EXPECT_EQ(scene->recordsHandled, 23u);

    ASSERT_EQ(scene->modelCount, 3);
    const ModelInstanceHandle crate = GetSceneModel(0, 0, scene), door = GetSceneModel(0, 1, scene);
    EXPECT_EQ(GetSceneModel(1, 0, scene), crate);
    EXPECT_EQ(GetSceneModel(1, 1, scene), 0);
    EXPECT_EQ(GetSceneModel(0, 3, scene), 0);
    EXPECT_EQ(GetSceneModel(32, 0, scene), 0);
    EXPECT_EQ(scene->firstModel, crate);
    EXPECT_NE(door, c);

    // The level of detail joined the door's chain, with its distance squared.
    const ModelInstanceRecord* doorRecord = GetModelInstance(door);
    ASSERT_NE(doorRecord, nullptr);
    ASSERT_NE(doorRecord->nextLod, 0);
    float distance = 0;
    std::memcpy(&distance, lodModel.data() + 20, 4);
    EXPECT_FLOAT_EQ(GetModelInstance(doorRecord->nextLod)->lodDistance, distance * distance);
    EXPECT_EQ(GetModelInstance(c)->nextLod, 0);

    ASSERT_EQ(scene->textureCount, 1);
    EXPECT_EQ(GetSceneTexture(2, 0, scene), scene->firstTexture);
    EXPECT_EQ(KLTextureManager::GetEntry(scene->firstTexture)->user, 7u);

    ASSERT_EQ(g_calls.animationSets.size(), 1u);
    EXPECT_EQ(g_calls.animationSets[0].first, GetSceneModel(0, 2, scene));
    EXPECT_EQ(g_calls.animationSets[0].second, 41u);
    EXPECT_EQ(g_calls.skeletons, (std::vector<std::string>{"body.csf", "broken.csf"}));
    EXPECT_EQ(scene->animationSets, (std::vector<int32_t>{41, 0}));
    EXPECT_EQ(g_calls.animations, (std::vector<std::string>{"walk.anm", "loose.anm"}));
    EXPECT_EQ(g_calls.animationSetsJoined, (std::vector<uint32_t>{41, 0}));
    EXPECT_EQ(scene->fonts.size(), 1u);
    EXPECT_NE(GetBitmapFont(scene->fonts[0]), nullptr);

    EXPECT_STREQ(GetSceneString(scene, 0, 1), "a%b");
    EXPECT_STREQ(GetSceneString(scene, 1, 1), "second");
    EXPECT_STREQ(GetSceneString(scene, 2, 1), "@2");
    EXPECT_STREQ(GetSceneString(scene, 3, 1), "third");
    EXPECT_STREQ(GetSceneString(scene, 4, 1), "@4");
    EXPECT_STREQ(GetSceneString(scene, 0, 2), "@0");

    ASSERT_EQ(scene->dataBlocks.size(), 1u);
    EXPECT_EQ(scene->dataBlocks[0].size(), 5u);
    EXPECT_EQ(scene->sounds, std::vector<int32_t>{42});
    EXPECT_EQ(g_calls.occluderModels, std::vector<ModelInstanceHandle>{door});
    EXPECT_EQ(scene->firstOccluder, 1);
    EXPECT_EQ(g_calls.effectModels, std::vector<ModelInstanceHandle>{crate});
    EXPECT_EQ(g_calls.effectValues, std::vector<uint32_t>{99});
    EXPECT_EQ(scene->effectCount, 1);
    EXPECT_EQ(g_calls.particles, 1);
    EXPECT_EQ(scene->particleSystemCount, 1);
    EXPECT_EQ(g_calls.particleModels, std::vector<ModelInstanceHandle>{crate});
    EXPECT_EQ(g_calls.flareModels, std::vector<ModelInstanceHandle>{door});
    ASSERT_NE(GetArc(1), nullptr);
    EXPECT_EQ(GetArc(1)->flags & 0x3u, 0x3u);
    EXPECT_GE(GetSceneHandlerTime(SceneTag("MDL")), 0);
    EXPECT_EQ(GetSceneHandlerTime(SceneTag("QQQ")), -1);

    EXPECT_EQ(ReleaseScene(scene), 1);
    EXPECT_EQ(scene->released, 1u);
    EXPECT_EQ(GetSceneModel(0, 0, scene), 0);
    EXPECT_NE(GetModelInstance(crate), nullptr);  // the instances stay
}

// Texture records by their flags: a cube image, the container-only retry that never falls back to a plain image,
// and the texture option switched off for the record alone. An arc's sparks register their emitter sized from
// the arc's length.
TEST_F(SceneFiles, TextureFlagsAndArcSparks) {
    static std::vector<ArcSparkEmitter> sparks;
    sparks.clear();
    GetSceneServices().registerArcSparks = [](const ArcSparkEmitter& e) {
        sparks.push_back(e);
        return int32_t(sparks.size());
    };
    const std::vector<uint8_t> image = MakeTestImage(4, 4);
    std::vector<uint8_t> container = Words({kTextureContainerMagic, 0, kTextureContainerHeaderSize, 0, 0, 0, 0, 255}, 32);
    container.insert(container.end(), image.begin(), image.end());
    struct Case {
        const char* name;
        uint32_t flags;
        const std::vector<uint8_t>& payload;
        uint32_t type;  // 0: not made
    };
    const Case cases[] = {
        {"tex\\spark", 0, image, kGfxRtypeTexture},
        {"tex\\sky", 0x2, image, kGfxRtypeCubeTexture},
        {"tex\\strict", 0x20000, image, 0},
        {"tex\\boxed", 0x20000, container, kGfxRtypeTexture},
        {"tex\\full", 0x10000 | 0x800, image, kGfxRtypeTexture},
    };
    SceneFileWriter w;
    for (const Case& c : cases) {
        SceneRecordOptions o;
        o.recordFlags = c.flags;
        ASSERT_TRUE(w.Add("TXT", c.name, c.payload, o)) << c.name;
    }
    std::vector<uint8_t> arc(72, 0);
    const float end[4] = {1000.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(arc.data() + 16, end, 16);
    StoreLE32(arc.data() + 44, HashFileName("tex\\spark"));
    w.Add("LLN", "arc", arc);
    WriteFile("scenes/textures.ngf", w.Finish());
    TexelSettings.reducedMipFormat = 1;
    SceneRecord* scene = nullptr;
    ASSERT_EQ(NgfSceneLoader("scenes\\textures.ngf", &scene), 1);
    EXPECT_EQ(TexelSettings.reducedMipFormat, 1);  // back on after its record
    TexelSettings.reducedMipFormat = 0;
    int32_t listed = 0;
    for (const Case& c : cases) {
        if (!c.type) {
            EXPECT_EQ(KLTextureManager::FindByKey(HashFileName(c.name)), 0) << c.name;
            continue;
        }
        const int32_t handle = GetSceneTexture(0, listed++, scene);
        EXPECT_EQ(KLTextureManager::GetKey(handle), HashFileName(c.name)) << c.name;
        const KLTextureEntry* e = KLTextureManager::GetEntry(handle);
        ASSERT_TRUE(e && e->texture) << c.name;
        EXPECT_EQ(e->texture->GetType(), c.type) << c.name;
    }
    EXPECT_EQ(scene->textureCount, listed);
    ASSERT_EQ(sparks.size(), 1u);
    const ArcSparkEmitter& e = sparks[0];
    EXPECT_EQ(e.texture, GetSceneTexture(0, 0, scene));
    EXPECT_FLOAT_EQ(e.direction.x, -1000.0f);
    EXPECT_FLOAT_EQ(e.position.x, 0.0f);
    EXPECT_FLOAT_EQ(e.sizes[0], 0.5f);
    EXPECT_FLOAT_EQ(e.sizes[1], 0.75f);
    EXPECT_FLOAT_EQ(e.spread[0], 15.0f);
    EXPECT_FLOAT_EQ(e.spread[1], 22.5f);
    EXPECT_EQ(e.particles, 100);
    EXPECT_EQ(e.colours[1], 0x80FFC080u);
    EXPECT_EQ(GetArc(1)->sparkEmitter, 1);
    EXPECT_NE(GetArc(1)->flags & 0x8u, 0u);
}

// In the game the particle systems of a record are the renderer's scene emitters: chained in record order, tagged
// with the record's value, placed on the referenced model, and released with their scene.
TEST_F(SceneFiles, ParticleSystemsBecomeChainedSceneEmitters) {
    InitSceneEmitterTable(1);
    InstallSceneParticleServices();
    SceneFileWriter w(0x10, 28);
    w.Add("MDL", "crate", BoxModel(40));
    std::vector<uint8_t> particles = Words({0xFAEA0001, 2, 5}, 336 + 2 * 428);
    StoreLE32(particles.data() + 272, 0x42C80000u);  // x 100
    for (int i = 0; i < 2; ++i) StoreLE32(particles.data() + 336 + i * 428 + 256, uint32_t(8 + i));  // capacity
    SceneRecordOptions options;
    options.reference = 1;
    options.value = 77;
    w.Add("PTL", "sparks", particles, options);
    WriteFile("scenes/emitters.ngf", w.Finish());

    SceneRecord* scene = nullptr;
    ASSERT_EQ(NgfSceneLoader("scenes/emitters.ngf", &scene), 1);
    ASSERT_EQ(scene->particleSystemCount, 2);
    const SceneEmitter* first = GetSceneEmitter(scene->particleSystems[0]);
    const SceneEmitter* second = GetSceneEmitter(scene->particleSystems[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->next, scene->particleSystems[1]);
    EXPECT_EQ(first->capacity, 8);
    EXPECT_EQ(second->capacity, 9);
    EXPECT_EQ(first->group, 77u);
    EXPECT_EQ(second->group, 77u);
    EXPECT_EQ(first->instance, uint32_t(GetSceneModel(0, 0, scene)));
    EXPECT_EQ(second->instance, first->instance);
    EXPECT_FLOAT_EQ(first->position.x, 100.0f * g_fModelLoadScale);

    const std::vector<int32_t> ids = scene->particleSystems;
    EXPECT_EQ(ReleaseScene(scene), 1);
    for (int32_t id : ids) EXPECT_EQ(GetSceneEmitter(id), nullptr) << id;
    InitSceneEmitterTable(0);
}

TEST_F(SceneFiles, DamagedFilesFailCleanly) {
    SceneFileWriter w;
    w.Add("DID", "data", Words({0, 4}, 8));
    const std::vector<uint8_t> good = w.Finish();
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        StoreLE32(b.data() + at, value);
        return b;
    };
    struct Case { const char* name; std::vector<uint8_t> bytes; int32_t result; size_t dataBlocks; };
    const Case cases[] = {
        {"good", good, 1, 1},
        {"wrong magic", patched(0, 0x1234), 0, 0},
        {"header size below 20", patched(4, 12), 0, 0},
        {"no block marker", patched(20, 0x11111111), 0, 0},
        {"total size below the header", patched(28, 10), 0, 0},
        {"total size below header and payload", patched(28, 72 + 7), 0, 0},
        {"payload past the end", patched(32, 100000), 0, 0},
        {"header extension past the end", patched(28, 0x7FFFFFF0), 0, 0},
        {"data block longer than its payload", patched(20 + 72 + 4, 9), 1, 0},
        {"cut in the second record", std::vector<uint8_t>(good.begin(), good.end() - 40), 0, 1},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("scenes/bad.ngf", c.bytes);
        SceneRecord* scene = nullptr;
        EXPECT_EQ(NgfSceneLoader("scenes\\bad.ngf", &scene), c.result);
        if (g_CurrentScene) { EXPECT_EQ(g_CurrentScene->dataBlocks.size(), c.dataBlocks); }
        EXPECT_EQ(g_SceneLoading, 0);
        ResetSceneTable();
    }
    EXPECT_EQ(NgfSceneLoader("scenes\\missing.ksf", nullptr), 0);
}

TEST_F(SceneFiles, ReleasedEntriesAreReusedAndHandlersRegisterOnce) {
    SceneFileWriter w;
    const std::vector<uint8_t> file = w.Finish();
    WriteFile("scenes/a.ngf", file);
    SceneRecord* scenes[3] = {};
    for (SceneRecord*& s : scenes) ASSERT_EQ(NgfSceneLoader("scenes\\a.ngf", &s), 1);
    EXPECT_EQ(GetSceneCount(), 3);
    ReleaseScene(scenes[0]);
    ReleaseScene(scenes[1]);
    SceneRecord* next = nullptr;
    ASSERT_EQ(NgfSceneLoader("scenes\\a.ngf", &next), 1);
    EXPECT_EQ(next->id, 2);
    EXPECT_EQ(GetSceneCount(), 3);

    EXPECT_EQ(RegisterSceneRecordHandler(SceneTag("MDL"), [](const SceneRecordHeader&, const uint8_t*, SceneRecord&) { return 1; }, 0), 0);
    // The handler table lives as long as the program (a repeated run finds "ZZZ" there): the replacing call gives
    // its entry either way, a second plain registration is refused, and a replacement keeps the entry.
    const int32_t entry = RegisterSceneRecordHandler(SceneTag("ZZZ"), [](const SceneRecordHeader&, const uint8_t*, SceneRecord&) { return 1; }, 1);
    EXPECT_GT(entry, 0);
    EXPECT_EQ(RegisterSceneRecordHandler(SceneTag("ZZZ"), [](const SceneRecordHeader&, const uint8_t*, SceneRecord&) { return 1; }, 0), 0);
    EXPECT_EQ(RegisterSceneRecordHandler(SceneTag("ZZZ"), [](const SceneRecordHeader&, const uint8_t*, SceneRecord&) { return 1; }, 1), entry);
    EXPECT_EQ(PackRgb24(1, 2, 3), 1u + 2u * 256u + 3u * 65536u);

    char name[32] = "models\\crate";
    ScrambleSceneName(name);
    EXPECT_STRNE(name, "models\\crate");
    UnscrambleSceneName(name);
    EXPECT_STREQ(name, "models\\crate");
}

// Scene occluders are placed with the loader's transform: the load scale (times 100 under the centimetre switch)
// and the load offset, the offset on the box centre only.
TEST_F(SceneFiles, OccludersArePlacedWithTheLoadTransform) {
    const int32_t capacity = GetOccluderCapacity();
    ASSERT_EQ(InitOccluderTable(4), 1);
    std::vector<uint8_t> box(kSceneOccluderRecordSize, 0);
    const float words[12] = {1, 2, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0};  // centre, then the first half-axis
    std::memcpy(box.data() + kSceneOccluderPointsOffset, words, sizeof words);
    StoreLE32(box.data() + kSceneOccluderFlagsOffset, 2);
    const float scale = g_fModelLoadScale;
    const Vec4 offset = g_ModelLoadOffset;
    g_fModelLoadScale = 2.0f;
    g_ModelLoadOffset = {10.0f, 0.0f, 0.0f, 0.0f};
    const struct { int32_t centimetres; float centreX, axisX; } cases[] = {{1, 210.0f, 200.0f}, {0, 12.0f, 2.0f}};
    for (const auto& c : cases) {
        g_ModelCentimetreSwitch = c.centimetres;
        const OccluderRecord* o = GetOccluder(RegisterSceneOccluder(box.data(), box.size()));
        ASSERT_NE(o, nullptr);
        EXPECT_FLOAT_EQ(o->points[0].x, c.centreX);
        EXPECT_FLOAT_EQ(o->points[1].x, c.axisX);
    }
    g_fModelLoadScale = scale;
    g_ModelLoadOffset = offset;
    InitOccluderTable(capacity);
}
