// Map cameras, splines and Bezier paths of an area (chain positions 9-11).
#include <cmath>
#include <cstring>

#include "app/core/engine_heap.h"
#include "editorlink/commit_chain.h"
#include "editorlink/commit_records.h"
#include "editorlink/placed_commits.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

// A camera record's words from its start (f0 the uid): the four floats and three integers from f21, the five
// track names and two float triples from f28 (see ZWMapCameraFields).
// The editor's words by record word: kind f1, view value 1 f2 (the field of view), word B f3, view value 2 f4
// (the look distance), word C f5, word D f8; word A, which no commit sets, has no word of its own.
constexpr int kCameraKind = 1, kCameraView1 = 2, kCameraWordB = 3, kCameraView2 = 4, kCameraWordC = 5,
              kCameraWordD = 8;
constexpr int kCameraName1 = 28, kCameraName2 = 32, kCameraTriple1 = 36, kCameraName3 = 39, kCameraName4 = 43,
              kCameraTriple2 = 47, kCameraName5 = 50;

using commit_records::Append;
using commit_records::Bits;
using commit_records::LastIndex;
using commit_records::RealUid;
using commit_records::V4;
template <class T>
T* Append(ZWMap& map, ZWAreaColumn<T>& column) { return commit_records::Append(map, column, commit_records::kRecordGranule); }

uint32_t* CameraWord(ZWCameraRecord& r, int f) {
    return f == 0 ? &r.uid : f <= 8 ? &r.words[f - 1] : f >= 21 ? &r.fileWords[f - 21] : nullptr;
}

// Text of at most fieldSize - 1 characters from a payload field of width bytes, terminated.
void CopyText(char* field, size_t fieldSize, const ZWCommit& c, uint32_t at, uint32_t width) {
    std::memset(field, 0, fieldSize);
    if (!c.Has(at)) return;
    size_t n = c.size - at < width ? c.size - at : width;
    if (n > fieldSize - 1) n = fieldSize - 1;
    const char* src = reinterpret_cast<const char*>(c.payload + at);
    size_t len = 0;
    while (len < n && src[len]) ++len;
    std::memcpy(field, src, len);
}

void CameraName(ZWCameraRecord& r, int f, const ZWCommit& c, uint32_t at) {
    char name[16];
    CopyText(name, sizeof name, c, at, 16);
    std::memcpy(CameraWord(r, f), name, 16);
}

// Replaces the knot array with n knots (the first min(n, old) kept, the rest zero); 0 without memory.
int ResizeKnots(ZWSpline& s, int n) {
    ZWSplineKnot* k = n > 0 ? static_cast<ZWSplineKnot*>(EngineHeapAlloc(sizeof(ZWSplineKnot) * size_t(n))) : nullptr;
    if (n > 0 && !k) return 0;
    if (k) std::memset(static_cast<void*>(k), 0, sizeof(ZWSplineKnot) * size_t(n));
    const int keep = s.knots ? (s.knotCount < n ? s.knotCount : n) : 0;
    if (keep > 0) std::memcpy(static_cast<void*>(k), s.knots, sizeof(ZWSplineKnot) * size_t(keep));
    EngineHeapFree(s.knots);
    s.knots = k;
    s.knotCount = n;
    return 1;
}

void Rotate(Vec4& p, const Vec4& pivot, const Vec3& u, float c, float s) {
    const Vec3 v = MakeVec3(p.x - pivot.x, p.y - pivot.y, p.z - pivot.z);
    const Vec3 cr = MakeVec3(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const float d = (u.x * v.x + u.y * v.y + u.z * v.z) * (1.0f - c);
    p = {pivot.x + v.x * c + cr.x * s + u.x * d, pivot.y + v.y * c + cr.y * s + u.y * d,
         pivot.z + v.z * c + cr.z * s + u.z * d, 0.0f};
}

// The Bezier keys of a payload: count at 44, (a, b) pairs from 48; false when the count overruns the payload.
bool BezierKeys(const ZWCommit& c, uint32_t& n) {
    if (!c.Has(48)) return false;
    n = c.Word(44);
    return uint64_t(n) * 8 <= c.size - 48;
}

int FillBezierKeys(ZWBezier& b, const ZWCommit& c, uint32_t n) {
    b.pointCount = int32_t(n);
    if (!ZWMap::GrowList16(b)) return 0;
    for (uint32_t k = 0; k < n; ++k) b.points[k] = {c.Float(48 + 8 * k), c.Float(52 + 8 * k), 0.0f, 0.0f};
    return 1;
}

}  // namespace

void ApplyCameraCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x40000212u && kind != 0x40000213u && kind != 0x40000214u) return;
    *kindWord = 0;
    if (kind == 0x40000212u) {  // Add Camera
        if (!c.Has(68)) return;
        const uint32_t uid = c.Word(64);
        if (!RealUid(uid) || map.FindIndexByUid(kUidCamera, uid) >= 0) return;
        ZWCameraRecord* r = Append(map, map.m_cameras);
        if (!r) return;
        // InitMapCameraDefaults: view values 45 and 100, both float triples (0, 1, 10).
        r->uid = uid;
        *CameraWord(*r, kCameraKind) = c.Word(0);
        *CameraWord(*r, kCameraWordC) = c.Word(4);
        *CameraWord(*r, kCameraWordD) = c.Word(12);
        *CameraWord(*r, kCameraView1) = Bits(45.0f);
        *CameraWord(*r, kCameraView2) = Bits(100.0f);
        r->position = V4(c, 16), r->vectors[0] = V4(c, 32), r->vectors[1] = V4(c, 48);
        for (int t : {kCameraTriple1, kCameraTriple2})
            *CameraWord(*r, t + 1) = Bits(1.0f), *CameraWord(*r, t + 2) = Bits(10.0f);
        UidTableAdd(kUidCamera, uid, LastIndex(map, map.m_cameras));
        map.ResolveLinks();
        return;
    }
    ZWCameraRecord* r = map.m_cameras.At(map.GetCurrentArea(), map.FindIndexByUid(kUidCamera, c.Word(0)));
    if (!r) return;
    if (kind == 0x40000213u) {  // Update Camera: kind, C, B, view values, placement, f21-f27
        if (!c.Has(100)) return;
        *CameraWord(*r, kCameraKind) = c.Word(4);
        *CameraWord(*r, kCameraWordC) = c.Word(8);
        *CameraWord(*r, kCameraWordB) = c.Word(12);
        *CameraWord(*r, kCameraView1) = c.Word(16);
        *CameraWord(*r, kCameraView2) = c.Word(20);
        r->position = V4(c, 24), r->vectors[0] = V4(c, 40), r->vectors[1] = V4(c, 56);
        for (int k = 0; k < 7; ++k) r->fileWords[k] = c.Word(72 + 4 * k);
        return;
    }
    if (!c.Has(108)) return;  // Set Camera Splines
    CameraName(*r, kCameraName1, c, 4);
    CameraName(*r, kCameraName2, c, 20);
    CameraName(*r, kCameraName3, c, 36);
    CameraName(*r, kCameraName4, c, 52);
    CameraName(*r, kCameraName5, c, 68);
    for (int k = 0; k < 3; ++k) {
        *CameraWord(*r, kCameraTriple1 + k) = c.Word(84 + 4 * k);
        *CameraWord(*r, kCameraTriple2 + k) = c.Word(96 + 4 * k);
    }
}

void ApplySplineCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if ((kind < 0x40000215u || kind > 0x4000021au) && kind != 0x40000379u && kind != 0x4000037au &&
        kind != 0x400003f0u)
        return;
    *kindWord = 0;
    if (kind == 0x40000215u) {  // Add Spline
        if (!c.Has(68)) return;
        const uint32_t uid = c.Word(64);
        if (!RealUid(uid) || map.FindIndexByUid(kUidSpline, uid) >= 0) return;
        ZWSpline* s = Append(map, map.m_splines);
        if (!s || !ResizeKnots(*s, 2)) {
            if (s) --map.m_splines.count[map.GetCurrentArea()];
            return;
        }
        s->uid = uid;
        CopyText(s->name, sizeof s->name, c, 0, 32);
        s->tangentMode = 2;
        s->knots[0].position = V4(c, 32), s->knots[1].position = V4(c, 48);
        const uint32_t preset = c.Word(68);
        if ((c.size >= 72 && c.size < 80) || (c.size >= 80 && preset >= 256)) s->fileValue = preset;
        if (c.Has(80)) s->knots[0].words[0] = c.Word(72), s->knots[1].words[0] = c.Word(76);
        s->UpdateLengths();
        UidTableAdd(kUidSpline, uid, LastIndex(map, map.m_splines));
        map.ResolveLinks();
        return;
    }
    const int i = map.FindIndexByUid(kUidSpline, c.Word(0));
    ZWSpline* s = map.m_splines.At(map.GetCurrentArea(), i);
    if (!s) return;
    const int n = s->knots ? s->knotCount : 0;
    const int32_t index = int32_t(c.Word(4));
    switch (kind) {
    case 0x40000216u:  // Rename Spline; a name from "<" deletes it
        if (!c.Has(5)) return;
        if (c.payload[4] == '<') map.DeleteSpline(i, 1);
        else CopyText(s->name, sizeof s->name, c, 4, 32);
        break;
    case 0x40000217u:  // Update Spline knot
        if (!c.Has(24) || index < 0 || index >= n) return;
        s->knots[index].position = V4(c, 8);
        s->knots[index].words[0] = c.Has(28) ? c.Word(24) : 0u;
        break;
    case 0x40000218u: {  // Add Spline knot before the index, or at the end for -1
        if (!c.Has(24) || (index != -1 && (index < 0 || index > n))) return;
        const int at = index == -1 ? n : index;
        if (!ResizeKnots(*s, n + 1)) return;
        std::memmove(static_cast<void*>(s->knots + at + 1), s->knots + at, sizeof(ZWSplineKnot) * size_t(n - at));
        std::memset(static_cast<void*>(s->knots + at), 0, sizeof(ZWSplineKnot));
        s->knots[at].position = V4(c, 8);
        s->UpdateLengths();
        break;
    }
    case 0x40000219u:  // Delete Spline knot
        if (!c.Has(8) || index < 0 || index >= n) return;
        std::memmove(static_cast<void*>(s->knots + index), s->knots + index + 1,
                     sizeof(ZWSplineKnot) * size_t(n - index - 1));
        --s->knotCount;
        break;
    case 0x4000021au: {  // Spline set properties
        if (!c.Has(12)) return;
        uint32_t flags = c.Word(8);
        s->tangentMode = int32_t(c.Word(4));
        if (!(flags & 8u)) {
            flags |= 8u;
            for (int k = 0; k < n && k < 20; ++k)
                if (flags & (1u << (8 + k))) s->knots[k].words[0] |= 1u;
            flags &= ~0x0FFFFF00u;
        }
        s->flags = flags;
        break;
    }
    case 0x40000379u:  // Move Spline
        if (!c.Has(16)) return;
        for (int k = 0; k < n; ++k)
            s->knots[k].position.x += c.Float(4), s->knots[k].position.y += c.Float(8),
                s->knots[k].position.z += c.Float(12);
        break;
    case 0x4000037au: {  // Rotate Spline about an axis through a knot
        if (!c.Has(16) || index < 0 || index >= n || c.Word(8) > 2) return;
        const float angle = c.Float(12) * 0.017453292f;
        if (!std::isfinite(angle)) return;
        const uint32_t axis = c.Word(8);
        const Vec3 u = MakeVec3(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
        const Vec4 pivot = s->knots[index].position;
        for (int k = 0; k < n; ++k) Rotate(s->knots[k].position, pivot, u, std::cos(angle), std::sin(angle));
        break;
    }
    case 0x400003f0u: if (c.Has(12)) s->fileValues[0] = c.Word(4), s->fileValues[1] = c.Word(8); break;
    default: break;
    }
}

void ApplyBezierCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if (kind != 0x4000024bu && kind != 0x4000024cu && kind != 0x4000024du) return;
    *kindWord = 0;
    const uint32_t uid = c.Word(0);
    if (kind == 0x4000024bu) {  // Add Bezier: n keys, all within the payload
        uint32_t n = 0;
        if (!BezierKeys(c, n) || !RealUid(uid) || map.FindIndexByUid(kUidBezier, uid) >= 0) return;
        ZWBezier* b = Append(map, map.m_beziers);
        if (!b) return;
        b->uid = uid;
        CopyText(b->name, sizeof b->name, c, 4, 32);
        b->fileValue1 = c.Word(36);
        b->fileValue2 = c.Word(40);
        if (!FillBezierKeys(*b, c, n)) {
            --map.m_beziers.count[map.GetCurrentArea()];
            return;
        }
        UidTableAdd(kUidBezier, uid, LastIndex(map, map.m_beziers));
        map.ResolveLinks();
        return;
    }
    const int i = map.FindIndexByUid(kUidBezier, uid);
    ZWBezier* b = map.m_beziers.At(map.GetCurrentArea(), i);
    if (!b) return;
    if (kind == 0x4000024du) {
        map.DeleteBezier(i, 1);
        return;
    }
    uint32_t n = 0;
    if (!BezierKeys(c, n)) return;  // Update Bezier
    CopyText(b->name, sizeof b->name, c, 4, 32);
    b->fileValue2 = c.Word(40);
    FillBezierKeys(*b, c, n);
}
