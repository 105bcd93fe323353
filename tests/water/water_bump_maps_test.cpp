#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/texture_table.h"
#include "tests/render/render_device_fixture.h"
#include "water/water_bump_maps.h"

namespace {

TEST(WaterBumpMaps, TheSpectrumStaysInItsBandWithTheFifteenBitDraw) {
    WaterWaveRandom r;
    r.state = 7;
    for (int i = 0; i < 10000; ++i) {
        const int32_t v = r.Next15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
    WaterBumpMaps maps;
    maps.GenerateSpectrum(1);
    float largest = 0.0f;
    for (int i = 0; i < kWaveCount; ++i) {
        const WaterWave& w = maps.Wave(i);
        const float k = std::hypot(w.kx, w.ky);
        ASSERT_LE(k, 0.15f + 1e-6f) << i;
        largest = std::max(largest, k);
        EXPECT_NEAR(w.a, 0.1f / (k + 0.05f) / 512.0f, 1e-6f);
        EXPECT_GE(w.w, 0.15f - 1e-6f);
        EXPECT_LE(w.w, 0.45f + 1e-6f);
    }
    EXPECT_GT(largest, 0.1f) << "the draw reaches the top of the band";
}

// The synthesised grid is the 2-D DFT of the waves written into their cells (a later wave of a channel replacing an
// earlier one in the same cell), checked against a direct sum at a few cells.
TEST(WaterBumpMaps, TheWaveMapIsTheTransformOfTheSeededSpectrum) {
    WaterBumpMaps maps;
    maps.GenerateSpectrum(3);
    const float t = 2.5f;
    maps.SynthesizeWaves(t);
    for (int c = 0; c < 4; ++c) {
        std::map<std::pair<int, int>, std::complex<double>> cells;
        for (int n = 0; n < 128; ++n) {
            const WaterWave& w = maps.Wave(c * 128 + n);
            auto wrap = [](float k) { return k < 0.0f ? k + 1.0f : k; };
            const int row = int(64.0f * wrap(w.ky)), column = int(64.0f * wrap(w.kx));
            cells[{row, column}] = std::polar(double(w.a), double(w.w * t + w.p));
        }
        for (auto [x, y] : {std::pair{0, 0}, {5, 9}, {63, 1}, {31, 40}}) {
            std::complex<double> sum = 0.0;
            for (const auto& [rc, value] : cells)
                sum += value * std::polar(1.0, -2.0 * M_PI * (double(rc.first) * y + double(rc.second) * x) / 64.0);
            EXPECT_NEAR(maps.WaveReal(c, x, y), sum.real(), 1e-4) << c << " " << x << " " << y;
            EXPECT_NEAR(maps.WaveImaginary(c, x, y), sum.imag(), 1e-4) << c << " " << x << " " << y;
        }
    }
    std::vector<uint32_t> a(4096), b(4096);
    maps.WaveTexels(a.data(), b.data());
    const float d = maps.WaveReal(0, 6, 9) - maps.WaveReal(0, 4, 9);
    EXPECT_EQ((a[9 * 64 + 5] >> 16) & 0xFF, uint32_t(std::clamp((d * 8.0f + 1.0f) * 128.0f, 0.0f, 255.0f)));
}

TEST(WaterBumpMaps, TheEdgeMaskAndTheImpulseWindowsKeepToTheField) {
    auto maps = std::make_unique<WaterBumpMaps>();
    for (int i : {0, 1, 2, 254, 255}) {
        EXPECT_EQ(maps->EdgeMask(i, 128), 0.0f) << i;
        EXPECT_EQ(maps->EdgeMask(128, i), 0.0f) << i;
    }
    for (int i = 32; i <= 224; ++i) EXPECT_EQ(maps->EdgeMask(i, 128), 1.0f) << i;
    maps->SetFocus(MakeVec3(0, 0, 0));
    // Cell i lies at x = (i - 128) x 2.
    struct Case {
        int cell;
        bool accepted;
    } cases[] = {{25, false}, {26, true}, {230, true}, {231, false}};
    for (const Case& c : cases) {
        maps->ClearRipples();
        const float x = float(c.cell - 128) * 2.0f + 0.5f;
        maps->AddRippleImpulse(x, 1.0f);
        EXPECT_EQ(maps->RippleHeight(c.cell, 128) != 0.0f, c.accepted) << c.cell;
    }
    // A bone 31 above the surface is outside the band of 30; 29 above is inside.
    maps->ClearRipples();
    maps->AddBoneRipple(MakeVec3(1, 1, -(100.0f + 31.0f)), 100.0f, 30.0f);
    EXPECT_EQ(maps->RippleHeight(128, 128), 0.0f);
    maps->AddBoneRipple(MakeVec3(1, 1, -(100.0f + 29.0f)), 100.0f, 30.0f);
    EXPECT_GT(maps->RippleHeight(128, 128), 0.0f);
}

TEST(WaterBumpMaps, TheRippleFieldScrollsAtMostTenCellsAndDies) {
    auto maps = std::make_unique<WaterBumpMaps>();
    WaterRippleInputs in;
    in.havePlayer = 1;
    in.focus = MakeVec3(0, 0, 0);
    maps->StepRipples(in);
    for (float jump : {5.0f, 60.0f, -4000.0f, 1e6f}) {
        in.focus = MakeVec3(in.focus.x + jump, in.focus.y - jump, 0);
        maps->StepRipples(in);
        EXPECT_LE(std::abs(maps->LastScrollX()), 10) << jump;
        EXPECT_LE(std::abs(maps->LastScrollY()), 10) << jump;
    }
    in.focus = MakeVec3(40, 0, 0);
    maps->StepRipples(in);
    maps->ClearRipples();
    maps->AddRippleImpulse(41.0f, 1.0f);
    auto energy = [&] {
        double e = 0.0;
        for (int j = 0; j < kRippleSize; ++j)
            for (int i = 0; i < kRippleSize; ++i) e += double(maps->RippleHeight(i, j)) * maps->RippleHeight(i, j);
        return e;
    };
    double before = energy();
    ASSERT_GT(before, 0.0);
    maps->StepRipples(in);
    EXPECT_LT(maps->RippleTexels()[(128 * 256 + 129) * 4 + 2], 127) << "the ripple's slope in red";
    EXPECT_EQ(maps->RippleTexels()[(20 * 256 + 20) * 4 + 2], 127) << "flat water far from it";
    for (int f = 0; f < 60; ++f) maps->StepRipples(in);
    EXPECT_LT(energy(), before * 0.5) << "damped by 0.95 a step";
    for (int f = 0; f < 400; ++f) maps->StepRipples(in);
    EXPECT_LT(energy(), 1e-6);
}

// Each step of the field, at every scroll it may take, is the damped wave rule read through clamped cells
// (rows and columns 1 to 254 of the scrolled previous field), the borders copied from their neighbours, and the
// slope texels the masked central differences: kept to the bit against the rule written out plainly, from a
// field whose impulses reach every edge.
TEST(WaterBumpMaps, EveryScrolledStepIsTheClampedWaveRuleToTheBit) {
    constexpr int n = kRippleSize;
    auto maps = std::make_unique<WaterBumpMaps>();
    WaterRippleInputs in;
    in.havePlayer = 1;
    maps->StepRipples(in);
    maps->ClearRipples();
    for (int cj : {30, 128, 226})
        for (int ci : {30, 128, 226}) maps->AddRippleImpulse(float(ci - 128) * 2.0f + 1.0f, float(cj - 128) * 2.0f + 1.0f);
    std::vector<float> cur(size_t(n) * n), prev(size_t(n) * n, 0.0f), next(cur.size()), keep(cur.size());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) cur[size_t(j) * n + size_t(i)] = maps->RippleHeight(i, j);
    auto at = [&](const std::vector<float>& p, int i, int j) {
        return p[size_t(std::clamp(j, 1, n - 2)) * n + size_t(std::clamp(i, 1, n - 2))];
    };
    auto byte = [](float v) { return uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    const struct { int sx, sy; } kScrolls[] = {{0, 0}, {10, -10}, {-10, 10}, {3, -7}, {-1, 1},
                                               {10, 10}, {-10, -10}, {0, 10}, {-6, 0}, {1, -1}};
    for (const auto& scroll : kScrolls) {
        const float mx = float(2 * scroll.sx) + (scroll.sx < 0 ? -0.5f : 0.5f);
        const float my = float(2 * scroll.sy) + (scroll.sy < 0 ? -0.5f : 0.5f);
        in.focus = MakeVec3(in.focus.x + mx, in.focus.y + my, 0);
        maps->StepRipples(in);
        ASSERT_EQ(maps->LastScrollX(), scroll.sx);
        ASSERT_EQ(maps->LastScrollY(), scroll.sy);
        for (int j = 1; j < n - 1; ++j)
            for (int i = 1; i < n - 1; ++i) {
                const int x = i + scroll.sx, y = j + scroll.sy;
                const float diagonal = at(cur, x - 1, y - 1) + at(cur, x + 1, y - 1) + at(cur, x - 1, y + 1) + at(cur, x + 1, y + 1);
                const float axis = at(cur, x - 1, y) + at(cur, x + 1, y) + at(cur, x, y - 1) + at(cur, x, y + 1);
                next[size_t(j) * n + size_t(i)] = (0.17963086f * diagonal + 0.32036915f * axis - at(prev, x, y)) * 0.95f;
                keep[size_t(j) * n + size_t(i)] = at(cur, x, y);
            }
        for (std::vector<float>* p : {&next, &keep}) {
            std::vector<float>& q = *p;
            for (int i = 0; i < n; ++i) q[size_t(i)] = q[size_t(n + i)], q[size_t(n - 1) * n + size_t(i)] = q[size_t(n - 2) * n + size_t(i)];
            for (int j = 0; j < n; ++j) q[size_t(j) * n] = q[size_t(j) * n + 1], q[size_t(j) * n + n - 1] = q[size_t(j) * n + n - 2];
        }
        cur = next;
        prev = keep;
        int heights = 0, texels = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float h = cur[size_t(j) * n + size_t(i)];
                const float got = maps->RippleHeight(i, j);
                if (std::memcmp(&got, &h, sizeof h) != 0) ++heights;
                const float gx = cur[size_t(j) * n + size_t(std::min(i + 1, n - 1))] - cur[size_t(j) * n + size_t(std::max(i - 1, 0))];
                const float gy = cur[size_t(std::min(j + 1, n - 1)) * n + size_t(i)] - cur[size_t(std::max(j - 1, 0)) * n + size_t(i)];
                const float m = maps->EdgeMask(i, j);
                const uint8_t* t = &maps->RippleTexels()[(size_t(j) * n + size_t(i)) * 4];
                if (t[0] != 0 || t[1] != byte(gy * m * 2.0f + 0.5f) || t[2] != byte(gx * m * 2.0f + 0.5f) || t[3] != 255) ++texels;
            }
        EXPECT_EQ(heights, 0) << "scroll " << scroll.sx << ", " << scroll.sy;
        EXPECT_EQ(texels, 0) << "scroll " << scroll.sx << ", " << scroll.sy;
    }
    double left = 0.0;
    for (int i = 0; i < n; ++i) left += std::fabs(maps->RippleHeight(1, i)) + std::fabs(maps->RippleHeight(n - 2, i));
    EXPECT_GT(left, 0.0) << "the waves reached the edges, where the reads clamp";
}

// A landed particle writes its window into the current plane (a second landing there does not pile up, as the
// bones' impulses do), only from cells 4 to 252; the landings queued from any thread reach the next step, at
// most 64 of them, and the queue is empty after it is taken.
TEST(WaterBumpMaps, LandedParticlesWriteTheirWindowAndReachTheNextStep) {
    auto maps = std::make_unique<WaterBumpMaps>();
    maps->SetFocus(MakeVec3(0, 0, 0));
    const Vec3 centre = MakeVec3(0.5f, 0.5f, 0.0f);  // cell 128
    maps->SetRippleImpulse(centre);
    maps->SetRippleImpulse(centre);
    EXPECT_FLOAT_EQ(maps->RippleHeight(128, 128), 0.2f) << "written, not added";
    EXPECT_FLOAT_EQ(maps->RippleHeight(125, 126), 0.2f / 14.0f) << "the window's corner (-3, -2)";
    EXPECT_EQ(maps->RippleHeight(131, 128), 0.0f) << "the window ends at +2";
    maps->AddBoneRipple(MakeVec3(0.5f, 0.5f, -100.0f), 100.0f, 30.0f);
    maps->SetRippleImpulse(centre);
    EXPECT_FLOAT_EQ(maps->RippleHeight(128, 128), 0.2f) << "a landing overwrites what the bones added";
    for (const auto& [cell, taken] : std::vector<std::pair<int, bool>>{{3, false}, {4, true}, {252, true}, {253, false}}) {
        maps->ClearRipples();
        maps->SetRippleImpulse(MakeVec3(float(cell - 128) * 2.0f + 0.5f, 0.5f, 0.0f));
        EXPECT_EQ(maps->RippleHeight(cell, 128) != 0.0f, taken) << cell;
    }
    WaterRippleInputs drained;
    TakeRippleLandings(drained);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 20; ++i) QueueRippleLanding(MakeVec3(float(10 * t), 0.5f, 0.0f));
        });
    for (std::thread& t : threads) t.join();
    QueueRippleLanding(MakeVec3(NAN, 0.0f, 0.0f));
    WaterRippleInputs in;
    in.havePlayer = 1;
    TakeRippleLandings(in);
    EXPECT_EQ(in.landingCount, kRippleMaxLandings);
    WaterRippleInputs again;
    TakeRippleLandings(again);
    EXPECT_EQ(again.landingCount, 0);
    maps->ClearRipples();
    in.landingCount = 1;
    in.landings[0] = MakeVec3(20.5f, 0.5f, 0.0f);  // cell 138
    maps->StepRipples(in);
    EXPECT_NE(maps->RippleHeight(138, 128), 0.0f) << "the step spreads the landing";
    EXPECT_LT(maps->RippleTexels()[(128 * 256 + 139) * 4 + 2], 127) << "and its slope reaches the map";
}

