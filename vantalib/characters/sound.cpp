#include "vantalib/characters/sound.h"

namespace vantalib {

namespace {

// A byte count checked against the data, then the bytes.
ReadResult ReadBytes(CStream& stream, CArray<uint8_t>& out, const char* damage) {
    uint32_t count = 0;
    if (!ReadCount(stream, count, 1, damage)) return kReadDamaged;
    if (count == 0) return kReadOk;
    if (!out.Resize(int32_t(count))) {
        stream.NoteDamage("no memory for sound data");
        return kReadDamaged;
    }
    stream.Read(out.Data(), count);
    return FinishRead(stream);
}

void WriteBytes(CRAMStream& stream, const CArray<uint8_t>& bytes) {
    stream.WriteU32(uint32_t(bytes.Count()));
    if (!bytes.Empty()) stream.Write(bytes.Data(), uint32_t(bytes.Count()));
}

}  // namespace

ReadResult CDefineSound::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    stream.ReadU8(format);
    stream.ReadS32(sampleCount);
    if (stream.HadShortRead()) return kReadDamaged;
    return ReadBytes(stream, data, "a sound's byte count is larger than its data");
}

void CDefineSound::Write(CRAMStream& stream) const {
    CCHARACTERDEF::Write(stream);
    stream.WriteU8(format);
    stream.WriteS32(sampleCount);
    WriteBytes(stream, data);
}

ReadResult CSoundInfo::Read(CStream& stream) {
    stream.ReadU8(flags);
    if (flags & kHasInPoint) stream.ReadS32(inPoint);
    if (flags & kHasOutPoint) stream.ReadS32(outPoint);
    if (flags & kHasLoops) stream.ReadU16(loopCount);
    if (flags & kHasEnvelope) {
        uint32_t count = 0;
        if (!ReadCount(stream, count, 8, "a sound envelope's count is larger than its data")) return kReadDamaged;
        envelope.Resize(int32_t(count));
        for (CSoundEnvelopePoint& p : envelope) {
            stream.ReadS32(p.position);
            stream.ReadU16(p.left);
            stream.ReadU16(p.right);
        }
    }
    return FinishRead(stream);
}

void CSoundInfo::Write(CRAMStream& stream) const {
    stream.WriteU8(flags);
    if (flags & kHasInPoint) stream.WriteS32(inPoint);
    if (flags & kHasOutPoint) stream.WriteS32(outPoint);
    if (flags & kHasLoops) stream.WriteU16(loopCount);
    if (flags & kHasEnvelope) {
        stream.WriteU32(uint32_t(envelope.Count()));
        for (const CSoundEnvelopePoint& p : envelope) {
            stream.WriteS32(p.position);
            stream.WriteU16(p.left);
            stream.WriteU16(p.right);
        }
    }
}

ReadResult CStartSound::Read(CStream& stream) {
    stream.ReadU16(soundId);
    return info.Read(stream);
}

void CStartSound::Write(CRAMStream& stream) const {
    stream.WriteU16(soundId);
    info.Write(stream);
}

ReadResult CSoundStreamHead::Read(CStream& stream) {
    stream.ReadU16(format);
    stream.ReadU16(sampleCount);
    if (HasLatency()) stream.ReadU16(latency);
    return FinishRead(stream);
}

void CSoundStreamHead::Write(CRAMStream& stream) const {
    stream.WriteU16(format);
    stream.WriteU16(sampleCount);
    if (HasLatency()) stream.WriteU16(latency);
}

ReadResult CSoundStreamBlock::Read(CStream& stream) {
    return ReadBytes(stream, data, "a sound stream block's byte count is larger than its data");
}

void CSoundStreamBlock::Write(CRAMStream& stream) const { WriteBytes(stream, data); }

}  // namespace vantalib
