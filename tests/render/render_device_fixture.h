#pragma once
// A null device made the renderer's main device, with the default textures, a fake image loader and a data folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/file_layer.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/texture_table.h"
#include "tests/support/null_device_support.h"

// The fake image format the tests' loader reads: "TIMG", width, height, then A8R8G8B8 pixels. A width of 0xBAD
// is readable but the device refuses to make it.
inline std::vector<uint8_t> MakeTestImage(uint32_t w, uint32_t h, uint32_t argb = 0xFF808080u) {
    std::vector<uint8_t> v(12 + size_t(w) * h * 4);
    memcpy(v.data(), "TIMG", 4);
    memcpy(v.data() + 4, &w, 4);
    memcpy(v.data() + 8, &h, 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) memcpy(v.data() + 12 + i * 4, &argb, 4);
    return v;
}

inline GfxResult TestImageInfo(const void* data, uint32_t size, VLImageInfo* info) {
    if (size < 12 || memcmp(data, "TIMG", 4) != 0) return kGfxErrInvalidData;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    memcpy(&info->width, p + 4, 4);
    memcpy(&info->height, p + 8, 4);
    info->levels = 1;
    info->format = kGfxFmtA8R8G8B8;
    return kGfxOk;
}

inline GfxResult TestImageCreate(GfxDevice* device, const void* data, uint32_t size, GfxTexture** out) {
    VLImageInfo info;
    if (TestImageInfo(data, size, &info) != kGfxOk || info.width == 0xBAD) return kGfxErrInvalidData;
    if (size < 12 + size_t(info.width) * info.height * 4) return kGfxErrInvalidData;
    GfxResult r = device->CreateTexture(info.width, info.height, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, out);
    if (r != kGfxOk) return r;
    GfxLockedRect rect;
    (*out)->LockRect(0, &rect, nullptr, 0);
    for (uint32_t y = 0; y < info.height; ++y)
        memcpy(static_cast<uint8_t*>(rect.bits) + size_t(y) * rect.pitch,
               static_cast<const uint8_t*>(data) + 12 + size_t(y) * info.width * 4, size_t(info.width) * 4);
    (*out)->UnlockRect(0);
    return kGfxOk;
}

class RenderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GfxPresentParameters pp;
        ASSERT_EQ(CreateNullDevice(64, 64, kGfxFmtA8R8G8B8, 0, &m_system, &m_device, &pp), kGfxOk);
        MainDevice.device = m_device;
        MainDevice.presentParameters = pp;
        m_device->GetRenderTarget(0, &MainDevice.savedBackBuffer);
        VLImageLoader.getInfo = TestImageInfo;
        VLImageLoader.createTexture = TestImageCreate;
        ASSERT_EQ(KLTextureManager::CreateDefaultTextures(), 1);
        FlushDeferredQueues(0, kVLNoBudget);
        // The process's own folder: another program running the same test (CTest, a second tree) removes its own.
        m_dir = std::filesystem::temp_directory_path() /
                ("qentara_render_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        SetDataRoot(m_dir.string().c_str());
    }
    void TearDown() override {
        // Nothing process-wide may keep an object of this device once it goes.
        ReleaseRendererDeviceObjects();
        if (MainDevice.savedBackBuffer) MainDevice.savedBackBuffer->Release();
        MainDevice.savedBackBuffer = nullptr;
        MainDevice.device = nullptr;
        VLImageLoader = VLImageLoaderHooks();
        SetDataRoot("");
        std::filesystem::remove_all(m_dir);
        ReleaseNullDevice(m_system, m_device);
    }
    // Writes a file under the data folder; `name` uses '/'.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = m_dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    GfxSystem* m_system = nullptr;
    GfxDevice* m_device = nullptr;
    std::filesystem::path m_dir;
};
