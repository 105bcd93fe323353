#include "models/images/jpeg_kernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The accurate integer inverse DCT with 13-bit constants; the column pass keeps two extra bits.
constexpr int32_t kConstBits = 13;
constexpr int32_t kPass1Bits = 2;
constexpr int32_t kColumnShift = kConstBits - kPass1Bits;
constexpr int32_t kRowShift = kConstBits + kPass1Bits + 3;
constexpr int32_t Fix(double x) { return int32_t(x * (1 << kConstBits) + 0.5); }
constexpr int32_t kFix0298631336 = Fix(0.298631336), kFix0390180644 = Fix(0.390180644),
                  kFix0541196100 = Fix(0.541196100), kFix0765366865 = Fix(0.765366865),
                  kFix0899976223 = Fix(0.899976223), kFix1175875602 = Fix(1.175875602),
                  kFix1501321110 = Fix(1.501321110), kFix1847759065 = Fix(1.847759065),
                  kFix1961570560 = Fix(1.961570560), kFix2053119869 = Fix(2.053119869),
                  kFix2562915447 = Fix(2.562915447), kFix3072711026 = Fix(3.072711026);

// A dequantised block whose magnitudes stay within this keeps every column-pass output within 16 bits: the
// largest sum of the magnitudes of one output's weights is 61214, and (61214 x 1096 + 1024) >> 11 < 32768.
constexpr int32_t kWideMagnitude = 1096;

inline uint8_t Clamp255(int64_t x) { return uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x)); }

// One 8-point pass over s0..s7, scaled by 2^kConstBits: out[k] and out[7 - k] are even[k] + odd[k] and
// even[k] - odd[k].
struct IdctTerms {
    int64_t even[4];
    int64_t odd[4];
};
inline IdctTerms IdctPass(int64_t s0, int64_t s1, int64_t s2, int64_t s3, int64_t s4, int64_t s5, int64_t s6,
                          int64_t s7) {
    int64_t z1 = (s2 + s6) * kFix0541196100;
    int64_t tmp2 = z1 + s6 * -kFix1847759065;
    int64_t tmp3 = z1 + s2 * kFix0765366865;
    int64_t tmp0 = (s0 + s4) * (1 << kConstBits);
    int64_t tmp1 = (s0 - s4) * (1 << kConstBits);
    IdctTerms t;
    t.even[0] = tmp0 + tmp3;
    t.even[3] = tmp0 - tmp3;
    t.even[1] = tmp1 + tmp2;
    t.even[2] = tmp1 - tmp2;
    tmp0 = s7;
    tmp1 = s5;
    tmp2 = s3;
    tmp3 = s1;
    z1 = tmp0 + tmp3;
    int64_t z2 = tmp1 + tmp2;
    int64_t z3 = tmp0 + tmp2;
    int64_t z4 = tmp1 + tmp3;
    const int64_t z5 = (z3 + z4) * kFix1175875602;
    tmp0 *= kFix0298631336;
    tmp1 *= kFix2053119869;
    tmp2 *= kFix3072711026;
    tmp3 *= kFix1501321110;
    z1 *= -kFix0899976223;
    z2 *= -kFix2562915447;
    z3 = z3 * -kFix1961570560 + z5;
    z4 = z4 * -kFix0390180644 + z5;
    t.odd[3] = tmp0 + z1 + z3;
    t.odd[2] = tmp1 + z2 + z4;
    t.odd[1] = tmp2 + z2 + z3;
    t.odd[0] = tmp3 + z1 + z4;
    return t;
}

// A block with no AC coefficient: every sample is the DC value's.
inline void FillDcBlock(int64_t dc, uint8_t* out, int32_t outStride) {
    const int64_t w = dc * (1 << kPass1Bits);
    const uint8_t v = Clamp255(((w * (1 << kConstBits) + (int64_t(1) << (kRowShift - 1))) >> kRowShift) + 128);
    for (int r = 0; r < 8; ++r) std::memset(out + r * outStride, v, 8);
}

// The colour conversion's 16-bit fixed-point factors, as the conversion tables hold them.
constexpr int32_t kOne = 1 << 16, kHalf = 1 << 15;
constexpr int32_t kCrToR = int32_t(1.40200 * kOne + 0.5), kCbToB = int32_t(1.77200 * kOne + 0.5);
constexpr int32_t kCrToG = int32_t(0.71414 * kOne + 0.5), kCbToG = int32_t(0.34414 * kOne + 0.5);

}  // namespace

