// Edge coordinates: pure functions of an edge and its resolved rectangle. Sides 0 and 2 run
// along y, sides 1 and 3 along x.
#include "world/map_records.h"

namespace {

bool AlongY(int side) { return side == 0 || side == 2; }
bool ValidSide(int side) { return side >= 0 && side <= 3; }

float AlongMin(const ZWRect& r, int side) { return AlongY(side) ? r.MinY() : r.MinX(); }
float AlongMax(const ZWRect& r, int side) { return AlongY(side) ? r.MaxY() : r.MaxX(); }

float SideLine(const ZWRect& r, int side) {
    switch (side) {
        case 0: return r.MinX();
        case 1: return r.MinY();
        case 2: return r.MaxX();
        case 3: return r.MaxY();
        default: return 0.0f;
    }
}

// A point on the side line at the given along-coordinate and height.
Vec3 SidePoint(const ZWRect& r, int side, float along, float z) {
    float line = SideLine(r, side);
    return AlongY(side) ? MakeVec3(line, along, z) : MakeVec3(along, line, z);
}

}  // namespace

float ZWEdge::GetStart() const {
    if (!rect || !ValidSide(side)) return 0.0f;
    return AlongMin(*rect, side) + offset;
}

float ZWEdge::GetEnd() const {
    if (!rect || !ValidSide(side)) return 0.0f;
    return length != 0.0f ? AlongMin(*rect, side) + offset + length : AlongMax(*rect, side);
}

float ZWEdge::GetSideCoord() const { return rect ? SideLine(*rect, side) : 0.0f; }

float ZWEdge::GetBottom() const { return rect ? rect->base + baseOffset : 0.0f; }

float ZWEdge::GetTop() const {
    if (!rect) return 0.0f;
    return height != 0.0f ? GetBottom() + height : rect->top;
}

float ZWEdge::GetHeightBound(int wantBottom) const { return wantBottom ? GetBottom() : GetTop(); }

int ZWEdge::GetCorner(Vec3& out, uint32_t cornerFlags) const {
    if (!rect) return 0;
    float z = (cornerFlags & 2) ? GetBottom() : GetTop();
    if (!ValidSide(side)) {
        out.z = z;
        return 1;
    }
    out = SidePoint(*rect, side, (cornerFlags & 1) ? GetEnd() : GetStart(), z);
    return 1;
}

int ZWEdge::GetEndpoints(Vec3& outLow, Vec3& outHigh) const {
    if (!rect) return 0;
    float start = GetStart();
    float end = length > 0.0f ? AlongMin(*rect, side) + offset + length : AlongMax(*rect, side);
    float bottom = GetBottom();
    float upper = height > 0.0f ? bottom + height : rect->top;
    outLow = SidePoint(*rect, side, start, bottom);
    outHigh = SidePoint(*rect, side, end, upper);
    return 1;
}

int ZWEdge::GetQuad(Vec3 out[4]) const {
    Vec3 low, high;
    if (!GetEndpoints(low, high)) return 0;
    out[0] = low;
    out[1] = MakeVec3(high.x, high.y, low.z);
    out[2] = MakeVec3(low.x, low.y, high.z);
    out[3] = high;
    return 1;
}

int ZWEdge::GetCentre(Vec3& out) const {
    Vec3 low, high;
    if (!GetEndpoints(low, high)) return 0;
    out = MakeVec3((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
    return 1;
}

int ZWEdge::GetOutsidePoint(Vec3& out) const {
    if (!rect || !ValidSide(side)) return 0;
    float along = (GetStart() + GetEnd()) * 0.5f;
    if (assetRef != -1) along += 10.0f * float(int16_t(placement & 0xFFFFu));
    float z = (GetBottom() + GetTop()) * 0.5f;
    switch (side) {
        case 0: out = MakeVec3(rect->MinX() - 1.0f, along, z); break;
        case 2: out = MakeVec3(rect->MaxX() + 1.0f, along, z); break;
        case 1: out = MakeVec3(along, rect->MinY() - 1.0f, z); break;
        default: out = MakeVec3(along, rect->MaxY() + 1.0f, z); break;
    }
    return 1;
}

int ZWEdge::GetRegion() const { return rect ? rect->region : 0; }
