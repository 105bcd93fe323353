#pragma once
// Sound records: event sounds (kept as stored), frame-triggered starts and streamed sound. The player
// plays none of them by itself; a script's Sound object attaches an exported sound definition and
// drives the sound handler with it.
#include "vantalib/movie/records.h"
#include "vantalib/script/player_containers.h"

#include <cstdint>

namespace vantalib {

class CDefineSound : public CCHARACTERDEF {
public:
    CDefineSound() : CCHARACTERDEF(kTagDefineSound) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    int32_t GetRecordKind() const override { return kRecordSound; }
    CDefineSound* AsSound() override { return this; }

    uint8_t format = 0;
    int32_t sampleCount = 0;
    CArray<uint8_t> data;
};

struct CSoundEnvelopePoint {
    int32_t position = 0;
    uint16_t left = 0, right = 0;
};

struct CSoundInfo {
    enum Flag : uint8_t { kHasInPoint = 0x01, kHasOutPoint = 0x02, kHasLoops = 0x04, kHasEnvelope = 0x08 };

    ReadResult Read(CStream& stream);
    void Write(CRAMStream& stream) const;

    uint8_t flags = 0;
    int32_t inPoint = 0, outPoint = 0;
    uint16_t loopCount = 0;
    CArray<CSoundEnvelopePoint> envelope;
};

// Kept in its frame; starts nothing when the frame runs.
class CStartSound : public CCONTROL {
public:
    CStartSound() : CCONTROL(kTagStartSound) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;

    uint16_t soundId = 0;
    CSoundInfo info;
};

class CSoundStreamHead : public CCONTROL {
public:
    explicit CSoundStreamHead(int32_t code = kTagSoundStreamHead2) : CCONTROL(code) {}
    // The latency follows only a format word with 2 in its top four bits.
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    bool HasLatency() const { return (format & 0xF000) == 0x2000; }

    uint16_t format = 0;
    uint16_t sampleCount = 0;
    uint16_t latency = 0;
};

class CSoundStreamBlock : public CCONTROL {
public:
    CSoundStreamBlock() : CCONTROL(kTagSoundStreamBlock) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;

    CArray<uint8_t> data;
};

}  // namespace vantalib
