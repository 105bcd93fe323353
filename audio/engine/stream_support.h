#pragma once
// The voice callback of a streaming voice and the buffered positioned reader that feeds streams.
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"
#include "platform/audio/audio_device.h"

// Start and finish callbacks of a stream receive the stream handle.
using StreamCallback = void (*)(uint32_t handle);

class XAudio2Stream {
public:
    // One per stream slot. Buffer end signals an auto-reset event that the sound work thread tests;
    // the first processing pass runs the one-shot start callback once.
    class StreamingVoiceContext : public AudioVoiceCallback {
    public:
        StreamingVoiceContext() = default;
        void OnProcessingPassStart(uint32_t bytesRequired) override;
        void OnProcessingPassEnd() override {}
        void OnStreamEnd() override {}
        void OnBufferStart(void*) override {}
        void OnBufferEnd(void*) override { bufferEnd.Release(); }
        void OnLoopEnd(void*) override {}
        void OnVoiceError(void*, uint32_t) override {}
        ~StreamingVoiceContext() override = default;

        // Stores the one-shot callback (null clears it).
        void SetStartCallback(StreamCallback callback, uint32_t value);
        // True once when a buffer ended since the last test (the event resets itself).
        bool TakeBufferEnd() { return bufferEnd.TryWait(); }
        void ResetBufferEnd() { while (bufferEnd.TryWait()) {} }

    private:
        Semaphore bufferEnd{0, 1};
        std::atomic<StreamCallback> m_callback{nullptr};
        std::atomic<uint32_t> m_value{0};
    };
};

// Positioned reads of one open file through a 1024-byte cache; every read is taken under
// FileReadLock. Reads never pass the limit (the end of the file, or of a pack entry).
struct StreamReader {
    static constexpr uint32_t kCacheBytes = 1024;
    int fd = -1;
    uint64_t position = 0;    // next byte to deliver
    uint64_t limit = 0;       // first byte that may not be read
    uint64_t cacheStart = 0;  // cached range [cacheStart, cacheEnd)
    uint64_t cacheEnd = 0;
    uint32_t fileReads = 0;   // positioned reads made, for the overlay and tests
    uint8_t cache[kCacheBytes];
};

// Reads up to 1024 bytes at position into the cache; 0 when nothing was read.
int StreamReadBlock(StreamReader* reader, uint64_t position);
// Copies size bytes from the current position: from the cache while it covers the position,
// refilling it while fewer than 1025 bytes remain, larger remainders straight into the
// destination. 1 when all were delivered, 0 when a read returned nothing.
int StreamRead(StreamReader* reader, void* destination, uint32_t size);
// Starts reading at the offset (the cache is filled there); 0 when nothing could be read.
int BeginChunkRead(StreamReader* reader, int fd, uint64_t offset, uint64_t limit);
inline int ReadChunkBytes(StreamReader* reader, void* destination, uint32_t size) {
    return StreamRead(reader, destination, size);
}
// One positioned read of n bytes at offset under FileReadLock; the bytes read.
uint32_t ReadFileAt(int fd, uint64_t offset, void* destination, uint32_t n);
