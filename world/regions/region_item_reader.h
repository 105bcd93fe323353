// Reader side of the map's region-item lock: held for a scope, it keeps writers out while region items are read.
#pragma once

#include <atomic>

#include "world/map.h"

struct ZWRegionItemReader {
    explicit ZWRegionItemReader(ZWMap& m) : map(m) {
        map.m_regionItemLock.Enter();
        map.m_regionItemBusy.fetch_add(1, std::memory_order_acq_rel);
        map.m_regionItemLock.Leave();
    }
    ~ZWRegionItemReader() { map.m_regionItemBusy.fetch_sub(1, std::memory_order_acq_rel); }
    ZWRegionItemReader(const ZWRegionItemReader&) = delete;
    ZWRegionItemReader& operator=(const ZWRegionItemReader&) = delete;
    ZWMap& map;
};
