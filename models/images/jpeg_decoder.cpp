#include "models/images/jpeg_decoder.h"

#include "models/images/jpeg_kernels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kMaxDimension = 8192;
constexpr int32_t kMaxBlocksPerMcuRow = 6144;
// Progressive images keep every coefficient; a header asking for more is refused as out of memory.
constexpr size_t kMaxCoefficientBytes = size_t(512) << 20;

const uint8_t kZigZag[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    // Runs past 63 in damaged data land here harmlessly.
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
};

enum Marker : int32_t {
    kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kSof3 = 0xC3, kDht = 0xC4, kSof5 = 0xC5, kSof6 = 0xC6, kSof7 = 0xC7,
    kJpg = 0xC8, kSof9 = 0xC9, kSof10 = 0xCA, kSof11 = 0xCB, kDac = 0xCC, kSof13 = 0xCD, kSof14 = 0xCE,
    kSof15 = 0xCF, kRst0 = 0xD0, kRst7 = 0xD7, kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDri = 0xDD,
    kTem = 0x01,
};

enum ScanType : int32_t { kGrey, kH1V1, kH2V1, kH1V2, kH2V2 };

inline uint8_t Clamp255(int32_t x) { return uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x)); }

// Whether any of the 8 bytes is 0xFF.
inline bool HasFfByte(uint64_t w) {
    return (((~w) - 0x0101010101010101ull) & w & 0x8080808080808080ull) != 0;
}

inline int32_t Extend(uint32_t v, int32_t s) {
    return v < (1u << (s - 1)) ? int32_t(v) - (1 << s) + 1 : int32_t(v);
}

}  // namespace

// Lookahead of 8 bits; longer codes go through the canonical code limits.
struct JpegDecoder::Huffman {
    int16_t look[256];  // (code length << 8) | symbol, or -1 when the code is longer than 8 bits
    int32_t maxCode[18];
    int32_t valueOffset[17];
    uint8_t values[256];
};

namespace {

// (length << 8) | symbol of a code of 9 to 16 bits at the top of the buffer; -1 when none matches.
inline int32_t LongCode(const JpegDecoder::Huffman& h, uint64_t buffer) {
    int32_t len = 9;
    int32_t code = int32_t(buffer >> (64 - 9));
    while (len <= 16 && code > h.maxCode[len]) {
        ++len;
        code = int32_t(buffer >> (64 - len));
    }
    if (len > 16) return -1;
    const int32_t at = code + h.valueOffset[len];
    if (at < 0 || at > 255) return -1;
    return (len << 8) | h.values[at];
}

// The symbol at the top of the buffer (which holds at least 16 bits), or -1 for a code no table holds.
inline int32_t DecodeSymbol(const JpegDecoder::Huffman& h, JpegDecoder::Bits& b) {
    int32_t e = h.look[b.buffer >> 56];
    if (e < 0 && (e = LongCode(h, b.buffer)) < 0) return -1;
    const int32_t len = e >> 8;
    b.buffer <<= len;
    b.count -= len;
    return e & 0xFF;
}

// The next n (1..16) bits of a buffer holding at least n.
inline uint32_t TakeBits(JpegDecoder::Bits& b, int32_t n) {
    const uint32_t v = uint32_t(b.buffer >> (64 - n));
    b.buffer <<= n;
    b.count -= n;
    return v;
}

}  // namespace

JpegDecoder::JpegDecoder(jpeg_decoder_stream* stream) : m_stream(stream) {
    FillInput();
    LocateSof();
}

JpegDecoder::~JpegDecoder() {
    for (Huffman*& h : m_huffman) { delete h; h = nullptr; }
}

void JpegDecoder::Stop(int32_t code) {
    if (m_status) return;
    m_status = code;
    // Tables and buffers may be in use further up the call chain; they go with the decoder.
}

void JpegDecoder::FillInput() {
    if (m_inputPos > 0 && m_inputPos < m_inputCount) {
        std::memmove(m_input, m_input + m_inputPos, size_t(m_inputCount - m_inputPos));
    }
    m_inputCount -= m_inputPos;
    m_inputPos = 0;
    while (!m_eof && m_inputCount < int32_t(sizeof(m_input))) {
        if (!m_stream) { Stop(kJpegStreamReadError); m_eof = true; return; }
        const uint32_t free = uint32_t(sizeof(m_input)) - uint32_t(m_inputCount);
        const uint32_t got = std::min(m_stream->read(m_input + m_inputCount, free, &m_eof), free);
        m_inputCount += int32_t(got);
        if (got == 0 && !m_eof) m_eof = true;  // a stream that stops delivering ends
    }
}