void JpegQuantLimits(const uint16_t* quant, int16_t* limits) {
    for (int k = 0; k < 64; ++k) limits[k] = int16_t(quant[k] ? kWideMagnitude / quant[k] : 32767);
}

void JpegInverseDctExact(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, int32_t outStride) {
    int64_t in[64];
    for (int k = 0; k < 64; ++k) in[k] = int64_t(coefficients[k]) * quant[k];
    int64_t workspace[64];
    constexpr int64_t columnRound = int64_t(1) << (kColumnShift - 1);
    for (int col = 0; col < 8; ++col) {
        const int64_t* c = in + col;
        int64_t* w = workspace + col;
        const IdctTerms t = IdctPass(c[0], c[8], c[16], c[24], c[32], c[40], c[48], c[56]);
        for (int k = 0; k < 4; ++k) {
            w[k * 8] = (t.even[k] + t.odd[k] + columnRound) >> kColumnShift;
            w[(7 - k) * 8] = (t.even[k] - t.odd[k] + columnRound) >> kColumnShift;
        }
    }
    constexpr int64_t rowRound = int64_t(1) << (kRowShift - 1);
    for (int row = 0; row < 8; ++row) {
        const int64_t* w = workspace + row * 8;
        uint8_t* o = out + row * outStride;
        const IdctTerms t = IdctPass(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        for (int k = 0; k < 4; ++k) {
            o[k] = Clamp255(((t.even[k] + t.odd[k] + rowRound) >> kRowShift) + 128);
            o[7 - k] = Clamp255(((t.even[k] - t.odd[k] + rowRound) >> kRowShift) + 128);
        }
    }
}

#if defined(__SSE2__)

namespace {

// The pass's weights folded into pairs for pmaddwd: each output is a sum of products of input pairs (s0, s4),
// (s2, s6), (s1, s7) and (s3, s5); the folding keeps the integer sums exactly.
constexpr int32_t kEven26A = kFix0541196100, kEven26B = kFix0541196100 - kFix1847759065;
constexpr int32_t kEven26C = kFix0541196100 + kFix0765366865, kEven26D = kFix0541196100;
constexpr int32_t kOdd0S1 = kFix1501321110 - kFix0899976223 - kFix0390180644 + kFix1175875602,
                  kOdd0S7 = kFix1175875602 - kFix0899976223, kOdd0S3 = kFix1175875602,
                  kOdd0S5 = kFix1175875602 - kFix0390180644;
constexpr int32_t kOdd1S1 = kFix1175875602, kOdd1S7 = kFix1175875602 - kFix1961570560,
                  kOdd1S3 = kFix3072711026 - kFix2562915447 - kFix1961570560 + kFix1175875602,
                  kOdd1S5 = kFix1175875602 - kFix2562915447;
constexpr int32_t kOdd2S1 = kFix1175875602 - kFix0390180644, kOdd2S7 = kFix1175875602,
                  kOdd2S3 = kFix1175875602 - kFix2562915447,
                  kOdd2S5 = kFix2053119869 - kFix2562915447 - kFix0390180644 + kFix1175875602;
constexpr int32_t kOdd3S1 = kFix1175875602 - kFix0899976223,
                  kOdd3S7 = kFix0298631336 - kFix0899976223 - kFix1961570560 + kFix1175875602,
                  kOdd3S3 = kFix1175875602 - kFix1961570560, kOdd3S5 = kFix1175875602;

inline __m128i Pair(int32_t a, int32_t b) {
    return _mm_set_epi16(int16_t(b), int16_t(a), int16_t(b), int16_t(a), int16_t(b), int16_t(a), int16_t(b),
                         int16_t(a));
}

// Four lanes of one pass from the interleaved input pairs; bias holds the rounding (and any level shift).
template <int Shift>
inline void PassHalf(__m128i p04, __m128i p26, __m128i p17, __m128i p35, __m128i bias, __m128i r[8]) {
    const __m128i tmp0 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(1 << kConstBits, 1 << kConstBits)), bias);
    const __m128i tmp1 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(1 << kConstBits, -(1 << kConstBits))), bias);
    const __m128i tmp2 = _mm_madd_epi16(p26, Pair(kEven26A, kEven26B));
    const __m128i tmp3 = _mm_madd_epi16(p26, Pair(kEven26C, kEven26D));
    const __m128i e0 = _mm_add_epi32(tmp0, tmp3), e3 = _mm_sub_epi32(tmp0, tmp3);
    const __m128i e1 = _mm_add_epi32(tmp1, tmp2), e2 = _mm_sub_epi32(tmp1, tmp2);
    const __m128i o0 = _mm_add_epi32(_mm_madd_epi16(p17, Pair(kOdd0S1, kOdd0S7)), _mm_madd_epi16(p35, Pair(kOdd0S3, kOdd0S5)));
    const __m128i o1 = _mm_add_epi32(_mm_madd_epi16(p17, Pair(kOdd1S1, kOdd1S7)), _mm_madd_epi16(p35, Pair(kOdd1S3, kOdd1S5)));
    const __m128i o2 = _mm_add_epi32(_mm_madd_epi16(p17, Pair(kOdd2S1, kOdd2S7)), _mm_madd_epi16(p35, Pair(kOdd2S3, kOdd2S5)));
    const __m128i o3 = _mm_add_epi32(_mm_madd_epi16(p17, Pair(kOdd3S1, kOdd3S7)), _mm_madd_epi16(p35, Pair(kOdd3S3, kOdd3S5)));
    r[0] = _mm_srai_epi32(_mm_add_epi32(e0, o0), Shift);
    r[7] = _mm_srai_epi32(_mm_sub_epi32(e0, o0), Shift);
    r[1] = _mm_srai_epi32(_mm_add_epi32(e1, o1), Shift);
    r[6] = _mm_srai_epi32(_mm_sub_epi32(e1, o1), Shift);
    r[2] = _mm_srai_epi32(_mm_add_epi32(e2, o2), Shift);
    r[5] = _mm_srai_epi32(_mm_sub_epi32(e2, o2), Shift);
    r[3] = _mm_srai_epi32(_mm_add_epi32(e3, o3), Shift);
    r[4] = _mm_srai_epi32(_mm_sub_epi32(e3, o3), Shift);
}