// A body stirs the field where the edges of its box pass through the surface, and only while it or the water
// moves and its centre lies within its box's diagonal of the surface; bodies beyond 256 of the focus stir nothing.
TEST(WaterBumpMaps, FloatingBodiesStirTheFieldWhereTheirBoxesCrossTheSurface) {
    auto maps = std::make_unique<WaterBumpMaps>();
    const float s = 0.7071068f;
    const Vec3 upright[3] = {MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, 1)};
    // Turned 45 degrees about x: the edges along x stay level and never cross.
    const Vec3 turned[3] = {MakeVec3(1, 0, 0), MakeVec3(0, s, s), MakeVec3(0, -s, s)};
    struct Case {
        const char* what;
        float centreHeight, surface;
        const Vec3* axes;
        int32_t moving;
        int crossed;
    } cases[] = {
        {"upright, half under", 0.0f, 0.0f, upright, 1, 4},
        {"upright, still water, not moving", 0.0f, 0.0f, upright, 0, 0},
        {"upright, just over the surface", 20.5f, 0.0f, upright, 1, 0},
        {"turned, the surface through its centre", 0.0f, 0.0f, turned, 1, 4},
        {"turned, the surface through one corner's edges", -10.0f, 0.0f, turned, 1, 4},
        {"turned, the surface under its lowest edge", 29.0f, 0.0f, turned, 1, 0},
        {"centre a diagonal above", 35.0f, 0.0f, upright, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        maps->ClearRipples();
        WaterRippleBody body;
        body.centre = MakeVec3(10.0f, -6.0f, -c.centreHeight);
        for (int k = 0; k < 3; ++k) body.axes[k] = c.axes[k];
        body.half = MakeVec3(20.0f, 10.0f, 20.0f);
        body.surface = c.surface;
        body.moving = c.moving;
        EXPECT_EQ(maps->AddBodyRipples(body), c.crossed);
        int ci, cj;
        ASSERT_TRUE(maps->RippleCell(10.0f - 20.0f, -6.0f - 10.0f, ci, cj));
        if (c.axes == upright && c.crossed == 4) {
            EXPECT_GT(maps->RippleHeight(ci, cj), 0.19f) << "at an edge's crossing";
        }
        if (c.crossed == 0) {
            EXPECT_EQ(maps->RippleHeight(ci, cj), 0.0f);
        }
    }
    // Through the frame's step: the snapshot's body stirs the field while it moves.
    WaterRippleInputs in;
    in.havePlayer = 1;
    in.surface = -1000.0f;
    in.bodyCount = 1;
    WaterRippleBody& body = in.bodies[0];
    for (int k = 0; k < 3; ++k) body.axes[k] = upright[k];
    body.centre = MakeVec3(40.0f, 0.0f, 0.0f);
    body.half = MakeVec3(4, 4, 4);
    for (int32_t moving : {1, 0}) {
        body.moving = moving;
        maps->ClearRipples();
        EXPECT_EQ(maps->StepRipples(in), moving ? 4 : 0);
        double e = 0.0;
        for (int j = 0; j < kRippleSize; ++j)
            for (int i = 0; i < kRippleSize; ++i) e += std::fabs(maps->RippleHeight(i, j));
        EXPECT_EQ(e > 0.0, moving == 1) << moving;
    }
}

