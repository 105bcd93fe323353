// The transmission and fear effects.
#include "audio/engine/audio_effects.h"

#include <xmmintrin.h>
#include <emmintrin.h>

#include <cmath>

const AudioEffectRegistration kKLXAPORegistration = {
    {0x5ff7dbf0, 0x0fb5, 0x11de, {0x8c, 0x30, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66}},
    "KLXAPOBase",
    "Qentara audio effect",
    1,
    0,
    kEffectFlagChannelsMustMatch | kEffectFlagFrameRateMustMatch | kEffectFlagBitsMustMatch |
        kEffectFlagBufferCountMustMatch | kEffectFlagInPlaceSupported | kEffectFlagInPlaceRequired,
    1, 1, 1, 1};

namespace {

constexpr float kCoefficientRate = 48000.0f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float TanTerm(float f) { return std::tan(kPi * f / kCoefficientRate); }

void SetGain(float gainDb, float* V, float* H) {
    *V = std::pow(10.0f, 0.05f * gainDb);
    *H = (*V - 1.0f) * 0.5f;
}

void SetHighShelf(ShelfStage& s, float frequency, float gainDb) {
    s.t = TanTerm(frequency);
    SetGain(gainDb, &s.V, &s.H);
    float c = gainDb > 0.0f ? s.t : s.V * s.t;
    s.a = (c - 1.0f) / (c + 1.0f);
    s.enabled = gainDb != 0.0f;
}

void SetLowShelf(ShelfStage& s, float frequency, float gainDb) {
    s.t = TanTerm(frequency);
    SetGain(gainDb, &s.V, &s.H);
    s.a = gainDb > 0.0f ? (s.t - 1.0f) / (s.t + 1.0f) : (s.t - s.V) / (s.t + s.V);
    s.enabled = gainDb != 0.0f;
}

inline float AllPass(ShelfStage& s, float x) {
    float v = x - s.a * s.z;
    float ap = s.a * v + s.z;
    s.z = v;
    return ap;
}
inline float HighShelfStep(ShelfStage& s, float x) { return x + s.H * (x - AllPass(s, x)); }
inline float LowShelfStep(ShelfStage& s, float x) { return x + s.H * (x + AllPass(s, x)); }

inline float PeakStep(PeakSection& s, float x) {
    float ap = -s.a * x + s.b * s.x1 + s.x2 - s.b * s.y1 + s.a * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = ap;
    return x + s.H * (x - ap);
}

}  // namespace

// --- TransmissionAPO ---------------------------------------------------------------------------

TransmissionAPO::TransmissionAPO() : m_current(kTransmissionDefaults) {}

void TransmissionAPO::ApplyParameters(const TransmissionAPOParams& p) {
    TransmissionAPOParams c = {Clamp(p.lowFrequency, 0.0f, 24000.0f), Clamp(p.highFrequency, 0.0f, 24000.0f),
                               Clamp(p.lowGain, -42.0f, 42.0f), Clamp(p.highGain, -42.0f, 42.0f)};
    bool highChanged = c.highFrequency != m_current.highFrequency || c.highGain != m_current.highGain;
    bool lowChanged = c.lowFrequency != m_current.lowFrequency || c.lowGain != m_current.lowGain;
    m_current = c;
    // Passing sound through, the chain forgets what it last filtered: the next sound of this voice (a pool voice
    // plays one sound after another) starts from rest, not from the last one's history.
    if (c.highGain == 0.0f && c.lowGain == 0.0f) ClearHistory();
    if (!highChanged && !lowChanged) return;
    ++m_recomputes;
    if (highChanged) SetHighShelf(m_high, c.highFrequency, c.highGain);
    if (lowChanged) SetLowShelf(m_low, c.lowFrequency, c.lowGain);

    float span = c.highFrequency - c.lowFrequency;
    int n = int(span * 0.0005f);
    if (n == 0) n = 1;
    if (n < 0 || n > kMaxSections) n = kMaxSections;
    m_sectionCount = n;
    float df = span / float(n);
    float dg = (c.highGain - c.lowGain) / float(n);
    // The sections' width from the span's size: a span given high to low would make a negative
    // width, whose all-pass coefficient lies beyond 1 and whose chain grows without bound.
    float tb = TanTerm(std::fabs(df));
    for (int k = 0; k < n; ++k) {
        PeakSection& s = m_sections[k];
        float fc = c.lowFrequency + (float(k) + 0.5f) * df;
        float gk = c.lowGain + (float(k) + 0.5f) * dg;
        m_centres[k] = fc;
        s.t = tb;
        SetGain(gk, &s.V, &s.H);
        float d = -std::cos(2.0f * kPi * fc / kCoefficientRate);
        s.a = gk > 0.0f ? (tb - 1.0f) / (tb + 1.0f) : (tb - s.V) / (tb + s.V);
        s.b = d * (1.0f - s.a);
        s.enabled = gk != 0.0f;
    }
}

