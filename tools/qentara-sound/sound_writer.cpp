// Sound writers: tones, noise, WAV input, the MS-ADPCM encoder, banks and streams.
#include "tools/qentara-sound/sound_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/core/byte_io.h"

namespace {

const int16_t kCoef1[7] = {256, 512, 0, 192, 240, 460, 392};
const int16_t kCoef2[7] = {0, -256, 0, 64, 0, -208, -232};
const int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

int16_t Clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

struct ChannelState {
    int32_t s1, s2, delta, predictor;
};

// Encodes one nibble and updates the state as a decoder will.
uint8_t EncodeSample(ChannelState& st, int32_t sample, int64_t* error) {
    int32_t pred = (st.s1 * kCoef1[st.predictor] + st.s2 * kCoef2[st.predictor]) >> 8;
    int32_t diff = sample - pred;
    int32_t q = diff >= 0 ? (diff + st.delta / 2) / st.delta : -((-diff + st.delta / 2) / st.delta);
    if (q > 7) q = 7;
    if (q < -8) q = -8;
    int32_t out = Clamp16(pred + q * st.delta);
    if (error) *error += int64_t(sample - out) * (sample - out);
    st.s2 = st.s1;
    st.s1 = out;
    uint8_t nibble = uint8_t(q & 0xF);
    st.delta = (kAdaptation[nibble] * st.delta) >> 8;
    if (st.delta < 16) st.delta = 16;
    return nibble;
}

int16_t DecodeNibble(ChannelState& st, uint8_t nibble) {
    int32_t signedNibble = nibble & 8 ? int32_t(nibble) - 16 : int32_t(nibble);
    int32_t pred = (st.s1 * kCoef1[st.predictor] + st.s2 * kCoef2[st.predictor]) >> 8;
    int16_t out = Clamp16(pred + signedNibble * st.delta);
    st.s2 = st.s1;
    st.s1 = out;
    st.delta = (kAdaptation[nibble] * st.delta) >> 8;
    if (st.delta < 16) st.delta = 16;
    return out;
}

// The best predictor and first delta for one channel of a block.
ChannelState ChooseState(const int16_t* block, uint32_t channels, uint32_t channel) {
    ChannelState best = {};
    int64_t bestError = std::numeric_limits<int64_t>::max();
    int32_t first = block[channel], second = block[channels + channel];
    for (int32_t p = 0; p < 7; ++p) {
        for (int32_t d : {16, 64, 256, 1024}) {
            ChannelState st = {second, first, d, p};
            int64_t err = 0;
            for (uint32_t i = 2; i < kAdpcmSamplesPerBlock; ++i) EncodeSample(st, block[i * channels + channel], &err);
            if (err < bestError) {
                bestError = err;
                best = {second, first, d, p};
            }
        }
    }
    return best;
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

}  // namespace

void ApplyRamps(PcmSound& s) {
    const uint32_t frames = s.Frames();
    const uint32_t ramp = std::min(kRampFrames, frames / 2);
    for (uint32_t i = 0; i < ramp; ++i) {
        const double g = double(i) / double(ramp);
        for (uint32_t c = 0; c < s.channels; ++c) {
            int16_t& in = s.samples[size_t(i) * s.channels + c];
            int16_t& out = s.samples[size_t(frames - 1 - i) * s.channels + c];
            in = int16_t(std::lround(in * g));
            out = int16_t(std::lround(out * g));
        }
    }
}

namespace {

PcmSound Sine(double frequency, uint32_t frames, float amplitude, uint32_t channels) {
    PcmSound s;
    s.channels = channels;
    s.samples.resize(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / kWriterRate);
        for (uint32_t c = 0; c < channels; ++c) s.samples[size_t(i) * channels + c] = Clamp16(int32_t(std::lround(v * 32767.0)));
    }
    return s;
}

}  // namespace

PcmSound MakeTone(float frequency, float seconds, float amplitude, uint32_t channels) {
    PcmSound s = Sine(frequency, uint32_t(seconds * kWriterRate), amplitude, channels);
    ApplyRamps(s);
    return s;
}