uint32_t JpegDecoder::NextByte() {
    if (m_inputPos >= m_inputCount) {
        FillInput();
        if (m_inputPos >= m_inputCount) {
            m_feedEoi = !m_feedEoi;
            return m_feedEoi ? 0xFF : 0xD9;
        }
    }
    return m_input[m_inputPos++];
}

uint32_t JpegDecoder::ReadHeaderWord() {
    const uint32_t hi = NextByte();
    return (hi << 8) | NextByte();
}

void JpegDecoder::SkipVariableMarker() {
    uint32_t left = ReadHeaderWord();
    if (left < 2) { Stop(kJpegBadVariableMarker); return; }
    left -= 2;
    while (left--) NextByte();
}

void JpegDecoder::ReadDht() {
    int32_t left = int32_t(ReadHeaderWord());
    if (left < 2) { Stop(kJpegBadDhtMarker); return; }
    left -= 2;
    while (left && !Failed()) {
        const uint32_t index = ReadHeaderByte();
        uint8_t bits[17] = {};
        int32_t count = 0;
        for (int i = 1; i <= 16; ++i) { bits[i] = uint8_t(ReadHeaderByte()); count += bits[i]; }
        if (count > 255) { Stop(kJpegBadDhtCounts); return; }
        uint8_t values[256] = {};
        for (int i = 0; i < count; ++i) values[i] = uint8_t(ReadHeaderByte());
        left -= 1 + 16 + count;
        if (left < 0) { Stop(kJpegBadDhtMarker); return; }
        if ((index & 0x10) > 0x10 || (index & ~0x10u) > 3) { Stop(kJpegBadDhtIndex); return; }
        const int32_t slot = int32_t((index & 3) | ((index & 0x10) >> 2));
        std::memcpy(m_huffBits[slot], bits, sizeof(bits));
        std::memcpy(m_huffValues[slot], values, sizeof(values));
        m_huffDefined[slot] = true;
        delete m_huffman[slot];
        m_huffman[slot] = nullptr;
    }
}

void JpegDecoder::ReadDqt() {
    int32_t left = int32_t(ReadHeaderWord());
    if (left < 2) { Stop(kJpegBadDqtMarker); return; }
    left -= 2;
    while (left && !Failed()) {
        const uint32_t n = ReadHeaderByte();
        const uint32_t precision = n >> 4;
        const uint32_t table = n & 15;
        if (table >= 4) { Stop(kJpegBadDqtTable); return; }
        for (int i = 0; i < 64; ++i) {
            uint32_t value = ReadHeaderByte();
            if (precision) value = (value << 8) | ReadHeaderByte();
            m_quant[table][kZigZag[i]] = uint16_t(value);
        }
        m_quantDefined[table] = true;
        left -= 1 + (precision ? 128 : 64);
        if (left < 0) { Stop(kJpegBadDqtLength); return; }
    }
}

void JpegDecoder::ReadSof() {
    const uint32_t length = ReadHeaderWord();
    if (ReadHeaderByte() != 8) { Stop(kJpegBadPrecision); return; }
    m_height = int32_t(ReadHeaderWord());
    if (m_height < 1 || m_height > kMaxDimension) { Stop(kJpegBadHeight); return; }
    m_width = int32_t(ReadHeaderWord());
    if (m_width < 1 || m_width > kMaxDimension) { Stop(kJpegBadWidth); return; }
    m_componentCount = int32_t(ReadHeaderByte());
    if (m_componentCount > 4) { Stop(kJpegTooManyComponents); return; }
    if (length != uint32_t(8 + 3 * m_componentCount)) { Stop(kJpegBadSofLength); return; }
    for (int i = 0; i < m_componentCount; ++i) {
        Component& c = m_components[i];
        c.id = int32_t(ReadHeaderByte());
        const uint32_t sampling = ReadHeaderByte();
        c.h = int32_t(sampling >> 4);
        c.v = int32_t(sampling & 15);
        c.quant = int32_t(ReadHeaderByte() & 3);
    }
}

void JpegDecoder::ReadDri() {
    if (ReadHeaderWord() != 4) { Stop(kJpegBadDriLength); return; }
    m_restartInterval = int32_t(ReadHeaderWord());
}