// Each map is a system-memory texture that the upload writes and a default-pool texture that is drawn, filled by
// the device; a lost device takes both, and the reset makes them again behind the same handles.
using WaterBumpTextures = RenderDeviceTest;

TEST_F(WaterBumpTextures, EachMapIsAPairThatComesBackBehindItsHandleAfterAReset) {
    auto maps = std::make_unique<WaterBumpMapSystem>();
    auto drawnTexel = [&](int i, size_t offset) {
        GfxTexture* t = maps->DrawnTexture(i) ? maps->DrawnTexture(i)->GetDeviceTexture() : nullptr;
        GfxLockedRect rect;
        if (!t || t->LockRect(0, &rect, nullptr, 0) != kGfxOk) return -1;
        const int v = static_cast<const uint8_t*>(rect.bits)[offset];
        t->UnlockRect(0);
        return v;
    };
    WaterRippleInputs in;
    in.havePlayer = 1;
    // Two frames: the first before the device has made the textures, the second through the device's copy.
    for (int frame = 0; frame < 2; ++frame) {
        maps->Start(1.0f / 30.0f, in);
        maps->Maps().AddRippleImpulse(20.0f, 0.0f);
        maps->WaitAndUpload();
        FlushDeferredQueues(0, kVLNoBudget);
    }
    int32_t handles[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        handles[i] = i < 2 ? maps->WaveTexture(i) : maps->RippleTexture();
        ASSERT_GT(handles[i], 0);
        ASSERT_NE(maps->SystemTexture(i), nullptr);
        EXPECT_EQ(maps->SystemTexture(i)->GetPool(), kGfxPoolSystemMem);
        EXPECT_EQ(maps->DrawnTexture(i)->GetPool(), kGfxPoolDefault);
        EXPECT_EQ(maps->DrawnTexture(i)->GetUsage() & kGfxUsageDynamic, kGfxUsageDynamic);
        EXPECT_EQ(KLTextureManager::GetEntry(handles[i])->texture, maps->DrawnTexture(i));
    }
    // The ripple map's bytes reach the drawn texture (red and alpha of the first texel of row 128).
    const size_t texel = size_t(128) * kRippleSize * 4;
    EXPECT_EQ(drawnTexel(2, texel + 3), 255);
    EXPECT_EQ(drawnTexel(2, texel + 2), maps->Maps().RippleTexels()[texel + 2]);

    m_device->GetInspection()->TestSetLost(2);
    ASSERT_EQ(ResetDevice(), kGfxOk) << "nothing of the default pool is held over the reset";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i < 2 ? maps->WaveTexture(i) : maps->RippleTexture(), handles[i]) << "the same handle";
        ASSERT_NE(maps->DrawnTexture(i), nullptr);
        EXPECT_EQ(KLTextureManager::GetEntry(handles[i])->texture, maps->DrawnTexture(i));
    }
    maps->Start(1.0f / 30.0f, in);
    maps->WaitAndUpload();
    FlushDeferredQueues(0, kVLNoBudget);
    maps->Start(1.0f / 30.0f, in);
    maps->WaitAndUpload();
    EXPECT_EQ(drawnTexel(2, texel + 3), 255) << "written again after the reset";
    maps.reset();
    for (int32_t h : handles) EXPECT_EQ(KLTextureManager::GetEntry(h)->texture, nullptr);
}

