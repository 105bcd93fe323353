#pragma once
// Sound streams: 12 slots, each with its own source voice in the file's own format, fed from
// the streams pack "Streams.dat" or loose files in chunks of three packets, up to three chunks
// queued. Starts run as tasks on "AudioTaskWatch"; refills run on the sound work thread.
//
// Stream file: RIFF; after the 12-byte header, chunks {id, u32 size, data}: "fmt " first, then
// "data" and "dpds" (u32 cumulative decoded bytes per packet) in either order. This build plays
// PCM (16-bit) and MS-ADPCM streams; an xWMA stream is refused with a message, since no WMA
// decoder is at hand. A packet is the run of whole blocks that the first "dpds" entry counts.
// A chained next file (".xma") has "fmt ", "data" and "seek" in this order.
//
// Stream handle: bits 0-15 slot + 1 (1..12), bits 16-23 the slot's generation.
#include <cstdint>

#include "audio/engine/audio_engine.h"
#include "audio/engine/stream_support.h"
#include "platform/audio/audio_device.h"

constexpr int kStreamSlotCount = 12;
constexpr int kStreamRequestCount = 16;
constexpr int kStreamNameChars = 128;

// Request flags.
constexpr uint32_t kStreamReverb = 0x1;
constexpr uint32_t kStream3D = 0x2;
constexpr uint32_t kStreamChain = 0x4;
constexpr uint32_t kStreamMusic = 0x8;
constexpr uint32_t kStreamStartPaused = 0x10;
constexpr uint32_t kStreamPitch = 0x20;
constexpr uint32_t kStreamLoop = 0x40;

// Where "Streams.dat" is looked for: a format with one %s for the pack's name, relative to the
// data root unless absolute. The default "%s" is the data root itself.
void SetStreamPackPathFormat(const char* format);
const char* StreamPackPathFormat();

// (Re)opens the streams pack and sorts its entries by hash; a missing pack leaves no entries.
int OpenStreamsPack();
void CloseStreamsPack();
uint32_t StreamsPackEntryCount();

uint32_t PlayStream(const char* name, uint32_t handle, uint32_t flags, StreamCallback start, const Sound3DParams* params,
                    StreamCallback finish, int32_t category, float volume, int32_t streamId);
uint32_t QueueNextStreamFile(uint32_t handle, const char* name);
int StopStream(uint32_t handle);
int IsStreamStopped(uint32_t handle);
int SetStreamVolume(uint32_t handle, float volume);
float GetStreamVolume(uint32_t handle);
int PauseStream(uint32_t handle, int pause);
int IsStreamPaused(uint32_t handle);
int SetStream3D(uint32_t handle, const Sound3DParams& params);
int GetStream3D(uint32_t handle, Sound3DParams* out);
int32_t GetStreamId(uint32_t handle);
float GetStreamProgress(uint32_t handle);
float GetStreamDuration(uint32_t handle);
float GetStreamRemaining(uint32_t handle);
void ResumeAllStreams();
// Cancels every pending request and closes every open stream.
void StopAllStreams();
// The process's end, before the stream slots (statics) go: every request cancelled and every stream closed without
// its finish callback, then every retired voice destroyed at once, so the device's mixing thread
// calls back into no slot (the device lives to the end of the process). Streams play as before afterwards.
void CloseStreamsAtExit();
// Lines of the stream overlay ("Free" or "ID:%x [%x]" with a bar of 500 x progress pixels),
// handed to the draw hook when one is installed.
using StreamDebugDrawFn = void (*)(int line, const char* text, float barPixels);
extern StreamDebugDrawFn StreamDebugDrawHook;
void DrawStreamDebug();

// The sound work thread's side.
struct StreamContext;
StreamContext* GetStreamContext(int slot);
bool StreamFileOpen(const StreamContext* context);
// One step of the refill state machine (periodic form takes the slot's lock); 0 when nothing ran.
int UpdateStream(StreamContext* context, int priming);
// 1 when the stream drained (it is then closed), 0 while it plays or its lock is busy.
int CheckStreamEnded(StreamContext* context);
void ApplyPendingStream3D();
// Refill-state inspection for tests and the overlay: 0..4 (4 drained), -1 when idle.
int GetStreamState(uint32_t handle);

// The chunks of a stream file as the opener reads them.
struct StreamChunks {
    AudioWaveFormat format;
    uint64_t dataOffset;  // from the start of the file (or pack)
    uint32_t dataSize;
    uint32_t* table;      // cumulative decoded bytes per packet, owned by the caller (delete[])
    uint32_t tableCount;
    uint32_t packetBytes;
};
// Reads the chunks from a file of `size` bytes starting at `start` (chain: the next-file order
// with "seek"); 1 on success, 0 with a console message naming `name`.
int ParseStreamChunks(int fd, uint64_t start, uint64_t size, int chain, const char* name, StreamChunks* out);
