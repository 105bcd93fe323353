// Environment probes on the null device: the table's twelve level slots, the busy word and pending releases, the
// probe cube files refused when damaged, FindEnvProbe's rule and the map's probe operations, and the face table.
#include "tests/render/lighting/lighting_fixture.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "platform/gfx/dds_file.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/shader_compiler.h"
#include "platform/gfx/texture_loader.h"
#include "render/batch/batch_services.h"
#include "render/lighting/env_probes.h"
#include "app/core/job_ring.h"
#include "world/map.h"
#include "world/map_records.h"
#include "game/acts.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/regions/region_model_creation.h"
#include "world/regions/region_small_ops.h"

namespace {

class EnvProbes : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(m_dir / "textures" / "EnvMaps");
        ReleaseEnvProbes();
    }
    void TearDown() override {
        ReleaseEnvProbes();
        g_ZWEnvProbeOps = {};
        g_ZWRegionModelOps.loadEnvMap = nullptr;
        LightingTest::TearDown();
    }
    // A DXT1 cube of edge 8 with `levels` levels, each face its own colour.
    static std::vector<uint8_t> Cube(uint32_t format = kGfxFmtDXT1, uint32_t faces = 6, uint32_t levels = 1) {
        std::vector<std::vector<uint8_t>> surfaces;
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l) {
                const uint32_t e = GfxMipSize(8, l);
                surfaces.emplace_back(GfxSurfaceSize(format, e, e), uint8_t(0x20 * (f + 1)));
            }
        return GfxWriteDds(format, 8, 8, levels, faces, surfaces);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_dir / "textures" / "EnvMaps" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

TEST_F(EnvProbes, TwelveLevelProbesAndTheThirteenthIsRefused) {
    InitEnvProbes();
    ASSERT_NE(DefaultEnvProbe(), nullptr);
    for (int32_t i = 1; i <= 12; ++i) EXPECT_EQ(CreateCubeEnvProbe(), i);
    EXPECT_EQ(CreateCubeEnvProbe(), 0);
    EXPECT_EQ(EnvProbeCount(), 12);
    EXPECT_EQ(GetEnvProbe(0), nullptr) << "the default probe is not handed out by index";
    ASSERT_NE(GetEnvProbe(12), nullptr);
    EXPECT_EQ(GetEnvProbe(12)->GetWidth(), 360);
    EXPECT_EQ(GetEnvProbe(12)->GetTextureType(), 1);
    ReleaseEnvProbe(5);
    EXPECT_EQ(CreateCubeEnvProbe(), 5);
}

// The load task leaves the busy word set no longer: a probe released while loading goes once the load ends, so
// the slots do not run out after twelve such probes.
TEST_F(EnvProbes, AProbeReleasedWhileLoadingIsDeletedOnceItsLoadEnds) {
    InitEnvProbes();
    InstallEnvProbes();
    Write("7.dds", Cube());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int32_t i = 1; i <= 12; ++i) {
            ASSERT_EQ(CreateCubeEnvProbe(), i);
            GetEnvProbe(i)->busy = 1;
            ASSERT_EQ(g_ZWEnvProbeOps.isBusy(i), 1);
            g_ZWEnvProbeOps.markForDeletion(i);
        }
        EXPECT_EQ(CreateCubeEnvProbe(), 0) << "busy probes keep their slots";
        EXPECT_EQ(EnvProbeCount(), 12);
        for (int32_t i = 1; i <= 12; ++i) EXPECT_EQ(g_ZWRegionModelOps.loadEnvMap("textures\\EnvMaps\\7.dds", i), 1);
        for (int32_t i = 1; i <= 12; ++i) EXPECT_EQ(g_ZWEnvProbeOps.isBusy(i), 0);
        EXPECT_EQ(CollectFreeEnvProbeSlot(), 1);
        EXPECT_EQ(EnvProbeCount(), 0);
    }
    // Released while not busy: at once.
    ASSERT_EQ(CreateCubeEnvProbe(), 1);
    g_ZWEnvProbeOps.destroy(1);
    EXPECT_EQ(g_ZWEnvProbeOps.holdsProbe(1), 0);
}

