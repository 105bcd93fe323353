#include "audio/video/webm_reader.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/video/halloc.h"

namespace {

// --- Storage records ----------------------------------------------------------------------------

enum WebmType : uint8_t { kMaster = 1, kUint = 2, kFloat = 3, kInt = 4, kString = 5, kBinary = 6 };
enum WebmFlag : uint8_t { kList = 1, kSuspend = 2, kRecordPosition = 4 };

// One value slot (16 bytes).
struct WebmValue {
    union {
        uint64_t u;
        int64_t i;
        double f;
        char* s;
        uint8_t* b;
    };
    uint32_t size;  // binary length
    uint8_t type;
    uint8_t read;
};
static_assert(sizeof(WebmValue) == 16);

// List records begin with their link; the list keeps first and last for appending in order.
struct WebmLink {
    void* next;
};
struct WebmList {
    void* first;
    void* last;
    uint32_t count;
};

// Single masters begin with a presence word: a second occurrence in the same record is passed over.
struct EbmlHeaderRec {
    uint32_t present;
    WebmValue version, readVersion, maxIdLength, maxSizeLength, docType, docTypeVersion, docTypeReadVersion;
};
struct SeekRec {
    WebmLink link;
    WebmValue id, position;
};
struct SeekHeadRec {
    WebmLink link;
    WebmList seeks;
};
struct InfoRec {
    uint32_t present;
    WebmValue timecodeScale, duration;
};
struct BlockGroupRec {
    WebmLink link;
    WebmValue block, duration, reference;
};
struct ClusterRec {
    WebmLink link;
    WebmValue timecode, simpleBlock;
    WebmList groups;
};
struct VideoRec {
    uint32_t present;
    WebmValue width, height, cropBottom, cropTop, cropLeft, cropRight, displayWidth, displayHeight;
};
struct AudioRec {
    uint32_t present;
    WebmValue rate, channels, bitDepth;
};
struct TrackRec {
    WebmLink link;
    WebmValue number, uid, type, enabled, isDefault, lacing, timecodeScale, language, codecId, codecPrivate;
    VideoRec video;
    AudioRec audio;
};
struct TracksRec {
    uint32_t present;
    WebmList entries;
};
struct CueTrackPositionsRec {
    WebmLink link;
    WebmValue track, clusterPosition, blockNumber;
};
struct CuePointRec {
    WebmLink link;
    WebmValue time;
    WebmList positions;
};
struct CuesRec {
    uint32_t present;
    WebmList points;
};
struct SegmentRec {
    uint32_t present;
    WebmList seekHeads;
    InfoRec info;
    WebmList clusters;
    TracksRec tracks;
    CuesRec cues;
    int64_t start;  // data start of the segment
};
struct TopRec {
    EbmlHeaderRec ebml;
    SegmentRec segment;
};

}  // namespace

// --- Element tables -----------------------------------------------------------------------------

struct WebmDescriptor {
    const char* name;
    uint64_t id;
    uint8_t type;
    uint32_t offset;  // of the value slot, list or inline record in the enclosing record
    uint8_t flags;
    const WebmDescriptor* children;
    uint32_t itemSize;        // list masters
    int32_t positionOffset;   // position-recording masters, into their own record
};

