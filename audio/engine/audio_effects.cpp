// The transmission and fear effects.
#include "audio/engine/audio_effects.h"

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

constexpr float kPi = 3.14159265358979f;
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
    float tb = TanTerm(df);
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

void TransmissionAPO::ProcessSamples(const TransmissionAPOParams&, float* samples, uint32_t frames, uint32_t channels) {
    if (m_current.highGain == 0.0f && m_current.lowGain == 0.0f) return;
    uint32_t count = frames * (channels ? channels : 1);
    for (uint32_t i = 0; i < count; ++i) {
        float x = samples[i];
        if (m_high.enabled) x = HighShelfStep(m_high, x);
        for (int k = 0; k < m_sectionCount; ++k) x = PeakStep(m_sections[k], x);
        if (m_low.enabled) x = LowShelfStep(m_low, x);
        samples[i] = x;
    }
}

// --- FearAPO -----------------------------------------------------------------------------------

FearAPO::FearAPO() : m_current(kFearDefaults) {}

void FearAPO::ApplyParameters(const FearAPOParams& p) {
    FearAPOParams c = {Clamp(p.frequency, 0.0f, 24000.0f), Clamp(p.lowGain, -42.0f, 42.0f), Clamp(p.highGain, -42.0f, 42.0f)};
    if (c.frequency == m_current.frequency && c.lowGain == m_current.lowGain && c.highGain == m_current.highGain) return;
    m_current = c;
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