void JpegDecoder::ReadSos() {
    const uint32_t length = ReadHeaderWord();
    const uint32_t count = ReadHeaderByte();
    if (count < 1 || count > 4 || length != 6 + 2 * count) { Stop(kJpegBadSosLength); return; }
    m_scanCount = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = int32_t(ReadHeaderByte());
        const uint32_t tables = ReadHeaderByte();
        int32_t found = -1;
        for (int c = 0; c < m_componentCount; ++c) {
            if (m_components[c].id == id) { found = c; break; }
        }
        if (found < 0) { Stop(kJpegBadSosComponentId); return; }
        for (uint32_t j = 0; j < i; ++j) {
            if (m_scanComponents[j] == found) { Stop(kJpegBadSosComponentId); return; }
        }
        m_scanComponents[i] = found;
        m_components[found].dcTable = int32_t((tables >> 4) & 3);
        m_components[found].acTable = int32_t((tables & 3) + 4);
    }
    m_spectralStart = int32_t(ReadHeaderByte());
    m_spectralEnd = int32_t(ReadHeaderByte());
    const uint32_t approx = ReadHeaderByte();
    m_approxHigh = int32_t(approx >> 4);
    m_approxLow = int32_t(approx & 15);
    if (!m_progressive) {
        m_spectralStart = 0;
        m_spectralEnd = 63;
        m_approxHigh = m_approxLow = 0;
    }
}

// The next marker code, skipping anything before an 0xFF run.
int32_t JpegDecoder::NextMarker() {
    if (m_pushedMarker) {
        const int32_t m = m_pushedMarker;
        m_pushedMarker = 0;
        return m;
    }
    uint32_t c;
    do {
        do { c = NextByte(); } while (c != 0xFF && !Failed());
        do { c = NextByte(); } while (c == 0xFF && !Failed());
    } while (c == 0 && !Failed());
    return int32_t(c);
}

// Reads header segments until a frame header, a scan header or the end; returns that marker.
int32_t JpegDecoder::ProcessMarkers() {
    for (;;) {
        if (Failed()) return 0;
        const int32_t m = NextMarker();
        switch (m) {
        case kSof0: case kSof1: case kSof2: case kSof3: case kSof5: case kSof6: case kSof7: case kSof9:
        case kSof10: case kSof11: case kSof13: case kSof14: case kSof15: case kSoi: case kEoi: case kSos:
            return m;
        case kDht: ReadDht(); break;
        case kDac: Stop(kJpegNoArithmeticSupport); return 0;
        case kDqt: ReadDqt(); break;
        case kDri: ReadDri(); break;
        case kJpg: case kTem: case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6:
        case 0xD7:
            Stop(kJpegUnexpectedMarker);
            return 0;
        default: SkipVariableMarker(); break;
        }
    }
}

void JpegDecoder::LocateSoi() {
    uint32_t last = NextByte();
    uint32_t c = NextByte();
    int32_t searched = 0;
    while (!(last == 0xFF && c == kSoi)) {
        if (++searched > 511 || Failed()) { Stop(kJpegNotJpeg); return; }
        last = c;
        c = NextByte();
    }
    // Something must follow: the next byte starts a marker.
    const uint32_t next = NextByte();
    if (next != 0xFF) { Stop(kJpegNotJpeg); return; }
    m_pushedMarker = 0;
    --m_inputPos;  // let NextMarker see the 0xFF again
    if (m_inputPos < 0) m_inputPos = 0;
}

void JpegDecoder::LocateSof() {
    LocateSoi();
    if (Failed()) return;
    const int32_t m = ProcessMarkers();
    if (Failed()) return;
    switch (m) {
    case kSof0: case kSof1: ReadSof(); break;
    case kSof2: m_progressive = true; ReadSof(); break;
    case kSof9: Stop(kJpegNoArithmeticSupport); break;
    default: Stop(kJpegUnsupportedMarker); break;
    }
}

// Reads segments up to the next scan; false at the end of the image.
bool JpegDecoder::LocateSos() {
    const int32_t m = ProcessMarkers();
    if (Failed()) return false;
    if (m == kEoi) return false;
    if (m != kSos) { Stop(kJpegUnsupportedMarker); return false; }
    ReadSos();
    return !Failed();
}