namespace {

#define WEBM_VALUE(rec, field, name, id, type) {name, id, type, uint32_t(offsetof(rec, field)), 0, nullptr, 0, -1}
#define WEBM_END {nullptr, 0, 0, 0, 0, nullptr, 0, -1}

const WebmDescriptor kEbmlTable[] = {
    WEBM_VALUE(EbmlHeaderRec, version, "EBMLVersion", 0x4286, kUint),
    WEBM_VALUE(EbmlHeaderRec, readVersion, "EBMLReadVersion", 0x42F7, kUint),
    WEBM_VALUE(EbmlHeaderRec, maxIdLength, "EBMLMaxIDLength", 0x42F2, kUint),
    WEBM_VALUE(EbmlHeaderRec, maxSizeLength, "EBMLMaxSizeLength", 0x42F3, kUint),
    WEBM_VALUE(EbmlHeaderRec, docType, "DocType", 0x4282, kString),
    WEBM_VALUE(EbmlHeaderRec, docTypeVersion, "DocTypeVersion", 0x4287, kUint),
    WEBM_VALUE(EbmlHeaderRec, docTypeReadVersion, "DocTypeReadVersion", 0x4285, kUint),
    WEBM_END,
};

const WebmDescriptor kSeekTable[] = {
    WEBM_VALUE(SeekRec, id, "SeekID", 0x53AB, kBinary),
    WEBM_VALUE(SeekRec, position, "SeekPosition", 0x53AC, kUint),
    WEBM_END,
};
const WebmDescriptor kSeekHeadTable[] = {
    {"Seek", 0x4DBB, kMaster, uint32_t(offsetof(SeekHeadRec, seeks)), kList, kSeekTable, sizeof(SeekRec), -1},
    WEBM_END,
};
const WebmDescriptor kInfoTable[] = {
    WEBM_VALUE(InfoRec, timecodeScale, "TimecodeScale", 0x2AD7B1, kUint),
    WEBM_VALUE(InfoRec, duration, "Duration", 0x4489, kFloat),
    WEBM_END,
};
const WebmDescriptor kBlockGroupTable[] = {
    {"Block", 0xA1, kBinary, uint32_t(offsetof(BlockGroupRec, block)), kSuspend, nullptr, 0, -1},
    WEBM_VALUE(BlockGroupRec, duration, "BlockDuration", 0x9B, kUint),
    WEBM_VALUE(BlockGroupRec, reference, "ReferenceBlock", 0xFB, kInt),
    WEBM_END,
};
const WebmDescriptor kClusterTable[] = {
    WEBM_VALUE(ClusterRec, timecode, "Timecode", 0xE7, kUint),
    {"BlockGroup", 0xA0, kMaster, uint32_t(offsetof(ClusterRec, groups)), kList, kBlockGroupTable,
     sizeof(BlockGroupRec), -1},
    {"SimpleBlock", 0xA3, kBinary, uint32_t(offsetof(ClusterRec, simpleBlock)), kSuspend, nullptr, 0, -1},
    WEBM_END,
};
const WebmDescriptor kVideoTable[] = {
    WEBM_VALUE(VideoRec, width, "PixelWidth", 0xB0, kUint),
    WEBM_VALUE(VideoRec, height, "PixelHeight", 0xBA, kUint),
    WEBM_VALUE(VideoRec, cropBottom, "PixelCropBottom", 0x54AA, kUint),
    WEBM_VALUE(VideoRec, cropTop, "PixelCropTop", 0x54BB, kUint),
    WEBM_VALUE(VideoRec, cropLeft, "PixelCropLeft", 0x54CC, kUint),
    WEBM_VALUE(VideoRec, cropRight, "PixelCropRight", 0x54DD, kUint),
    WEBM_VALUE(VideoRec, displayWidth, "DisplayWidth", 0x54B0, kUint),
    WEBM_VALUE(VideoRec, displayHeight, "DisplayHeight", 0x54BA, kUint),
    WEBM_END,
};
const WebmDescriptor kAudioTable[] = {
    WEBM_VALUE(AudioRec, rate, "SamplingFrequency", 0xB5, kFloat),
    WEBM_VALUE(AudioRec, channels, "Channels", 0x9F, kUint),
    WEBM_VALUE(AudioRec, bitDepth, "BitDepth", 0x6264, kUint),
    WEBM_END,
};
const WebmDescriptor kTrackEntryTable[] = {
    WEBM_VALUE(TrackRec, number, "TrackNumber", 0xD7, kUint),
    WEBM_VALUE(TrackRec, uid, "TrackUID", 0x73C5, kUint),
    WEBM_VALUE(TrackRec, type, "TrackType", 0x83, kUint),
    WEBM_VALUE(TrackRec, enabled, "FlagEnabled", 0xB9, kUint),
    WEBM_VALUE(TrackRec, isDefault, "FlagDefault", 0x88, kUint),
    WEBM_VALUE(TrackRec, lacing, "FlagLacing", 0x9C, kUint),
    WEBM_VALUE(TrackRec, timecodeScale, "TrackTimecodeScale", 0x23314F, kFloat),
    WEBM_VALUE(TrackRec, language, "Language", 0x22B59C, kString),
    WEBM_VALUE(TrackRec, codecId, "CodecID", 0x86, kString),
    WEBM_VALUE(TrackRec, codecPrivate, "CodecPrivate", 0x63A2, kBinary),
    {"Video", 0xE0, kMaster, uint32_t(offsetof(TrackRec, video)), 0, kVideoTable, 0, -1},
    {"Audio", 0xE1, kMaster, uint32_t(offsetof(TrackRec, audio)), 0, kAudioTable, 0, -1},
    WEBM_END,
};
const WebmDescriptor kTracksTable[] = {
    {"TrackEntry", 0xAE, kMaster, uint32_t(offsetof(TracksRec, entries)), kList, kTrackEntryTable, sizeof(TrackRec),
     -1},
    WEBM_END,
};
const WebmDescriptor kCueTrackPositionsTable[] = {
    WEBM_VALUE(CueTrackPositionsRec, track, "CueTrack", 0xF7, kUint),
    WEBM_VALUE(CueTrackPositionsRec, clusterPosition, "CueClusterPosition", 0xF1, kUint),
    WEBM_VALUE(CueTrackPositionsRec, blockNumber, "CueBlockNumber", 0x5378, kUint),
    WEBM_END,
};
const WebmDescriptor kCuePointTable[] = {
    WEBM_VALUE(CuePointRec, time, "CueTime", 0xB3, kUint),
    {"CueTrackPositions", 0xB7, kMaster, uint32_t(offsetof(CuePointRec, positions)), kList, kCueTrackPositionsTable,
     sizeof(CueTrackPositionsRec), -1},
    WEBM_END,
};
const WebmDescriptor kCuesTable[] = {
    {"CuePoint", 0xBB, kMaster, uint32_t(offsetof(CuesRec, points)), kList, kCuePointTable, sizeof(CuePointRec), -1},
    WEBM_END,
};
const WebmDescriptor kSegmentTable[] = {
    {"SeekHead", 0x114D9B74, kMaster, uint32_t(offsetof(SegmentRec, seekHeads)), kList, kSeekHeadTable,
     sizeof(SeekHeadRec), -1},
    {"Info", 0x1549A966, kMaster, uint32_t(offsetof(SegmentRec, info)), 0, kInfoTable, 0, -1},
    {"Cluster", 0x1F43B675, kMaster, uint32_t(offsetof(SegmentRec, clusters)), kList, kClusterTable,
     sizeof(ClusterRec), -1},
    {"Tracks", 0x1654AE6B, kMaster, uint32_t(offsetof(SegmentRec, tracks)), 0, kTracksTable, 0, -1},
    {"Cues", 0x1C53BB6B, kMaster, uint32_t(offsetof(SegmentRec, cues)), 0, kCuesTable, 0, -1},
    WEBM_END,
};
const WebmDescriptor kTopTable[] = {
    {"EBML", 0x1A45DFA3, kMaster, uint32_t(offsetof(TopRec, ebml)), 0, kEbmlTable, 0, -1},
    {"Segment", 0x18538067, kMaster, uint32_t(offsetof(TopRec, segment)), kRecordPosition, kSegmentTable, 0,
     int32_t(offsetof(SegmentRec, start))},
    WEBM_END,
};

#undef WEBM_VALUE
#undef WEBM_END

constexpr uint64_t kIdEbml = 0x1A45DFA3;
constexpr uint64_t kIdBlock = 0xA1;
constexpr uint64_t kIdSimpleBlock = 0xA3;
constexpr uint64_t kUnknownSize = UINT64_MAX;

const WebmDescriptor* FindIn(const WebmDescriptor* table, uint64_t id) {
    for (const WebmDescriptor* d = table; d && d->id; ++d)
        if (d->id == id) return d;
    return nullptr;
}

struct ParseContext {
    const WebmDescriptor* table;
    uint8_t* record;
    uint64_t end;  // file position where the element ends
};

struct Element {
    uint64_t id;
    uint64_t start;      // of the id
    uint64_t dataStart;  // after the size
    uint64_t size;       // kUnknownSize for an element of unknown size
};

}  // namespace