void TransmissionAPO::ClearHistory() {
    m_high.z = m_low.z = 0.0f;
    for (PeakSection& s : m_sections) s.x1 = s.x2 = s.y1 = s.y2 = 0.0f;
}

namespace {

// The chain of stages as a wavefront over the lanes of SSE vectors: lane j holds one stage and
// works on the sample j steps behind lane 0, so the stages of one step are independent and the
// vector's lanes run side by side; each step shifts the lanes' outputs one lane on. Stages are
// kept in transposed direct form: out = g x + k s1, s1' = e x + d s1 + s2, s2' = f x + c s1 (the
// all-pass inside each section folded into the section's output), which shortens the path from a
// stage's input to its output to one multiply and one add. Unused lanes at the front pass the
// sound through unchanged.
struct Wavefront {
    static constexpr int kLanes = 8;
    alignas(16) float g[kLanes], k[kLanes], e[kLanes], d[kLanes], f[kLanes], c[kLanes];
    alignas(16) float s1[kLanes], s2[kLanes];
    int first = kLanes;  // lane of the first stage

    void Add(float gi, float ki, float ei, float di, float fi, float ci, float s1i, float s2i) {
        int j = --first;
        g[j] = gi, k[j] = ki, e[j] = ei, d[j] = di, f[j] = fi, c[j] = ci, s1[j] = s1i, s2[j] = s2i;
    }
    void PadFront() {
        for (int j = 0; j < first; ++j) g[j] = 1.0f, k[j] = e[j] = d[j] = f[j] = c[j] = s1[j] = s2[j] = 0.0f;
    }
};

// Runs the samples through the lanes [8 - 4 * kVectors, 8): with kVectors 1 only the upper vector.
template <int kVectors>
void RunWavefront(Wavefront& w, float* samples, uint32_t count) {
    constexpr int base = 2 - kVectors;  // first vector used
    constexpr int lanes = 4 * kVectors;
    __m128 g[2], k[2], e[2], d[2], f[2], c[2], s1[2], s2[2], out[2], index[2];
    for (int v = base; v < 2; ++v) {
        g[v] = _mm_load_ps(w.g + 4 * v), k[v] = _mm_load_ps(w.k + 4 * v), e[v] = _mm_load_ps(w.e + 4 * v);
        d[v] = _mm_load_ps(w.d + 4 * v), f[v] = _mm_load_ps(w.f + 4 * v), c[v] = _mm_load_ps(w.c + 4 * v);
        s1[v] = _mm_load_ps(w.s1 + 4 * v), s2[v] = _mm_load_ps(w.s2 + 4 * v);
        out[v] = _mm_setzero_ps();
        float i0 = float(4 * (v - base));
        index[v] = _mm_setr_ps(i0, i0 + 1, i0 + 2, i0 + 3);
    }
    // One step: lane 0 takes sample x, every other lane the output its left neighbour made last
    // step. Lanes whose sample lies outside the block keep their state (the run's start and end).
    auto step = [&](float x, bool partial, float t) {
        __m128 in[2];
        if constexpr (kVectors == 2) {
            __m128 carry = _mm_shuffle_ps(out[0], out[0], _MM_SHUFFLE(3, 3, 3, 3));
            in[0] = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(out[0]), 4)), _mm_set_ss(x));
            in[1] = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(out[1]), 4)), carry);
        } else {
            in[1] = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(out[1]), 4)), _mm_set_ss(x));
        }
        for (int v = base; v < 2; ++v) {
            __m128 o = _mm_add_ps(_mm_mul_ps(g[v], in[v]), _mm_mul_ps(k[v], s1[v]));
            __m128 n1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[v], in[v]), _mm_mul_ps(d[v], s1[v])), s2[v]);
            __m128 n2 = _mm_add_ps(_mm_mul_ps(f[v], in[v]), _mm_mul_ps(c[v], s1[v]));
            if (partial) {
                // Lane j works on sample t - j: within the block when 0 <= t - j < count.
                __m128 tv = _mm_set1_ps(t);
                __m128 live = _mm_and_ps(_mm_cmple_ps(index[v], tv), _mm_cmpgt_ps(index[v], _mm_sub_ps(tv, _mm_set1_ps(float(count)))));
                n1 = _mm_or_ps(_mm_and_ps(live, n1), _mm_andnot_ps(live, s1[v]));
                n2 = _mm_or_ps(_mm_and_ps(live, n2), _mm_andnot_ps(live, s2[v]));
            }
            out[v] = o, s1[v] = n1, s2[v] = n2;
        }
    };
    const uint32_t lag = lanes - 1;  // steps from a sample's entry to its output
    const uint32_t steps = count + lag;
    for (uint32_t t = 0; t < steps; ++t) {
        const bool partial = t < lag || t >= count;
        step(t < count ? samples[t] : 0.0f, partial, float(t));
        if (t >= lag) samples[t - lag] = _mm_cvtss_f32(_mm_shuffle_ps(out[1], out[1], _MM_SHUFFLE(3, 3, 3, 3)));
    }
    for (int v = base; v < 2; ++v) _mm_store_ps(w.s1 + 4 * v, s1[v]), _mm_store_ps(w.s2 + 4 * v, s2[v]);
}

