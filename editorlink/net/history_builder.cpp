#include "editorlink/net/history_builder.h"

#include <zlib.h>

#include "app/core/byte_io.h"
#include "world/map.h"
#include "world/map_records.h"

namespace {
void Put(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    out.insert(out.end(), b, b + 4);
}
Vec4 V(float x, float y, float z) { return {x, y, z, 0.0f}; }
}  // namespace

void AppendHistoryRecord(std::vector<uint8_t>& list, uint32_t author, const ZWMessage& frame) {
    Put(list, author);
    list.insert(list.end(), frame.begin(), frame.end());
    Put(list, 0);
}

ZWMessage HistoryMessage(uint32_t keep, const ZWHistoryPart& new1, const ZWHistoryPart& new2, uint32_t baseSize1,
                         uint32_t baseCount1, uint32_t baseSize2, uint32_t baseCount2, uint32_t id) {
    ZWMessageWriter w(id);
    w.U32(keep).U32(uint32_t(new1.records.size())).U32(new1.count).U32(uint32_t(new2.records.size())).U32(new2.count);
    w.U32(baseSize1).U32(baseCount1).U32(baseSize2).U32(baseCount2);
    w.Bytes(new1.records.data(), new1.records.size());
    w.Bytes(new2.records.data(), new2.records.size());
    return w.Frame();
}

ZWMessage HistoryBatch(const std::vector<ZWMessage>& messages) {
    ZWMessageWriter w(0x3000000Bu);
    w.U32(uint32_t(messages.size()));
    for (const ZWMessage& m : messages) {
        uLongf packed = compressBound(uLong(m.size()));
        std::vector<uint8_t> z(packed);
        compress2(z.data(), &packed, m.data(), uLong(m.size()), Z_BEST_SPEED);
        w.U32(uint32_t(packed)).U32(uint32_t(m.size()));
        w.Bytes(z.data(), packed);
    }
    return w.Frame();
}

std::vector<ZWMessage> ActHistoryCommits(ZWMap& map) {
    std::vector<ZWMessage> out;
    const int before = map.GetCurrentArea();
    for (int area = map.NextUsedArea(-1); area >= 0; area = map.NextUsedArea(area)) {
        map.SelectAreaQuiet(area);
        for (int i = 0; i < map.GetRectCount(); ++i) {
            const ZWRect* r = map.GetRect(i);
            if (!r || !r->uid) continue;
            out.push_back(CommitAddRectangle(area, V(r->x1, r->y1, r->top), V(r->x2, r->y2, r->base), r->uid));
            out.push_back(CommitSetRectDesc(area, r->uid, r->assetRef[0], r->assetRef[1], r->top, r->base, &r->flags));
        }
        for (int i = 0; i < map.GetContentCount(); ++i) {
            const ZWContent* c = map.GetContent(i);
            if (!c || !c->uid || (c->flags & kZWEdgeMadeContentFlags)) continue;
            out.push_back(CommitAddContent(area, c->assetRef, c->attributes & 0xFFu, c->flags, c->position,
                                           c->orientationA, c->orientationB, c->uid));
        }
        for (int i = 0; i < map.m_lights.count[area]; ++i) {
            const ZWLight* l = map.m_lights.At(area, i);
            if (!l || !l->uid) continue;
            out.push_back(CommitAddLight(area, l->kind, l->valueA, l->flags, l->valueD, l->position, l->savedVectors[0],
                                         l->savedVectors[1], l->uid));
        }
    }
    map.SelectAreaQuiet(before);
    return out;
}