struct WebmReaderState {
    WebmIo io;
    void* root = nullptr;
    uint64_t fileSize = 0;
    uint64_t pos = 0;
    bool haveLookAhead = false;
    Element lookAhead{};
    ParseContext stack[kWebmMaxDepth] = {};
    int depth = 0;
    TopRec* top = nullptr;
    int trackCount = 0;
    TrackRec** tracks = nullptr;

    // 1 read, 0 end of the file, -1 error.
    int Read(void* dst, uint64_t n) {
        if (n == 0) return 1;
        if (n > fileSize - pos) return pos >= fileSize ? 0 : -1;
        int r = io.read(dst, size_t(n), io.user);
        if (r != 1) return r == 0 ? 0 : -1;
        pos += n;
        return 1;
    }
    int Skip(uint64_t n) {
        uint8_t chunk[8192];
        while (n) {
            uint64_t step = n < sizeof chunk ? n : sizeof chunk;
            if (Read(chunk, step) != 1) return -1;
            n -= step;
        }
        return 1;
    }
    // An EBML number: its length from the leading zeros of the first byte; keepMarker for ids.
    int ReadNumber(uint64_t* value, int* length, bool keepMarker, uint64_t limit) {
        uint8_t first;
        int r = Read(&first, 1);
        if (r != 1) return r;
        if (first == 0) return -1;
        int len = std::countl_zero(first) + 1;
        if (uint64_t(len) > limit) return -1;
        uint64_t v = keepMarker ? first : (first & (0xFFu >> len));
        for (int i = 1; i < len; ++i) {
            uint8_t b;
            if (Read(&b, 1) != 1) return -1;
            v = (v << 8) | b;
        }
        *value = v;
        *length = len;
        return 1;
    }
    // 1 with the next element in the look-ahead, 0 at the end of the file, -1 on damage.
    int Peek() {
        if (haveLookAhead) return 1;
        if (pos >= fileSize) return 0;
        Element e;
        e.start = pos;
        int len = 0;
        if (ReadNumber(&e.id, &len, true, 8) != 1) return -1;
        uint64_t size;
        if (ReadNumber(&size, &len, false, 8) != 1) return -1;
        e.dataStart = pos;
        const uint64_t allOnes = len == 8 ? (uint64_t(1) << 56) - 1 : (uint64_t(1) << (7 * len)) - 1;
        if (size == allOnes) {
            e.size = kUnknownSize;
        } else {
            if (size > fileSize - pos) return -1;
            e.size = size;
        }
        lookAhead = e;
        haveLookAhead = true;
        return 1;
    }
    uint64_t EndOf(const Element& e) const { return e.size == kUnknownSize ? stack[depth - 1].end : e.dataStart + e.size; }

