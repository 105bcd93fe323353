#pragma once
// Packfile tests: a null device for the textures packfiles make, and images written with the packfile writer.
#include <gtest/gtest.h>

#include <cstring>

#include "app/core/file_layer.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/texture_table.h"
#include "tests/support/null_device_support.h"
#include "tools/qentara-packfile/demo_packfiles.h"
#include "world/streaming/region_packfiles.h"

class PackfileFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (CreateNullDevice(64, 64, kGfxFmtA8R8G8B8, 0, &s_system, &s_device) != kGfxOk) FAIL();
        MainDevice.device = s_device;
    }
    static void TearDownTestSuite() {
        KLTextureManager::ResetTable();
        MainDevice.device = nullptr;
        ReleaseNullDevice(s_system, s_device);
    }
    void TearDown() override {
        KLTextureManager::ResetTable();
        UnmountPacks();
        SetDataRoot("");
    }

    static const DemoPackPiece& Piece(int i) { return DemoPackPieces()[size_t(i)]; }
    static std::vector<uint8_t> Image(const ZWPackSource& s) { return ZWWritePackfile(s); }
    static std::vector<uint8_t> PieceImage(int i) { return Image(DemoPieceSource(Piece(i))); }
    static std::string Line(const ZWPackfileTables& t, int age, int* result = nullptr) {
        char buffer[kZWMesherLineLength];
        int r = t.GetOutput(age, buffer, sizeof buffer);
        if (result) *result = r;
        return buffer;
    }

    static inline GfxSystem* s_system = nullptr;
    static inline GfxDevice* s_device = nullptr;
};
