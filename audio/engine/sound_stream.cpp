// Stream slots, requests, the pack of streams and the refill state machine.
#include "audio/engine/sound_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/task.h"
#include "audio/engine/audio_engine_internal.h"
#include "audio/engine/sound_work.h"

StreamDebugDrawFn StreamDebugDrawHook = nullptr;

namespace {

constexpr uint32_t kMaxFormatChunk = 4096;
constexpr uint32_t kMaxTableEntries = 1u << 22;
constexpr uint32_t kMaxPacketBytes = 1u << 20;
constexpr int kStallSteps = 10;

enum StreamState : int32_t { kPrime = 0, kRead = 1, kSubmit = 2, kDrain = 3, kDrained = 4 };

struct PackEntry {
    uint32_t hash, offset, size;
};

}  // namespace

// fd, validGeneration and the busy mark are read without the slot's lock (by the request calls on the caller's
// thread and by the sound work thread), so they are atomic; the rest is the slot lock's.
struct StreamContext {
    std::atomic<int32_t> fd{-1};
    float volume = 1.0f;
    AudioWaveFormat format = {};
    uint8_t* block = nullptr;
    uint8_t* buffers[3] = {};
    AudioVoice* voice = nullptr;
    uint32_t* table = nullptr;
    uint32_t tableCount = 0;
    uint32_t packetBytes = 0;
    int32_t reverb = 0;
    StreamCallback startCallback = nullptr;
    StreamCallback finishCallback = nullptr;
    int32_t positional = 0;
    Positional3D position = {};
    uint64_t dataOffset = 0;
    uint32_t dataSize = 0;
    uint32_t loopCount = 0;
    int32_t category = -1;
    float transmission[4] = {};
    uint32_t buffersQueued = 0;
    uint64_t samplesPlayed = 0;
    uint64_t previousSamples = 0;
    int32_t stall = 0;
    int32_t streamId = -1;
    int32_t shared = 0;
    uint32_t bufferTables[3][3] = {};
    uint32_t bufferTableCount[3] = {};
    // The voice's own callbacks: retired with the voice, so a late call of a closed stream's voice never reaches
    // the slot's next stream.
    XAudio2Stream::StreamingVoiceContext* voiceContext = nullptr;
    uint32_t bufferIndex = 0;
    uint32_t readPosition = 0;
    int32_t paused = 0;
    int32_t pitch = 0;
    float pitchRatio = 1.0f;
    CriticalSection lock;
    uint32_t handle = 0;
    int32_t state = kPrime;
    uint32_t lastChunk = 0;
    // Requests and handles.
    uint8_t generation = 0;  // the stream-request lock's
    std::atomic<uint8_t> validGeneration{0};
    // The busy mark: the handle whose request is pending on the slot, 0 when none. Only that request's task or its
    // cancel clears it, so a late task of a cancelled request cannot free the slot of a newer one.
    std::atomic<uint32_t> busy{0};
    // The placement a 3-D change asks for, under the audio engine lock; its mark is cleared by a close under the slot's
    // lock alone (the sound work thread reads it under the engine lock), so it is atomic.
    Sound3DParams pending3D = {};
    std::atomic<int32_t> pendingMark{0};
};

namespace {

struct StreamRequest {
    char name[kStreamNameChars];
    uint32_t flags;
    int64_t handle;  // -1 cancelled
    StreamCallback start;
    StreamCallback finish;
    Sound3DParams params;
    float volume;
    int32_t category;
    int32_t streamId;
};

StreamContext g_Streams[kStreamSlotCount];
StreamRequest g_Requests[kStreamRequestCount];
CriticalSection StreamRequestLock;
std::string g_PackPathFormat = "%s";
int g_PackFd = -1;
std::vector<PackEntry> g_Pack;

uint32_t MakeHandle(int slot, uint8_t generation) { return uint32_t(slot + 1) | (uint32_t(generation) << 16); }
int HandleSlot(uint32_t h) {
    uint32_t low = h & 0xFFFF;
    return low >= 1 && low <= uint32_t(kStreamSlotCount) ? int(low) - 1 : -1;
}
// The slot of a handle whose generation is the slot's, else -1.
int ValidStream(uint32_t h) {
    int s = HandleSlot(h);
    if (s < 0 || (h >> 24) != 0) return -1;
    return uint8_t(h >> 16) == g_Streams[s].validGeneration ? s : -1;
}

// A handle's stream read under the slot's lock, so that a worker opening or closing the slot is never seen
// half done; empty when the handle names no valid stream.
class LockedStream {
public:
    explicit LockedStream(uint32_t h) : m_slot(HandleSlot(h)) {
        if (m_slot < 0) return;
        g_Streams[m_slot].lock.Enter();
        if (ValidStream(h) == m_slot) m_stream = &g_Streams[m_slot];
    }
    ~LockedStream() {
        if (m_slot >= 0) g_Streams[m_slot].lock.Leave();
    }
    LockedStream(const LockedStream&) = delete;
    LockedStream& operator=(const LockedStream&) = delete;
    StreamContext* get() const { return m_stream; }

private:
    int m_slot;
    StreamContext* m_stream = nullptr;
};

const PackEntry* FindPacked(uint32_t hash) {
    auto it = std::lower_bound(g_Pack.begin(), g_Pack.end(), hash, [](const PackEntry& e, uint32_t h) { return e.hash < h; });
    return it != g_Pack.end() && it->hash == hash ? &*it : nullptr;
}

// The name with its three-letter extension replaced (or the extension appended).
std::string WithExtension(const char* name, const char* ext) {
    std::string s = name;
    if (s.size() >= 4 && s[s.size() - 4] == '.') s.resize(s.size() - 3);
    else s += '.';
    return s + ext;
}

// Opens the stream file: from the pack when it holds the name, else loose. 1 with fd, start and
// size; shared is set for the pack.
int OpenStreamFile(const std::string& name, int* fd, uint64_t* start, uint64_t* size, int* shared) {
    if (!g_Pack.empty() && g_PackFd >= 0) {
        if (const PackEntry* e = FindPacked(HashFileName(name.c_str()))) {
            *fd = g_PackFd;
            *start = e->offset;
            *size = e->size;
            *shared = 1;
            return 1;
        }
    }
    std::string path;
    if (!ResolveLoosePath(GetDataRoot(), name.c_str(), path)) return 0;
    int f = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f < 0) return 0;
    struct stat st;
    if (fstat(f, &st) != 0) {
        close(f);
        return 0;
    }
    *fd = f;
    *start = 0;
    *size = uint64_t(st.st_size);
    *shared = 0;
    return 1;
}