    int ReadValue(const WebmDescriptor* d, const Element& e, WebmValue* slot) {
        if (slot->read) return Skip(e.size);
        const uint64_t n = e.size;
        if (n == 0) return -1;
        switch (d->type) {
        case kUint:
        case kInt: {
            if (n > 8) return -1;
            uint8_t b[8];
            if (Read(b, n) != 1) return -1;
            uint64_t v = 0;
            for (uint64_t i = 0; i < n; ++i) v = (v << 8) | b[i];
            if (d->type == kInt && n < 8 && (b[0] & 0x80)) v |= ~uint64_t(0) << (8 * n);
            slot->u = v;
            break;
        }
        case kFloat: {
            uint8_t b[8];
            if ((n != 4 && n != 8) || Read(b, n) != 1) return -1;
            uint64_t v = 0;
            for (uint64_t i = 0; i < n; ++i) v = (v << 8) | b[i];
            if (n == 4) {
                float f;
                uint32_t w = uint32_t(v);
                std::memcpy(&f, &w, 4);
                slot->f = f;
            } else {
                std::memcpy(&slot->f, &v, 8);
            }
            break;
        }
        case kString: {
            if (n > kWebmMaxString) return -1;
            char* s = static_cast<char*>(HAllocZeroed(root, size_t(n) + 1));
            if (!s || Read(s, n) != 1) return -1;
            s[n] = 0;
            slot->s = s;
            break;
        }
        case kBinary: {
            if (n > kWebmMaxBinary) return -1;
            uint8_t* b = static_cast<uint8_t*>(HAllocZeroed(root, size_t(n)));
            if (!b || Read(b, n) != 1) return -1;
            slot->b = b;
            slot->size = uint32_t(n);
            break;
        }
        default: return -1;
        }
        slot->type = d->type;
        slot->read = 1;
        return 1;
    }