PcmSound MakeLoopTone(float frequency, float seconds, float amplitude, uint32_t channels) {
    const double periods = std::max(1.0, std::round(double(seconds) * frequency));
    const uint32_t frames = uint32_t(std::max(1.0, std::round(periods * kWriterRate / frequency)));
    return Sine(periods * kWriterRate / frames, frames, amplitude, channels);
}

PcmSound MakeChord(const std::vector<float>& frequencies, float seconds, float amplitude) {
    PcmSound s;
    uint32_t frames = uint32_t(seconds * kWriterRate);
    s.samples.resize(frames);
    float each = frequencies.empty() ? 0.0f : amplitude / float(frequencies.size());
    for (uint32_t i = 0; i < frames; ++i) {
        double v = 0.0;
        for (float f : frequencies) v += each * std::sin(2.0 * M_PI * f * double(i) / kWriterRate);
        s.samples[i] = Clamp16(int32_t(std::lround(v * 32767.0)));
    }
    ApplyRamps(s);
    return s;
}

PcmSound MakeNoise(float seconds, float amplitude, uint32_t seed) {
    PcmSound s;
    uint32_t frames = uint32_t(seconds * kWriterRate);
    s.samples.resize(frames);
    uint32_t x = seed ? seed : 1;
    for (uint32_t i = 0; i < frames; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        double v = (double(x) / 4294967295.0 * 2.0 - 1.0) * amplitude;
        s.samples[i] = Clamp16(int32_t(std::lround(v * 32767.0)));
    }
    ApplyRamps(s);
    return s;
}

PcmSound Concatenate(const std::vector<PcmSound>& parts) {
    PcmSound s;
    if (!parts.empty()) s.channels = parts[0].channels;
    for (const PcmSound& p : parts)
        if (p.channels == s.channels) s.samples.insert(s.samples.end(), p.samples.begin(), p.samples.end());
    return s;
}

bool ReadWavFile(const std::string& path, PcmSound* out, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    ByteReader r(bytes.data(), bytes.size());
    uint8_t id[4];
    uint32_t size = 0;
    if (!r.ReadBytes(id, 4) || std::memcmp(id, "RIFF", 4) != 0 || !r.Skip(4) || !r.ReadBytes(id, 4) ||
        std::memcmp(id, "WAVE", 4) != 0) {
        *error = path + " is not a WAV file";
        return false;
    }
    uint16_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    while (r.ReadBytes(id, 4) && r.U32(size)) {
        // Streamed writers leave the data size at its maximum; take what the file holds.
        if (size > r.Remaining()) size = uint32_t(r.Remaining());
        size_t next = r.Pos() + size + (size & 1);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            ByteReader fr(bytes.data() + r.Pos(), size);
            fr.U16(tag);
            fr.U16(channels);
            fr.U32(rate);
            fr.Skip(6);
            fr.U16(bits);
        } else if (std::memcmp(id, "data", 4) == 0) {
            data = bytes.data() + r.Pos();
            dataSize = size;
        }
        if (next > bytes.size()) break;
        r.Seek(next);
    }
    if (tag != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0 || !data) {
        *error = path + " is not 16-bit PCM of one or two channels";
        return false;
    }
    uint32_t frames = dataSize / (2u * channels);
    uint32_t outFrames = uint32_t(uint64_t(frames) * kWriterRate / rate);
    out->channels = channels;
    out->samples.assign(size_t(outFrames) * channels, 0);
    for (uint32_t i = 0; i < outFrames; ++i) {
        double at = double(i) * rate / kWriterRate;
        uint32_t a = uint32_t(at);
        uint32_t b = a + 1 < frames ? a + 1 : a;
        double t = at - a;
        for (uint32_t c = 0; c < channels; ++c) {
            int16_t va = int16_t(LoadLE32(data + (size_t(a) * channels + c) * 2) & 0xFFFF);
            int16_t vb = int16_t(LoadLE32(data + (size_t(b) * channels + c) * 2) & 0xFFFF);
            out->samples[size_t(i) * channels + c] = Clamp16(int32_t(std::lround(va + (vb - va) * t)));
        }
    }
    return true;
}

uint32_t AdpcmBlockAlign(uint32_t channels) { return ((kAdpcmSamplesPerBlock - 2) / 2 + 7) * channels; }