bool ChunkIs(const uint8_t id[4], const char* name) { return std::memcmp(id, name, 4) == 0; }

// Parses a "fmt " chunk read whole; 0 with the reason.
const char* ReadFormat(const uint8_t* bytes, uint32_t size, AudioWaveFormat* f) {
    ByteReader r(bytes, size);
    uint16_t extra = 0;
    r.U16(f->formatTag);
    r.U16(f->channels);
    r.U32(f->sampleRate);
    r.U32(f->avgBytesPerSec);
    r.U16(f->blockAlign);
    r.U16(f->bitsPerSample);
    if (r.Failed()) return "its format chunk is too short";
    if (f->formatTag == kWaveFormatXwma || f->formatTag == kWaveFormatXwmaPro)
        return "it is xWMA, which this build cannot decode (make it PCM or MS-ADPCM)";
    if (f->sampleRate != 44100) return "its sample rate is not 44100 Hz";
    if (f->channels < 1 || f->channels > 2) return "it has neither one nor two channels";
    if (f->formatTag == kWaveFormatPcm) {
        if (f->bitsPerSample != 16 || f->blockAlign != 2 * f->channels) return "its PCM is not 16-bit";
        f->samplesPerBlock = 1;
        return nullptr;
    }
    if (f->formatTag != kWaveFormatAdpcm) return "its format is neither PCM nor MS-ADPCM";
    r.U16(extra);
    r.U16(f->samplesPerBlock);
    if (r.Failed() || extra < 2) return "its MS-ADPCM format has no samples-per-block";
    uint32_t perChannel = (uint32_t(f->samplesPerBlock) - 2) / 2 + 7;
    if (f->samplesPerBlock < 2 || (f->samplesPerBlock & 1) || f->blockAlign != perChannel * f->channels)
        return "its MS-ADPCM block size does not match its samples per block";
    return nullptr;
}

// Decoded bytes per block: 16-bit samples.
uint32_t DecodedBlockBytes(const AudioWaveFormat& f) { return uint32_t(f.samplesPerBlock) * f.channels * 2; }

}  // namespace

int ParseStreamChunks(int fd, uint64_t start, uint64_t size, int chain, const char* name, StreamChunks* out) {
    std::memset(out, 0, sizeof(*out));
    const char* why = nullptr;
    StreamReader reader;
    uint64_t end = start + size;
    bool haveFormat = false, haveData = false, haveTable = false;
    if (size < 12 || !BeginChunkRead(&reader, fd, start, end)) why = "it is too short for a RIFF header";
    else {
        uint8_t riff[12];
        if (!StreamRead(&reader, riff, 12) || !ChunkIs(riff, "RIFF")) why = "it is not a RIFF file";
    }
    int index = 0;
    while (!why && !(haveFormat && haveData && haveTable)) {
        uint8_t head[8];
        if (!StreamRead(&reader, head, 8)) {
            why = "a chunk is missing";
            break;
        }
        uint32_t chunkSize = LoadLE32(head + 4);
        uint64_t body = reader.position;
        if (chunkSize > end - body) {
            why = "a chunk runs past the end of the file";
            break;
        }
        const char* tableId = chain ? "seek" : "dpds";
        bool ordered = !chain || (index == 0 && ChunkIs(head, "fmt ")) || (index == 1 && ChunkIs(head, "data")) ||
                       (index == 2 && ChunkIs(head, "seek"));
        if (!ordered || (index == 0 && !ChunkIs(head, "fmt "))) {
            why = chain ? "its chunks are not \"fmt \", \"data\", \"seek\" in order" : "it does not begin with \"fmt \"";
            break;
        }
        if (ChunkIs(head, "fmt ") && !haveFormat) {
            if (chunkSize > kMaxFormatChunk) {
                why = "its format chunk is too large";
                break;
            }
            uint8_t bytes[kMaxFormatChunk];
            if (!StreamRead(&reader, bytes, chunkSize)) why = "its format chunk cannot be read";
            else why = ReadFormat(bytes, chunkSize, &out->format);
            haveFormat = true;
        } else if (ChunkIs(head, "data") && !haveData) {
            out->dataOffset = body;
            out->dataSize = chunkSize;
            haveData = true;
            reader.position = body + chunkSize;
        } else if (ChunkIs(head, tableId) && !haveTable) {
            if (chunkSize % 4 != 0 || chunkSize == 0 || chunkSize / 4 > kMaxTableEntries) {
                why = "its packet table has a bad size";
                break;
            }
            out->tableCount = chunkSize / 4;
            out->table = new uint32_t[out->tableCount];
            std::vector<uint8_t> bytes(chunkSize);
            if (!StreamRead(&reader, bytes.data(), chunkSize)) why = "its packet table cannot be read";
            for (uint32_t i = 0; !why && i < out->tableCount; ++i) {
                out->table[i] = LoadLE32(&bytes[4 * i]);
                if (out->table[i] == 0 || (i > 0 && out->table[i] <= out->table[i - 1])) why = "its packet table does not grow";
            }
            haveTable = true;
        } else {
            why = "it holds a chunk of another kind";
        }
        // RIFF chunks are padded to even sizes.
        if (!why && (chunkSize & 1) && reader.position < end) reader.position += 1;
        ++index;
    }
    if (!why) {
        const AudioWaveFormat& f = out->format;
        uint32_t decodedBlock = DecodedBlockBytes(f);
        uint32_t first = out->table[0];
        if (first % decodedBlock != 0) why = "its packets are not whole blocks";
        else {
            uint64_t packet = uint64_t(first / decodedBlock) * f.blockAlign;
            if (packet == 0 || packet > kMaxPacketBytes) why = "its packets are too large";
            else if (out->dataSize % f.blockAlign != 0) why = "its data is not a whole number of blocks";
            else out->packetBytes = uint32_t(packet);
        }
    }
    if (why) {
        ConsolePrint("Stream \"%s\" is refused: %s\n", name, why);
        delete[] out->table;
        out->table = nullptr;
        return 0;
    }
    return 1;
}