// The content loading's probes: a record with the probe flag gets a probe placed at it under its uid, its cube
// loaded on the background loader (busy until then, the region in the user word), found by the uid once loaded;
// releasing the record frees the slot. A record without the flag, or with no free slot left, gets none.
TEST_F(EnvProbes, AContentRecordThatOwnsAProbeLoadsItsCubeOnTheBackgroundLoader) {
    InitEnvProbes();
    InstallEnvProbes();
    Write("7d8.dds", Cube());
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    int ball = -1, crate = -1;
    for (int i = 0; i < map->GetContentCount(); ++i) {
        if (map->GetContent(i)->uid == 2008) ball = i;
        if (map->GetContent(i)->uid == 2001) crate = i;
    }
    ASSERT_GE(ball, 0);
    ASSERT_GE(crate, 0);
    ZWContent& record = *map->GetContent(ball);
    ASSERT_TRUE(record.flags & kZWContentOwnsEnvProbe);
    EXPECT_EQ(map->LoadContentEnvProbe(crate, 1), 0) << "no probe flag";
    const int index = map->LoadContentEnvProbe(ball, 1);
    ASSERT_EQ(index, 1);
    EXPECT_EQ(record.envProbe, 1);
    KLEnvProbe* probe = GetEnvProbe(index);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->key, 2008u);
    EXPECT_EQ(probe->position[0], record.position.x);
    EXPECT_EQ(probe->position[1], record.position.y);
    EXPECT_EQ(probe->userWord, 1);
    for (int wait = 0; wait < 500 && (BackgroundLoaderQueue().PendingCount() > 0 || probe->busy.load()); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(probe->busy.load(), 0) << "the load task's end clears the busy word";
    EXPECT_EQ(FindEnvProbe(2008), index);
    probe->busy = 1;
    EXPECT_EQ(FindEnvProbe(2008), 0) << "not read while its cube loads";
    probe->busy = 0;
    ReleaseRecordEnvProbe(record);
    EXPECT_EQ(record.envProbe, 0);
    EXPECT_EQ(EnvProbeCount(), 0);
    // Every slot taken: the record keeps no probe.
    for (int32_t i = 1; i <= 12; ++i) ASSERT_EQ(CreateCubeEnvProbe(), i);
    EXPECT_EQ(map->LoadContentEnvProbe(ball, 1), 0);
    EXPECT_EQ(record.envProbe, 0);
    map->ClearContents();
}

// A capture with no instances draws only the clear and each face's ambient pass: six full-screen draws, and each
// of the six faces of the capture cube (white before) holds the cleared black of its light target after; the
// camera the frame had comes back. Without capture resources nothing is drawn and the answer is 0.
TEST_F(EnvProbes, ACaptureWithNoInstancesDrawsOneAmbientPassIntoEachCubeFace) {
    KLCubeEnvProbe probe;
    probe.position[0] = 100, probe.position[1] = 200, probe.position[2] = -50;
    EXPECT_EQ(probe.Render(nullptr, -1), 0) << "no capture cube yet";
    ASSERT_EQ(PrepareEnvProbeCapture(&probe), 1);
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    KLTextureObject* cube = EnvProbeCaptureTexture();
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->GetTexture(), nullptr);
    EXPECT_EQ(cube->GetDescription().width, 360u);
    for (uint32_t face = 0; face < 6; ++face) {
        GfxSurface* surface = nullptr;
        ASSERT_EQ(cube->GetSurface(face, &surface), kGfxOk);
        ASSERT_EQ(MainDevice.device->ColorFill(surface, nullptr, 0xFFFFFFFFu), kGfxOk);
        surface->Release();
    }
    const Matrix4 view = CurrentView.view;
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(probe.Render(nullptr, -1), 1);
    const std::vector<GfxDrawRecord>& log = Inspection()->GetFrameLog();
    EXPECT_EQ(log.size(), 6u) << "one ambient pass a face";
    EXPECT_EQ(EnvProbeCaptureFace(), 5);
    GfxBlob* image = nullptr;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(&image, kGfxFileDds, cube->GetTexture()->GetDeviceBaseTexture(), nullptr),
              kGfxOk);
    const auto* bytes = static_cast<const uint8_t*>(image->GetBufferPointer());
    GfxDdsImage dds;
    std::string error;
    ASSERT_TRUE(GfxReadDds(bytes, image->GetBufferSize(), &dds, &error)) << error;
    ASSERT_EQ(dds.faces, 6u);
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const uint8_t* pixel = bytes + dds.offsets[face * dds.levels] + (180 * 360 + 180) * 4;
        EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0) << "the face was drawn";
    }
    image->Release();
    EXPECT_EQ(std::memcmp(&CurrentView.view, &view, sizeof view), 0) << "the frame's camera is back";
    ReleaseEnvProbeCapture();
    EXPECT_EQ(EnvProbeCaptureTexture(), nullptr);
    EXPECT_FALSE(ProbeDeferredRenderer().DepthTexture().GetTexture()) << "the capture's targets went with it";
    EXPECT_EQ(probe.Render(nullptr, -1), 0);
}

