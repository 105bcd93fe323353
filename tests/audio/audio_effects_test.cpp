// The transmission and fear effects on their own: coefficients and band energies of noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/engine/audio_effects.h"

namespace {

std::vector<float> Noise(size_t n) {
    std::vector<float> v(n);
    uint32_t x = 12345;
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = float(int32_t(x >> 8) - 0x800000) / float(0x800000) * 0.5f;
    }
    return v;
}

// Energy of the band [lo, hi) Hz by a plain DFT over bins (sample rate 48000).
double BandEnergy(const std::vector<float>& s, float lo, float hi) {
    const size_t n = 4096;
    double sum = 0;
    for (size_t k = size_t(lo * n / 48000.0f); k < size_t(hi * n / 48000.0f); ++k) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            double a = 2.0 * M_PI * double(k) * double(i) / double(n);
            re += s[s.size() - n + i] * std::cos(a);
            im -= s[s.size() - n + i] * std::sin(a);
        }
        sum += re * re + im * im;
    }
    return sum;
}

double Db(double ratio) { return 10.0 * std::log10(ratio); }

template <class Effect, class Params>
std::vector<float> Filtered(const Params& p) {
    Effect* e = nullptr;
    if constexpr (std::is_same_v<Effect, TransmissionAPO>) CreateTransmissionEffect(&e); else CreateFearEffect(&e);
    e->SetParameters(&p, sizeof(p));
    std::vector<float> s = Noise(8192);
    e->ProcessSamples(p, s.data(), uint32_t(s.size()), 1);
    e->Release();
    return s;
}

TEST(AudioEffects, DefaultParametersPassSoundUnchanged) {
    std::vector<float> in = Noise(8192);
    EXPECT_EQ((Filtered<TransmissionAPO>(kTransmissionDefaults)), in);
    EXPECT_EQ((Filtered<FearAPO>(kFearDefaults)), in);
}

TEST(AudioEffects, TransmissionTiltShapesNoiseAsItsTableSays) {
    std::vector<float> in = Noise(8192);
    TransmissionAPOParams p = {1000.0f, 10000.0f, 0.0f, -18.0f};
    std::vector<float> out = Filtered<TransmissionAPO>(p);
    double low = Db(BandEnergy(out, 100, 600) / BandEnergy(in, 100, 600));
    double high = Db(BandEnergy(out, 14000, 20000) / BandEnergy(in, 14000, 20000));
    EXPECT_NEAR(low, 0.0, 1.5) << "below the low corner nothing changes";
    EXPECT_NEAR(high, -18.0, 3.0) << "above the high corner the high gain applies";
}

TEST(AudioEffects, FearShelvesCutTheirEnds) {
    std::vector<float> in = Noise(8192);
    const struct { float lowGain, highGain, lowDb, highDb; } cases[] = {{-10.0f, 0.0f, -10.0, 0.0}, {0.0f, -24.0f, 0.0, -24.0}};
    for (const auto& c : cases) {
        FearAPOParams p = {2000.0f, c.lowGain, c.highGain};
        std::vector<float> out = Filtered<FearAPO>(p);
        EXPECT_NEAR(Db(BandEnergy(out, 20, 120) / BandEnergy(in, 20, 120)), c.lowDb, 1.5) << c.lowGain;
        EXPECT_NEAR(Db(BandEnergy(out, 16000, 22000) / BandEnergy(in, 16000, 22000)), c.highDb, 3.0) << c.highGain;
    }
}

TEST(AudioEffects, TransmissionSectionsFollowTheSpan) {
    const struct { float lo, hi; int sections; float firstCentre, step; } cases[] = {
        {2000, 12000, 5, 3000, 2000}, {2000, 3000, 1, 2500, 1000}, {1000, 21000, 6, 1000 + 20000 / 12.0f, 20000 / 6.0f},
        {12000, 2000, 6, 12000 - 10000 / 12.0f, -10000 / 6.0f}};
    for (const auto& c : cases) {
        TransmissionAPO* e = nullptr;
        CreateTransmissionEffect(&e);
        TransmissionAPOParams p = {c.lo, c.hi, -6.0f, 6.0f};
        e->SetParameters(&p, sizeof(p));
        EXPECT_EQ(e->SectionCount(), c.sections) << c.lo << ".." << c.hi;
        for (int k = 0; k < c.sections; ++k) EXPECT_NEAR(e->SectionCentre(k), c.firstCentre + k * c.step, 0.5f);
        e->Release();
    }
}

// A span given high to low keeps every section stable: the sections' width is the span's size
// (taken as given, the width's tan term is negative and each all-pass grows without bound).
TEST(AudioEffects, ASpanGivenHighToLowStaysBounded) {
    const TransmissionAPOParams p = {4000.0f, 1000.0f, 6.0f, -6.0f};
    std::vector<float> s = Filtered<TransmissionAPO>(p);
    float peak = 0.0f;
    for (float v : s) peak = std::max(peak, std::isfinite(v) ? std::fabs(v) : 1e30f);
    EXPECT_LT(peak, 4.0f);
}