// --- The pack ----------------------------------------------------------------------------------

void SetStreamPackPathFormat(const char* format) { g_PackPathFormat = format && *format ? format : "%s"; }
const char* StreamPackPathFormat() { return g_PackPathFormat.c_str(); }

void CloseStreamsPack() {
    if (g_PackFd >= 0) close(g_PackFd);
    g_PackFd = -1;
    g_Pack.clear();
}

uint32_t StreamsPackEntryCount() { return uint32_t(g_Pack.size()); }

int OpenStreamsPack() {
    CloseStreamsPack();
    // One %s and nothing else may be expanded; anything else in the setting is taken literally.
    std::string path;
    const std::string& fmt = g_PackPathFormat;
    size_t at = fmt.find("%s");
    path = at == std::string::npos ? fmt + "/Streams.dat" : fmt.substr(0, at) + "Streams.dat" + fmt.substr(at + 2);
    std::string resolved;
    if (path[0] == '/') resolved = path;
    else if (!ResolveLoosePath(GetDataRoot(), path.c_str(), resolved)) return 0;
    int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    uint8_t head[4];
    if (fstat(fd, &st) != 0 || ReadFileAt(fd, 0, head, 4) != 4) {
        close(fd);
        return 0;
    }
    uint64_t fileSize = uint64_t(st.st_size);
    uint32_t count = LoadLE32(head);
    if (uint64_t(count) * 12 + 4 > fileSize) {
        ConsolePrint("Streams pack \"%s\" is damaged: its index does not fit the file\n", resolved.c_str());
        close(fd);
        return 0;
    }
    std::vector<uint8_t> index(size_t(count) * 12);
    if (count && ReadFileAt(fd, 4, index.data(), uint32_t(index.size())) != index.size()) {
        close(fd);
        return 0;
    }
    ByteReader r(index.data(), index.size());
    for (uint32_t i = 0; i < count; ++i) {
        PackEntry e;
        r.U32(e.hash);
        r.U32(e.offset);
        r.U32(e.size);
        if (uint64_t(e.offset) + e.size > fileSize) {
            ConsolePrint("Streams pack \"%s\": entry %u lies outside the file and is skipped\n", resolved.c_str(), i);
            continue;
        }
        g_Pack.push_back(e);
    }
    std::stable_sort(g_Pack.begin(), g_Pack.end(), [](const PackEntry& a, const PackEntry& b) { return a.hash < b.hash; });
    g_PackFd = fd;
    return 1;
}

// --- Opening and closing -----------------------------------------------------------------------

