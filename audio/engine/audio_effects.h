#pragma once
// The game's two audio effects, run in the chain of every mono pool voice and positional stream:
// TransmissionAPO, a tilt equaliser for sounds heard through obstacles, and FearAPO, a two-shelf
// filter driven by the global fear settings. Coefficients use 48000 Hz whatever the engine's rate.
#include <cstdint>

#include "platform/audio/audio_device.h"

// Both effects register under one class id and name.
extern const AudioEffectRegistration kKLXAPORegistration;

// The effect template: three parameter blocks of Params, the locked input format, processing of
// valid buffers through ProcessSamples with the block current for the pass.
template <class Effect, class Params>
class KLXAPOBase : public AudioEffect {
public:
    KLXAPOBase() : AudioEffect(kKLXAPORegistration, reinterpret_cast<uint8_t*>(m_blocks), sizeof(Params)) {}

    int LockForProcess(const AudioWaveFormat& input, uint32_t maxFrames) override {
        m_inputFormat = input;
        return AudioEffect::LockForProcess(input, maxFrames);
    }
    // A disabled effect passes its buffer through, as the engine expects of every effect.
    void Process(const AudioProcessBuffer& input, AudioProcessBuffer& output, int enabled) override {
        const Params* p = static_cast<const Params*>(BeginProcess());
        if (enabled && input.valid && input.samples) ProcessSamples(*p, input.samples, input.frames, m_inputFormat.channels);
        output.valid = input.valid;
        output.frames = input.frames;
        EndProcess();
    }
    void OnSetParameters(const void* parameters, uint32_t size) override {
        if (size == sizeof(Params)) ApplyParameters(*static_cast<const Params*>(parameters));
    }
    virtual void ApplyParameters(const Params& p) = 0;
    virtual void ProcessSamples(const Params& p, float* samples, uint32_t frames, uint32_t channels) = 0;

    const AudioWaveFormat& InputFormat() const { return m_inputFormat; }

private:
    Params m_blocks[3] = {};
    AudioWaveFormat m_inputFormat = {};
};

struct TransmissionAPOParams {
    float lowFrequency;   // Hz, low-shelf corner
    float highFrequency;  // Hz, high-shelf corner
    float lowGain;        // dB
    float highGain;       // dB
};
constexpr TransmissionAPOParams kTransmissionDefaults = {2000.0f, 12000.0f, 0.0f, 0.0f};

struct FearAPOParams {
    float frequency;  // Hz, both shelves
    float lowGain;    // dB
    float highGain;   // dB
};
constexpr FearAPOParams kFearDefaults = {2000.0f, -10.0f, -42.0f};

// A first-order shelf: all-pass coefficient and memory.
struct ShelfStage {
    int32_t enabled;
    float t, V, H, a, z;
};

// A second-order peaking section.
struct PeakSection {
    int32_t enabled;
    float t, V, H, a, b;
    float x1, x2, y1, y2;
};

class TransmissionAPO : public KLXAPOBase<TransmissionAPO, TransmissionAPOParams> {
public:
    static constexpr int kMaxSections = 6;
    TransmissionAPO();
    void ApplyParameters(const TransmissionAPOParams& p) override;
    void ProcessSamples(const TransmissionAPOParams& p, float* samples, uint32_t frames, uint32_t channels) override;

    // Inspection for tests and the overlay.
    const TransmissionAPOParams& Current() const { return m_current; }
    int SectionCount() const { return m_sectionCount; }
    // The stages' memory of the sound before, cleared.
    void ClearHistory();
    const PeakSection& Section(int k) const { return m_sections[k < 0 ? 0 : (k >= kMaxSections ? kMaxSections - 1 : k)]; }
    float SectionCentre(int k) const { return m_centres[k < 0 ? 0 : (k >= kMaxSections ? kMaxSections - 1 : k)]; }
    const ShelfStage& HighShelf() const { return m_high; }
    const ShelfStage& LowShelf() const { return m_low; }
    uint32_t RecomputeCount() const { return m_recomputes; }

private:
    TransmissionAPOParams m_current;
    ShelfStage m_high = {}, m_low = {};
    int m_sectionCount = 0;
    PeakSection m_sections[kMaxSections] = {};
    float m_centres[kMaxSections] = {};
    uint32_t m_recomputes = 0;
};

class FearAPO : public KLXAPOBase<FearAPO, FearAPOParams> {
public:
    FearAPO();
    void ApplyParameters(const FearAPOParams& p) override;
    void ProcessSamples(const FearAPOParams& p, float* samples, uint32_t frames, uint32_t channels) override;

    const FearAPOParams& Current() const { return m_current; }
    const ShelfStage& HighShelf() const { return m_high; }
    const ShelfStage& LowShelf() const { return m_low; }
    uint32_t RecomputeCount() const { return m_recomputes; }

private:
    FearAPOParams m_current;
    ShelfStage m_high = {}, m_low = {};
    uint32_t m_recomputes = 0;
};

// Each constructs the effect with its defaults and initialises it with no data; 1 on success.
// The caller holds the one reference.
int CreateTransmissionEffect(TransmissionAPO** out);
int CreateFearEffect(FearAPO** out);