// As in the game: the physics step hands its snapshot over on its own thread while the frame uploads the last
// jobs' maps and reads their focus; once the frame has waited for the step it takes the snapshot, once, and starts
// the jobs from it. Two hand-overs before a take keep the later snapshot and both times.
TEST_F(WaterBumpTextures, TheStepHandsItsSnapshotOverAndTheFrameStartsTheJobs) {
    auto maps = std::make_unique<WaterBumpMapSystem>();
    constexpr float kStep = 1.0f / 30.0f;
    float seen = 0.0f;
    for (int frame = 0; frame < 6; ++frame) {
        WaterRippleInputs in;
        in.havePlayer = 1;
        in.focus = MakeVec3(10.0f * float(frame), 0.0f, 0.0f);
        std::thread step([&] { maps->Hand(kStep, in); });
        maps->WaitAndUpload();
        seen = maps->RippleFocus().x;
        step.join();
        float time = 0.0f;
        WaterRippleInputs taken;
        ASSERT_TRUE(maps->TakeHanded(time, taken)) << frame;
        EXPECT_FALSE(maps->TakeHanded(time, taken)) << "taken once, frame " << frame;
        maps->Start(time, taken);
    }
    EXPECT_FLOAT_EQ(seen, 40.0f) << "the frame uploads the jobs the last frame started";
    maps->WaitAndUpload();
    EXPECT_FLOAT_EQ(maps->RippleFocus().x, 50.0f);
    WaterRippleInputs later;
    later.havePlayer = 1;
    later.focus = MakeVec3(70.0f, 0.0f, 0.0f);
    maps->Hand(kStep, WaterRippleInputs{});
    maps->Hand(kStep, later);
    float step = 0.0f;
    WaterRippleInputs taken;
    ASSERT_TRUE(maps->TakeHanded(step, taken));
    EXPECT_FLOAT_EQ(step, 2.0f * kStep);
    maps->Start(step, taken);
    maps->WaitAndUpload();
    EXPECT_FLOAT_EQ(maps->RippleFocus().x, 70.0f);
    EXPECT_NEAR(maps->Clock(), 8.0f * kStep, 1e-5f);
    FlushDeferredQueues(0, kVLNoBudget);
}

}  // namespace