TEST(AudioEffects, ParametersClampAndRecomputeOnlyOnChange) {
    TransmissionAPO* t = nullptr;
    CreateTransmissionEffect(&t);
    TransmissionAPOParams p = {2000.0f, 30000.0f, 0.0f, 50.0f};
    t->SetParameters(&p, sizeof(p));
    EXPECT_FLOAT_EQ(t->Current().highFrequency, 24000.0f);
    EXPECT_FLOAT_EQ(t->Current().highGain, 42.0f);
    uint32_t n = t->RecomputeCount();
    t->SetParameters(&p, sizeof(p));
    EXPECT_EQ(t->RecomputeCount(), n) << "the same parameters recompute nothing";
    TransmissionAPOParams both = {500.0f, 9000.0f, -6.0f, -12.0f};
    t->SetParameters(&both, sizeof(both));
    EXPECT_TRUE(t->HighShelf().enabled && t->LowShelf().enabled) << "both shelves recomputed in one call";
    EXPECT_NEAR(t->LowShelf().t, std::tan(M_PI * 500.0 / 48000.0), 1e-6);
    t->Release();
    FearAPO* f = nullptr;
    CreateFearEffect(&f);
    EXPECT_FALSE(f->HighShelf().enabled || f->LowShelf().enabled) << "stages start disabled";
    f->Release();
}

// The chain's own definition in double precision from the effect's coefficients: the high shelf,
// the sections in order, the low shelf, each an all-pass folded into its output.
std::vector<double> ReferenceChain(const TransmissionAPO& e, const std::vector<float>& in) {
    const ShelfStage& hs = e.HighShelf();
    const ShelfStage& ls = e.LowShelf();
    double hz = 0, lz = 0;
    struct Memory {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    } m[TransmissionAPO::kMaxSections];
    std::vector<double> out;
    for (float sample : in) {
        double x = sample;
        if (hs.enabled) {
            double v = x - hs.a * hz, ap = hs.a * v + hz;
            hz = v;
            x = x + hs.H * (x - ap);
        }
        for (int k = 0; k < e.SectionCount(); ++k) {
            const PeakSection& s = e.Section(k);
            double ap = -s.a * x + s.b * m[k].x1 + m[k].x2 - s.b * m[k].y1 + s.a * m[k].y2;
            m[k] = {x, m[k].x1, ap, m[k].y1};
            x = x + s.H * (x - ap);
        }
        if (ls.enabled) {
            double v = x - ls.a * lz, ap = ls.a * v + lz;
            lz = v;
            x = x + ls.H * (x + ap);
        }
        out.push_back(x);
    }
    return out;
}

// Every shape of the chain (one to eight stages, either shelf off) gives the chain's own output,
// however the sound is cut into calls: the state carries from one call to the next.
TEST(AudioEffects, TransmissionChainMatchesItsDefinitionAcrossCalls) {
    struct Case {
        TransmissionAPOParams p;
        int stages;
    } cases[] = {
        {{2000.0f, 2500.0f, 0.0f, -12.0f}, 2},  // one section and the high shelf
        {{3000.0f, 9000.0f, -10.0f, 6.0f}, 5},
        {{1000.0f, 12000.0f, -6.0f, -18.0f}, 7},
        {{500.0f, 24000.0f, -6.0f, -20.0f}, 8},  // the most sections
        {{4000.0f, 1000.0f, 6.0f, 0.0f}, 7},    // a span below zero takes the most sections; no high shelf
    };
    const uint32_t cuts[] = {1, 3, 7, 441, 2, 1000};
    for (const Case& c : cases) {
        TransmissionAPO* e = nullptr;
        CreateTransmissionEffect(&e);
        e->SetParameters(&c.p, sizeof(c.p));
        ASSERT_EQ(e->SectionCount() + int(e->HighShelf().enabled != 0) + int(e->LowShelf().enabled != 0), c.stages);
        std::vector<float> in = Noise(4000), out = in;
        std::vector<double> want = ReferenceChain(*e, in);
        size_t at = 0;
        for (int i = 0; at < out.size(); ++i) {
            uint32_t n = std::min<uint32_t>(cuts[i % 6], uint32_t(out.size() - at));
            e->ProcessSamples(c.p, out.data() + at, n, 1);
            at += n;
        }
        double worst = 0;
        for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - want[i]));
        EXPECT_LT(worst, 1e-4) << c.stages << " stages";
        e->Release();
    }
}

}  // namespace

namespace {

// A pool voice plays one sound after another: its release passes the chain through (zero gains), and the next
// sound heard through an obstacle starts from rest, not from the history of the last one (a click at its start).
TEST(AudioEffects, AReleasedChainStartsTheNextSoundFromRest) {
    const TransmissionAPOParams wall = {300.0f, 1500.0f, -18.0f, -36.0f}, none = {};
    const FearAPOParams fear = {2000.0f, -10.0f, -24.0f}, calm = {};
    TransmissionAPO* t = nullptr;
    FearAPO* f = nullptr;
    CreateTransmissionEffect(&t);
    CreateFearEffect(&f);
    std::vector<float> last = Noise(4800);
    for (float& v : last) v *= 1.6f;
    t->SetParameters(&wall, sizeof(wall));
    f->SetParameters(&fear, sizeof(fear));
    t->ProcessSamples(wall, last.data(), uint32_t(last.size()), 1);
    f->ProcessSamples(fear, last.data(), uint32_t(last.size()), 1);
    t->SetParameters(&none, sizeof(none));
    f->SetParameters(&calm, sizeof(calm));
    // The next sound: silence, as every sound of the banks begins on its ramp.
    std::vector<float> next(480, 0.0f);
    t->SetParameters(&wall, sizeof(wall));
    f->SetParameters(&fear, sizeof(fear));
    t->ProcessSamples(wall, next.data(), uint32_t(next.size()), 1);
    f->ProcessSamples(fear, next.data(), uint32_t(next.size()), 1);
    float peak = 0.0f;
    for (float v : next) peak = std::max(peak, std::fabs(v));
    EXPECT_EQ(peak, 0.0f) << "the last sound's history leaks into the next";
    t->Release();
    f->Release();
}

}  // namespace