    int EnterMaster(const WebmDescriptor* d, const Element& e) {
        if (depth >= kWebmMaxDepth) return -1;
        uint8_t* parent = stack[depth - 1].record;
        uint8_t* record;
        if (d->flags & kList) {
            record = static_cast<uint8_t*>(HAllocZeroed(root, d->itemSize));
            if (!record) return -1;
            auto* list = reinterpret_cast<WebmList*>(parent + d->offset);
            if (list->last) reinterpret_cast<WebmLink*>(list->last)->next = record;
            else list->first = record;
            list->last = record;
            ++list->count;
        } else {
            record = parent + d->offset;
            auto* present = reinterpret_cast<uint32_t*>(record);
            if (*present) return e.size == kUnknownSize ? -1 : Skip(e.size);
            *present = 1;
        }
        if (d->flags & kRecordPosition) {
            int64_t at = int64_t(e.dataStart);
            std::memcpy(record + d->positionOffset, &at, sizeof at);
        }
        const uint64_t end = EndOf(e);
        stack[depth] = {d->children, record, end};
        ++depth;
        return 1;
    }

    // Runs the parse until a suspend element stands in the look-ahead (1), the end of the file (0) or damage (-1).
    int Parse() {
        for (;;) {
            int r = Peek();
            if (r != 1) return r;
            const Element e = lookAhead;
            while (depth > 1 && e.start >= stack[depth - 1].end) --depth;
            const WebmDescriptor* d = FindIn(stack[depth - 1].table, e.id);
            if (!d) {
                int level = -1;
                for (int k = depth - 2; k >= 0 && level < 0; --k)
                    if (FindIn(stack[k].table, e.id)) level = k;
                if (level >= 0) {
                    depth = level + 1;
                    continue;
                }
            }
            const uint64_t end = stack[depth - 1].end;
            if (e.size == kUnknownSize ? !(d && d->type == kMaster) : e.dataStart + e.size > end) return -1;
            if (d && (d->flags & kSuspend)) return 1;
            haveLookAhead = false;
            if (!d) r = Skip(e.size);
            else if (d->type == kMaster) r = EnterMaster(d, e);
            else r = ReadValue(d, e, reinterpret_cast<WebmValue*>(stack[depth - 1].record + d->offset));
            if (r != 1) return -1;
        }
    }

