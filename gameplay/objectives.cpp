#include "gameplay/objectives.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/core/console.h"
#include "game/dev_files.h"

QenObjectiveHooks g_QenObjectiveHooks;

// Reading helpers; named, not anonymous: the library builds as one unit per batch.
namespace objxml {

bool IsElement(KSLXmlElement e, const char* name) { return strcasecmp(e.Name(), name) == 0; }

// A field of an element: its child element's text, else its attribute; null when it has neither.
const char* Field(KSLXmlElement e, const char* name) {
    if (KSLXmlElement c = XmlFindChild(e, name)) return c.Text();
    return e.Attribute(name);
}

bool Float(const char* text, float& out) {
    if (!text) return false;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool Hex(const char* text, uint32_t& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (end == text) return false;
    out = uint32_t(v);
    return true;
}

bool IsActiveState(int32_t s) { return s >= kObjectivePartialActive && s <= kObjectiveActive; }

float DistanceSquared(const Vec3& a, const Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace objxml

ObjectiveMarkerPlacement PlaceObjectiveMarker(const Matrix4& view, const Matrix4& proj, const Vec3& target,
                                              float stageAspect, float screenAspect) {
    float e[4], c[4];
    const float p[4] = {target.x, target.y, target.z, 1.0f};
    for (int k = 0; k < 4; ++k) e[k] = p[0] * view.m[0][k] + p[1] * view.m[1][k] + p[2] * view.m[2][k] + view.m[3][k];
    for (int k = 0; k < 4; ++k)
        c[k] = e[0] * proj.m[0][k] + e[1] * proj.m[1][k] + e[2] * proj.m[2][k] + e[3] * proj.m[3][k];
    ObjectiveMarkerPlacement m{0.0f, 0.0f, 0, c[3] > 0.0f};
    if (m.inFront) {
        m.x = c[0] / c[3];
        m.y = -c[1] / c[3];  // the HUD's y runs down
        // Beyond the side edge the marker sits on it, its height falling to the middle between 1 and 3 widths.
        const float ax = std::fabs(m.x);
        if (ax > 1.0f) {
            m.y *= std::clamp((3.0f - ax) * 0.5f, 0.0f, 1.0f);
            m.x = m.x > 0.0f ? 1.0f : -1.0f;
        }
    } else {
        // Behind the camera: on the side edge the target lies towards, at mid height.
        m.x = c[0] >= 0.0f ? 1.0f : -1.0f;  // undivided: the sign of the camera's own right axis
        m.y = 0.0f;
    }
    if (stageAspect > 0.0f && screenAspect > 0.0f) {
        if (stageAspect > screenAspect) m.y *= stageAspect / screenAspect;
        else m.x *= screenAspect / stageAspect;
    }
    if (m.x < -0.85f) m.x = -0.85f, m.edge = 1;
    else if (m.x > 0.85f) m.x = 0.85f, m.edge = 2;
    if (m.y > 0.8f) {
        m.y = 0.8f;
        if (m.inFront && !m.edge) m.edge = 3;
    } else if (m.y < -0.85f) {
        m.y = -0.85f;
        if (m.inFront && !m.edge) m.edge = 4;
    }
    return m;
}

int32_t QenObjectives::TargetMarkerFlag() const { return g_bUseEasyObjectives ? 0 : targetMarkerFlag; }

QenObjectives& QenObjectives::Get() {
    static QenObjectives instance;
    return instance;
}

// Appends the element's record and reads it and its sub-objectives; the record's index.
int32_t QenObjectives::ReadObjective(KSLXmlElement e, int32_t parent) {
    std::vector<ObjectiveRecord>& t = Table();
    const int32_t index = int32_t(t.size());
    t.emplace_back();
    {
        ObjectiveRecord& r = t.back();
        std::memset(&r, 0, sizeof r);
        r.parent = parent;
        r.depth = m_nesting;
        r.displayOrder = index;
        const char* id = objxml::Field(e, "id");
        std::snprintf(r.name, sizeof r.name, "%s", id ? id : "");
        for (char* c = r.name; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
        std::snprintf(r.titleKey, sizeof r.titleKey, "%s_TITLE", r.name);
        std::snprintf(r.bodyKey, sizeof r.bodyKey, "%s_BODY", r.name);
        const char* type = objxml::Field(e, "type");
        r.type = type && strcasecmp(type, "partial") == 0 ? 1 : 0;
        if (KSLXmlElement w = XmlFindChild(e, "waypoint")) {
            float x = 0, y = 0, z = 0;
            uint32_t uid = 0;
            if (objxml::Float(objxml::Field(w, "x"), x) && objxml::Float(objxml::Field(w, "y"), y) &&
                objxml::Float(objxml::Field(w, "z"), z)) {
                r.waypointKind = kWaypointPosition;
                r.waypoint = {x * 100.0f, y * 100.0f, -z * 100.0f, 0.0f};  // metres, z up -> game units
            } else if (objxml::Hex(objxml::Field(w, "content"), uid)) {
                r.waypointKind = kWaypointContent, r.waypointTarget = uid;
            } else if (objxml::Hex(objxml::Field(w, "npc"), uid)) {
                r.waypointKind = kWaypointCharacter, r.waypointTarget = uid;
            }
        }
    }
    ++m_nesting;
    int refused = 0;
    for (KSLXmlElement c = e.FirstChild(); c; c = c.NextSibling()) {
        if (!objxml::IsElement(c, "objective")) continue;
        // Nesting deeper than the screens show is bad data: refused, so the reading's depth stays bounded.
        if (t[size_t(index)].subCount >= ObjectiveRecord::kMaxSubs || m_nesting >= kMaxDepth) {
            ++refused;
            continue;
        }
        const int32_t sub = ReadObjective(c, index);
        ObjectiveRecord& r = t[size_t(index)];  // the table may have moved
        r.subs[r.subCount++] = sub;
    }
    --m_nesting;
    if (refused)
        ConsolePrint("Objectives: \"%s\" holds %d sub-objectives at depth %d; %d more refused\n", t[size_t(index)].name,
                     int(t[size_t(index)].subCount), int(t[size_t(index)].depth), refused);
    return index;
}

void QenObjectives::ProcessDocument(KSLXmlElement root) {
    if (!root || std::strcmp(root.Name(), "objectives") != 0) {
        ConsolePrint("Objectives: the document's root is \"%s\", not \"objectives\": refused\n",
                     root ? root.Name() : "");
        m_refused = true;
        return;
    }
    m_nesting = 0;
    for (KSLXmlElement e = root.FirstChild(); e; e = e.NextSibling())
        if (objxml::IsElement(e, "objective")) ReadObjective(e, -1);
}

void QenObjectives::SetCurrentMap(int32_t map) {
    if (SelectMap(map)) m_current = -1, m_sortedCount = 0;
}

void QenObjectives::ClearMaps() {
    ClearTables();
    m_current = -1;
    m_sortedCount = 0;
    hintShown = 0;
    markerOn = true;
}

int32_t QenObjectives::FindIndex(const char* name) const {
    const std::vector<ObjectiveRecord>* t = CurrentTable();
    if (!t || !name) return -1;
    for (size_t i = 0; i < t->size(); ++i)
        if (strcasecmp((*t)[i].name, name) == 0) return int32_t(i);
    return -1;
}

ObjectiveRecord* QenObjectives::Find(const char* name) { return GetRecord(FindIndex(name)); }

bool QenObjectives::IsCompleted(const char* name) const {
    const ObjectiveRecord* r = GetRecord(FindIndex(name));
    return r && r->state == kObjectiveCompleted;
}

bool QenObjectives::IsActive(const char* name) const {
    const ObjectiveRecord* r = GetRecord(FindIndex(name));
    return r && objxml::IsActiveState(r->state);
}

int32_t QenObjectives::CountActive() const {
    int32_t n = 0;
    for (int32_t i = 0; i < GetCount(); ++i) n += objxml::IsActiveState(GetRecord(i)->state);
    return n;
}

int32_t QenObjectives::CountCompleted() const {
    int32_t n = 0;
    for (int32_t i = 0; i < GetCount(); ++i) n += GetRecord(i)->state == kObjectiveCompleted;
    return n;
}

int32_t QenObjectives::FindNth(int32_t n) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (objxml::IsActiveState(GetRecord(i)->state) && n-- == 0) return i;
    return -1;
}

const ObjectiveRecord* QenObjectives::GetNthActive(int32_t n) const { return GetRecord(FindNth(n)); }

const ObjectiveRecord* QenObjectives::GetNthCompleted(int32_t n) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (GetRecord(i)->state == kObjectiveCompleted && n-- == 0) return GetRecord(i);
    return nullptr;
}

bool QenObjectives::IsNthActiveCurrent(int32_t n) const {
    const int32_t i = FindNth(n);
    return i >= 0 && i == m_current;
}

void QenObjectives::SetNthActiveCurrent(int32_t n) {
    const int32_t i = FindNth(n);
    if (i >= 0) m_current = i;
}

void QenObjectives::Changed(int32_t index) {
    if (g_QenObjectiveHooks.changed) g_QenObjectiveHooks.changed(index);
}

void QenObjectives::ShowMessage(const char* name) {
    const int32_t i = FindIndex(name);
    if (i >= 0 && g_QenObjectiveHooks.showMessage) g_QenObjectiveHooks.showMessage(i);
}

void QenObjectives::Start(const char* name) {
    const int32_t index = FindIndex(name);
    ObjectiveRecord* r = GetRecord(index);
    if (!r) return;
    r->state = kObjectiveActive;
    r->unread = 1;
    for (int s = 0; s < r->subCount; ++s)
        if (ObjectiveRecord* sub = GetRecord(r->subs[s]); sub && sub->type == 1) sub->state = kObjectivePartialActive;
    if (ObjectiveRecord* parent = GetRecord(r->parent)) parent->state = kObjectiveParentActive;
    Changed(index);
    if (g_QenObjectiveHooks.showMessage) g_QenObjectiveHooks.showMessage(index);
}

void QenObjectives::Complete(const char* name) {
    const int32_t index = FindIndex(name);
    ObjectiveRecord* r = GetRecord(index);
    if (!r || !objxml::IsActiveState(r->state)) return;
    r->state = kObjectiveCompleted;
    r->unread = 0;
    if (m_current == index) m_current = -1;
    const int32_t parentIndex = r->parent;
    const bool partial = r->type == 1;
    Changed(index);
    ObjectiveRecord* parent = GetRecord(parentIndex);
    if (!parent) return;
    bool all = true;
    for (int s = 0; s < parent->subCount; ++s) {
        const ObjectiveRecord* sub = GetRecord(parent->subs[s]);
        all = all && sub && sub->state == kObjectiveCompleted;
    }
    if (all) {
        parent->state = kObjectiveCompleted;
        parent->unread = 0;
        if (m_current == parentIndex) m_current = -1;
        Changed(parentIndex);
    } else if (partial) {
        SelectNearestSub(parent->name);
        if (g_QenObjectiveHooks.showMessage) g_QenObjectiveHooks.showMessage(parentIndex);
    }
}

void QenObjectives::Deactivate(const char* name) {
    const int32_t index = FindIndex(name);
    if (ObjectiveRecord* r = GetRecord(index)) {
        r->state = kObjectiveNotStarted, r->unread = 0;
        Changed(index);
    }
}

int32_t QenObjectives::SetCurrent(const char* name) {
    const int32_t index = FindIndex(name);
    if (index < 0) return -1;
    const ObjectiveRecord* r = GetRecord(index);
    if (r->subCount > 0) SelectNearestSub(name);
    else m_current = index;
    return index;
}

void QenObjectives::ClearCurrent(const char* name) {
    const int32_t index = FindIndex(name);
    if (index >= 0 && index == m_current) m_current = -1;
}

void QenObjectives::SelectNearestSub(const char* name) {
    const ObjectiveRecord* r = GetRecord(FindIndex(name));
    m_current = -1;
    if (!r) return;
    Vec3 player{};
    const bool known = g_QenObjectiveHooks.playerPosition && g_QenObjectiveHooks.playerPosition(player);
    float best = 0.0f;
    for (int s = 0; s < r->subCount; ++s) {
        const ObjectiveRecord* sub = GetRecord(r->subs[s]);
        Vec3 at{};
        if (!sub || !objxml::IsActiveState(sub->state) || !GetWaypoint(*sub, at)) continue;
        if (at.x == 0.0f && at.y == 0.0f && at.z == 0.0f) continue;
        const float d = known ? objxml::DistanceSquared(at, player) : 0.0f;
        if (m_current < 0 || d < best) m_current = r->subs[s], best = d;
    }
}

void QenObjectives::SetCypherState(const char* name, int32_t value) {
    const int32_t index = FindIndex(name);
    if (ObjectiveRecord* r = GetRecord(index)) {
        r->cypherState = value;
        Changed(index);
    }
}

void QenObjectives::SetOrder(int32_t index, int32_t position) {
    ObjectiveRecord* r = GetRecord(index);
    if (!r) return;
    const int32_t from = r->displayOrder;
    const int32_t to = std::clamp(position, int32_t(0), GetCount() - 1);
    for (int32_t i = 0; i < GetCount(); ++i) {
        ObjectiveRecord* o = GetRecord(i);
        if (i == index) continue;
        if (to < from && o->displayOrder >= to && o->displayOrder < from) ++o->displayOrder;
        if (to > from && o->displayOrder > from && o->displayOrder <= to) --o->displayOrder;
    }
    r->displayOrder = to;
}

void QenObjectives::Reset() {
    m_current = -1;
    m_sortedCount = 0;
    hintShown = 0;
    std::vector<ObjectiveRecord>& t = Table();
    for (ObjectiveRecord& r : t) r.state = 0, r.unread = 0, r.pathFollowed = 0;
}

bool QenObjectives::Sorts(int32_t a, int32_t b) const {
    const ObjectiveRecord &x = *GetRecord(a), &y = *GetRecord(b);
    if (x.state != y.state) return x.state > y.state;
    return x.displayOrder < y.displayOrder;
}

int32_t QenObjectives::SortActive() {
    m_sortedCount = 0;
    for (int32_t i = 0; i < GetCount() && m_sortedCount < kMaxSorted; ++i) {
        const ObjectiveRecord* r = GetRecord(i);
        if (r->state != 0 && r->depth == 0) m_sorted[m_sortedCount++] = i;
    }
    std::stable_sort(m_sorted, m_sorted + m_sortedCount, [this](int32_t a, int32_t b) { return Sorts(a, b); });
    return m_sortedCount;
}

int32_t QenObjectives::SortedIndex(int32_t position) const {
    return position >= 0 && position < m_sortedCount && GetRecord(m_sorted[position]) ? m_sorted[position] : -1;
}

int32_t QenObjectives::GetSortedSub(int32_t sortedPosition, int32_t i) const {
    const ObjectiveRecord* r = GetRecord(SortedIndex(sortedPosition));
    if (!r || i < 0 || i >= r->subCount) return -1;
    int32_t subs[ObjectiveRecord::kMaxSubs];
    int32_t n = 0;
    for (int s = 0; s < r->subCount && s < ObjectiveRecord::kMaxSubs; ++s)
        if (GetRecord(r->subs[s])) subs[n++] = r->subs[s];
    std::stable_sort(subs, subs + n, [this](int32_t a, int32_t b) { return Sorts(a, b); });
    return i < n ? subs[i] : -1;
}

bool QenObjectives::IsWaypointEnabled(const char* name) const {
    const int32_t index = FindIndex(name);
    const ObjectiveRecord* r = GetRecord(index);
    if (!r || !objxml::IsActiveState(r->state)) return false;
    if (r->subCount == 0) return index != m_current && r->waypointKind != kWaypointNone;
    for (int s = 0; s < r->subCount; ++s) {
        const ObjectiveRecord* sub = GetRecord(r->subs[s]);
        if (sub && sub->type == 1 && objxml::IsActiveState(sub->state) && r->subs[s] != m_current &&
            sub->waypointKind != kWaypointNone)
            return true;
    }
    return false;
}

bool QenObjectives::GetOwnWaypoint(const ObjectiveRecord& r, Vec3& out) const {
    out = MakeVec3(0.0f, 0.0f, 0.0f);
    switch (r.waypointKind) {
    case kWaypointPosition: out = MakeVec3(r.waypoint.x, r.waypoint.y, r.waypoint.z); return true;
    case kWaypointContent:
    case kWaypointCharacter:
        // A missing target gives the origin.
        if (!g_QenObjectiveHooks.targetPosition ||
            !g_QenObjectiveHooks.targetPosition(r.waypointKind, r.waypointTarget, out))
            out = MakeVec3(0.0f, 0.0f, 0.0f);
        return true;
    default: return false;
    }
}

bool QenObjectives::GetWaypoint(const ObjectiveRecord& r, Vec3& out) const {
    if (r.pathCount > 0 && r.pathFollowed >= 0 && r.pathFollowed < r.pathCount &&
        r.pathCount <= ObjectiveRecord::kMaxPathPoints) {
        const ObjectivePathPoint& p = r.path[r.pathFollowed];
        ObjectiveRecord point{};
        point.waypointKind = p.kind;
        point.waypoint = p.position;
        point.waypointTarget = p.target;
        return GetOwnWaypoint(point, out);
    }
    return GetOwnWaypoint(r, out);
}

bool QenObjectives::MarkerTarget(const Vec3& player, Vec3& out) {
    ObjectiveRecord* r = GetRecord(m_current);
    if (!r || !GetWaypoint(*r, out)) return false;
    // Within 200 units of a path point the marker moves on to the next.
    if (r->pathCount > 0 && r->pathFollowed < r->pathCount - 1 && objxml::DistanceSquared(out, player) < 40000.0f) {
        ++r->pathFollowed;
        GetWaypoint(*r, out);
    }
    return true;
}
