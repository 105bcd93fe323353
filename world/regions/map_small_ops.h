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
    // The picking callback the host registered; eight values forwarded unchanged.
    void (*pick)(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h);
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