// The pass over 8 lanes at once: s[j] holds input j of every lane; out[k] output k, narrowed to 16 bits.
template <int Shift>
inline void Pass(const __m128i s[8], __m128i bias, __m128i out[8]) {
    __m128i lo[8], hi[8];
    PassHalf<Shift>(_mm_unpacklo_epi16(s[0], s[4]), _mm_unpacklo_epi16(s[2], s[6]), _mm_unpacklo_epi16(s[1], s[7]),
                    _mm_unpacklo_epi16(s[3], s[5]), bias, lo);
    PassHalf<Shift>(_mm_unpackhi_epi16(s[0], s[4]), _mm_unpackhi_epi16(s[2], s[6]), _mm_unpackhi_epi16(s[1], s[7]),
                    _mm_unpackhi_epi16(s[3], s[5]), bias, hi);
    for (int k = 0; k < 8; ++k) out[k] = _mm_packs_epi32(lo[k], hi[k]);
}

inline void Transpose(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

// Within the limits every sum fits its lane: the column pass's inputs and outputs 16 bits, every 32-bit sum of
// either pass below 61214 x 32768 + the bias. Integer sums in lanes that cannot overflow equal the exact ones.
void JpegInverseDct(const int16_t* coefficients, const uint16_t* quant, const int16_t* limits, uint8_t* out,
                    int32_t outStride) {
    const __m128i zero = _mm_setzero_si128();
    __m128i c[8];
    __m128i ac = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients)),
                               _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
    __m128i beyond = zero;
    for (int j = 0; j < 8; ++j) {
        c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * j));
        const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(limits + 8 * j));
        beyond = _mm_or_si128(beyond, _mm_or_si128(_mm_cmpgt_epi16(c[j], limit),
                                                   _mm_cmplt_epi16(c[j], _mm_sub_epi16(zero, limit))));
        if (j) ac = _mm_or_si128(ac, c[j]);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, zero)) == 0xFFFF) {
        FillDcBlock(int64_t(coefficients[0]) * quant[0], out, outStride);
        return;
    }
    if (_mm_movemask_epi8(beyond)) {
        JpegInverseDctExact(coefficients, quant, out, outStride);
        return;
    }
    __m128i s[8];
    for (int j = 0; j < 8; ++j) {
        s[j] = _mm_mullo_epi16(c[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * j)));
    }
    __m128i w[8];
    Pass<kColumnShift>(s, _mm_set1_epi32(1 << (kColumnShift - 1)), w);
    Transpose(w);
    __m128i o[8];
    Pass<kRowShift>(w, _mm_set1_epi32((1 << (kRowShift - 1)) + (128 << kRowShift)), o);
    Transpose(o);
    for (int r = 0; r < 8; r += 2) {
        const __m128i rows = _mm_packus_epi16(o[r], o[r + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * outStride), rows);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (r + 1) * outStride), _mm_srli_si128(rows, 8));
    }
}

