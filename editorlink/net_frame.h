#pragma once
// Editor-link frames: {id, payload length L, L payload bytes, optional trailer {0xDA7E713E, value}}, every
// field 32-bit little-endian. The one reader and writer of frames that the game, the editor tool, the tests
// and the fuzz targets share. Frames from a peer are checked before use: L a multiple of 4 and at most the
// cap, the id a known family or control id.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kZWNetTrailerMarker = 0xDA7E713Eu;
constexpr uint32_t kZWNetHello = 0x2000FFFFu;
constexpr uint32_t kZWNetKeepAliveEditor = 0x9999u;
constexpr uint32_t kZWNetKeepAliveWorld = 0x9998u;
constexpr uint32_t kZWNetConsoleText = 0x2000000Du;
constexpr uint32_t kZWNetSequenceTime = 0x20000007u;
constexpr uint32_t kZWNetDefaultFrameCap = 64u << 20;
// Datagrams are read into a buffer of this size; a larger one is cut and so refused.
constexpr size_t kZWNetDatagramBuffer = 16384;
// A datagram longer than this is reported (and still sent).
constexpr size_t kZWNetDatagramAdvised = 1264;
constexpr size_t kZWNetLargeDatagram = 1264;

// Editor commands, status to the editor, world-server data, commits, and the control ids.
bool ZWNetIsKnownId(uint32_t id);

// Appends one frame to out; with a trailer its marker and value follow the payload.
void ZWNetWriteFrame(std::vector<uint8_t>& out, uint32_t id, const void* payload, uint32_t size,
                     bool trailer = false, uint32_t trailerValue = 0);
std::vector<uint8_t> ZWNetMakeFrame(uint32_t id, const void* payload, uint32_t size);

enum ZWNetFrameResult {
    kZWNetNeedMore = 0,  // a partial frame waits for more bytes
    kZWNetFrame = 1,     // a whole frame is ready
    kZWNetBadFrame = 2,  // malformed: the stream cannot go on
};

// The reassembly of one TCP stream. Bytes arrive in any split; Next hands out whole frames in order.
class ZWNetFrameReader {
public:
    explicit ZWNetFrameReader(uint32_t cap = kZWNetDefaultFrameCap) : m_cap(cap) {}
    void SetCap(uint32_t cap) { m_cap = cap; }
    void Clear();
    // Room for at least `want` more bytes: the pointer to write them at (Commit(n) afterwards). The buffer
    // grows to the bytes needed + 16384 when it is short.
    uint8_t* Reserve(size_t want);
    void Commit(size_t n) { m_held += n; }
    void Append(const uint8_t* data, size_t size);
    // The next whole frame: frame and total (8 + L, or 16 + L with the trailer) point into the reader and stay
    // valid until the next call. kZWNetBadFrame sets Error().
    int Next(const uint8_t** frame, size_t* total);
    const char* Error() const { return m_error; }
    size_t Held() const { return m_held - m_start; }
    // Bytes of the message under way: held and expected (8 until a header is in, then 8 + L).
    size_t Expected() const;
    size_t Capacity() const { return m_buffer.size(); }
    // Free bytes behind the held ones (after Reserve).
    size_t Room() const { return m_buffer.size() - m_held; }

private:
    void Compact();
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0, m_held = 0;
    uint32_t m_cap;
    bool m_afterFrame = false;  // a frame ended at the held bytes' end: its trailer may still come
    const char* m_error = "";
};

// A datagram holds exactly one frame: size is 8 + L or 16 + L with the trailer, L a multiple of 4 within the
// cap, the id known. 1 when it does.
int ZWNetCheckDatagram(const uint8_t* data, size_t size, uint32_t cap = kZWNetDefaultFrameCap);

// Reads of a checked message: payload word i, 0 past the end.
uint32_t ZWNetPayloadLength(const uint8_t* message);