    int ReadBlock(const Element& e, WebmPacket** out);
};

namespace {

void FreeState(WebmReaderState* s) {
    if (!s) return;
    HFree(s->root);
    s->~WebmReaderState();
    std::free(s);
}

uint64_t ValueOr(const WebmValue& v, uint64_t fallback) { return v.read ? v.u : fallback; }

}  // namespace

int WebmReaderState::ReadBlock(const Element& e, WebmPacket** out) {
    if (e.size > kWebmMaxBlock) return -1;
    uint64_t left = e.size;
    auto take = [&](void* dst, uint64_t n) {
        if (n > left) return false;
        left -= n;
        return Read(dst, n) == 1;
    };
    uint64_t track;
    int len;
    if (left < 1 || ReadNumber(&track, &len, false, left < 8 ? left : 8) != 1) return -1;
    left -= uint64_t(len);
    if (track < 1 || track > uint64_t(trackCount)) return -1;
    uint8_t head[3];
    if (!take(head, 3)) return -1;
    const int16_t timecode = int16_t((head[0] << 8) | head[1]);
    const int lacing = (head[2] >> 1) & 3;
    uint32_t frames = 1;
    if (lacing) {
        uint8_t count;
        if (!take(&count, 1)) return -1;
        frames = uint32_t(count) + 1;
        if (frames == 1 && lacing != 2) return -1;
    }
    uint64_t sizes[256];
    uint64_t laced = 0;  // bytes of every frame but the last
    if (lacing == 1) {
        for (uint32_t f = 0; f + 1 < frames; ++f) {
            uint64_t size = 0;
            uint8_t b;
            do {
                if (!take(&b, 1)) return -1;
                size += b;
            } while (b == 255);
            sizes[f] = size;
            laced += size;
            if (laced > left) return -1;
        }
    } else if (lacing == 3) {
        uint64_t first;
        if (left < 1 || ReadNumber(&first, &len, false, left < 8 ? left : 8) != 1) return -1;
        left -= uint64_t(len);
        sizes[0] = first;
        laced = first;
        if (laced > left) return -1;
        for (uint32_t f = 1; f + 1 < frames; ++f) {
            uint64_t raw;
            if (left < 1 || ReadNumber(&raw, &len, false, left < 8 ? left : 8) != 1) return -1;
            left -= uint64_t(len);
            const int64_t bias = (int64_t(1) << (7 * len - 1)) - 1;
            const int64_t size = int64_t(sizes[f - 1]) + (int64_t(raw) - bias);
            if (size < 0) return -1;
            sizes[f] = uint64_t(size);
            laced += sizes[f];
            if (laced > left) return -1;
        }
    } else if (lacing == 2) {
        if (left % frames) return -1;
        for (uint32_t f = 0; f + 1 < frames; ++f) sizes[f] = left / frames;
        laced = left / frames * (frames - 1);
    }
    if (laced > left) return -1;
    sizes[frames - 1] = left - laced;
    for (uint32_t f = 0; f < frames; ++f)
        if (sizes[f] > kWebmMaxFrame) return -1;

    SegmentRec& seg = top->segment;
    auto* cluster = static_cast<ClusterRec*>(seg.clusters.last);
    // The block's signed 16-bit offset is added without overflow: a cluster time code closer to the largest value
    // than the offset can reach is refused.
    if (!cluster || !cluster->timecode.read || cluster->timecode.u > uint64_t(INT64_MAX - INT16_MAX)) return -1;
    const int64_t units = int64_t(cluster->timecode.u) + timecode;
    if (units < 0) return -1;
    const uint64_t scale = ValueOr(seg.info.timecodeScale, 1000000);
    if (scale && uint64_t(units) > uint64_t(INT64_MAX) / scale) return -1;

    auto* packet = static_cast<WebmPacket*>(std::calloc(1, sizeof(WebmPacket)));
    if (!packet) return -1;
    packet->track = int32_t(track - 1);
    packet->timestamp = int64_t(uint64_t(units) * scale);
    packet->frames = static_cast<WebmFrame*>(std::calloc(frames, sizeof(WebmFrame)));
    if (!packet->frames) {
        WebmReader::FreePacket(packet);
        return -1;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        WebmFrame& fr = packet->frames[f];
        fr.size = uint32_t(sizes[f]);
        packet->frameCount = f + 1;
        if (fr.size) {
            fr.data = static_cast<uint8_t*>(std::malloc(fr.size));
            if (!fr.data || !take(fr.data, fr.size)) {
                WebmReader::FreePacket(packet);
                return -1;
            }
        }
    }
    *out = packet;
    return 1;
}

