#include <gtest/gtest.h>

#include "models/images/jpeg_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Lcg {
    uint32_t state;
    uint32_t Next() { return state = state * 1664525u + 1013904223u; }
    int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t((Next() >> 8) % uint32_t(hi - lo + 1)); }
};

struct Block {
    int16_t coefficients[64];
    uint16_t quant[64];
};

void Transform(const Block& b, uint8_t wide[64], uint8_t exact[64]) {
    int16_t limits[64];
    JpegQuantLimits(b.quant, limits);
    JpegInverseDct(b.coefficients, b.quant, limits, wide, 8);
    JpegInverseDctExact(b.coefficients, b.quant, exact, 8);
}

// The weight of input j in output r of one pass, by its sign: the blocks that drive a column pass's outputs to
// their largest magnitude.
double Basis(int r, int j) { return j == 0 ? 1.0 : std::cos((2 * r + 1) * j * M_PI / 16); }

}  // namespace

// Blocks inside the wide transform's limits, at them with the sign patterns that drive the sums furthest, DC
// only, and beyond them: the samples are those of the 64-bit transform.
TEST(JpegKernels, WideInverseDctMatchesTheExactTransform) {
    Lcg rng{7};
    uint16_t ones[64];
    int16_t limits[64];
    std::fill(std::begin(ones), std::end(ones), uint16_t(1));
    JpegQuantLimits(ones, limits);
    const int16_t top = limits[0];
    std::vector<Block> blocks;
    for (int round = 0; round < 3000; ++round) {
        Block b{};
        const int kind = round % 4;
        for (int k = 0; k < 64; ++k) {
            b.quant[k] = uint16_t(kind == 0 ? 1 : kind == 1 ? rng.Range(1, 255) : kind == 2 ? rng.Range(1, 16) : rng.Range(1, 65535));
            const int32_t limit = top / b.quant[k];
            const int32_t reach = round % 8 < 6 ? limit : 32767;  // a quarter of the blocks go past the limits
            if (rng.Range(0, 3)) b.coefficients[k] = int16_t(rng.Range(-reach, reach));
        }
        blocks.push_back(b);
    }
    for (int r = 0; r < 8; ++r) {
        for (int col = 0; col < 8; ++col) {
            for (int sign : {1, -1}) {
                Block b{};
                for (int k = 0; k < 64; ++k) b.quant[k] = 1;
                // Column col of the coefficients makes output row r of the column pass as large as it can be.
                for (int j = 0; j < 8; ++j) b.coefficients[j * 8 + col] = int16_t(sign * (Basis(r, j) >= 0 ? top : -top));
                blocks.push_back(b);
                for (int j = 0; j < 8; ++j) {
                    for (int c = 0; c < 8; ++c) b.coefficients[j * 8 + c] = int16_t(sign * (Basis(r, j) * Basis(col, c) >= 0 ? top : -top));
                }
                blocks.push_back(b);
            }
        }
    }
    for (int dc : {-32768, -1024, -1, 0, 1, 1016, 32767}) {
        Block b{};
        for (int k = 0; k < 64; ++k) b.quant[k] = 65535;
        b.coefficients[0] = int16_t(dc);
        blocks.push_back(b);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        uint8_t wide[64], exact[64];
        Transform(blocks[i], wide, exact);
        ASSERT_EQ(std::memcmp(wide, exact, 64), 0) << "block " << i;
    }
}

// Against the transform in real numbers: where that lies clearly outside 0..255 the samples saturate the same way,
// so no sum wrapped; inside, they are within one.
TEST(JpegKernels, ExtremeBlocksFollowTheRealTransform) {
    Lcg rng{3};
    int saturated = 0;
    for (int round = 0; round < 400; ++round) {
        Block b{};
        for (int k = 0; k < 64; ++k) {
            b.quant[k] = uint16_t(round % 2 ? 65535 : rng.Range(1, 65535));
            if (rng.Range(0, 2) == 0) b.coefficients[k] = int16_t(rng.Range(-32768, 32767));
        }
        uint8_t wide[64], exact[64];
        Transform(b, wide, exact);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double f = 0;
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        const double cu = u ? 1.0 : M_SQRT1_2, cv = v ? 1.0 : M_SQRT1_2;
                        f += cu * cv * double(b.coefficients[v * 8 + u]) * b.quant[v * 8 + u] *
                             std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                    }
                }
                f = f / 4 + 128;
                const double slack = 2 + std::fabs(f) * 1e-3;  // the 13-bit constants' error grows with the values
                const int got = wide[y * 8 + x];
                ASSERT_EQ(got, exact[y * 8 + x]);
                if (f > 255 + slack) {
                    EXPECT_EQ(got, 255) << f;
                    ++saturated;
                } else if (f < -slack) {
                    EXPECT_EQ(got, 0) << f;
                    ++saturated;
                } else if (f > slack && f < 255 - slack) {
                    EXPECT_NEAR(got, f, slack);
                }
            }
        }
    }
    EXPECT_GT(saturated, 400 * 64 / 2);
}

// Every chroma pair with several lumas, chroma at full and at half width: the values of the decoder's 16-bit
// fixed-point tables.
TEST(JpegKernels, ColourConversionMatchesTheFixedPointTables) {
    int32_t crR[256], cbB[256], crG[256], cbG[256];
    for (int i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        constexpr int32_t one = 1 << 16, half = 1 << 15;
        crR[i] = (int32_t(1.40200 * one + 0.5) * x + half) >> 16;
        cbB[i] = (int32_t(1.77200 * one + 0.5) * x + half) >> 16;
        crG[i] = -int32_t(0.71414 * one + 0.5) * x;
        cbG[i] = -int32_t(0.34414 * one + 0.5) * x + half;
    }
    auto clamp = [](int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    for (bool halfChroma : {false, true}) {
        SCOPED_TRACE(halfChroma ? "half-width chroma" : "full-width chroma");
        constexpr int32_t width = 256 * 16 + 5;  // a tail that is the caller's
        std::vector<uint8_t> y(width), cb(width), cr(width), out(size_t(width) * 4, 0xAA);
        for (int pass = 0; pass < 256; ++pass) {
            for (int32_t i = 0; i < width; ++i) {
                y[i] = uint8_t(i * 7 + pass * 3);
                cb[i] = uint8_t(i);
                cr[i] = uint8_t(pass + i / 256);
            }
            const int32_t done = JpegYccToRgbx(y.data(), cb.data(), cr.data(), width, halfChroma, out.data());
#if defined(__SSE2__)
            ASSERT_EQ(done, width - 5);
#endif
            for (int32_t x = 0; x < done; ++x) {
                const int32_t cx = halfChroma ? x / 2 : x;
                const int32_t yv = y[x], b = cb[cx], r = cr[cx];
                ASSERT_EQ(out[x * 4 + 0], clamp(yv + crR[r])) << x;
                ASSERT_EQ(out[x * 4 + 1], clamp(yv + ((cbG[b] + crG[r]) >> 16))) << x;
                ASSERT_EQ(out[x * 4 + 2], clamp(yv + cbB[b])) << x;
                ASSERT_EQ(out[x * 4 + 3], 0) << x;
            }
            for (int32_t x = done; x < width; ++x) ASSERT_EQ(out[x * 4], 0xAA) << x;
        }
    }
}