bool JpegDecoder::MakeHuffmanTable(int32_t index) {
    if (m_huffman[index]) return true;
    if (!m_huffDefined[index]) { Stop(kJpegUndefinedHuffmanTable); return false; }
    Huffman* h = new (std::nothrow) Huffman;
    if (!h) { Stop(kJpegNotEnoughMemory); return false; }
    const uint8_t* bits = m_huffBits[index];
    std::memcpy(h->values, m_huffValues[index], 256);
    std::fill(std::begin(h->look), std::end(h->look), int16_t(-1));
    int32_t code = 0, k = 0;
    for (int len = 1; len <= 16; ++len) {
        h->valueOffset[len] = k - code;
        for (int i = 0; i < bits[len]; ++i, ++k, ++code) {
            if (len <= 8) {
                const int32_t shift = 8 - len;
                for (int32_t j = 0; j < (1 << shift); ++j) {
                    const int32_t slot = (code << shift) | j;
                    if (slot < 256) h->look[slot] = int16_t((len << 8) | h->values[k]);
                }
            }
        }
        h->maxCode[len] = bits[len] ? code - 1 : -1;
        code <<= 1;
    }
    h->maxCode[17] = 0x7FFFFFFF;
    m_huffman[index] = h;
    return true;
}

// Tops the buffer up to at least 57 bits; a marker stops the input and zero bits follow. Eight bytes without 0xFF
// go in at once.
inline JpegDecoder::Bits JpegDecoder::Refill(Bits b) {
    if (!m_pendingMarker && m_inputCount - m_inputPos >= 8) {
        uint64_t w;
        std::memcpy(&w, m_input + m_inputPos, 8);
        if (!HasFfByte(w)) {
            w = __builtin_bswap64(w);
            const int32_t n = (64 - b.count) >> 3;
            const int32_t keep = 64 - 8 * n;
            b.buffer |= (w >> keep << keep) >> b.count;
            b.count += 8 * n;
            m_inputPos += n;
            m_dataBytes += n;
            return b;
        }
    }
    return RefillBytes(b);
}

JpegDecoder::Bits JpegDecoder::RefillBytes(Bits b) {
    while (b.count <= 56) {
        uint32_t c = 0;
        if (!m_pendingMarker) {
            c = NextByte();
            if (c == 0xFF) {
                uint32_t c2 = NextByte();
                while (c2 == 0xFF) c2 = NextByte();
                if (c2 == 0) {
                    c = 0xFF;
                } else {
                    m_pendingMarker = int32_t(c2);
                    c = 0;
                }
            }
            if (!m_pendingMarker) ++m_dataBytes;
        }
        b.buffer |= uint64_t(c) << (56 - b.count);
        b.count += 8;
    }
    return b;
}

// Where a reader filling 25 bits at each decode step would stand; what a restart finds depends on it.
inline void JpegDecoder::MarkFill(const Bits& b) { m_lastFillConsumed = int64_t(m_dataBytes) * 8 - b.count; }

void JpegDecoder::ResetBits() {
    m_bits = Bits{};
    m_dataBytes = 0;
    m_lastFillConsumed = 0;
}

uint32_t JpegDecoder::GetBits(int32_t n) {
    if (n == 0) return 0;
    MarkFill(m_bits);
    if (m_bits.count < n) m_bits = Refill(m_bits);
    return TakeBits(m_bits, n);
}

int32_t JpegDecoder::Receive(int32_t s) {
    if (s == 0) return 0;
    if (s > 16) { Stop(kJpegDecodeError); return 0; }
    return Extend(GetBits(s), s);
}

int32_t JpegDecoder::DecodeHuffman(const Huffman& table) {
    MarkFill(m_bits);
    if (m_bits.count < 16) m_bits = Refill(m_bits);
    const int32_t symbol = DecodeSymbol(table, m_bits);
    if (symbol < 0) { Stop(kJpegDecodeError); return 0; }
    return symbol;
}

// The marker after an interval whose bits never reached it. The search starts where a reader holding 25 to 32
// bits would stand: bytes this reader took beyond that count as searched, and a stuffed 0xFF among them is
// "FF 00" to the search, no marker; bytes it has not yet taken are read as data first.
int32_t JpegDecoder::FindRestartMarker() {
    const int64_t held = (m_lastFillConsumed + 25 + 7) / 8;
    int32_t searched = 0;
    if (m_dataBytes > held) {
        const int32_t extra = int32_t(std::min<int64_t>(m_dataBytes - held, m_bits.count / 8));
        for (int32_t j = 0; j < extra; ++j) {
            const uint32_t byte = uint32_t(m_bits.buffer >> (64 - m_bits.count + 8 * (extra - 1 - j))) & 0xFF;
            if (byte == 0xFF) return 0;
        }
        searched = extra;
    } else {
        for (int64_t i = m_dataBytes; i < held; ++i) {
            if (NextByte() != 0xFF) continue;
            uint32_t c = NextByte();
            while (c == 0xFF) c = NextByte();
            if (c != 0) return int32_t(c);
        }
    }
    uint32_t c = NextByte();
    while (c != 0xFF) {
        if (++searched >= 1536) return 0;
        c = NextByte();
    }
    do { c = NextByte(); } while (c == 0xFF);
    return int32_t(c);
}

