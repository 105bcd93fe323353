#include "world/streaming/preset_runtime.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "app/core/hash.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/game_map.h"
#include "world/uid_table.h"

PresetRuntimeServices g_PresetRuntimeServices = {};

namespace {

constexpr int kMaxPresetSlots = 128;
constexpr int kKindContent = 5, kKindLight = 7, kKindSoundSource = 12, kKindParticles = 14, kKindConstraint = 32;
constexpr int kEventStart = 1, kEventDamage = 2, kEventWaitAnimation = 3, kEventWait = 4, kEventToggle = 5;

using Link = std::pair<int32_t, int32_t>;  // (kind, record index)

struct PendingEvent {
    float countdown;
    const ZWPresetEvent* event;
    int instance;
};

struct ToggleTimer {
    // Fixed timing, hundredths of a second.
    int32_t instance, offMinimum, offRange, onTime;
    // State.
    uint32_t nextSwitch;
    int32_t state;
    std::vector<Link> targets;
};

std::vector<std::vector<Link>> s_resolved;
std::vector<PendingEvent> s_pending;
std::map<std::pair<int, const ZWPresetEvent*>, ToggleTimer> s_toggles;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float Float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

const ZWPreset* PresetOf(QenMap& map, int instance) {
    const ZWPresetRef* ref = map.m_presetRefs.At(map.GetCurrentArea(), instance);
    if (!ref || ref->presetIndex < 0 || size_t(ref->presetIndex) >= map.m_presets.size()) return nullptr;
    return &map.m_presets[size_t(ref->presetIndex)];
}

Vec3 Normalised(const Vec3& v, const Vec3& fallback) {
    const float l = Vec3Length(v);
    return l > 0.0f ? Vec3Scale(v, 1.0f / l) : fallback;
}

// A direction as the first axis and its quarter turn about the vertical as the second.
void AxesFromDirection(const Vec3& direction, Vec3& a, Vec3& b) {
    if (Vec3LengthSquared(direction) <= 0.0f) {
        a = MakeVec3(1, 0, 0), b = MakeVec3(0, 1, 0);
        return;
    }
    a = Normalised(direction, MakeVec3(1, 0, 0));
    b = Normalised(MakeVec3(a.y, -a.x, a.z), MakeVec3(0, 1, 0));
}

Matrix4 Frame(const Vec3& a, const Vec3& b) {
    const Vec3 c = Vec3Cross(a, b);
    return Matrix4{{{a.x, a.y, a.z, 0}, {b.x, b.y, b.z, 0}, {c.x, c.y, c.z, 0}, {0, 0, 0, 1}}};
}

void UpdatePresetRefOrientation(QenMap& map, int instance, const Link& first) {
    const int area = map.GetCurrentArea();
    Vec3 a = MakeVec3(1, 0, 0), b = MakeVec3(0, 1, 0);
    switch (first.first) {
    case kKindContent:
        if (const ZWContent* c = map.m_content.At(area, first.second))
            a = MakeVec3(c->orientationA.x, c->orientationA.y, c->orientationA.z),
            b = MakeVec3(c->orientationB.x, c->orientationB.y, c->orientationB.z);
        break;
    case kKindConstraint:
        if (const ZWConstraint* c = map.m_constraints.At(area, first.second))
            a = MakeVec3(c->axis1.x, c->axis1.y, c->axis1.z), b = MakeVec3(c->axis2.x, c->axis2.y, c->axis2.z);
        break;
    case kKindSoundSource:
        if (const ZWWaterSource* s = map.m_waterSources.At(area, first.second))
            AxesFromDirection(MakeVec3(s->vector.x, s->vector.y, s->vector.z), a, b);
        break;
    case kKindParticles:
        // The particle system's own emission direction, not the content item of the same index.
        if (const ZWParticleSystemInstance* p = map.m_particleSystems.At(area, first.second))
            AxesFromDirection(MakeVec3(p->directionMax.x, p->directionMax.y, p->directionMax.z), a, b);
        break;
    default:
        break;
    }
    const ZWPreset* preset = PresetOf(map, instance);
    ZWPresetRef* ref = map.m_presetRefs.At(area, instance);
    if (!preset || !ref) return;
    const auto& v = preset->vectors;
    Matrix4 object = Frame(a, b), frame = Frame(MakeVec3(v[1][0], v[1][1], v[1][2]), MakeVec3(v[2][0], v[2][1], v[2][2]));
    Matrix4 transposed;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed.m[r][c] = frame.m[c][r];
    Matrix4 product;
    Matrix4Multiply(product, object, transposed);
    ref->axisX = {product.m[0][0], product.m[0][1], product.m[0][2], product.m[0][3]};
    ref->axisY = {product.m[1][0], product.m[1][1], product.m[1][2], product.m[1][3]};
}

int32_t LinkKey(QenMap& map, int kind, int index) {
    const int area = map.GetCurrentArea();
    if (kind == kKindContent) {
        const ZWContent* c = map.m_content.At(area, index);
        return c ? c->assetRef : -1;
    }
    if (kind == kKindLight || kind == kKindSoundSource || kind == kKindConstraint) return 0;
    if (kind == kKindParticles) {
        const ZWParticleSystemInstance* p = map.m_particleSystems.At(area, index);
        return p ? int32_t(HashFileName(p->systemName)) : -1;
    }
    return -1;
}

void ResolvePresetRefLinks(QenMap& map, int instance, const std::vector<uint32_t>& links) {
    const ZWPreset* preset = PresetOf(map, instance);
    if (!preset) return;
    Link table[kMaxPresetSlots];
    for (Link& l : table) l = {-1, -1};
    int count = 0;
    bool failed = false;
    for (size_t k = 0; k + 1 < links.size(); k += 2) {
        const uint32_t kind = links[k], uid = links[k + 1];
        if (uid == 0 || uid == 0xFFFFFFFFu || kind < 1 || kind > 57) {
            failed = true;
            break;
        }
        const int index = kind < 38 ? UidTableFind(int(kind), map.GetCurrentArea(), uid)
                                    : map.FindIndexByUidAnyArea(int(kind), uid);
        if (index < 0) {
            failed = true;
            break;
        }
        const int32_t key = LinkKey(map, int(kind), index);
        int slot = -1;
        for (size_t s = 0; s < preset->slots.size() && s < size_t(kMaxPresetSlots) && slot < 0; ++s)
            if (preset->slots[s].targetKind == kind && int32_t(preset->slots[s].key) == key && table[s].second == -1)
                slot = int(s);
        if (slot < 0) {
            failed = true;
            break;
        }
        table[slot] = {int32_t(kind), index};
        ++count;
    }
    std::vector<Link>& out = s_resolved[size_t(instance)];
    // A failed resolve leaves no stale links behind.
    if (failed) {
        out.clear();
        return;
    }
    out.assign(table, table + count);
    if (count >= 1) UpdatePresetRefOrientation(map, instance, out[0]);
}

void ApplyContentAction(QenMap& map, int instance, int content, uint32_t action, uint32_t p1, uint32_t p2,
                        const void* source) {
    ZWContent* c = map.m_content.At(map.GetCurrentArea(), content);
    if (!c) return;
    const uint32_t h = c->modelInstance;
    switch (action) {
    case 1:
        c->flags &= ~4u;
        if (h && g_PresetRuntimeServices.setModelHidden) g_PresetRuntimeServices.setModelHidden(h, 0);
        if (g_PresetRuntimeServices.showContentBody) g_PresetRuntimeServices.showContentBody(map, content);
        break;
    case 2:
        if (g_PresetRuntimeServices.suspendContentBody) g_PresetRuntimeServices.suspendContentBody(map, content);
        if (h && g_PresetRuntimeServices.setModelHidden) g_PresetRuntimeServices.setModelHidden(h, 1);
        c->flags |= 4u;
        break;
    case 3:
        if (h && g_PresetRuntimeServices.playModelAnimation) g_PresetRuntimeServices.playModelAnimation(h, p1, 0.0f);
        break;
    case 4: {
        const ZWAsset* asset = map.GetAssetOfKind(kKindContent, c->assetRef);
        const uint32_t physics = asset ? asset->flags & 3u : 0u;
        if (physics == 2 || physics == 3) c->word4 = (c->word4 | 0x10u) & ~0x20u;
        if (h && g_PresetRuntimeServices.hasContentBody && g_PresetRuntimeServices.hasContentBody(h)) {
            if (g_PresetRuntimeServices.setContentBodyMotion) g_PresetRuntimeServices.setContentBodyMotion(h, 1);
        } else if (g_PresetRuntimeServices.setContentCollisionLayer) {
            g_PresetRuntimeServices.setContentCollisionLayer(map, content, 2);
        }
        const ZWPresetRef* ref = map.m_presetRefs.At(map.GetCurrentArea(), instance);
        const float f = Float(p1);
        if (ref && g_PresetRuntimeServices.pushContentBody)
            g_PresetRuntimeServices.pushContentBody(map, content, {ref->axisY.x * f, ref->axisY.y * f, ref->axisY.z * f, 0.0f});
        break;
    }
    case 5: {
        const float radius = Float(p2) > 0.0f ? Float(p2) : 300.0f;
        if (g_PresetRuntimeServices.addExplosion) g_PresetRuntimeServices.addExplosion(int(p1), c->position, radius, 1500000.0f, source);
        break;
    }
    case 6:
        if (g_PresetRuntimeServices.setContentTrackedSound) g_PresetRuntimeServices.setContentTrackedSound(map, content, p1 ? float(p1) * 0.01f : 1.0f);
        break;
    case 7:
        if (g_PresetRuntimeServices.setContentTrackedSound) g_PresetRuntimeServices.setContentTrackedSound(map, content, 0.0f);
        break;
    default:
        break;
    }
}

void ApplyLightAction(QenMap& map, int light, uint32_t action) {
    ZWLight* l = map.m_lights.At(map.GetCurrentArea(), light);
    if (!l) return;
    if (action == 1) l->flags = (l->flags & ~0x10u) | 1u;
    else if (action == 2) l->flags |= 0x10u;
}

// The sound source's on switch is flag bit 1 of its record word.
void ApplySoundSourceAction(QenMap& map, int index, uint32_t action) {
    ZWWaterSource* s = map.m_waterSources.At(map.GetCurrentArea(), index);
    if (!s) return;
    if (action == 1) s->word |= 2u;
    else if (action == 2) s->word &= ~2u;
}

void ApplyConstraintAction(QenMap& map, int index, uint32_t action) {
    ZWConstraint* c = map.m_constraints.At(map.GetCurrentArea(), index);
    if (!c) return;
    if (action == 1 && g_PresetRuntimeServices.activateConstraint) g_PresetRuntimeServices.activateConstraint(map, index);
    if (action == 2) {
        c->flags |= 0x80u;
        map.ReleaseConstraint(index);
    }
}

bool CountsForCollection(const void* source) {
    uint32_t words[8];
    if (!source) return false;
    std::memcpy(words, source, sizeof words);
    return words[7] == 0;
}

bool ApplyParticleSystemAction(QenMap& map, uint32_t action, int index, const void* source) {
    ZWParticleSystemInstance* p = map.m_particleSystems.At(map.GetCurrentArea(), index);
    if (!p) return false;
    if (action == 2) {
        map.SwitchParticleSystem(index, 0, 0);
        return true;
    }
    if (action != 1) return false;
    bool on = true;
    if (std::strcmp(p->systemName, kQenFloatingFireDefinition) == 0 && g_PresetRuntimeServices.waterSurfaceHeight)
        on = !(p->position.z > -g_PresetRuntimeServices.waterSurfaceHeight(p->position.x, p->position.y));
    if (on) map.SwitchParticleSystem(index, 1, 0);
    (void)source;
    return true;
}

void Queue(const ZWPresetEvent* event, int instance) {
    if (event->next) s_pending.push_back({event->next->value1, event->next.get(), instance});
}

void RunPresetEvent(QenMap& map, int instance, const ZWPresetEvent& event, const void* source) {
    if (instance < 0 || size_t(instance) >= s_resolved.size()) return;
    const std::vector<Link> links = s_resolved[size_t(instance)];
    for (size_t i = 0; i < links.size() && i < event.actions.size(); ++i) {
        const Link& l = links[i];
        const ZWPresetAction& a = event.actions[i];
        switch (l.first) {
        case kKindContent:
            ApplyContentAction(map, instance, l.second, a.action, a.param1, a.param2, source);
            if (event.kind == kEventDamage && event.value1 <= 0.0f)
                if (ZWContent* c = map.m_content.At(map.GetCurrentArea(), l.second)) c->word4 &= ~(0xFFu << 11);
            break;
        case kKindLight: ApplyLightAction(map, l.second, a.action); break;
        case kKindSoundSource: ApplySoundSourceAction(map, l.second, a.action); break;
        case kKindConstraint: ApplyConstraintAction(map, l.second, a.action); break;
        case kKindParticles:
            if (ApplyParticleSystemAction(map, a.action, l.second, source))
                for (auto& [key, timer] : s_toggles)
                    if (key.first == instance)
                        std::erase_if(timer.targets, [&](const Link& t) { return t == l; });
            break;
        default: break;
        }
    }
}

void StartPresetToggle(int instance, const ZWPresetEvent& event) {
    if (size_t(instance) >= s_resolved.size() || s_resolved[size_t(instance)].empty()) return;
    const std::vector<Link>& links = s_resolved[size_t(instance)];
    ToggleTimer t = {};
    t.instance = instance;
    t.offMinimum = int32_t(event.value1 * 100.0f);
    t.offRange = int32_t((Float(event.value2) - event.value1) * 100.0f);
    t.onTime = int32_t(Float(event.value3) * 100.0f);
    const uint32_t r = uint32_t(RandomInt(t.offRange));
    for (size_t i = 0; i < event.actions.size() && i < links.size(); ++i)
        if (event.actions[i].action == 1) t.targets.push_back(links[i]);
    t.nextSwitch = GameTimeHundredths + r + uint32_t(t.offMinimum);
    t.state = 0;
    s_toggles[{instance, &event}] = std::move(t);
}

void StartPresetRef(QenMap& map, int instance) {
    const ZWPreset* preset = PresetOf(map, instance);
    if (!preset || size_t(instance) >= s_resolved.size()) return;
    for (const ZWPresetEvent& e : preset->events) {
        if (e.kind == kEventStart) {
            RunPresetEvent(map, instance, e, nullptr);
            Queue(&e, instance);
        } else if (e.kind == kEventToggle) {
            StartPresetToggle(instance, e);
        }
    }
}

bool IsPresetEventReady(QenMap& map, PendingEvent& p, float dt) {
    if (p.event->kind == kEventWaitAnimation) {
        const int slot = int(Bits(p.event->value1));
        const std::vector<Link>& links = s_resolved[size_t(p.instance)];
        if (slot < 0 || size_t(slot) >= links.size() || links[size_t(slot)].first != kKindContent) return true;
        const ZWContent* c = map.m_content.At(map.GetCurrentArea(), links[size_t(slot)].second);
        return !c || !g_PresetRuntimeServices.modelAnimationRemaining || !(g_PresetRuntimeServices.modelAnimationRemaining(c->modelInstance) > 0.0f);
    }
    if (p.event->kind == kEventWait) {
        p.countdown -= dt;
        return p.countdown <= 0.0f;
    }
    return true;
}

QenMap* LiveGameMap() { return dynamic_cast<QenMap*>(GetLiveMap()); }

void StartStep(void*) {
    if (QenMap* map = LiveGameMap()) StartCurrentAreaContent(*map);
}
void ResetStep(void*) { ResetPresetRuntime(); }
void UpdatePhase(const GameFrameContext& frame, void*) {
    if (QenMap* map = LiveGameMap()) {
        UpdatePresetToggles(*map);
        UpdatePresetEvents(*map, frame.scaledTicks);
    }
}

}  // namespace