// A first-order shelf as a stage: its all-pass ap = a x + s1, s1' = x - a ap; the shelf's output
// x + H (x - ap) for a high shelf, x + H (x + ap) for a low one.
void AddShelf(Wavefront& w, const ShelfStage& s, float sign) {
    w.Add(1.0f + s.H - sign * s.H * s.a, -sign * s.H, 1.0f - s.a * s.a, -s.a, 0.0f, 0.0f, s.z, 0.0f);
}

// A peaking section as a stage: its all-pass ap = -a x + s1, s1' = b x - b ap + s2, s2' = x + a ap;
// the output x + H (x - ap).
void AddPeak(Wavefront& w, const PeakSection& s) {
    w.Add(1.0f + s.H + s.H * s.a, -s.H, s.b * (1.0f + s.a), -s.b, 1.0f - s.a * s.a, s.a, s.x1, s.x2);
}

}  // namespace

void TransmissionAPO::ProcessSamples(const TransmissionAPOParams&, float* samples, uint32_t frames, uint32_t channels) {
    if (m_current.highGain == 0.0f && m_current.lowGain == 0.0f) return;
    uint32_t count = frames * (channels ? channels : 1);
    if (count == 0) return;
    // Lanes from the last stage back: the low shelf, the sections from the highest, the high shelf.
    // A shelf's memory and a section's first two are the stages' state between calls.
    Wavefront w;
    if (m_low.enabled) AddShelf(w, m_low, -1.0f);
    for (int k = m_sectionCount - 1; k >= 0; --k) AddPeak(w, m_sections[k]);
    if (m_high.enabled) AddShelf(w, m_high, 1.0f);
    w.PadFront();
    if (w.first >= 4) RunWavefront<1>(w, samples, count);
    else RunWavefront<2>(w, samples, count);
    int j = Wavefront::kLanes - 1;
    if (m_low.enabled) m_low.z = w.s1[j--];
    for (int k = m_sectionCount - 1; k >= 0; --k, --j) m_sections[k].x1 = w.s1[j], m_sections[k].x2 = w.s2[j];
    if (m_high.enabled) m_high.z = w.s1[j];
}

// --- FearAPO -----------------------------------------------------------------------------------

FearAPO::FearAPO() : m_current(kFearDefaults) {}

void FearAPO::ApplyParameters(const FearAPOParams& p) {
    FearAPOParams c = {Clamp(p.frequency, 0.0f, 24000.0f), Clamp(p.lowGain, -42.0f, 42.0f), Clamp(p.highGain, -42.0f, 42.0f)};
    if (c.frequency == m_current.frequency && c.lowGain == m_current.lowGain && c.highGain == m_current.highGain) return;
    m_current = c;
    if (c.highGain == 0.0f && c.lowGain == 0.0f) m_high.z = m_low.z = 0.0f;
    ++m_recomputes;
    SetHighShelf(m_high, c.frequency, c.highGain);
    SetLowShelf(m_low, c.frequency, c.lowGain);
}

void FearAPO::ProcessSamples(const FearAPOParams&, float* samples, uint32_t frames, uint32_t channels) {
    if (m_current.highGain == 0.0f && m_current.lowGain == 0.0f) return;
    uint32_t count = frames * (channels ? channels : 1);
    for (uint32_t i = 0; i < count; ++i) {
        float x = samples[i];
        if (m_high.enabled) x = HighShelfStep(m_high, x);
        if (m_low.enabled) x = LowShelfStep(m_low, x);
        samples[i] = x;
    }
}

// --- Factories ---------------------------------------------------------------------------------

namespace {

template <class Effect, class Params>
int CreateEffect(Effect** out, const Params& defaults) {
    Effect* e = new Effect();
    e->SetParameters(&defaults, sizeof(defaults));
    *out = e;
    return e->Initialize(nullptr, 0);
}

}  // namespace

int CreateTransmissionEffect(TransmissionAPO** out) { return CreateEffect(out, kTransmissionDefaults); }
int CreateFearEffect(FearAPO** out) { return CreateEffect(out, kFearDefaults); }