std::vector<uint8_t> EncodeAdpcm(const PcmSound& sound) {
    std::vector<uint8_t> out;
    uint32_t ch = sound.channels;
    uint32_t frames = sound.Frames();
    uint32_t blocks = (frames + kAdpcmSamplesPerBlock - 1) / kAdpcmSamplesPerBlock;
    std::vector<int16_t> block(size_t(kAdpcmSamplesPerBlock) * ch);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t i = 0; i < kAdpcmSamplesPerBlock; ++i)
            for (uint32_t c = 0; c < ch; ++c) {
                size_t at = size_t(b) * kAdpcmSamplesPerBlock + i;
                block[size_t(i) * ch + c] = at < frames ? sound.samples[at * ch + c] : 0;
            }
        ChannelState st[2];
        for (uint32_t c = 0; c < ch; ++c) st[c] = ChooseState(block.data(), ch, c);
        for (uint32_t c = 0; c < ch; ++c) out.push_back(uint8_t(st[c].predictor));
        for (uint32_t c = 0; c < ch; ++c) PutU16(out, uint16_t(st[c].delta));
        for (uint32_t c = 0; c < ch; ++c) PutU16(out, uint16_t(int16_t(st[c].s1)));
        for (uint32_t c = 0; c < ch; ++c) PutU16(out, uint16_t(int16_t(st[c].s2)));
        // Nibbles of the remaining samples, interleaved by channel, high nibble first.
        uint8_t pending = 0;
        bool high = true;
        for (uint32_t i = 2; i < kAdpcmSamplesPerBlock; ++i)
            for (uint32_t c = 0; c < ch; ++c) {
                uint8_t nib = EncodeSample(st[c], block[size_t(i) * ch + c], nullptr);
                if (high) pending = uint8_t(nib << 4);
                else out.push_back(uint8_t(pending | nib));
                high = !high;
            }
    }
    return out;
}

std::vector<int16_t> DecodeAdpcm(const std::vector<uint8_t>& data, uint32_t ch) {
    std::vector<int16_t> out;
    uint32_t align = AdpcmBlockAlign(ch);
    for (size_t at = 0; at + align <= data.size(); at += align) {
        ByteReader r(data.data() + at, align);
        ChannelState st[2] = {};
        for (uint32_t c = 0; c < ch; ++c) {
            uint8_t p = 0;
            r.U8(p);
            st[c].predictor = p < 7 ? p : 0;
        }
        int16_t v = 0;
        for (uint32_t c = 0; c < ch; ++c) { r.I16(v); st[c].delta = v; }
        for (uint32_t c = 0; c < ch; ++c) { r.I16(v); st[c].s1 = v; }
        for (uint32_t c = 0; c < ch; ++c) { r.I16(v); st[c].s2 = v; }
        for (uint32_t c = 0; c < ch; ++c) out.push_back(int16_t(st[c].s2));
        for (uint32_t c = 0; c < ch; ++c) out.push_back(int16_t(st[c].s1));
        uint8_t byte = 0;
        uint32_t c = 0;
        while (r.U8(byte)) {
            out.push_back(DecodeNibble(st[c], byte >> 4));
            c = (c + 1) % ch;
            out.push_back(DecodeNibble(st[c], byte & 0xF));
            c = (c + 1) % ch;
        }
    }
    return out;
}

std::vector<uint8_t> AdpcmFormatBytes(uint32_t channels) {
    ByteWriter w;
    uint32_t align = AdpcmBlockAlign(channels);
    w.U16(2);
    w.U16(uint16_t(channels));
    w.U32(kWriterRate);
    w.U32(kWriterRate * align / kAdpcmSamplesPerBlock);
    w.U16(uint16_t(align));
    w.U16(4);
    w.U16(32);  // extension: samples per block, coefficient count, seven pairs
    w.U16(uint16_t(kAdpcmSamplesPerBlock));
    w.U16(7);
    for (int i = 0; i < 7; ++i) {
        w.I16(kCoef1[i]);
        w.I16(kCoef2[i]);
    }
    return w.Bytes();
}

std::vector<uint8_t> PcmFormatBytes(uint32_t channels) {
    ByteWriter w;
    w.U16(1);
    w.U16(uint16_t(channels));
    w.U32(kWriterRate);
    w.U32(kWriterRate * 2 * channels);
    w.U16(uint16_t(2 * channels));
    w.U16(16);
    return w.Bytes();
}