void StartCurrentAreaContent(QenMap& map) {
    if (map.m_presets.empty()) return;
    QenAreaGameData* area = map.CurrentGameArea();
    const size_t lists = area ? area->presetLinks.size() : 0;
    s_resolved.resize(lists);
    for (size_t i = 0; i < lists; ++i) {
        const ZWPreset* preset = PresetOf(map, int(i));
        if (preset && !preset->slots.empty() && !area->presetLinks[i].empty())
            ResolvePresetRefLinks(map, int(i), area->presetLinks[i]);
    }
    const int instances = map.m_presetRefs.count[map.GetCurrentArea()];
    for (int i = 0; i < instances; ++i)
        if (PresetOf(map, i)) StartPresetRef(map, i);
}

void UpdatePresetToggles(QenMap& map) {
    for (auto& [key, t] : s_toggles) {
        if (!(t.nextSwitch < GameTimeHundredths)) continue;
        const uint32_t action = t.state == 0 ? 1 : 2;
        for (const Link& l : t.targets) {
            switch (l.first) {
            case kKindContent: ApplyContentAction(map, t.instance, l.second, action, 0, 0, nullptr); break;
            case kKindLight: ApplyLightAction(map, l.second, action); break;
            case kKindSoundSource: ApplySoundSourceAction(map, l.second, action); break;
            case kKindParticles: ApplyParticleSystemAction(map, action, l.second, nullptr); break;
            case kKindConstraint: ApplyConstraintAction(map, l.second, action); break;
            default: break;
            }
        }
        t.nextSwitch = t.state == 0 ? GameTimeHundredths + uint32_t(t.onTime)
                                    : GameTimeHundredths + uint32_t(t.offMinimum) + uint32_t(RandomInt(t.offRange));
        t.state ^= 1;
    }
}