namespace {

float StreamGain(const StreamContext& c) { return c.volume * CategoryGain(c.category); }

void ResetContext(StreamContext& c) {
    c.fd = -1;
    c.state = kPrime;
    c.category = -1;
    c.streamId = -1;
    c.pitchRatio = 1.0f;
    c.volume = 1.0f;
    c.reverb = c.positional = c.paused = c.pitch = c.shared = 0;
    c.stall = 0;
    c.buffersQueued = 0;
    c.samplesPlayed = c.previousSamples = 0;
    c.bufferIndex = c.readPosition = c.lastChunk = 0;
    c.loopCount = 0;
    c.startCallback = c.finishCallback = nullptr;
    std::memset(c.transmission, 0, sizeof(c.transmission));
}

void CallFinish(StreamContext& c) {
    StreamCallback finish = c.finishCallback;
    c.finishCallback = nullptr;
    if (finish) finish(c.handle);
}

// Under the slot's lock.
void CloseStream(StreamContext& c) {
    if (c.voice) {
        c.voice->Stop();
        {
            ScopedLock create(VoiceCreateLock);
            // Flushed in every case: the buffers are freed below while the voice lives on a while.
            c.voice->FlushBuffers();
            if (c.positional) {
                ClearChainEffects(c.voice);
                c.voice->SetOutputs(nullptr, 0);
            }
        }
        c.voiceContext->SetStartCallback(nullptr, 0);
        DeferVoiceDestroy(c.voice, c.voiceContext);
        c.voice = nullptr;
        c.voiceContext = nullptr;
    }
    CallFinish(c);
    if (c.fd >= 0 && !c.shared) CloseHandleAsync(c.fd);
    delete[] c.block;
    delete[] c.table;
    c.block = nullptr;
    c.table = nullptr;
    c.tableCount = 0;
    for (uint8_t*& b : c.buffers) b = nullptr;
    ResetContext(c);
}

uint64_t TotalSamples(const StreamContext& c) {
    uint64_t bytes = c.tableCount ? c.table[c.tableCount - 1] : c.dataSize;
    uint32_t frameBytes = uint32_t(c.format.channels) * 2;  // decoded 16-bit frames
    return frameBytes ? bytes / frameBytes : 0;
}

void ApplyStream3D(StreamContext& c, const Sound3DParams& p) {
    ApplyChainEffects(c.voice, p, c.transmission);
}

// The positional record of an open positional stream: placement from its emitter, effects from its chain.
void ReadStream3D(const StreamContext& c, Sound3DParams* out) {
    std::memset(out, 0, sizeof(*out));
    ReadPositional(c.position, out);
    out->effectFlags = (c.voice->IsEffectEnabled(0) ? kSoundTransmission : 0) |
                       (c.voice->IsEffectEnabled(1) ? kSoundFearFilter1 : 0) |
                       (c.voice->IsEffectEnabled(2) ? kSoundFearFilter2 : 0);
    out->lowFrequency = c.transmission[0];
    out->highFrequency = c.transmission[1];
    out->lowGain = c.transmission[2];
    out->highGain = c.transmission[3];
}

void QueryVoice(StreamContext& c, AudioVoiceState* st) {
    c.voice->GetState(st);
    c.previousSamples = c.samplesPlayed;
    c.buffersQueued = st->buffersQueued;
    c.samplesPlayed = st->samplesPlayed;
}

// Reads the next chunk into the current buffer; false when the read failed (retried later).
bool ReadChunk(StreamContext& c) {
    uint32_t chunk = 3 * c.packetBytes;
    uint32_t left = c.dataSize - c.readPosition;
    uint32_t size = std::min(chunk, left);
    if (ReadFileAt(c.fd, c.dataOffset + c.readPosition, c.buffers[c.bufferIndex], size) != size) return false;
    // The packets of this chunk in the table, rebased on the packet before it.
    uint32_t firstPacket = c.readPosition / c.packetBytes;
    uint32_t packets = (size + c.packetBytes - 1) / c.packetBytes;
    uint32_t base = firstPacket > 0 && firstPacket - 1 < c.tableCount ? c.table[firstPacket - 1] : 0;
    uint32_t n = 0;
    for (uint32_t k = 0; k < packets && k < 3 && firstPacket + k < c.tableCount; ++k)
        c.bufferTables[c.bufferIndex][n++] = c.table[firstPacket + k] - base;
    c.bufferTableCount[c.bufferIndex] = n;
    c.readPosition += size;
    c.lastChunk = size;
    return true;
}

void SubmitChunk(StreamContext& c) {
    AudioBufferDesc b = {};
    b.bytes = c.lastChunk;
    b.data = c.buffers[c.bufferIndex];
    b.flags = c.readPosition >= c.dataSize ? kAudioEndOfStream : 0;
    b.context = reinterpret_cast<void*>(uintptr_t(c.bufferIndex));
    // The per-buffer packet table is for xWMA sources only.
    c.voice->SubmitBuffer(b);
    c.bufferIndex = (c.bufferIndex + 1) % 3;
}

// After every step: 3D, reverb send and volume.
void ApplyMix(StreamContext& c) {
    if (c.positional) {
        AudioListener3D listener;
        CopyListener(&listener);
        ApplyPositional(c.voice, c.position, listener, c.pitch, c.pitchRatio, c.reverb, 1);
    } else if (c.reverb && g_Audio.reverbVoice) {
        float one = 1.0f;
        c.voice->SetOutputMatrix(g_Audio.reverbVoice, 1, 1, &one);
    }
    c.voice->SetVolume(StreamGain(c));
}

int UpdateStreamLocked(StreamContext& c) {
    if (c.paused) return 0;
    if (c.fd < 0 || !c.voice) return 0;
    // The open primes the stream under the slot's lock, so the periodic step finds a stream in state 0 only when
    // its first read failed: it tries that read again, as every failed read is tried again.
    if (c.state == kPrime) {
        c.voice->SetVolume(StreamGain(c));
        if (c.readPosition >= c.dataSize) {
            c.state = kDrain;
        } else if (ReadChunk(c)) {
            c.state = kSubmit;
        }
        return 1;
    }
    AudioVoiceState st;
    if (c.state == kDrained) {
        // A drained stream still looks at its queue, so that the end check sees the last buffer handed back even
        // when the stream drained while the engine still counted it; what it played stays as it was.
        c.voice->GetState(&st);
        c.buffersQueued = st.buffersQueued;
        return 0;
    }
    QueryVoice(c, &st);
    bool moving = c.samplesPlayed != c.previousSamples;
    if (c.state == kRead || c.state == kSubmit) {
        c.stall = !moving && c.samplesPlayed != 0 ? c.stall + 1 : 0;
        if (c.stall >= kStallSteps && st.buffersQueued > 0) {
            c.voice->Stop();
            c.voice->FlushBuffers();
            c.voice->Start();
            c.stall = 0;
        }
    } else {
        c.stall = !moving && c.samplesPlayed < TotalSamples(c) ? c.stall + 1 : 0;
        if (c.stall >= kStallSteps && st.buffersQueued > 0 && !st.currentContext) {
            c.voice->Stop();
            c.voice->Start();
            if (c.loopCount == kAudioLoopInfinite || c.loopCount > 0) c.samplesPlayed = TotalSamples(c);
            c.stall = 0;
        }
    }
    const bool room = c.state != kDrain && (c.buffersQueued < 2 || c.voiceContext->TakeBufferEnd());
    if (c.state == kRead) {
        if (room) {
            if (c.readPosition >= c.dataSize) {
                if (c.loopCount == 0) {
                    c.state = kDrain;
                } else {
                    if (c.loopCount != kAudioLoopInfinite) --c.loopCount;
                    c.readPosition = 0;
                    if (ReadChunk(c)) c.state = kSubmit;
                }
            } else if (ReadChunk(c)) {
                c.state = kSubmit;
            }
        }
    } else if (c.state == kSubmit) {
        if (room) {
            SubmitChunk(c);
            c.state = kRead;
        }
    } else if (c.state == kDrain) {
        // The engine restarts its sample count at the end of a stream, so an empty queue also
        // means everything was played.
        const bool played = c.samplesPlayed >= TotalSamples(c) || c.buffersQueued == 0;
        if ((c.buffersQueued == 0 || c.voiceContext->TakeBufferEnd()) && played) {
            if (c.loopCount == 0) {
                c.state = kDrained;
            } else {
                if (c.loopCount != kAudioLoopInfinite) --c.loopCount;
                c.readPosition = 0;
                c.voice->Stop();
                c.voice->Start();
                c.state = kRead;
            }
        }
    }
    ApplyMix(c);
    return 1;
}

int OpenStream(StreamContext& c, const StreamRequest& r, uint32_t handle) {
    std::string name = WithExtension(r.name, "xwma");
    int fd = -1, shared = 0;
    uint64_t start = 0, size = 0;
    c.handle = handle;
    if (!OpenStreamFile(name, &fd, &start, &size, &shared)) {
        ConsolePrint("Stream \"%s\" not found\n", name.c_str());
        if (r.finish) r.finish(handle);
        return 0;
    }
    ResetContext(c);
    c.fd = fd;
    c.shared = shared;
    c.handle = handle;
    c.reverb = (r.flags & kStreamReverb) != 0;
    c.startCallback = r.start;
    c.finishCallback = r.finish;
    int32_t count = GetCategoryCount();
    c.category = count == 0 ? -1 : (r.category > count ? 0 : r.category);
    c.streamId = r.streamId;
    c.pitch = (r.flags & kStreamPitch) != 0;
    StreamChunks chunks;
    bool ok = ParseStreamChunks(fd, start, size, 0, name.c_str(), &chunks) != 0;
    if (ok) {
        c.format = chunks.format;
        c.dataOffset = chunks.dataOffset;
        c.dataSize = chunks.dataSize;
        c.table = chunks.table;
        c.tableCount = chunks.tableCount;
        c.packetBytes = chunks.packetBytes;
        c.block = new uint8_t[size_t(9) * c.packetBytes];
        for (int i = 0; i < 3; ++i) c.buffers[i] = c.block + size_t(i) * 3 * c.packetBytes;
        c.loopCount = (r.flags & kStreamLoop) ? kAudioLoopInfinite : 0;
    }
    if (ok && (r.flags & kStream3D)) {
        c.positional = 1;
        ok = BuildPositional(r.params, &c.position) != 0;
    }
    if (ok && c.format.channels > 1 && (c.positional || c.reverb)) {
        ConsolePrint("Stream \"%s\": a stream of two channels cannot be positional or use reverb\n", name.c_str());
        ok = false;
    }
    AudioEffectSlot chain[3] = {};
    if (ok && c.positional) ok = MakeMonoChain(chain) != 0;
    if (ok) {
        uint32_t flags = c.pitch ? kAudioVoiceUseFilter : (kAudioVoiceNoSrc | kAudioVoiceUseFilter);
        if (r.flags & kStreamMusic) flags |= kAudioVoiceMusic;
        AudioSend sends[2];
        uint32_t sendCount = c.reverb ? BuildSends(1, sends) : 0;
        ScopedLock create(VoiceCreateLock);
        auto* callbacks = new XAudio2Stream::StreamingVoiceContext();
        c.voice = g_Audio.system ? g_Audio.system->CreateSourceVoice(c.format, flags, 2.0f, callbacks, sends,
                                                                     sendCount, chain, c.positional ? 3 : 0)
                                 : nullptr;
        if (c.voice) {
            c.voiceContext = callbacks;
        } else {
            delete callbacks;
            ConsolePrint("Stream \"%s\": no voice could be made for it\n", name.c_str());
        }
        ok = c.voice != nullptr;
    }
    if (c.positional && chain[0].effect) ReleaseChainReferences(chain);
    if (ok && c.positional) ApplyStream3D(c, r.params);
    if (ok) {
        c.voiceContext->SetStartCallback(c.startCallback, handle);
        c.startCallback = nullptr;
        ok = c.voice->Start() != 0;
    }
    if (!ok) {
        CloseStream(c);
        return 0;
    }
    c.readPosition = 0;
    c.bufferIndex = 0;
    c.state = kPrime;
    UpdateStreamLocked(c);
    return 1;
}

// Under the slot's lock.
void CloseStreamOfSlot(StreamContext& c) {
    c.pendingMark = 0;
    if (c.fd >= 0) CloseStream(c);
}

void StopStreamNow(int slot) {
    StreamContext& c = g_Streams[slot];
    ScopedLock lock(c.lock);
    c.busy = 0;
    CloseStreamOfSlot(c);
}

// Clears the slot's busy mark when it is the handle's.
void ClearBusy(StreamContext& c, uint32_t handle) {
    uint32_t expected = handle;
    c.busy.compare_exchange_strong(expected, 0);
}

// Switches a playing stream to the next file; under the engine lock and the slot's lock.
void ChainNextFile(StreamContext& c, const StreamRequest& r) {
    std::string name = WithExtension(r.name, "xma");
    int fd = -1, shared = 0;
    uint64_t start = 0, size = 0;
    if (!OpenStreamFile(name, &fd, &start, &size, &shared)) return;
    StreamChunks chunks;
    bool ok = ParseStreamChunks(fd, start, size, 1, name.c_str(), &chunks) != 0;
    ok = ok && chunks.format.blockAlign == c.format.blockAlign && chunks.format.sampleRate == c.format.sampleRate &&
         chunks.format.channels == c.format.channels && chunks.format.formatTag == c.format.formatTag &&
         chunks.packetBytes == c.packetBytes;
    if (!ok) {
        if (fd >= 0 && !shared) close(fd);
        if (chunks.table) delete[] chunks.table;
        ConsolePrint("Stream \"%s\" does not match the stream it follows; the stream is closed\n", name.c_str());
        CloseStream(c);
        return;
    }
    if (c.fd >= 0 && !c.shared) CloseHandleAsync(c.fd);
    c.fd = fd;
    c.shared = shared;
    c.dataOffset = chunks.dataOffset;
    c.dataSize = chunks.dataSize;
    c.format = chunks.format;
    delete[] c.table;
    c.table = chunks.table;
    c.tableCount = chunks.tableCount;
    // The next file starts from its beginning behind the chunks already queued.
    c.readPosition = 0;
    if (c.state == kDrain) c.state = kRead;
    c.streamId = r.streamId;
}

void RequestTask(int, uintptr_t user) {
    StreamRequest& r = g_Requests[user];
    int64_t handle;
    {
        ScopedLock lock(StreamRequestLock);
        handle = r.handle;
    }
    int slot = handle >= 0 ? HandleSlot(uint32_t(handle)) : -1;
    if (slot >= 0) {
        StreamContext& c = g_Streams[slot];
        if (r.flags & kStreamChain) {
            ScopedLock engine(AudioEngineLock);
            ScopedLock own(c.lock);
            if (ValidStream(uint32_t(handle)) == slot && c.fd >= 0) ChainNextFile(c, r);
        } else {
            ScopedLock engine(AudioEngineLock);
            ScopedLock own(c.lock);
            bool cancelled;
            {
                ScopedLock lock(StreamRequestLock);
                cancelled = r.handle < 0;
            }
            // A stop that cancels the request from here on finds the stream opened: it waits for the slot's
            // lock and closes it.
            if (!cancelled) {
                if (c.fd >= 0) CloseStream(c);
                c.validGeneration = uint8_t(uint32_t(handle) >> 16);
                OpenStream(c, r, uint32_t(handle));
                ClearBusy(c, uint32_t(handle));
                if (c.fd >= 0) {
                    if (r.flags & kStreamStartPaused) {
                        c.paused = 1;
                        c.voice->Stop();
                    }
                    {
                        // A volume set while the request was pending is written under the request lock.
                        ScopedLock lock(StreamRequestLock);
                        c.volume = r.volume;
                    }
                    c.voice->SetVolume(StreamGain(c));
                }
            }
        }
    }
    // A cancelled request leaves the busy mark alone: the stop cleared it, and the slot may since be busy with a
    // newer request.
    ScopedLock lock(StreamRequestLock);
    r.name[0] = 0;
}

StreamRequest* PendingRequest(uint32_t handle) {
    for (StreamRequest& r : g_Requests)
        if (r.name[0] && r.handle == int64_t(handle) && !(r.flags & kStreamChain)) return &r;
    return nullptr;
}

uint32_t QueueRequest(const char* name, uint32_t handle, uint32_t flags, StreamCallback start, const Sound3DParams* params,
                      StreamCallback finish, int32_t category, float volume, int32_t streamId) {
    if (!name || !*name) return 0;
    int index = -1;
    {
        ScopedLock lock(StreamRequestLock);
        for (int i = 0; i < kStreamRequestCount; ++i)
            if (!g_Requests[i].name[0]) {
                index = i;
                break;
            }
        if (index < 0) return 0;
        if (handle == 0) {
            for (int s = 0; s < kStreamSlotCount; ++s)
                if (g_Streams[s].fd < 0 && !g_Streams[s].busy) {
                    g_Streams[s].generation = uint8_t(g_Streams[s].generation + 1);
                    handle = MakeHandle(s, g_Streams[s].generation);
                    g_Streams[s].busy = handle;
                    break;
                }
            if (handle == 0) return 0;
        }
        StreamRequest& r = g_Requests[index];
        std::snprintf(r.name, sizeof(r.name), "%s", name);
        r.flags = flags & ~kStream3D;
        r.handle = handle;
        if (params) {
            r.params = *params;
            r.params.position.w = r.params.velocity.w = 0.0f;
            r.flags |= kStream3D;
        }
        r.start = start;
        r.finish = finish;
        r.volume = volume;
        r.category = category;
        r.streamId = streamId;
    }
    AudioTaskList()->Push(RequestTask, uintptr_t(index));
    return handle;
}

}  // namespace