void JpegDecoder::ProcessRestart() {
    // Drop the bits left of the interval; the marker is either pending already or found ahead.
    int32_t marker = m_pendingMarker;
    m_pendingMarker = 0;
    if (!marker) marker = FindRestartMarker();
    ResetBits();
    if (marker != kRst0 + m_nextRestart) { Stop(kJpegBadRestartMarker); return; }
    m_nextRestart = (m_nextRestart + 1) & 7;
    for (Component& c : m_components) c.dcPrediction = 0;
    m_eobRun = 0;
    m_restartsLeft = m_restartInterval;
}

void JpegDecoder::StartScan() {
    for (Component& c : m_components) c.dcPrediction = 0;
    m_eobRun = 0;
    ResetBits();
    m_pendingMarker = 0;
    m_restartsLeft = m_restartInterval;
    m_nextRestart = 0;
    for (int i = 0; i < m_scanCount; ++i) {
        const Component& c = m_components[m_scanComponents[i]];
        const bool needDc = !m_progressive || m_spectralStart == 0;
        const bool needAc = !m_progressive || m_spectralStart > 0;
        if (needDc && !(m_progressive && m_approxHigh) && !MakeHuffmanTable(c.dcTable)) return;
        if (needAc && !MakeHuffmanTable(c.acTable)) return;
    }
}

int32_t JpegDecoder::BeginDecoding() {
    if (m_begun) return Failed() ? -1 : 0;
    m_begun = true;
    if (Failed()) return -1;
    if (m_componentCount != 1 && m_componentCount != 3) { Stop(kJpegUnsupportedColourspace); return -1; }
    if (m_componentCount == 1) {
        m_scanType = kGrey;
        m_maxH = m_maxV = 1;
        m_mcuWidth = m_mcuHeight = 8;
    } else {
        if (m_components[1].h != 1 || m_components[1].v != 1 || m_components[2].h != 1 || m_components[2].v != 1) {
            Stop(kJpegUnsupportedSampling);
            return -1;
        }
        const int32_t h = m_components[0].h, v = m_components[0].v;
        if (h == 1 && v == 1) m_scanType = kH1V1;
        else if (h == 2 && v == 1) m_scanType = kH2V1;
        else if (h == 1 && v == 2) m_scanType = kH1V2;
        else if (h == 2 && v == 2) m_scanType = kH2V2;
        else { Stop(kJpegUnsupportedSampling); return -1; }
        m_maxH = h;
        m_maxV = v;
        m_mcuWidth = 8 * h;
        m_mcuHeight = 8 * v;
    }
    if (m_componentCount == 1) m_components[0].h = m_components[0].v = 1;
    m_mcusWide = (m_width + m_mcuWidth - 1) / m_mcuWidth;
    m_mcusHigh = (m_height + m_mcuHeight - 1) / m_mcuHeight;
    int32_t blocksPerMcu = 0;
    for (int i = 0; i < m_componentCount; ++i) {
        Component& c = m_components[i];
        c.blocksWide = m_mcusWide * c.h;
        c.blocksHigh = m_mcusHigh * c.v;
        // A quantisation table never defined stays zero and dequantises every coefficient to zero.
        blocksPerMcu += c.h * c.v;
    }
    if (int64_t(blocksPerMcu) * m_mcusWide > kMaxBlocksPerMcuRow) { Stop(kJpegAssertionError); return -1; }

    for (int i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        constexpr int32_t one = 1 << 16, half = 1 << 15;
        m_crR[i] = (int32_t(1.40200 * one + 0.5) * x + half) >> 16;
        m_cbB[i] = (int32_t(1.77200 * one + 0.5) * x + half) >> 16;
        m_crG[i] = -int32_t(0.71414 * one + 0.5) * x;
        m_cbG[i] = -int32_t(0.34414 * one + 0.5) * x + half;
    }
    const int32_t bytesPerPixel = GetBytesPerPixel();
    m_scanlineLength = uint32_t(m_width * bytesPerPixel);
    const size_t rowBytes = size_t(bytesPerPixel) * ((m_width + 15) / 16) * 16;
    for (int p = 0; p < m_componentCount; ++p) {
        m_planeStride[p] = m_components[p].blocksWide * 8;
        m_planes[p].assign(size_t(m_planeStride[p]) * size_t(m_components[p].v * 8), 0);
    }
    for (auto& row : m_rows) row.assign(rowBytes, 0);
    m_linesLeft = m_height;
    m_mcuRow = 0;
    m_mcuRowLine = m_mcuHeight;  // nothing reconstructed yet

    if (m_progressive) {
        size_t total = 0;
        for (int i = 0; i < m_componentCount; ++i) {
            total += size_t(m_components[i].blocksWide) * size_t(m_components[i].blocksHigh) * 64 * sizeof(int16_t);
        }
        if (total > kMaxCoefficientBytes) { Stop(kJpegNotEnoughMemory); return -1; }
        for (int i = 0; i < m_componentCount; ++i) {
            Component& c = m_components[i];
            c.coefficients.assign(size_t(c.blocksWide) * size_t(c.blocksHigh) * 64, 0);
        }
        DecodeProgressiveImage();
    } else {
        m_mcuRowCoefficients.assign(size_t(blocksPerMcu) * size_t(m_mcusWide) * 64, 0);
        if (!LocateSos()) {
            if (!Failed()) Stop(kJpegUnsupportedMarker);
            return -1;
        }
        if (m_scanCount != m_componentCount) { Stop(kJpegUnsupportedSampling); return -1; }
        StartScan();
    }
    for (int t = 0; t < 4; ++t) JpegQuantLimits(m_quant[t], m_quantLimits[t]);
    return Failed() ? -1 : 0;
}