int WebmReader::Open(const WebmIo& io, WebmReader** out) {
    *out = nullptr;
    if (!io.read || !io.seek || !io.tell) return -1;
    void* mem = std::calloc(1, sizeof(WebmReaderState));
    if (!mem) return -1;
    auto* s = new (mem) WebmReaderState();
    s->io = io;
    s->root = HAllocRoot();
    s->top = s->root ? static_cast<TopRec*>(HAllocZeroed(s->root, sizeof(TopRec))) : nullptr;
    const int64_t start = io.tell(io.user);
    int64_t end = -1;
    if (start >= 0 && io.seek(0, 2, io.user) == 0) end = io.tell(io.user);
    if (!s->top || end < start || io.seek(start, 0, io.user) != 0) {
        FreeState(s);
        return -1;
    }
    s->pos = uint64_t(start);
    s->fileSize = uint64_t(end);
    s->stack[0] = {kTopTable, reinterpret_cast<uint8_t*>(s->top), s->fileSize};
    s->depth = 1;

    bool ok = s->Peek() == 1 && s->lookAhead.id == kIdEbml && s->Parse() >= 0;
    const EbmlHeaderRec& h = s->top->ebml;
    if (ok && h.readVersion.read && h.readVersion.u != 1) ok = false;
    if (ok && (!h.docType.read || std::strcmp(h.docType.s, "webm") != 0)) ok = false;
    if (ok && h.docTypeReadVersion.read && h.docTypeReadVersion.u != 1 && h.docTypeReadVersion.u != 2) ok = false;
    const WebmList& entries = s->top->segment.tracks.entries;
    if (ok && entries.count == 0) ok = false;
    if (ok) {
        s->tracks = static_cast<TrackRec**>(HAllocZeroed(s->root, entries.count * sizeof(TrackRec*)));
        ok = s->tracks != nullptr;
    }
    if (!ok) {
        FreeState(s);
        return -1;
    }
    for (void* t = entries.first; t; t = static_cast<WebmLink*>(t)->next) s->tracks[s->trackCount++] = static_cast<TrackRec*>(t);

    void* self = std::malloc(sizeof(WebmReader));
    if (!self) {
        FreeState(s);
        return -1;
    }
    auto* reader = new (self) WebmReader();
    reader->m_state = s;
    *out = reader;
    return 0;
}

void WebmReader::Close() {
    FreeState(m_state);
    this->~WebmReader();
    std::free(this);
}

int WebmReader::GetTrackCount() const { return m_state->trackCount; }

namespace {
const TrackRec* TrackAt(const WebmReaderState* s, int track) {
    return track >= 0 && track < s->trackCount ? s->tracks[track] : nullptr;
}
}  // namespace

int WebmReader::GetTrackType(int track) const {
    const TrackRec* t = TrackAt(m_state, track);
    if (!t || !t->type.read) return -1;
    if (t->type.u & 1) return kWebmTrackVideo;
    if (t->type.u & 2) return kWebmTrackAudio;
    return -1;
}