namespace {

// R, G and B offsets of 8 chroma pairs, each as the tables' rounded 16-bit fixed point: a factor f is split into
// a whole multiple of 65536 and a part that fits a 16-bit lane, so (f x + half) >> 16 stays exact.
inline void ChromaTerms(__m128i cb, __m128i cr, __m128i& r, __m128i& g, __m128i& b) {
    const __m128i two = _mm_set1_epi16(2);
    const __m128i rPair = Pair(kCrToR - kOne, kHalf / 2);
    const __m128i bPair = Pair(kCbToB - 2 * kOne, kHalf / 2);
    const __m128i gPair = Pair(-kCbToG, kOne - kCrToG);
    const __m128i half = _mm_set1_epi32(kHalf);
    auto narrow = [](__m128i lo, __m128i hi) { return _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16)); };
    r = _mm_add_epi16(cr, narrow(_mm_madd_epi16(_mm_unpacklo_epi16(cr, two), rPair),
                                 _mm_madd_epi16(_mm_unpackhi_epi16(cr, two), rPair)));
    b = _mm_add_epi16(_mm_add_epi16(cb, cb), narrow(_mm_madd_epi16(_mm_unpacklo_epi16(cb, two), bPair),
                                                    _mm_madd_epi16(_mm_unpackhi_epi16(cb, two), bPair)));
    g = _mm_sub_epi16(narrow(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), gPair), half),
                             _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), gPair), half)),
                      cr);
}

static_assert(kCrToR - kOne < 32768 && kCbToB - 2 * kOne > -32768 && kOne - kCrToG < 32768 && kCbToG < 32768,
              "the colour factors' lane parts fit 16 bits");

}  // namespace

int32_t JpegYccToRgbx(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, bool halfChroma,
                      uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(128);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i rt[2], gt[2], bt[2];
        if (halfChroma) {
            const __m128i cbv = _mm_sub_epi16(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2)), zero), centre);
            const __m128i crv = _mm_sub_epi16(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2)), zero), centre);
            __m128i r, g, b;
            ChromaTerms(cbv, crv, r, g, b);
            rt[0] = _mm_unpacklo_epi16(r, r);
            rt[1] = _mm_unpackhi_epi16(r, r);
            gt[0] = _mm_unpacklo_epi16(g, g);
            gt[1] = _mm_unpackhi_epi16(g, g);
            bt[0] = _mm_unpacklo_epi16(b, b);
            bt[1] = _mm_unpackhi_epi16(b, b);
        } else {
            const __m128i cb16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
            const __m128i cr16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
            ChromaTerms(_mm_sub_epi16(_mm_unpacklo_epi8(cb16, zero), centre),
                        _mm_sub_epi16(_mm_unpacklo_epi8(cr16, zero), centre), rt[0], gt[0], bt[0]);
            ChromaTerms(_mm_sub_epi16(_mm_unpackhi_epi8(cb16, zero), centre),
                        _mm_sub_epi16(_mm_unpackhi_epi8(cr16, zero), centre), rt[1], gt[1], bt[1]);
        }
        const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i ylo = _mm_unpacklo_epi8(y16, zero), yhi = _mm_unpackhi_epi8(y16, zero);
        const __m128i r = _mm_packus_epi16(_mm_add_epi16(ylo, rt[0]), _mm_add_epi16(yhi, rt[1]));
        const __m128i g = _mm_packus_epi16(_mm_add_epi16(ylo, gt[0]), _mm_add_epi16(yhi, gt[1]));
        const __m128i b = _mm_packus_epi16(_mm_add_epi16(ylo, bt[0]), _mm_add_epi16(yhi, bt[1]));
        const __m128i rgLo = _mm_unpacklo_epi8(r, g), rgHi = _mm_unpackhi_epi8(r, g);
        const __m128i b0Lo = _mm_unpacklo_epi8(b, zero), b0Hi = _mm_unpackhi_epi8(b, zero);
        __m128i* o = reinterpret_cast<__m128i*>(out + x * 4);
        _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(rgLo, b0Lo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rgLo, b0Lo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rgHi, b0Hi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rgHi, b0Hi));
    }
    return x;
}

#else

void JpegInverseDct(const int16_t* coefficients, const uint16_t* quant, const int16_t*, uint8_t* out,
                    int32_t outStride) {
    JpegInverseDctExact(coefficients, quant, out, outStride);
}

int32_t JpegYccToRgbx(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, bool, uint8_t*) { return 0; }

#endif
