// Streaming voice callback and the stream reader.
#include "audio/engine/stream_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/file_layer.h"

void XAudio2Stream::StreamingVoiceContext::OnProcessingPassStart(uint32_t) {
    StreamCallback callback = m_callback.exchange(nullptr);
    if (callback) callback(m_value.load());
}

void XAudio2Stream::StreamingVoiceContext::SetStartCallback(StreamCallback callback, uint32_t value) {
    m_value.store(value);
    m_callback.store(callback);
}

uint32_t ReadFileAt(int fd, uint64_t offset, void* destination, uint32_t n) {
    if (fd < 0 || n == 0) return 0;
    ScopedLock lock(FileReadLock);
    uint32_t done = 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (done < n) {
        ssize_t r = pread(fd, out + done, n - done, off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += uint32_t(r);
    }
    return done;
}

int StreamReadBlock(StreamReader* reader, uint64_t position) {
    if (position >= reader->limit) return 0;
    uint64_t left = reader->limit - position;
    uint32_t want = left < StreamReader::kCacheBytes ? uint32_t(left) : StreamReader::kCacheBytes;
    ++reader->fileReads;
    uint32_t got = ReadFileAt(reader->fd, position, reader->cache, want);
    if (got == 0) return 0;
    reader->cacheStart = position;
    reader->cacheEnd = position + got;
    return 1;
}

int StreamRead(StreamReader* reader, void* destination, uint32_t size) {
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t left = size;
    if (size > reader->limit || reader->position > reader->limit - size) return 0;
    while (left > 0) {
        if (reader->position >= reader->cacheStart && reader->position < reader->cacheEnd) {
            uint64_t avail = reader->cacheEnd - reader->position;
            uint32_t n = avail < left ? uint32_t(avail) : left;
            std::memcpy(out, reader->cache + (reader->position - reader->cacheStart), n);
            out += n;
            left -= n;
            reader->position += n;
            continue;
        }
        if (left <= StreamReader::kCacheBytes) {
            if (!StreamReadBlock(reader, reader->position)) return 0;
            continue;
        }
        ++reader->fileReads;
        uint32_t got = ReadFileAt(reader->fd, reader->position, out, left);
        if (got == 0) return 0;
        out += got;
        left -= got;
        reader->position += got;
    }
    return 1;
}

int BeginChunkRead(StreamReader* reader, int fd, uint64_t offset, uint64_t limit) {
    reader->fd = fd;
    reader->limit = limit;
    reader->position = offset;
    reader->cacheStart = reader->cacheEnd = 0;
    return StreamReadBlock(reader, offset);
}