void UpdatePresetEvents(QenMap& map, float elapsed) {
    const float dt = elapsed * 0.033333335f;
    const size_t existing = s_pending.size();
    for (size_t k = existing; k-- > 0;) {
        PendingEvent p = s_pending[k];
        const bool ready = IsPresetEventReady(map, p, dt);
        s_pending[k].countdown = p.countdown;
        if (!ready) continue;
        s_pending.erase(s_pending.begin() + ptrdiff_t(k));
        RunPresetEvent(map, p.instance, *p.event, nullptr);
        Queue(p.event, p.instance);
    }
}

int RunPresetDamageEvents(QenMap& map, int content, float before, float amount, const void* source) {
    if (map.m_presets.empty()) return 0;
    const ZWContent* c = map.m_content.At(map.GetCurrentArea(), content);
    if (!c || c->lastWord == 0 || c->lastWord == 0xFFFFFFFFu) return 0;
    const int instance = UidTableFind(kUidPresetRef, map.GetCurrentArea(), c->lastWord);
    const ZWPreset* preset = instance >= 0 ? PresetOf(map, instance) : nullptr;
    if (!preset) return 0;
    int crossing = 0;
    for (const ZWPresetEvent& e : preset->events) {
        if (e.kind != kEventDamage || !(e.value1 >= before && e.value1 < before + amount)) continue;
        RunPresetEvent(map, instance, e, source);
        Queue(&e, instance);
        if (before <= 0.0f && before + amount > 0.0f) {
            ++crossing;
            if (CountsForCollection(source) && g_PresetRuntimeServices.countCollection)
                g_PresetRuntimeServices.countCollection(20);
        }
    }
    return crossing;
}