// --- Operations --------------------------------------------------------------------------------

uint32_t PlayStream(const char* name, uint32_t handle, uint32_t flags, StreamCallback start, const Sound3DParams* params,
                    StreamCallback finish, int32_t category, float volume, int32_t streamId) {
    if (handle != 0 && HandleSlot(handle) < 0) return 0;
    return QueueRequest(name, handle, flags & ~kStreamChain, start, params, finish, category, volume, streamId);
}

uint32_t QueueNextStreamFile(uint32_t handle, const char* name) {
    if (HandleSlot(handle) < 0) return 0;
    QueueRequest(name, handle, kStreamChain, nullptr, nullptr, nullptr, -1, 1.0f, -1);
    return handle;
}

int StopStream(uint32_t handle) {
    int slot = HandleSlot(handle);
    if (slot < 0) return 1;
    {
        ScopedLock lock(StreamRequestLock);
        for (StreamRequest& r : g_Requests)
            if (r.name[0] && r.handle == int64_t(handle)) {
                r.handle = -1;
                ClearBusy(g_Streams[slot], handle);
            }
    }
    // Under the slot's lock: a request task that took the request before the cancel holds that lock from its check
    // until the stream is open, so the stream it opens is seen here and closed.
    StreamContext& c = g_Streams[slot];
    ScopedLock lock(c.lock);
    if (ValidStream(handle) == slot) CloseStreamOfSlot(c);
    return 1;
}

