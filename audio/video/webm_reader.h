#pragma once
// The game's own WebM container reader: an EBML parser driven by static tables of element descriptors. Open
// reads the header, the segment information, the tracks and whatever precedes the first block; each
// ReadPacket then continues the same parse up to the next SimpleBlock or Block and hands it out as a packet.
// The file is reached only through the caller's three callbacks. Every record and value hangs off one root
// block of the hierarchical allocator, so Close frees them with one call.
//
// Outside bytes are trusted for nothing: every element must lie inside its enclosing element and the file,
// every size is checked before anything is allocated for it, and damage of any kind answers -1.
// A reader is used by one thread at a time.
#include <cstddef>
#include <cstdint>

struct WebmIo {
    // 1 when all bytes were read, 0 at the end of the file, -1 on error.
    int (*read)(void* destination, size_t count, void* user);
    // origin 0 start, 1 current, 2 end; 0 on success, -1 on failure.
    int (*seek)(int64_t offset, int origin, void* user);
    int64_t (*tell)(void* user);
    void* user;
};

enum WebmTrackType : int { kWebmTrackVideo = 0, kWebmTrackAudio = 1 };
enum WebmCodec : int { kWebmCodecVp8 = 0, kWebmCodecVorbis = 1 };

struct WebmVideoParams {
    uint32_t width, height;
    uint32_t displayWidth, displayHeight;
    uint32_t cropBottom, cropTop, cropLeft, cropRight;
};

struct WebmAudioParams {
    double rate;
    uint32_t channels;
    uint32_t bitDepth;
};

struct WebmFrame {
    uint8_t* data;
    uint32_t size;
};

struct WebmPacket {
    int32_t track;       // the block's track number - 1
    int64_t timestamp;   // nanoseconds
    uint32_t frameCount;
    WebmFrame* frames;
};

// Bounds the reader holds outside bytes to.
constexpr uint64_t kWebmMaxString = 1048576;
constexpr uint64_t kWebmMaxBinary = 16777216;
constexpr uint64_t kWebmMaxBlock = 1073741824;
constexpr uint64_t kWebmMaxFrame = 268435456;
constexpr int kWebmMaxDepth = 8;

struct WebmDescriptor;
struct WebmReaderState;

class WebmReader {
public:
    // The reader on *out, or -1 (and null) when a callback is missing, the file is not a readable WebM file
    // (EBML first, DocType "webm", read versions it can read, at least one track) or anything is damaged.
    static int Open(const WebmIo& io, WebmReader** out);
    // Frees every allocation of the reader and the reader itself.
    void Close();

    int GetTrackCount() const;
    // kWebmTrackVideo, kWebmTrackAudio, -1 unknown or absent.
    int GetTrackType(int track) const;
    // kWebmCodecVp8, kWebmCodecVorbis, -1 otherwise.
    int GetTrackCodec(int track) const;
    // 0, or -1 for a track that is not video or lacks width or height.
    int GetVideoParams(int track, WebmVideoParams* out) const;
    // 0, or -1 for a track that is not audio.
    int GetAudioParams(int track, WebmAudioParams* out) const;
    // Vorbis tracks: the number of header packets in the codec private data; -1 otherwise.
    int GetCodecDataCount(int track) const;
    // Vorbis tracks: header packet index; 0, or -1 when the codec private data does not hold it.
    int GetCodecData(int track, int index, const uint8_t** data, size_t* size) const;

    // 1 and a packet, 0 at the end of the file, -1 on damage.
    int ReadPacket(WebmPacket** out);
    static void FreePacket(WebmPacket* packet);

private:
    WebmReader() = default;
    ~WebmReader() = default;
    WebmReaderState* m_state = nullptr;
};