int ContentHasPresetEvents(QenMap& map, int content) {
    const ZWContent* c = map.m_content.At(map.GetCurrentArea(), content);
    if (!c || c->lastWord == 0 || c->lastWord == 0xFFFFFFFFu) return 0;
    const int instance = UidTableFind(kUidPresetRef, map.GetCurrentArea(), c->lastWord);
    const ZWPreset* preset = instance >= 0 ? PresetOf(map, instance) : nullptr;
    return preset && !preset->events.empty() ? 1 : 0;
}

void ResetPresetRuntime() {
    s_pending.clear();
    s_resolved.clear();
    s_toggles.clear();
}

void ForgetPendingPresetEvents() { s_pending.clear(); }

int GetPresetResolvedLinkCount(int instance) {
    return instance >= 0 && size_t(instance) < s_resolved.size() ? int(s_resolved[size_t(instance)].size()) : 0;
}

void GetPresetResolvedLink(int instance, int k, int32_t* kind, int32_t* index) {
    *kind = *index = -1;
    if (k < 0 || k >= GetPresetResolvedLinkCount(instance)) return;
    *kind = s_resolved[size_t(instance)][size_t(k)].first;
    *index = s_resolved[size_t(instance)][size_t(k)].second;
}

int GetPendingPresetEventCount() { return int(s_pending.size()); }

int InstallPresetRuntime() {
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, StartStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsRespawnAtCheckpoint, StartStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlay, UpdatePhase, nullptr);
    g_QenContentStateHooks.hasPresetEvents = ContentHasPresetEvents;
    g_QenContentStateHooks.setTrackedSound = [](QenMap& map, int content, float strength) {
        if (g_PresetRuntimeServices.setContentTrackedSound) g_PresetRuntimeServices.setContentTrackedSound(map, content, strength);
    };
    return ok;
}
