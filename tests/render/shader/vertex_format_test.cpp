#include <gtest/gtest.h>

#include <vector>

#include "../render_device_fixture.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/render_state_cache.h"
#include "render/shader/draw_states.h"
#include "render/shader/vertex_format.h"

namespace {

class VertexFormatTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        ReleaseVertexFormats();
    }
    void TearDown() override {
        ReleaseVertexFormats();
        RenderDeviceTest::TearDown();
    }
    static std::vector<GfxVertexElement> Elements(const KLVertexFormat* f) {
        GfxVertexElement e[kGfxMaxDeclElements + 1];
        uint32_t n = kGfxMaxDeclElements + 1;
        if (!f || !f->declaration || f->declaration->GetDeclaration(e, &n) != kGfxOk) return {};
        return std::vector<GfxVertexElement>(e, e + n);
    }
};

TEST_F(VertexFormatTest, StandardFormatsHaveTheirStridesAndValidDeclarations) {
    ASSERT_EQ(InitStandardVertexFormats(), 1);
    const int32_t strides[kStandardVertexFormatCount + 1] = {0,  32, 40, 36, 48, 56, 72, 56, 48, 32, 12, 24,
                                                             24, 28, 28, 24, 24, 20, 24, 20, 48, 16, 32,
                                                             16, 40, 20, 36, 36, 20, 32, 52, 64};
    EXPECT_EQ(GetVertexFormatCount(), kStandardVertexFormatCount);
    for (int32_t i = 1; i <= kStandardVertexFormatCount; ++i) {
        const KLVertexFormat* f = StandardVertexFormats[i];
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->offset, strides[i]) << "format " << i;
        // The device accepted the declaration and keeps it as built: elements in order, the end element last.
        std::vector<GfxVertexElement> e = Elements(f);
        ASSERT_EQ(e.size(), size_t(f->elementCount) + 1) << "format " << i;
        for (int32_t k = 0; k < f->elementCount; ++k) {
            EXPECT_EQ(e[k].offset, f->elements[k].offset) << i;
            EXPECT_EQ(e[k].type, VertexElementTypes[f->elements[k].type].declarationType) << i;
            EXPECT_EQ(e[k].usage, f->elements[k].usage) << i;
            EXPECT_EQ(e[k].usageIndex, f->elements[k].usageIndex) << i;
            EXPECT_EQ(e[k].stream, 0) << i;
        }
        EXPECT_EQ(e.back().stream, 0xFF);
        EXPECT_EQ(e.back().type, kGfxDeclUnused);
        EXPECT_EQ(m_device->SetVertexDeclaration(f->declaration), kGfxOk) << i;
    }
    EXPECT_EQ(ScreenVertexFormat, StandardVertexFormats[14]);
    EXPECT_EQ(ColourTexVertexFormat, StandardVertexFormats[15]);
    EXPECT_EQ(RibbonVertexFormat, StandardVertexFormats[22]);

    // Format 6: the skinned layout.
    const uint32_t offsets[] = {0, 12, 24, 32, 48, 56};
    ASSERT_EQ(StandardVertexFormats[6]->elementCount, 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(StandardVertexFormats[6]->elements[k].offset, offsets[k]);
    EXPECT_EQ(StandardVertexFormats[6]->elements[4].usage, kGfxUsageBlendIndices);
    // 0x200 without 0x80 adds nothing.
    for (auto [a, b] : {std::pair{8, 4}, std::pair{9, 1}}) {
        ASSERT_EQ(StandardVertexFormats[a]->elementCount, StandardVertexFormats[b]->elementCount);
        for (int32_t k = 0; k < StandardVertexFormats[a]->elementCount; ++k)
            EXPECT_EQ(StandardVertexFormats[a]->elements[k].type, StandardVertexFormats[b]->elements[k].type);
    }
}