// A baked probe: the capture cube compressed to DXT1 and written under the data folder as the probe's file, which
// loads back as a cube whose faces are the captured ones, in order, within DXT1's error; the probe holds it.
TEST_F(EnvProbes, ABakedProbeLoadsBackAsTheCapturedCubeInDxt1) {
    InitEnvProbes();
    const int32_t index = CreateCubeEnvProbe();
    KLEnvProbe* probe = GetEnvProbe(index);
    probe->key = 0x7d8;
    EXPECT_EQ(BakeMapEnvProbe(index + 1, nullptr, -1), 0) << "no such probe";
    ASSERT_EQ(PrepareEnvProbeCapture(probe), 1);
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    ASSERT_EQ(probe->Render(nullptr, -1), 1);
    // Each face its own colour, as a capture of a room would give.
    const uint32_t colours[6] = {0xFFD03020u, 0xFF20C0D0u, 0xFF30C040u, 0xFFC030C0u, 0xFF3040D0u, 0xFFE0D030u};
    for (uint32_t face = 0; face < 6; ++face) {
        GfxSurface* surface = nullptr;
        ASSERT_EQ(EnvProbeCaptureTexture()->GetSurface(face, &surface), kGfxOk);
        ASSERT_EQ(MainDevice.device->ColorFill(surface, nullptr, colours[face]), kGfxOk);
        surface->Release();
    }
    ASSERT_EQ(BakeEnvProbe(probe, "textures\\EnvMaps\\7d8.dds"), 1);
    EXPECT_NE(probe->textureHandle, 0);
    EXPECT_EQ(FindEnvProbe(0x7d8), index);
    std::vector<uint8_t> file;
    ASSERT_EQ(EngineFileReadWhole("textures\\EnvMaps\\7d8.dds", file), 1);
    GfxDdsImage image;
    std::string error;
    ASSERT_TRUE(GfxReadDds(file.data(), file.size(), &image, &error)) << error;
    EXPECT_EQ(image.faces, 6u);
    EXPECT_EQ(image.format, kGfxFmtDXT1);
    EXPECT_EQ(image.width, 360u);
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        uint8_t rgba[64];
        GfxDecodeDxtBlock(kGfxFmtDXT1, file.data() + image.offsets[face * image.levels], rgba);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(int(rgba[channel]), int((colours[face] >> (16 - 8 * channel)) & 0xFF), 8);
    }
    ReleaseEnvProbeCapture();
    EXPECT_EQ(BakeEnvProbe(probe, "textures\\EnvMaps\\7d8.dds"), 0) << "nothing captured";
    ProbeDeferredRenderer().ReleaseTargets();
}