// The hot loop keeps the bit buffer in registers; Track marks each decode step for a restart search, needed only
// in the last MCU of a restart interval.
template <bool Track>
void JpegDecoder::DecodeBlockSequential(int16_t* block, Component& c) {
    if (!m_huffman[c.dcTable] || !m_huffman[c.acTable]) { Stop(kJpegUndefinedHuffmanTable); return; }
    const Huffman& dc = *m_huffman[c.dcTable];
    const Huffman& ac = *m_huffman[c.acTable];
    std::memset(block, 0, 64 * sizeof(int16_t));
    // A code and its magnitude bits take at most 31 bits.
    Bits b = m_bits;
    if constexpr (Track) MarkFill(b);
    if (b.count < 32) b = Refill(b);
    const int32_t s = DecodeSymbol(dc, b);
    if (s < 0) { Stop(kJpegDecodeError); return; }
    if (s & 15) {
        if constexpr (Track) MarkFill(b);
        c.dcPrediction += uint32_t(Extend(TakeBits(b, s & 15), s & 15));
    }
    block[0] = int16_t(c.dcPrediction);
    for (int k = 1; k < 64;) {
        if constexpr (Track) MarkFill(b);
        if (b.count < 32) b = Refill(b);
        const int32_t rs = DecodeSymbol(ac, b);
        if (rs < 0) { Stop(kJpegDecodeError); return; }
        const int32_t r = rs >> 4, size = rs & 15;
        if (size) {
            k += r;
            if (k > 63) { Stop(kJpegDecodeError); return; }
            if constexpr (Track) MarkFill(b);
            block[kZigZag[k]] = int16_t(Extend(TakeBits(b, size), size));
            ++k;
        } else {
            if (r != 15) break;
            k += 16;
        }
    }
    m_bits = b;
}

void JpegDecoder::DecodeSequentialMcuRow() {
    int16_t* out = m_mcuRowCoefficients.data();
    for (int mx = 0; mx < m_mcusWide && !Failed(); ++mx) {
        if (m_restartInterval) {
            if (m_restartsLeft == 0) ProcessRestart();
            --m_restartsLeft;
        }
        const bool lastOfInterval = m_restartInterval && m_restartsLeft == 0;
        for (int i = 0; i < m_componentCount && !Failed(); ++i) {
            Component& c = m_components[i];
            for (int by = 0; by < c.v; ++by) {
                for (int bx = 0; bx < c.h; ++bx) {
                    if (Failed()) return;
                    if (lastOfInterval) DecodeBlockSequential<true>(out, c);
                    else DecodeBlockSequential<false>(out, c);
                    out += 64;
                }
            }
        }
    }
}