std::vector<uint8_t> BuildBank(const std::vector<BankSound>& sounds) {
    // What the bank reader refuses is not written: a sound with no samples (no block), other channel counts, more
    // sounds than the count word holds or data the size word cannot hold beside the loop bit.
    if (sounds.size() > 0xFFFF) return {};
    for (const BankSound& s : sounds)
        if (s.sound.channels < 1 || s.sound.channels > 2 || s.sound.Frames() == 0 ||
            uint64_t(s.sound.Frames()) > uint64_t(0x7FFFFFFF) / AdpcmBlockAlign(s.sound.channels))
            return {};
    ByteWriter w;
    w.U16(0x1102);
    w.U16(uint16_t(sounds.size()));
    size_t records = w.Size();
    w.Zeros(16 * sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i) {
        std::vector<uint8_t> format = AdpcmFormatBytes(sounds[i].sound.channels);
        std::vector<uint8_t> data = EncodeAdpcm(sounds[i].sound);
        uint32_t formatOffset = uint32_t(w.Size());
        w.Bytes(format.data(), format.size());
        uint32_t dataOffset = uint32_t(w.Size());
        w.Bytes(data.data(), data.size());
        size_t at = records + 16 * i;
        w.PatchU32(at, dataOffset);
        w.PatchU32(at + 4, uint32_t(data.size()) | (sounds[i].loop ? 0x80000000u : 0));
        w.PatchU32(at + 8, formatOffset);
        w.PatchU32(at + 12, uint32_t(format.size()));
    }
    return w.Bytes();
}

std::vector<uint8_t> BuildStream(const PcmSound& sound, StreamCoding coding, bool chain) {
    std::vector<uint8_t> format, data;
    uint32_t ch = sound.channels;
    uint64_t decodedFrames = sound.Frames();
    if (coding == StreamCoding::kAdpcm) {
        format = AdpcmFormatBytes(ch);
        data = EncodeAdpcm(sound);
        decodedFrames = uint64_t(data.size() / AdpcmBlockAlign(ch)) * kAdpcmSamplesPerBlock;
    } else {
        format = PcmFormatBytes(ch);
        data.resize(sound.samples.size() * 2);
        for (size_t i = 0; i < sound.samples.size(); ++i) {
            data[2 * i] = uint8_t(sound.samples[i]);
            data[2 * i + 1] = uint8_t(uint16_t(sound.samples[i]) >> 8);
        }
    }
    // Cumulative decoded bytes per packet; the last packet may be short.
    std::vector<uint32_t> table;
    uint64_t packetBytes = uint64_t(kStreamPacketFrames) * ch * 2;
    uint64_t total = decodedFrames * ch * 2;
    for (uint64_t done = packetBytes; ; done += packetBytes) {
        table.push_back(uint32_t(done < total ? done : total));
        if (done >= total) break;
    }
    ByteWriter w;
    w.Bytes("RIFF", 4);
    w.U32(0);
    w.Bytes(chain ? "XWMA" : "XWMA", 4);
    w.Bytes("fmt ", 4);
    w.U32(uint32_t(format.size()));
    w.Bytes(format.data(), format.size());
    w.Bytes("data", 4);
    w.U32(uint32_t(data.size()));
    w.Bytes(data.data(), data.size());
    if (data.size() & 1) w.U8(0);
    w.Bytes(chain ? "seek" : "dpds", 4);
    w.U32(uint32_t(table.size() * 4));
    for (uint32_t v : table) w.U32(v);
    w.PatchU32(4, uint32_t(w.Size() - 8));
    return w.Bytes();
}

std::vector<uint8_t> BuildWav(const std::vector<float>& samples, uint32_t channels, uint32_t rate) {
    ByteWriter w;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    w.Bytes("RIFF", 4);
    w.U32(36 + bytes);
    w.Bytes("WAVE", 4);
    w.Bytes("fmt ", 4);
    w.U32(16);
    w.U16(1);
    w.U16(uint16_t(channels));
    w.U32(rate);
    w.U32(rate * channels * 2);
    w.U16(uint16_t(channels * 2));
    w.U16(16);
    w.Bytes("data", 4);
    w.U32(bytes);
    for (float v : samples) w.U16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    return w.Bytes();
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
