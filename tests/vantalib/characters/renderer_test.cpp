#include "player_fixture.h"

#include "app/core/file_layer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace player_test;

namespace {

class DrawProtocol : public PlayerFixture {
protected:
    // A root whose display list holds a mask over two depths, a masked shape, an invisible shape
    // and a shape after the mask, all of one red square placed by hand.
    CSpriteInstance* Stage() {
        CSpriteInstance* s = Play(R"(movie 100 100
background 1 2 3
shape 50
  vertices 0 0 100 0 0 100 100 100
  group 0 0 1 2 3
  fill solid 255 0 0 255
show
)");
        CCxform half;
        half.am = 0.5f;
        s->PlaceCharacter(50, CPooledString("mask"), nullptr, 1, CCxform{}, CMatrix::Translation(10, 0), 0, 3);
        s->PlaceCharacter(50, CPooledString("inside"), nullptr, 2, half, CMatrix::Translation(20, 0), 0, 0);
        s->PlaceCharacter(50, CPooledString("hidden"), nullptr, 3, CCxform{}, CMatrix{}, 0, 0);
        s->PlaceCharacter(50, CPooledString("after"), nullptr, 4, CCxform{}, CMatrix::Translation(30, 0), 0, 0);
        s->GetDisplayList().FindByName(CPooledString("hidden"))->SetVisible(false);
        renderer.calls.clear();
        return s;
    }
    static std::vector<std::string> Shape(const char* matrix, const char* cxform, const char* fill) {
        return {matrix, "SetBounds 0 0 100 100", "SetBlendMode 0", "IsBoundsVisible", cxform, "SetVertexBuffer 1", fill,
                "DrawTriangles 2"};
    }
};

}  // namespace

TEST_F(DrawProtocol, OneFrameReachesTheRendererInTheProtocolsOrder) {
    Stage();
    root->Display();
    std::vector<std::string> expected = {"BeginDisplay 0 0 640 480 bg 1 2 3 255 frame 2000 2000",
                                         "BeginSubmitMask"};
    for (const std::string& c :
         Shape("SetMatrix 1 0 10 0 1 0", "SetColourTransform 1 0", "SetFillColour 0 255 0 0 255"))
        expected.push_back(c);
    expected.push_back("EndSubmitMask");
    for (const std::string& c :
         Shape("SetMatrix 1 0 20 0 1 0", "SetColourTransform 0.5 0", "SetFillColour 0 255 0 0 127"))
        expected.push_back(c);
    expected.push_back("EndMask");  // depth 4 lies beyond the mask's clip depth 3
    for (const std::string& c :
         Shape("SetMatrix 1 0 30 0 1 0", "SetColourTransform 1 0", "SetFillColour 0 255 0 0 255"))
        expected.push_back(c);
    expected.push_back("EndDisplay");
    EXPECT_EQ(renderer.calls, expected);
}

TEST_F(DrawProtocol, AShapeOutsideTheViewStopsAfterTheBoundsTest) {
    CSpriteInstance* s = Stage();
    s->RemoveDisplayObject(1, false);
    s->RemoveDisplayObject(2, false);
    renderer.boundsVisible = false;
    root->Display();
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"BeginDisplay 0 0 640 480 bg 1 2 3 255 frame 2000 2000",
                                                        "SetMatrix 1 0 30 0 1 0", "SetBounds 0 0 100 100",
                                                        "SetBlendMode 0", "IsBoundsVisible", "EndDisplay"}));
}

TEST_F(DrawProtocol, AnInvisibleRootDrawsNothingAndAMaskStillOpenIsClosed) {
    CSpriteInstance* s = Stage();
    root->SetVisible(false);
    root->Display();
    EXPECT_TRUE(renderer.calls.empty());
    root->SetVisible(true);
    s->RemoveDisplayObject(4, false);
    root->Display();
    ASSERT_GE(renderer.calls.size(), 2u);
    EXPECT_EQ(renderer.calls[renderer.calls.size() - 2], "EndMask");
}

TEST(RendererBase, FillsGoThroughTheCurrentColourTransform) {
    RecordingRenderer r;
    CCxform cx;
    cx.rm = 0.5f;
    cx.ga = 300.0f;
    r.CRenderer::SetColourTransform(&cx);
    const CRGBA colour{200, 10, 20, 255};
    r.CRenderer::SetFillColour(0, &colour);
    EXPECT_EQ(r.GetFillStyle(0)->mode, kFillSolid);
    EXPECT_EQ(r.GetFillStyle(0)->colour, (CRGBA{100, 255, 20, 255}));
    CBITMAPINFO info;
    info.SetCounted(false);
    const CMatrix m = CMatrix::Translation(3, 4);
    r.CRenderer::SetFillBitmap(0, &info, &m, true, 7);
    EXPECT_EQ(r.GetFillStyle(0)->mode, kFillBitmapClamp);
    EXPECT_EQ(r.GetFillStyle(0)->bitmap, &info);
    EXPECT_EQ(r.GetFillStyle(0)->bitmapMatrix, m);
    EXPECT_EQ(r.GetFillStyle(0)->cxform, cx);
    EXPECT_EQ(r.GetFillStyle(0)->extra, 7);
    EXPECT_EQ(r.GetFillStyle(3), nullptr);
}

TEST(RendererBase, LoadsExternalImagesBottomRowFirstAndSkipsMissingOnes) {
    char tmpl[] = "/tmp/qentara_images_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/images");
    auto tga = [&](int index, uint16_t w, uint16_t h, uint8_t bits, const std::vector<uint8_t>& pixels) {
        std::vector<uint8_t> b(18, 0);
        b[2] = 2;
        b[12] = uint8_t(w);
        b[13] = uint8_t(w >> 8);
        b[14] = uint8_t(h);
        b[15] = uint8_t(h >> 8);
        b[16] = bits;
        b.insert(b.end(), pixels.begin(), pixels.end());
        char name[64];
        std::snprintf(name, sizeof name, "/images/ID_%05d.tga", index);
        std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    tga(0, 1, 2, 24, {1, 2, 3, 4, 5, 6});              // two rows of one pixel
    tga(2, 2, 1, 32, {9, 8, 7, 6, 5, 4, 3, 2});
    tga(3, 4, 4, 32, {1, 2, 3});                       // shorter than its pixels
    SetDataRoot(dir.c_str());
    RecordingRenderer r;
    r.LoadExternalImages("images");  // no images announced: nothing is opened
    EXPECT_TRUE(r.images.empty());
    r.SetExternalImageCount(4);
    r.LoadExternalImages("images");
    SetDataRoot("");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.images.size(), 2u);
    EXPECT_EQ(r.pitches[0], 4);  // three bytes and one of padding
    EXPECT_EQ(r.images[0], (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
    EXPECT_EQ(r.pitches[1], 8);
    EXPECT_EQ(r.images[1], (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
}
