#pragma once
// The renderer on the null device with deferred lighting, started in a temporary working and data folder that
// holds the demo data's compiled fragments, so the light passes build their real shaders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/core/file_layer.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/lighting/deferred_renderer.h"
#include "render/batch/render_compiler.h"
#include "render/device_user.h"
#include "render/light_set.h"
#include "render/renderer_init.h"
#include "render/scene/model_instance.h"
#include "render/scene/skin_palette.h"
#include "render/scene_targets.h"
#include "render/shader/shader_builder.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "render/lighting/omni_lights.h"

class LightingTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64, kHeight = 48;

    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("qentara_lighting_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "fragments");
        std::filesystem::copy(QENTARA_DEMO_DATA "/fragments/windows", m_dir / "fragments" / "windows",
                              std::filesystem::copy_options::recursive);
        ASSERT_NE(getcwd(m_cwd, sizeof m_cwd), nullptr);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        SetDataRoot(m_dir.string().c_str());
        StartRenderer(nullptr);
    }
    void TearDown() override {
        StopRenderer();
        SetDataRoot("");
        EXPECT_EQ(chdir(m_cwd), 0);
        std::filesystem::remove_all(m_dir);
    }
    // The renderer on the system given (null: the null backend) with deferred lighting.
    void StartRenderer(GfxSystem* system) {
        RendererSystem = system;
        InstallDeferredRendererHooks();
        RendererSettings s;
        s.width = kWidth;
        s.height = kHeight;
        s.windowed = 1;
        s.backBufferFormat = kGfxFmtX8R8G8B8;
        s.depthFormat = kGfxFmtD24S8;
        s.flags = kRendererReadableDepth | kRendererDeferred;
        ASSERT_EQ(InitRenderer(s), 1);
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        KLShaderBuilder::Shutdown();
        ASSERT_EQ(KLShaderBuilder::LoadVertexHeader("vertex_fragments_h.fx"), 1);
        ASSERT_EQ(KLShaderBuilder::LoadPixelHeader("pixel_fragments_h.fx"), 1);
        // The start-up's vertex formats: the light volumes draw with the position-only one.
        ASSERT_EQ(InitStandardVertexFormats(), 1);
        for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
        ResetLightSet();
        LightPassMask = 0xFFFFFFFFu;
        // The camera at the origin looking along +x, up -z (the world's up).
        SetViewCamera(MakeVec3(0, 0, 0), MakeVec3(1, 0, 0), MakeVec3(0, 0, -1));
    }
    void StopRenderer() {
        ResetOmniLightShaders();
        ShaderLookupModeFlag = 1;
        MainDeferredRenderer().ReleaseTargets();
        g_MainDeferredRendererHooks = MainDeferredRendererHooks();
        ShutdownRenderer();
        if (RendererSystem) RendererSystem->Release();
        RendererSystem = nullptr;
    }
    GfxInspection* Inspection() { return MainDevice.device->GetInspection(); }
    static LightRecord& Omni(int index, const Vec4& at, float outer, const Vec4& colour = {1, 1, 1, 1}) {
        LightRecord& l = g_LightSet.records[index];
        l.InitKind(kLightOmni);
        l.SetPlacement(at, {1, 1, 1, 1}, colour, {0, 0, 1, 0}, 10, outer);
        l.Enable(1);
        l.viewMask = 0xFFFFFFFFu;
        return l;
    }

    std::filesystem::path m_dir;
    char m_cwd[4096] = {};
};

// A two-bone skin whose bone 1 is moved by (0, 0, 8) (its dual part 0.5 (t, 0) r, r the identity), for a part that
// lists bones 1 then 0.
struct MovedBoneSkin {
    MovedBoneSkin() {
        for (SkeletonBonePose& p : poses) p.rotation = Vec4{0, 0, 0, 1}, p.scale = MakeVec3(1, 1, 1);
        poses[1].dual = Vec4{0, 0, 4, 0};
        list.skeleton = &skeleton;
        list.count = 2;
        list.bones = entries;
    }
    MovedBoneSkin(const MovedBoneSkin&) = delete;
    MovedBoneSkin& operator=(const MovedBoneSkin&) = delete;
    // The six vertex registers from `reg` on the main device hold the part's palette: the moved bone first.
    void ExpectPaletteOnDevice(int32_t reg) {
        const uint32_t numbers[2] = {1, 0};
        Matrix4 expected[2];
        ASSERT_EQ(BuildSkinPalette(expected, &list, 2, numbers), 1);
        ASSERT_GE(reg, 0);
        float written[24];
        ASSERT_EQ(MainDevice.device->GetVertexShaderConstantF(uint32_t(reg), written, 6), kGfxOk);
        for (int b = 0; b < 2; ++b) {
            float rows[12];
            BonePaletteRows(expected[b], rows);
            for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(written[b * 12 + k], rows[k]) << b << " " << k;
        }
        EXPECT_NE(written[11], 0.0f) << "the first palette entry is the moved bone";
    }

    SkeletonBonePose poses[2] = {};
    KLSkeletonPose skeleton{2, poses};
    KLSkinBoneEntry entries[2] = {{"root", 0}, {"arm", 1}};
    KLSkinBoneList list;
    const uint16_t partBones[2] = {1, 0};
};
