#pragma once
// The world toolset's decal layer: what the editor link asks of the game to turn the editor's pointer into a
// place on the map, and the input bytes the editor drives.
#include <cstdint>

#include "app/core/maths.h"

// Eight input sources of 24 bytes, filled by the editor link: buttons in bytes 0, 1, 3 and 7, two axes from
// the byte pairs 20-21 and 22-23; every byte reads as value / 255.
constexpr int kEditorInputSources = 8;
constexpr int kEditorInputSourceBytes = 24;
struct EditorInputBlock {
    uint8_t sources[kEditorInputSources][kEditorInputSourceBytes];
};
extern EditorInputBlock g_EditorInputBlock;

// Surface kinds of a pick.
enum ZWDecalSurfaceKind : int32_t {
    kDecalSurfaceContent = 0,
    kDecalSurfaceRectFirst = 1,
    kDecalSurfaceRectSecond = 2,
    kDecalSurfaceEdge = 3,
    kDecalSurfaceRegionEdge = 4,
    kDecalSurfaceEdgeSide = 5,
    kDecalSurfaceDoor = 6,
    kDecalSurfaceConnected = 7,
    kDecalSurfaceNone = 8,
};

// What lies under the pointer; every field is -1 until the pick fills it.
struct ZWDecalSurface {
    int32_t model;   // model-instance handle
    int32_t uid;     // the record's uid
    int32_t kind;    // ZWDecalSurfaceKind
    int32_t side;
    int32_t region;
    Vec3 point;      // game units
    Vec3 normal;     // unit length, game axes
};
void ClearDecalSurface(ZWDecalSurface& out);

class ZWDecalLayer {
public:
    virtual void UpdateInput(int unused) = 0;
    // Ray start and direction in game units; non-zero when a surface was found.
    virtual int PickSurface(float x, float y, float z, float dx, float dy, float dz, ZWDecalSurface& out) = 0;
    virtual int IsAreaLive(int area) = 0;

protected:
    ~ZWDecalLayer() = default;
};
