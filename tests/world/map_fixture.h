#pragma once
// A fresh map with area 0 selected; the uid tables are global and cleared by the map's reset.
#include <gtest/gtest.h>

#include <memory>

#include "world/map.h"

class MapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
    }
    void TearDown() override { map->ClearContents(); }

    int AddRect(float x1, float y1, float x2, float y2, float base, float top, uint32_t uid = 0) {
        int i = map->AddRect();
        ZWRect* r = map->GetRect(i);
        r->x1 = x1, r->y1 = y1, r->x2 = x2, r->y2 = y2, r->base = base, r->top = top;
        r->uid = uid ? uid : uint32_t(i + 1);
        UidTableAdd(kUidRect, r->uid, i);
        return i;
    }

    std::unique_ptr<ZWMap> map;
};