int IsStreamStopped(uint32_t handle) {
    {
        ScopedLock lock(StreamRequestLock);
        if (PendingRequest(handle)) return 0;
    }
    LockedStream stream(handle);
    StreamContext* c = stream.get();
    if (!c || c->fd < 0) return 1;
    return CheckStreamEnded(c) ? 1 : 0;
}

int SetStreamVolume(uint32_t handle, float volume) {
    {
        ScopedLock lock(StreamRequestLock);
        if (StreamRequest* r = PendingRequest(handle)) {
            r->volume = volume;
            return 1;
        }
    }
    int slot = ValidStream(handle);
    if (slot < 0) return 0;
    StreamContext& c = g_Streams[slot];
    ScopedLock lock(c.lock);
    if (!c.voice) return 0;
    if (c.volume != volume) {
        c.volume = volume;
        c.voice->SetVolume(StreamGain(c));
    }
    return 1;
}

float GetStreamVolume(uint32_t handle) {
    LockedStream stream(handle);
    const StreamContext* c = stream.get();
    return c && c->fd >= 0 ? c->volume : 0.0f;
}

int PauseStream(uint32_t handle, int pause) {
    {
        ScopedLock lock(StreamRequestLock);
        if (StreamRequest* r = PendingRequest(handle)) {
            if (pause) r->flags |= kStreamStartPaused; else r->flags &= ~kStreamStartPaused;
            return 1;
        }
    }
    int slot = ValidStream(handle);
    if (slot < 0) return 0;
    StreamContext& c = g_Streams[slot];
    ScopedLock lock(c.lock);
    if (!c.voice) return 0;
    c.paused = pause ? 1 : 0;
    if (pause) c.voice->Stop(); else c.voice->Start();
    return 1;
}