TEST_F(VertexFormatTest, SkinFlagWithTexture3AddsTheShortPair) {
    ASSERT_EQ(AddStandardVertexElements(0x281), 1);
    KLVertexFormat* f = EndVertexFormat();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->elementCount, 4);
    EXPECT_EQ(f->elements[3].usage, kGfxUsageTexCoord);
    EXPECT_EQ(f->elements[3].usageIndex, 3u);
    EXPECT_EQ(f->offset, 12 + 8 + 16 + 4);
}

TEST_F(VertexFormatTest, EmptyFormatHoldsOnlyTheEndElement) {
    KLVertexFormat* f = EndVertexFormat();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->offset, 0);
    std::vector<GfxVertexElement> e = Elements(f);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].stream, 0xFF);
}

TEST_F(VertexFormatTest, NinthElementUnknownTypeAnd65thFormatAreRefused) {
    for (int i = 0; i < kVertexFormatMaxElements; ++i) ASSERT_EQ(AddVertexElement(kVtxFloat4, kGfxUsageTexCoord, i), 1);
    EXPECT_EQ(AddVertexElement(kVtxFloat4, kGfxUsageTexCoord, 8), 0);
    EXPECT_EQ(AddVertexElement(kVertexElementTypeCount, kGfxUsageTexCoord, 0), 0);
    KLVertexFormat* eight = EndVertexFormat();
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->elementCount, 8);
    EXPECT_EQ(eight->offset, 128);
    EXPECT_EQ(Elements(eight).size(), 9u);

    while (GetVertexFormatCount() < kVertexFormatTableSize) {
        ASSERT_EQ(AddVertexElement(kVtxFloat3, kGfxUsagePosition, 0), 1);
        ASSERT_NE(EndVertexFormat(), nullptr);
    }
    EXPECT_EQ(GetCurrentVertexFormat(), nullptr);
    EXPECT_EQ(AddVertexElement(kVtxFloat3, kGfxUsagePosition, 0), 0);
    EXPECT_EQ(AddStandardVertexElements(0x7), 0);
    EXPECT_EQ(EndVertexFormat(), nullptr);
    EXPECT_EQ(BuildVertexDeclaration(), kGfxErrInvalidCall);
    EXPECT_EQ(GetVertexFormatCount(), kVertexFormatTableSize);
}

TEST_F(VertexFormatTest, DeclarationSettersRecordTheMainDevicesDeclaration) {
    ASSERT_EQ(InitStandardVertexFormats(), 1);
    SetCurrentStream0Buffer(reinterpret_cast<VLVertexBuffer*>(0x10));
    EXPECT_EQ(BoundStream0.current, reinterpret_cast<VLVertexBuffer*>(0x10));
    RenderStateCache.stream0Set = 1;
    EXPECT_EQ(SetVertexDeclarationOnDevice(m_device, ScreenVertexFormat->declaration), kGfxOk);
    EXPECT_EQ(RenderStateCache.vertexDeclaration, ScreenVertexFormat->declaration);
    EXPECT_EQ(RenderStateCache.stream0Set, 0);
    EXPECT_EQ(BoundStream0.current, nullptr);
    GfxVertexDeclaration* bound = nullptr;
    m_device->GetVertexDeclaration(&bound);
    EXPECT_EQ(bound, ScreenVertexFormat->declaration);
    if (bound) bound->Release();
    EXPECT_EQ(SetVertexDeclarationOnDevice(nullptr, ScreenVertexFormat->declaration), kGfxErrInvalidCall);

    // The bind that skips a repeat asks the device: a fixed-function draw's FVF cleared the declaration behind the
    // record, and the bind sets it again.
    const uint32_t before = m_device->GetInspection()->GetFrameStateChanges();
    EXPECT_EQ(BindMainVertexDeclaration(ScreenVertexFormat->declaration), kGfxOk);
    EXPECT_EQ(m_device->GetInspection()->GetFrameStateChanges(), before) << "held already: nothing sent";
    m_device->SetFVF(0x142);
    EXPECT_EQ(BindMainVertexDeclaration(ScreenVertexFormat->declaration), kGfxOk);
    m_device->GetVertexDeclaration(&bound);
    EXPECT_EQ(bound, ScreenVertexFormat->declaration);
    if (bound) bound->Release();
}

}  // namespace