void JpegDecoder::DecodeDcFirst(Component& c, int16_t* block) {
    const int32_t s = DecodeHuffman(*m_huffman[c.dcTable]);
    c.dcPrediction += Receive(s & 15);
    block[0] = int16_t(uint32_t(c.dcPrediction) << m_approxLow);
}

void JpegDecoder::DecodeDcRefine(int16_t* block) {
    if (GetBits(1)) block[0] = int16_t(block[0] | (1 << m_approxLow));
}

void JpegDecoder::DecodeAcFirst(Component& c, int16_t* block) {
    if (m_eobRun) { --m_eobRun; return; }
    const Huffman& ac = *m_huffman[c.acTable];
    for (int k = m_spectralStart; k <= m_spectralEnd && !Failed(); ++k) {
        const int32_t rs = DecodeHuffman(ac);
        const int32_t r = rs >> 4, s = rs & 15;
        if (s) {
            k += r;
            if (k > 63) { Stop(kJpegDecodeError); return; }
            block[kZigZag[k]] = int16_t(uint32_t(Receive(s)) << m_approxLow);
        } else if (r == 15) {
            k += 15;
        } else {
            m_eobRun = (1 << r) - 1;
            if (r) m_eobRun += int32_t(GetBits(r));
            break;
        }
    }
}

void JpegDecoder::DecodeAcRefine(Component& c, int16_t* block) {
    const int32_t p1 = 1 << m_approxLow;
    const int32_t m1 = -1 * (1 << m_approxLow);
    const Huffman& ac = *m_huffman[c.acTable];
    int k = m_spectralStart;
    if (m_eobRun == 0) {
        for (; k <= m_spectralEnd && !Failed(); ++k) {
            const int32_t rs = DecodeHuffman(ac);
            int32_t r = rs >> 4;
            const int32_t s = rs & 15;
            int32_t value = 0;
            if (s) {
                if (s != 1) { Stop(kJpegDecodeError); return; }
                value = GetBits(1) ? p1 : m1;
            } else if (r != 15) {
                m_eobRun = 1 << r;
                if (r) m_eobRun += int32_t(GetBits(r));
                break;
            }
            while (k <= m_spectralEnd) {
                int16_t& coef = block[kZigZag[k]];
                if (coef) {
                    if (GetBits(1) && (coef & p1) == 0) coef = int16_t(coef >= 0 ? coef + p1 : coef + m1);
                } else {
                    if (--r < 0) break;
                }
                ++k;
            }
            if (value) block[kZigZag[k]] = int16_t(value);
        }
    }
    if (m_eobRun > 0) {
        for (; k <= m_spectralEnd; ++k) {
            int16_t& coef = block[kZigZag[k]];
            if (coef && GetBits(1) && (coef & p1) == 0) coef = int16_t(coef >= 0 ? coef + p1 : coef + m1);
        }
        --m_eobRun;
    }
}

void JpegDecoder::DecodeScan() {
    const bool dc = m_spectralStart == 0;
    const bool refine = m_approxHigh != 0;
    auto decode = [&](Component& c, int16_t* block) {
        if (dc) {
            if (refine) DecodeDcRefine(block);
            else DecodeDcFirst(c, block);
        } else {
            if (refine) DecodeAcRefine(c, block);
            else DecodeAcFirst(c, block);
        }
    };
    auto restart = [&]() {
        if (m_restartInterval) {
            if (m_restartsLeft == 0) ProcessRestart();
            --m_restartsLeft;
        }
    };
    if (m_scanCount == 1) {
        // A single-component scan covers that component's own blocks, not the padded MCU grid.
        Component& c = m_components[m_scanComponents[0]];
        const int32_t compWidth = (m_width * c.h + m_maxH - 1) / m_maxH;
        const int32_t compHeight = (m_height * c.v + m_maxV - 1) / m_maxV;
        const int32_t bw = (compWidth + 7) / 8, bh = (compHeight + 7) / 8;
        for (int by = 0; by < bh && !Failed(); ++by) {
            for (int bx = 0; bx < bw && !Failed(); ++bx) {
                restart();
                if (Failed()) return;
                decode(c, &c.coefficients[(size_t(by) * c.blocksWide + bx) * 64]);
            }
        }
        return;
    }
    for (int my = 0; my < m_mcusHigh && !Failed(); ++my) {
        for (int mx = 0; mx < m_mcusWide && !Failed(); ++mx) {
            restart();
            for (int i = 0; i < m_scanCount && !Failed(); ++i) {
                Component& c = m_components[m_scanComponents[i]];
                for (int y = 0; y < c.v; ++y) {
                    for (int x = 0; x < c.h; ++x) {
                        const size_t at = (size_t(my * c.v + y) * c.blocksWide + size_t(mx * c.h + x)) * 64;
                        decode(c, &c.coefficients[at]);
                    }
                }
            }
        }
    }
}

