#include "world/streaming/region_item_lists.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "world/map.h"
#include "world/regions/region_item_reader.h"
#include "world/streaming/light_runtime.h"
#include "world/streaming/streaming_model_services.h"

StreamingModelServicesTable g_StreamingModelServices = {};

void RemoveObjectFromItems(int region, ZWMap& map, int object) {
    if (region == kZWRegionNone || object == -1) return;
    ZWRegionItemReader reader(map);
    ZWRegion* r = map.GetRegion(region);
    const ZWRegionItem* o = r ? r->items.At(object) : nullptr;
    if (!o || o->value <= 0) return;
    int bucket = int(uint32_t(o->value) % kZWBoundsBuckets);
    for (int i = 0; i < r->boundsTree.Count(); ++i) {
        KLTArrayOf<int32_t>& list = r->boundsTree.At(i)->buckets[bucket];
        for (int j = 0; j < list.Count(); ++j)
            if (*list.At(j) == object) {
                list.RemoveAt(j);
                break;
            }
    }
}

void ResetItems(ZWMap& map, int& region, int kind) {
    if (region == kZWRegionMapWide) return;
    ZWRegionItemReader reader(map);
    ZWRegion* r = map.GetRegion(region);
    if (!r) return;
    for (int i = 0; i < r->boundsTree.Count(); ++i) {
        ZWBoundsItem* item = r->boundsTree.At(i);
        if (kind == 1) item->noCut = 0;
        else if (kind == 2)
            for (KLTArrayOf<int32_t>& b : item->buckets) b.Clear();
    }
}

int ApplyEditorHiddenFlags(ZWMap& map, int apply, const uint8_t* payload, uint32_t size) {
    if (!payload || size < 8) {
        ConsolePrint("ApplyEditorHiddenFlags: message of %u bytes is too short\n", size);
        return 0;
    }
    ByteReader r(payload, size);
    uint32_t n1 = 0, n2 = 0;
    r.U32(n1);
    r.U32(n2);
    uint64_t words1 = (uint64_t(n1) + 31) / 32, words2 = (uint64_t(n2) + 31) / 32;
    if (8 + 4 * (words1 + words2) > size) {
        ConsolePrint("ApplyEditorHiddenFlags: %u and %u bits do not fit a message of %u bytes\n", n1, n2, size);
        return 0;
    }
    auto bit = [&](uint64_t firstWord, uint32_t i) {
        ByteReader w(payload, size);
        uint32_t word = 0;
        w.Seek(size_t(8 + 4 * (firstWord + i / 32)));
        w.U32(word);
        return (word >> (i & 31)) & 1u;
    };
    if (apply) {
        uint32_t contents = uint32_t(map.GetContentCount());
        for (uint32_t i = 0; i < contents && i < n1; ++i) {
            ZWContent* c = map.GetContent(int(i));
            c->flags = bit(0, i) ? c->flags | kZWEditorHidden : c->flags & ~kZWEditorHidden;
        }
        int area = map.GetCurrentArea();
        uint32_t connected = area >= 0 ? uint32_t(map.m_connectedContent.count[area]) : 0;
        for (uint32_t i = 0; i < connected && i < n2; ++i) {
            ZWConnectedVisual* c = map.GetConnectedContent(int(i)) ? GetConnectedVisual(int(i)) : nullptr;
            if (!c) break;
            c->flags = bit(words1, i) ? c->flags | kZWEditorHidden : c->flags & ~kZWEditorHidden;
        }
    }
    auto show = [&](uint32_t handle, uint32_t flags) {
        if (handle && g_StreamingModelServices.setHidden)
            g_StreamingModelServices.setHidden(int32_t(handle), apply && (flags & kZWEditorHidden) ? 1 : 0);
    };
    for (int ri = 0; ri < map.GetRegionCount(); ++ri) {
        ZWRegion* region = map.GetRegion(ri);
        for (int k = 0; region && k < region->content.Count(); ++k)
            if (const ZWContent* c = map.GetContent(*region->content.At(k))) show(c->modelInstance, c->flags);
        for (int k = 0; region && k < region->connectedContent.Count(); ++k)
            if (map.GetConnectedContent(*region->connectedContent.At(k)))
                if (const ZWConnectedVisual* c = GetConnectedVisual(*region->connectedContent.At(k)))
                    show(c->modelInstance, c->flags);
    }
    return 1;
}
