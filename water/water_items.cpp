#include "water/water_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "water/water_grid_manager.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {
float FloatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return std::isfinite(f) ? f : 0.0f;
}
int NoGameItem(int, float, WaterMapItem&) { return 0; }
}  // namespace

int (*GetGameWaterItem)(int, float, WaterMapItem&) = NoGameItem;
int (*GetBlastWaterItem)(int, WaterMapItem&) = nullptr;

uint32_t WaterItemFlags(const ZWWaterSource& s) { return WaterSourceFlags(s); }

WaterMapItem MakeWaterMapItem(const ZWWaterSource& s) {
    WaterMapItem it;
    it.x = s.position.x;
    it.y = s.position.y;
    it.z = s.position.z;
    float r = FloatOf(s.fileValue2);
    it.radius = r > 0.0f && r < 1e6f ? r : 100.0f;
    it.timer = std::clamp(FloatOf(s.fileValues3[0]), 0.0f, 1e6f);
    it.flags = WaterSourceFlags(s);
    it.dirX = s.vector.x;
    it.dirY = s.vector.y;
    it.dirZ = s.vector.z;
    it.param = s.runtimeScale;
    it.source = &s;
    return it;
}

std::vector<WaterMapItem> GatherWaterMapItems(ZWMap& map, int region) {
    std::vector<WaterMapItem> out;
    const KLTArrayOf<int32_t>* list = region >= 0 ? map.GetRegionWaterSources(region) : nullptr;
    const int area = map.GetCurrentArea();
    for (int k = 0; list && k < list->Count(); ++k) {
        const ZWWaterSource* s = map.m_waterSources.At(area, *list->At(k));
        if (s && std::isfinite(s->position.x) && std::isfinite(s->position.y) && std::isfinite(s->position.z))
            out.push_back(MakeWaterMapItem(*s));
    }
    return out;
}

void QenWaterGridManager::KeepSpout(const WaterMapItem& it) {
    const float h = -it.z;
    uint32_t key = kWaterHashSeed;
    const float words[6] = {it.x, it.y, h, it.dirX, it.dirY, it.dirZ};
    for (float f : words) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        key = HashFourBytes(key, w);
    }
    for (WaterSpoutState& s : emitterStates)
        if (s.key == key) {
            s.frame = Frame();
            return;
        }
    emitterStates.push_back({it.x, it.y, h, it.radius, {it.dirX, it.dirY, it.dirZ}, it.param, Frame(), key,
                             FindNearestGridAtHeight(it.x, it.y, h)});
}

Vec3 SampleWaterCurrentVelocity(const WaterGrid& g, const Vec3& point) {
    Vec3 v = MakeVec3(0.0f, 0.0f, 0.0f);
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return v;
    const uint32_t n = std::min<uint32_t>(g.forcePointCount, kWaterGridMaxForcePoints);
    for (uint32_t k = 0; k < n; ++k) {
        const WaterForcePoint& f = g.forcePoints[k];
        if (!(f.radius > 0.0f)) continue;
        const float dx = point.x - f.x, dy = point.y - f.y, dz = point.z - f.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!(d < f.radius)) continue;
        v = Vec3Add(v, Vec3Scale(f.velocity, 1.0f - d / f.radius));
    }
    return v;
}

float ApplyWaterMapItem(WaterGrid& g, const WaterMapItem& it, QenWaterGridManager& m) {
    const int kind = it.Kind();
    const float R = it.radius, R2 = R * R;
    const float h = -it.z;
    if (kind == 8) {
        if (g.forcePointCount < kWaterGridMaxForcePoints)
            g.forcePoints[g.forcePointCount++] = {it.x, it.y, it.z, R,
                                                  MakeVec3(it.dirX * it.scale, it.dirY * it.scale, it.dirZ * it.scale)};
        return 0.0f;
    }
    if (kind == 9) {
        g.exchangeValue = it.timer * 0.01f;
        return 0.0f;
    }
    if (kind == 3) {
        m.KeepSpout(it);
        return 0.0f;
    }
    if (g.flat || !g.depth[0]) return 0.0f;
    const bool drain = kind == 1 && (it.flags & 1u);
    if (kind != 1 && kind != 2 && kind != 6) return 0.0f;
    if (kind == 6 && !g.enabled) return 0.0f;
    // The grid's box widened by the radius must hold the item.
    if (it.x < g.originX - R || it.x > g.originX + g.sizeX + R || it.y < g.originY - R || it.y > g.originY + g.sizeY + R)
        return 0.0f;
    auto cell = [&](float v, float o) { return int32_t(std::trunc((v - o) * g.invCellSize)); };
    int32_t loX, hiX, loY, hiY;
    if (kind == 1 && !drain) loX = 1, hiX = g.cols - 1, loY = 1, hiY = g.rows - 1;
    else if (drain) loX = 0, hiX = g.cols - 1, loY = 0, hiY = g.rows - 1;
    else if (kind == 2) loX = 0, hiX = g.cols, loY = 0, hiY = g.rows;
    else loX = 1, hiX = g.cols, loY = 1, hiY = g.rows;
    int32_t x0 = std::clamp(cell(it.x - R, g.originX), loX, hiX), x1 = std::clamp(cell(it.x + R, g.originX), loX, hiX);
    int32_t y0 = std::clamp(cell(it.y - R, g.originY), loY, hiY), y1 = std::clamp(cell(it.y + R, g.originY), loY, hiY);
    float q = g.meanDepth > 500.0f ? 500.0f / g.meanDepth : 1.0f;
    float jet = 4.0f * (it.timer - it.timer * it.timer);
    float added = 0.0f;
    const float area = g.cellSize * g.cellSize;
    float* d = g.depth[g.current];
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            float cx = g.originX + float(x) * g.cellSize - it.x, cy = g.originY + float(y) * g.cellSize - it.y;
            float D = cx * cx + cy * cy;
            if (!(D < R2)) continue;
            float w = 1.0f - D / R2;
            int64_t i = g.Index(x, y);
            if (kind == 1 && !drain) {
                float tx = it.dirX * it.scale * q, ty = it.dirY * it.scale * q;
                g.velocityX[i] = g.velocityX[i] * (1.0f - w) + w * tx;
                g.velocityY[i] = g.velocityY[i] * (1.0f - w) + w * ty;
                g.flowX[g.current][i] = d[i] * g.velocityX[i];
                g.flowY[g.current][i] = d[i] * g.velocityY[i];
            } else if (kind == 6) {
                if (!(d[i] > 0.1f)) continue;
                float tx = it.dirX * it.scale * jet, ty = it.dirY * it.scale * jet;
                g.velocityX[i] = g.velocityX[i] * (1.0f - w) + w * tx;
                g.velocityY[i] = g.velocityY[i] * (1.0f - w) + w * ty;
                g.flowX[g.current][i] = d[i] * g.velocityX[i];
                g.flowY[g.current][i] = d[i] * g.velocityY[i];
            } else if (drain) {
                float s = d[i] + g.ground[i];
                if (!(s > h)) continue;
                float remove = std::min(10.0f, (s - h) * 0.5f) * w;
                float nd = std::max(0.001f, d[i] - remove);
                added -= (d[i] - nd) * area;
                d[i] = nd;
            } else {
                float s = d[i] + g.ground[i];
                if (!(s < h)) continue;
                float add = std::min(10.0f, (h - s) * 0.5f) * w;
                d[i] += add;
                added += add * area;
            }
            g.enabled = 1;
        }
    return added;
}
