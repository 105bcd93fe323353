#pragma once
// The renderer's debug drawing as the null device gets it: the main device on the null device, a debug font of one
// glyph set, an identity view whose projection keeps a test's rooms on screen, and each frame's ribbon strips (the
// middle of each vertex pair) and text draws read back from the device's frame log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/scene/bitmap_font.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "tests/render/render_device_fixture.h"
#include "tools/qentara-font/font_baker.h"

class DebugDrawCapture {
public:
    struct Text {
        uint32_t colour;
        float top;     // the first glyph's top, back-buffer pixels
        float height;  // the first glyph's height on screen
    };
    struct Frame {
        std::vector<std::vector<Vec3>> strips;
        std::vector<float> firstHalfWidths;  // half the first vertex pair's spread: the width of a line across the eye
        std::vector<Text> texts;
        int triangles = 0;
    };

    // Run with ASSERT_NO_FATAL_FAILURE: a step that fails leaves the rest undone.
    void Up() {
        device.Up();
        savedView = CurrentView;
        ASSERT_EQ(InitStandardVertexFormats(), 1);
        ResetBitmapFonts();
        std::vector<BakedGlyph> glyphs(kBakedGlyphCount);
        for (BakedGlyph& g : glyphs) g.width = 1.0f / 256.0f, g.height = 0.5f, g.advance = 10, g.glyphHeight = 20, g.ascent = 16;
        font = WriteFontRecord(1, 20, glyphs);
        const int32_t pages[1] = {0};
        ASSERT_EQ(RegisterBitmapFont(font.data(), font.size(), pages, 1), 1);
        Matrix4Identity(CurrentView.view);
        Matrix4Identity(CurrentView.projection);
        Matrix4Identity(CurrentView.inverseView);
        CurrentView.projection.m[0][0] = CurrentView.projection.m[1][1] = 0.001f;
    }
    void Down() {
        ResetBitmapFonts();
        ReleaseVertexFormats();
        CurrentView = savedView;
        device.Down();
    }
    void Present() { MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr); }
    // What the frame drew since the last present; presents.
    Frame Take() {
        Frame f;
        for (const GfxDrawRecord& r : MainDevice.device->GetInspection()->GetFrameLog()) {
            f.triangles += int(r.primitiveCount);
            if (r.declaration == RibbonVertexFormat->declaration) {
                const auto* v = reinterpret_cast<const RibbonVertex*>(r.upVertices.data());
                const size_t n = r.upVertices.size() / sizeof(RibbonVertex);
                std::vector<Vec3> points;
                for (size_t i = 0; i + 1 < n; i += 2)
                    points.push_back(MakeVec3((v[i].x + v[i + 1].x) * 0.5f, (v[i].y + v[i + 1].y) * 0.5f,
                                              (v[i].z + v[i + 1].z) * 0.5f));
                f.strips.push_back(points);
                f.firstHalfWidths.push_back(n < 2 ? 0.0f
                                                  : 0.5f * std::sqrt(Vec3LengthSquared(Vec3Sub(
                                                               MakeVec3(v[0].x, v[0].y, v[0].z), MakeVec3(v[1].x, v[1].y, v[1].z)))));
            } else if (!r.upVertices.empty()) {
                const auto* t = reinterpret_cast<const GlyphVertex*>(r.upVertices.data());
                f.texts.push_back({t[0].colour, std::min(t[0].y, t[3].y), std::fabs(t[3].y - t[0].y)});
            }
        }
        Present();
        return f;
    }

private:
    struct RibbonVertex {
        float x, y, z, ex, ey, ez, u, v;
    };
    struct GlyphVertex {
        float x, y, z, w;
        uint32_t colour;
        float u, v;
    };
    struct DeviceHolder : RenderDeviceTest {
        void TestBody() override {}
        void Up() { RenderDeviceTest::SetUp(); }
        void Down() { RenderDeviceTest::TearDown(); }
    } device;
    std::vector<uint8_t> font;
    KLViewState savedView;
};
