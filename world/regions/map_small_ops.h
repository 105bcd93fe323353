#pragma once
// Small operations around the map's records that many callers use: the editor link's seam, the
// lightmap file name, the float comparator and the renderer's environment-probe vectors. The map's
// own small operations (reference names, the region request ring, the streaming budget, record
// lookups, pipe assets, editor notices) are ZWMap members (world/map.h).
#include <cstdint>

#include "app/core/maths.h"

// The editor host, filled when it connects; while linked is 0 the map sends it nothing.
struct ZWEditorLinkTable {
    uint32_t linked;
    // Sends one message: its id, the payload and the payload's length in bytes.
    void (*send)(uint32_t message, const uint8_t* payload, uint32_t size);
    // The triangle pick the host installs: a ray (start, direction) against one mesh part of a model instance placed
    // by a position and three axes. *distance 0: 1 at the first hit; otherwise the nearest hit's distance is kept
    // there. 1 when a triangle was hit.
    int (*pick)(const Vec3& start, const Vec3& direction, int32_t modelInstance, int32_t part, const Vec3& position,
                const Vec3& axisX, const Vec3& axisY, const Vec3& axisZ, float* distance);
};
extern ZWEditorLinkTable g_ZWEditorLink;

constexpr uint32_t kZWNamedEntryNotice = 0x40000404u;

// "lightmaps\lightmap_%8.8x_%3.3d" with the lightmap id and index + 1; 0 (out empty) when it does not fit.
int FormatLightmapName(char* out, uint32_t size, uint32_t lightmapId, int index);
// For sorting floats in ascending order: -1, 0 or 1; a NaN compares as equal.
int CompareFloatsAscending(const void* a, const void* b);
// The four values of the first environment-probe slot with the key and a texture; nothing when none.
void SetEnvProbeVector(const Vec4& vector, uint32_t key);
void GetEnvProbeVector(Vec4& vector, uint32_t key);