void JpegDecoder::DecodeProgressiveImage() {
    while (!Failed() && LocateSos()) {
        if (m_spectralEnd < m_spectralStart || m_spectralEnd > 63 || (m_spectralStart == 0 && m_spectralEnd != 0) ||
            (m_spectralStart != 0 && m_scanCount != 1)) {
            Stop(kJpegBadSosSpectral);
            return;
        }
        if (m_approxHigh && m_approxHigh != m_approxLow + 1) { Stop(kJpegBadSosSuccessive); return; }
        if (m_approxLow > 13) { Stop(kJpegBadSosSuccessive); return; }
        StartScan();
        if (Failed()) return;
        DecodeScan();
        if (Failed()) return;
        // The scan ends at a marker: hand it to the header reader.
        m_pushedMarker = m_pendingMarker;
        m_pendingMarker = 0;
        ResetBits();
    }
}

void JpegDecoder::ReconstructMcuRow(int32_t mcuRow) {
    const int16_t* sequential = m_mcuRowCoefficients.data();
    for (int mx = 0; mx < m_mcusWide; ++mx) {
        for (int i = 0; i < m_componentCount; ++i) {
            Component& c = m_components[i];
            for (int y = 0; y < c.v; ++y) {
                for (int x = 0; x < c.h; ++x) {
                    const int16_t* block;
                    if (m_progressive) {
                        block = &c.coefficients[(size_t(mcuRow * c.v + y) * c.blocksWide + size_t(mx * c.h + x)) * 64];
                    } else {
                        block = sequential;
                        sequential += 64;
                    }
                    uint8_t* out = m_planes[i].data() + size_t(y * 8) * m_planeStride[i] + size_t((mx * c.h + x) * 8);
                    JpegInverseDct(block, m_quant[c.quant], m_quantLimits[c.quant], out, m_planeStride[i]);
                }
            }
        }
    }
}

int32_t JpegDecoder::Decode(const void** scanline, uint32_t* length) {
    if (Failed() || !m_begun) return -1;
    if (m_linesLeft == 0) return 1;
    if (m_mcuRowLine >= m_mcuHeight) {
        if (!m_progressive) DecodeSequentialMcuRow();
        if (Failed()) return -1;
        ReconstructMcuRow(m_mcuRow);
        ++m_mcuRow;
        m_mcuRowLine = 0;
    }
    const int32_t line = m_mcuRowLine++;
    uint8_t* row = m_rows[m_rowNext].data();
    m_rowNext ^= 1;
    if (m_scanType == kGrey) {
        std::memcpy(row, m_planes[0].data() + size_t(line) * m_planeStride[0], size_t(m_width));
    } else {
        const uint8_t* yRow = m_planes[0].data() + size_t(line) * m_planeStride[0];
        const int32_t chromaLine = line / m_maxV;
        const uint8_t* cbRow = m_planes[1].data() + size_t(chromaLine) * m_planeStride[1];
        const uint8_t* crRow = m_planes[2].data() + size_t(chromaLine) * m_planeStride[2];
        for (int x = JpegYccToRgbx(yRow, cbRow, crRow, m_width, m_maxH == 2, row); x < m_width; ++x) {
            const int32_t yv = yRow[x];
            const int32_t cx = x / m_maxH;
            const int32_t cb = cbRow[cx], cr = crRow[cx];
            row[x * 4 + 0] = Clamp255(yv + m_crR[cr]);
            row[x * 4 + 1] = Clamp255(yv + ((m_cbG[cb] + m_crG[cr]) >> 16));
            row[x * 4 + 2] = Clamp255(yv + m_cbB[cb]);
        }
    }
    --m_linesLeft;
    if (scanline) *scanline = row;
    if (length) *length = m_scanlineLength;
    return 0;
}
