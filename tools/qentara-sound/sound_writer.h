#pragma once
// Writers of the engine's sound data: an MS-ADPCM encoder (44100 Hz, 128 samples per block, the
// standard seven coefficient pairs), ".mdw" banks, RIFF streams ("fmt ", "data", "dpds", or
// "seek" for a chained next file) and sounds made from tones, noise and 16-bit WAV files.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kWriterRate = 44100;
constexpr uint32_t kAdpcmSamplesPerBlock = 128;
// Stream packets hold 16384 frames (about 0.37 s).
constexpr uint32_t kStreamPacketFrames = 16384;

// Interleaved 16-bit samples at 44100 Hz.
struct PcmSound {
    uint32_t channels = 1;
    std::vector<int16_t> samples;
    uint32_t Frames() const { return channels ? uint32_t(samples.size() / channels) : 0; }
};

// Tones, chords and noise begin and end on a 10 ms linear ramp (kRampFrames), so no note starts or stops
// with a step.
constexpr uint32_t kRampFrames = kWriterRate / 100;
PcmSound MakeTone(float frequency, float seconds, float amplitude = 0.5f, uint32_t channels = 1);
// A chord of tones, one per entry, summed.
PcmSound MakeChord(const std::vector<float>& frequencies, float seconds, float amplitude = 0.5f);
// White noise from a fixed seed.
PcmSound MakeNoise(float seconds, float amplitude = 0.5f, uint32_t seed = 1);
// A tone to loop: a whole number of periods (the nearest to the length asked for, at least one) without ramps,
// its frequency tuned so that the sample after the last is the first one again.
PcmSound MakeLoopTone(float frequency, float seconds, float amplitude = 0.5f, uint32_t channels = 1);
// The ramps in and out over the first and last kRampFrames frames (the whole sound when shorter).
void ApplyRamps(PcmSound& sound);
PcmSound Concatenate(const std::vector<PcmSound>& parts);
// Reads a 16-bit PCM WAV of one or two channels, resampled linearly to 44100 Hz; false with the
// reason in error.
bool ReadWavFile(const std::string& path, PcmSound* out, std::string* error);
// A 16-bit PCM WAV of interleaved float samples (clipped to [-1, 1]) at the rate given.
std::vector<uint8_t> BuildWav(const std::vector<float>& samples, uint32_t channels, uint32_t rate);

// MS-ADPCM blocks for the sound, the last block padded with silence.
std::vector<uint8_t> EncodeAdpcm(const PcmSound& sound);
uint32_t AdpcmBlockAlign(uint32_t channels);
// The decoded 16-bit samples of MS-ADPCM data (the encoder's own check).
std::vector<int16_t> DecodeAdpcm(const std::vector<uint8_t>& data, uint32_t channels);

// The wave format header of an MS-ADPCM or PCM sound (with the ADPCM extension).
std::vector<uint8_t> AdpcmFormatBytes(uint32_t channels);
std::vector<uint8_t> PcmFormatBytes(uint32_t channels);

struct BankSound {
    PcmSound sound;
    bool loop = false;
};
// A kind 3 bank: magic 0x1102, count, 16-byte records, then formats and data. Empty when a sound has no samples
// or other than one or two channels (the reader would refuse it), or when the sounds do not fit the bank's words.
std::vector<uint8_t> BuildBank(const std::vector<BankSound>& sounds);

enum class StreamCoding { kPcm, kAdpcm };
// A stream file; chain writes the next-file form with "seek" in place of "dpds".
std::vector<uint8_t> BuildStream(const PcmSound& sound, StreamCoding coding, bool chain = false);

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