int IsStreamPaused(uint32_t handle) {
    {
        ScopedLock lock(StreamRequestLock);
        if (StreamRequest* r = PendingRequest(handle)) return (r->flags & kStreamStartPaused) ? 1 : 0;
    }
    LockedStream stream(handle);
    const StreamContext* c = stream.get();
    return c && c->fd >= 0 && c->paused ? 1 : 0;
}

int SetStream3D(uint32_t handle, const Sound3DParams& params) {
    Sound3DParams p = params;
    p.position.w = p.velocity.w = 0.0f;
    {
        ScopedLock lock(StreamRequestLock);
        if (StreamRequest* r = PendingRequest(handle)) {
            r->params = p;
            r->flags |= kStream3D;
            return 1;
        }
    }
    int slot = ValidStream(handle);
    if (slot < 0 || g_Streams[slot].fd < 0) return 0;
    ScopedLock engine(AudioEngineLock);
    g_Streams[slot].pending3D = p;
    g_Streams[slot].pendingMark = 1;
    return 1;
}

int GetStream3D(uint32_t handle, Sound3DParams* out) {
    std::memset(out, 0, sizeof(*out));
    {
        ScopedLock lock(StreamRequestLock);
        if (StreamRequest* r = PendingRequest(handle)) {
            if (r->flags & kStream3D) *out = r->params;
            return (r->flags & kStream3D) ? 1 : 0;
        }
    }
    int slot = ValidStream(handle);
    if (slot < 0) return 0;
    StreamContext& c = g_Streams[slot];
    ScopedLock lock(c.lock);
    if (c.fd < 0 || !c.positional || !c.voice) return 0;
    ReadStream3D(c, out);
    return 1;
}