int WebmReader::GetTrackCodec(int track) const {
    const TrackRec* t = TrackAt(m_state, track);
    if (!t || !t->codecId.read) return -1;
    if (std::strcmp(t->codecId.s, "V_VP8") == 0) return kWebmCodecVp8;
    if (std::strcmp(t->codecId.s, "A_VORBIS") == 0) return kWebmCodecVorbis;
    return -1;
}

int WebmReader::GetVideoParams(int track, WebmVideoParams* out) const {
    const TrackRec* t = TrackAt(m_state, track);
    if (!t || GetTrackType(track) != kWebmTrackVideo || !t->video.width.read || !t->video.height.read) return -1;
    const VideoRec& v = t->video;
    if (v.width.u > UINT32_MAX || v.height.u > UINT32_MAX) return -1;
    out->width = uint32_t(v.width.u);
    out->height = uint32_t(v.height.u);
    out->displayWidth = uint32_t(ValueOr(v.displayWidth, v.width.u));
    out->displayHeight = uint32_t(ValueOr(v.displayHeight, v.height.u));
    out->cropBottom = uint32_t(ValueOr(v.cropBottom, 0));
    out->cropTop = uint32_t(ValueOr(v.cropTop, 0));
    out->cropLeft = uint32_t(ValueOr(v.cropLeft, 0));
    out->cropRight = uint32_t(ValueOr(v.cropRight, 0));
    return 0;
}

int WebmReader::GetAudioParams(int track, WebmAudioParams* out) const {
    const TrackRec* t = TrackAt(m_state, track);
    if (!t || GetTrackType(track) != kWebmTrackAudio) return -1;
    const AudioRec& a = t->audio;
    out->rate = a.rate.read ? a.rate.f : 8000.0;
    out->channels = uint32_t(ValueOr(a.channels, 1));
    out->bitDepth = uint32_t(ValueOr(a.bitDepth, 16));
    if (a.channels.read && a.channels.u > UINT32_MAX) return -1;
    return 0;
}

int WebmReader::GetCodecDataCount(int track) const {
    const TrackRec* t = TrackAt(m_state, track);
    if (!t || GetTrackCodec(track) != kWebmCodecVorbis || !t->codecPrivate.read) return -1;
    if (t->codecPrivate.b[0] > 2) return -1;
    return t->codecPrivate.b[0] + 1;
}

int WebmReader::GetCodecData(int track, int index, const uint8_t** data, size_t* size) const {
    const int count = GetCodecDataCount(track);
    if (count < 0 || index < 0 || index >= count) return -1;
    const WebmValue& cp = TrackAt(m_state, track)->codecPrivate;
    const uint8_t* p = cp.b;
    const uint64_t total = cp.size;
    uint64_t at = 1;
    uint64_t sizes[3] = {};
    uint64_t sum = 0;
    for (int i = 0; i + 1 < count; ++i) {
        uint8_t b;
        do {
            if (at >= total) return -1;
            b = p[at++];
            sizes[i] += b;
        } while (b == 255);
        if (sizes[i] > kWebmMaxFrame) return -1;
        sum += sizes[i];
    }
    if (sum > total - at) return -1;
    sizes[count - 1] = total - at - sum;
    uint64_t offset = at;
    for (int i = 0; i < index; ++i) offset += sizes[i];
    *data = p + offset;
    *size = size_t(sizes[index]);
    return 0;
}

int WebmReader::ReadPacket(WebmPacket** out) {
    *out = nullptr;
    int r = m_state->Parse();
    if (r != 1) return r;
    const Element e = m_state->lookAhead;
    m_state->haveLookAhead = false;
    if (e.id != kIdBlock && e.id != kIdSimpleBlock) return -1;
    return m_state->ReadBlock(e, out);
}

void WebmReader::FreePacket(WebmPacket* packet) {
    if (!packet) return;
    if (packet->frames)
        for (uint32_t f = 0; f < packet->frameCount; ++f) std::free(packet->frames[f].data);
    std::free(packet->frames);
    std::free(packet);
}