TEST_F(EnvProbes, DamagedProbeFilesAreRefusedAndTheProbeKeepsNoTexture) {
    std::vector<uint8_t> sound = Cube(kGfxFmtDXT1, 6, 4);
    std::vector<uint8_t> truncated(sound.begin(), sound.end() - 1);
    std::vector<uint8_t> header(sound.begin(), sound.begin() + 60);
    // The mip count raised past what the bytes hold: the surfaces run past the end.
    std::vector<uint8_t> mips = Cube(kGfxFmtDXT1, 6, 1);
    mips[8] |= 0x00; mips[28] = 4;  // mip count field
    mips[10] |= 0x02;               // its flag (0x20000)
    struct Case { const char* name; std::vector<uint8_t> bytes; bool loads; };
    const Case cases[] = {{"sound", sound, true},
                          {"truncated", truncated, false},
                          {"header only", header, false},
                          {"one face", Cube(kGfxFmtDXT1, 1, 1), false},
                          {"a float cube", Cube(kGfxFmtR32F, 6, 1), false},
                          {"mips past the end", mips, false},
                          {"not a file", std::vector<uint8_t>(200, 0x41), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(CheckEnvProbeCube(c.bytes.data(), c.bytes.size(), &error), c.loads) << error;
        Write("a.dds", c.bytes);
        KLCubeEnvProbe probe;
        EXPECT_EQ(LoadEnvProbeTexture(&probe, "textures\\EnvMaps\\a.dds"), c.loads ? 1 : 0);
        EXPECT_EQ(probe.textureObject != nullptr, c.loads);
        EXPECT_EQ(probe.textureHandle != 0, c.loads);
    }
    KLCubeEnvProbe missing;
    EXPECT_EQ(LoadEnvProbeTexture(&missing, "textures\\EnvMaps\\none.dds"), 0);
}

TEST_F(EnvProbes, FindEnvProbeTakesOnlyAProbeWithATexture) {
    Write("Pemworth.dds", Cube());
    Write("b2.dds", Cube());
    InitEnvProbes();
    EXPECT_NE(DefaultEnvProbe()->textureHandle, 0) << "the default probe holds Pemworth";
    const int32_t bare = CreateCubeEnvProbe(), loaded = CreateCubeEnvProbe();
    GetEnvProbe(bare)->key = 0xB2;
    GetEnvProbe(loaded)->key = 0xB2;
    EXPECT_EQ(FindEnvProbe(0xB2), 0) << "no probe of that key has a texture yet";
    ASSERT_EQ(LoadEnvProbeTexture(GetEnvProbe(loaded), "textures\\EnvMaps\\b2.dds"), 1);
    EXPECT_EQ(FindEnvProbe(0xB2), loaded);
    EXPECT_EQ(FindEnvProbe(0xB3), 0);
}

TEST_F(EnvProbes, TheFacesComeInCubeOrderWithTheirUpVectors) {
    struct Face { float look[3], up[3]; };
    const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                           {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    SetProbeCameraPosition(100, 200, -50, 1);
    for (int32_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        Vec3 look, up;
        GetProbeFaceBasis(f, &look, &up);
        EXPECT_EQ(look.x, faces[f].look[0]);
        EXPECT_EQ(look.y, faces[f].look[1]);
        EXPECT_EQ(look.z, faces[f].look[2]);
        EXPECT_EQ(up.x, faces[f].up[0]);
        EXPECT_EQ(up.y, faces[f].up[1]);
        EXPECT_EQ(up.z, faces[f].up[2]);
        // The view takes a point one unit along the look direction to (0, 0, 1) in view space.
        const Vec3 ahead = Vec3TransformPoint(MakeVec3(100 + look.x, 200 + look.y, -50 + look.z), GetProbeFaceView(f));
        EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
        EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
        EXPECT_NEAR(ahead.z, 1.0f, 1e-4f);
    }
}

}  // namespace

// The editor's capture takes the live instances whose centre lies in a listed region: one in room 1 and one in
// room 2 of the demo act, one outside every room.
TEST_F(EnvProbes, ACaptureOverRegionsTakesTheInstancesStandingInThem) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    map->SelectArea(0);
    const int room1 = map->GetRegionAtFocus(MakeVec3(150, 150, -50));
    const int room3 = map->GetRegionAtFocus(MakeVec3(1000, 200, -50));
    ASSERT_GE(room1, 0);
    ASSERT_GE(room3, 0);
    ASSERT_NE(room1, room3);
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const Vec4 places[3] = {{150, 150, -50, 1}, {1000, 200, -50, 1}, {50000, 50000, -50, 1}};
    int32_t handles[3];
    for (int k = 0; k < 3; ++k) {
        handles[k] = CreateModelInstance();
        ASSERT_GT(handles[k], 0);
        ModelInstanceRecord* r = GetModelInstance(handles[k]);
        for (int i = 0; i < 3; ++i) r->boxMin[i] = -10.0f, r->boxMax[i] = 10.0f;
        SetModelInstancePosition(handles[k], places[k]);
    }
    const int32_t one[1] = {room1}, both[3] = {room3, 9999, room1};
    EXPECT_EQ(GatherRegionModelInstances(*map, one, 1), std::vector<int32_t>({handles[0]}));
    EXPECT_EQ(GatherRegionModelInstances(*map, both, 3), std::vector<int32_t>({handles[0], handles[1]}));
    EXPECT_TRUE(GatherRegionModelInstances(*map, both, 0).empty());
    EXPECT_EQ(CaptureEnvironmentMap(1, one, 1), 0) << "no such probe";
    FreeModelInstanceTable();
    map->ClearContents();
}