int32_t GetStreamId(uint32_t handle) {
    {
        ScopedLock lock(StreamRequestLock);
        if (StreamRequest* r = PendingRequest(handle)) return r->streamId;
    }
    LockedStream stream(handle);
    const StreamContext* c = stream.get();
    return c && c->fd >= 0 ? c->streamId : -1;
}

float GetStreamProgress(uint32_t handle) {
    LockedStream stream(handle);
    if (!stream.get() || !stream.get()->voice) return -1.0f;
    const StreamContext& c = *stream.get();
    if (c.state == kDrained) return 1.0f;
    uint64_t total = TotalSamples(c);
    return total ? float(double(c.samplesPlayed) / double(total)) : 1.0f;
}

float GetStreamDuration(uint32_t handle) {
    LockedStream stream(handle);
    if (!stream.get() || !stream.get()->voice) return -1.0f;
    const StreamContext& c = *stream.get();
    if (c.buffersQueued == 0 && c.samplesPlayed > 0) return 0.0f;
    return c.format.sampleRate ? float(double(TotalSamples(c)) / c.format.sampleRate) : 0.0f;
}

float GetStreamRemaining(uint32_t handle) {
    LockedStream stream(handle);
    if (!stream.get() || !stream.get()->voice) return -1.0f;
    const StreamContext& c = *stream.get();
    if (c.loopCount == kAudioLoopInfinite || c.state == kDrained) return -1.0f;
    // A stream whose queue ran empty has a duration of 0, so nothing remains of it.
    return GetStreamDuration(handle) * (1.0f - GetStreamProgress(handle));
}

void StopAllStreams() {
    {
        ScopedLock lock(StreamRequestLock);
        for (StreamRequest& r : g_Requests)
            if (r.name[0]) r.handle = -1;
    }
    for (int i = 0; i < kStreamSlotCount; ++i) StopStreamNow(i);
}

void CloseStreamsAtExit() {
    {
        ScopedLock lock(StreamRequestLock);
        for (StreamRequest& r : g_Requests)
            if (r.name[0]) r.handle = -1;
    }
    for (StreamContext& c : g_Streams) {
        ScopedLock lock(c.lock);
        c.busy = 0;
        c.finishCallback = nullptr;  // the game that asked for it has ended
        CloseStreamOfSlot(c);
    }
    DestroyAllDeferredVoices();
}

void ResumeAllStreams() {
    for (StreamContext& c : g_Streams) {
        ScopedLock lock(c.lock);
        if (c.fd < 0 || !c.voice) continue;
        c.paused = 0;
        c.voice->Start();
    }
}

void DrawStreamDebug() {
    if (!StreamDebugDrawHook) return;
    for (int i = 0; i < kStreamSlotCount; ++i) {
        char line[64];
        StreamContext& c = g_Streams[i];
        if (c.fd < 0) {
            StreamDebugDrawHook(i, "Free", 0.0f);
            continue;
        }
        std::snprintf(line, sizeof(line), "ID:%x [%x]", c.handle, uint32_t(c.streamId));
        float progress = GetStreamProgress(c.handle);
        StreamDebugDrawHook(i, line, 500.0f * (progress < 0.0f ? 0.0f : progress));
    }
}

StreamContext* GetStreamContext(int slot) { return slot >= 0 && slot < kStreamSlotCount ? &g_Streams[slot] : nullptr; }
bool StreamFileOpen(const StreamContext* c) { return c && c->fd >= 0; }

int UpdateStream(StreamContext* c, int priming) {
    if (!c) return 0;
    if (priming) return UpdateStreamLocked(*c);
    ScopedLock lock(c->lock);
    return UpdateStreamLocked(*c);
}

int CheckStreamEnded(StreamContext* c) {
    if (!c || !c->lock.TryEnter()) return 0;
    int ended = 0;
    if (c->fd >= 0 && !c->paused && c->loopCount == 0 && c->state == kDrained && c->buffersQueued == 0) {
        CloseStream(*c);
        ended = 1;
    }
    c->lock.Leave();
    return ended;
}

void ApplyPendingStream3D() {
    ScopedLock engine(AudioEngineLock);
    for (StreamContext& c : g_Streams) {
        if (!c.pendingMark) continue;
        ScopedLock lock(c.lock);
        c.pendingMark = 0;
        if (c.fd < 0 || !c.voice || !c.positional || c.state == kDrained) continue;
        Sound3DParams current;
        ReadStream3D(c, &current);
        const Sound3DParams& p = c.pending3D;
        if (std::memcmp(&current, &p, sizeof(p)) == 0) continue;  // the stream is already there
        if (PlacementChanged(current, p) && (p.outerRadius <= 0.0f || !RebuildPositional(p, &c.position))) continue;
        ApplyStream3D(c, p);
    }
}

int GetStreamState(uint32_t handle) {
    int slot = ValidStream(handle);
    return slot >= 0 && g_Streams[slot].fd >= 0 ? g_Streams[slot].state : -1;
}
