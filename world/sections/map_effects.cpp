#include "world/sections/map_effects.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/core/console.h"

namespace {
uint32_t W(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
void ReadVec(ZWWordReader& r, Vec4& v) {
    v.x = r.F32(), v.y = r.F32(), v.z = r.F32(), v.w = 0.0f;
}
void WriteVec(ZWWordWriter& w, const Vec4& v) {
    w.F32(v.x), w.F32(v.y), w.F32(v.z);
}
}  // namespace

void ZWDefaultSoundBlock(uint32_t sound[6]) {
    sound[0] = sound[1] = sound[2] = 0xFFFFFFFFu;
    sound[3] = W(1.0f);
    sound[4] = sound[5] = 0;
}

void ZWReadParticleRecord(ZWWordReader& r, ZWEffectLayer& layer, bool blockAlways) {
    ZWParticleSystemInstance& p = layer.record;
    p = {};
    p.uid = r.U32();
    p.tag = r.U32();
    p.valueA = r.U32();
    p.flags = r.U32();
    ReadVec(r, p.position);
    ReadVec(r, p.spread);
    ReadVec(r, p.directionMin);
    ReadVec(r, p.directionMax);
    ReadVec(r, p.acceleration);
    p.angles[0] = r.F32();
    p.angles[1] = r.F32();
    p.angles[2] = r.F32();
    p.angles[3] = r.F32();
    p.particleCount = r.U32();
    p.valueD = r.U32();
    p.valueE = r.U32();
    r.Name(p.systemName, 32);
    p.emissionCount = r.U32();
    r.Name(p.emissionName, 32);
    p.burstCount = r.U32();
    r.Name(p.burstName, 32);
    p.emissionPercent = r.F32();
    p.burstPercent = r.F32();
    p.damage = r.I32();
    p.damageF = r.F32();
    ZWDefaultSoundBlock(layer.sound);
    if (blockAlways || (p.flags & 8u)) {
        r.Words(layer.sound, 6);
        p.flags |= 8u;
    }
    p.word = r.U32();
    p.systemSlot = 0;
    p.soundBlock = nullptr;
}

void ZWWriteParticleRecord(ZWWordWriter& w, const ZWEffectLayer& layer, bool withSound) {
    const ZWParticleSystemInstance& p = layer.record;
    w.U32(p.uid);
    w.U32(p.tag);
    w.U32(p.valueA);
    w.U32(p.flags);
    WriteVec(w, p.position);
    WriteVec(w, p.spread);
    WriteVec(w, p.directionMin);
    WriteVec(w, p.directionMax);
    WriteVec(w, p.acceleration);
    w.F32(p.angles[0]);
    w.F32(p.angles[1]);
    w.F32(p.angles[2]);
    w.F32(p.angles[3]);
    w.U32(p.particleCount);
    w.U32(p.valueD);
    w.U32(p.valueE);
    w.Name(p.systemName, 32);
    w.U32(p.emissionCount);
    w.Name(p.emissionName, 32);
    w.U32(p.burstCount);
    w.Name(p.burstName, 32);
    w.F32(p.emissionPercent);
    w.F32(p.burstPercent);
    w.I32(p.damage);
    w.F32(p.damageF);
    if (withSound) w.Words(layer.sound, 6);
    w.U32(p.word);
}

void ZWNormaliseEffect(ZWMapEffect& effect) {
    if (effect.layers.empty()) return;
    size_t top = 0;
    for (size_t i = 1; i < effect.layers.size(); ++i)
        if (effect.layers[i].record.position.z > effect.layers[top].record.position.z) top = i;
    Vec4 origin = effect.layers[top].record.position;
    for (ZWEffectLayer& l : effect.layers) {
        l.record.position.x -= origin.x;
        l.record.position.y -= origin.y;
        l.record.position.z -= origin.z;
    }
}

void ZWReadMapEffects(ZWWordReader& r, std::vector<ZWMapEffect>* out) {
    uint32_t count = r.Count(2);
    std::vector<ZWMapEffect> effects;
    for (uint32_t e = 0; e < count && r.Ok(); ++e) {
        uint32_t length = r.U32();
        uint32_t layers = r.U32();
        const uint8_t* name = r.PaddedBytes(length);
        if (!r.CheckCount(layers, 63)) break;
        ZWMapEffect effect;
        if (name) effect.name.assign(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), length));
        for (uint32_t l = 0; l < layers && r.Ok(); ++l) {
            ZWEffectLayer layer;
            ZWReadParticleRecord(r, layer, true);
            if (out) effect.layers.push_back(layer);
        }
        ZWNormaliseEffect(effect);
        if (out) effects.push_back(std::move(effect));
    }
    if (!r.Ok()) {
        ConsolePrint("Map effects: the section is refused at byte %zu: its %u effects do not fit in it\n",
                     r.FailOffset(), unsigned(count));
        return;
    }
    if (out) *out = std::move(effects);
}

void ZWRefreshEffectGroups(ZWMap& map) {
    map.ClearEffectGroups();
    const ZWMapDataStore* store = map.m_mapDataStore;
    if (!store) return;
    std::vector<ZWParticleSystemInstance> layers;
    for (const ZWMapEffect& e : store->effects) {
        layers.clear();
        for (const ZWEffectLayer& l : e.layers) layers.push_back(l.record);
        map.AddEffectGroup(e.name.c_str(), layers.data(), int(layers.size()));
    }
}

void ZWWriteMapEffects(ZWWordWriter& w, const std::vector<ZWMapEffect>* effects) {
    uint32_t count = 0;
    if (effects)
        for (const ZWMapEffect& e : *effects) count += e.layers.empty() ? 0 : 1;
    w.U32(count);
    if (!effects) return;
    for (const ZWMapEffect& e : *effects) {
        if (e.layers.empty()) continue;
        size_t length = (e.name.size() + 3) & ~size_t(3);
        w.U32(uint32_t(length));
        w.U32(uint32_t(e.layers.size()));
        w.PaddedBytes(e.name.data(), e.name.size());
        for (const ZWEffectLayer& l : e.layers) ZWWriteParticleRecord(w, l, true);
    }
}

const char* ParseInteger(const char* text, int base, int32_t* out) {
    bool negative = false;
    if (*text == '-') negative = true, ++text;
    if (*text == '+') ++text;
    int64_t v = 0;
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    if (base == 8 || base == 10 || base == 16) {
        for (;; ++text) {
            int d;
            char c = *text;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            if (d >= base) break;
            v = (v * base + d) & 0xFFFFFFFFll;
        }
    }
    uint32_t u = uint32_t(v);
    if (out) *out = int32_t(negative ? 0u - u : u);
    return text;
}

const char* ParseFloat(const char* text, float* out) {
    double mantissa = 0.0, scale = 1.0;
    int exponent = 0;
    bool negative = false, dot = false, expNegative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    for (;;) {
        char c = *text;
        if (c >= '0' && c <= '9') {
            if (dot) scale /= 10.0, mantissa += (c - '0') * scale;
            else mantissa = mantissa * 10.0 + (c - '0');
            ++text;
        } else if (c == '.' && !dot) {
            dot = true, ++text;
        } else if (c == '#') {
            while (*text && !(*text >= '0' && *text <= '9')) ++text;
        } else {
            break;
        }
    }
    if (*text == 'e' || *text == 'E') {
        ++text;
        if (*text == '+' || *text == '-') expNegative = *text++ == '-';
        while (*text >= '0' && *text <= '9') {
            if (exponent < 1000) exponent = exponent * 10 + (*text - '0');
            ++text;
        }
    }
    double v = mantissa * std::pow(10.0, expNegative ? -exponent : exponent);
    if (out) *out = float(negative ? -v : v);
    return text;
}

int ScanText(const char* text, const char* format, void* const* pointers, int pointerCount) {
    if (!text || !format) return 0;
    const char* start = text;
    int stored = 0, next = 0;
    auto target = [&]() -> void* { return next < pointerCount ? pointers[next++] : nullptr; };
    while (*format) {
        if (*format == '\r') {
            ++format;
            continue;
        }
        while (*text == '\r') ++text;
        if (*format != '%') {
            if (*text != *format) return stored;
            ++text, ++format;
            continue;
        }
        ++format;
        int width = 0;
        bool precision = false;
        while ((*format >= '0' && *format <= '9') || *format == '.') {
            if (*format == '.') precision = true;
            else if (!precision && width < 1000) width = width * 10 + (*format - '0');
            ++format;
        }
        char conv = *format;
        if (!conv) return stored;
        ++format;
        switch (conv) {
        case '%':
            if (*text != '%') return stored;
            ++text;
            break;
        case 'c': {
            if (!*text) return stored;
            char* p = static_cast<char*>(target());
            if (p) *p = *text;
            ++text, ++stored;
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'p': {
            int base = conv == 'o' ? 8 : ((conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10);
            if (conv == 'p' && !(text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))) return stored;
            int32_t v = 0;
            const char* end = ParseInteger(text, base, &v);
            if (end == text) return stored;
            int32_t* p = static_cast<int32_t*>(target());
            if (p) *p = v;
            text = end, ++stored;
            break;
        }
        case 'e': case 'f': case 'g': case 'E': case 'G': {
            float v = 0.0f;
            const char* end = ParseFloat(text, &v);
            if (end == text) return stored;
            float* p = static_cast<float*>(target());
            if (p) *p = v;
            text = end, ++stored;
            break;
        }
        case 's': {
            // Copies at most the width's characters (31 without one: the layer names are 32-byte
            // fields); the rest of the word is consumed.
            char* p = static_cast<char*>(target());
            const size_t limit = width > 0 ? size_t(width) : size_t(kZWNameLength - 1);
            size_t n = 0;
            bool quoted = false;
            while (*text && (quoted || static_cast<unsigned char>(*text) > ' ')) {
                if (*text == '"') {
                    quoted = !quoted;
                } else if (p && n < limit) {
                    p[n++] = *text;
                }
                ++text;
            }
            if (p) p[n] = 0;
            ++stored;
            break;
        }
        case 'n': {
            int32_t* p = static_cast<int32_t*>(target());
            if (p) *p = int32_t(text - start);
            break;
        }
        default: return stored;
        }
    }
    return int(text - start);
}

int ParseEffectLayerLine(ZWEffectLayer& layer, int version, const char* line) {
    layer = {};
    ZWDefaultSoundBlock(layer.sound);
    ZWParticleSystemInstance& p = layer.record;
    int32_t uid = 0, flags = 0, counts[3] = {}, sound[3] = {-1, -1, -1}, damage = 0;
    float v[15] = {}, angles[4] = {}, pcs[2] = {}, soundF[3] = {1.0f, 0.0f, 0.0f}, damageF = 0.0f;
    std::string format = "SrcUid:%x";
    if (version >= 2) format += " flags:%x";
    format += " %f %f %f - ar1 %f %f %f - ar2 %f %f %f - acc %f %f %f - spread %f %f %f - angles %f %f";
    if (version >= 16) format += " %f %f";
    format += " - burstPc %f - emitPc %f - #ptcls %d #burst %d #emit %d - system %s - burst %s - emit %s";
    if (version > 18) format += " - sound %d %d %d %f %f %f - damage %d %f";
    else if (version >= 8) format += " - sound %d %d %d - damage %d %f";
    else if (version >= 3) format += " - sound %d %d %d";
    std::vector<void*> ptrs = {&uid};
    if (version >= 2) ptrs.push_back(&flags);
    for (float& f : v) ptrs.push_back(&f);
    ptrs.push_back(&angles[0]), ptrs.push_back(&angles[1]);
    if (version >= 16) ptrs.push_back(&angles[2]), ptrs.push_back(&angles[3]);
    ptrs.push_back(&pcs[0]), ptrs.push_back(&pcs[1]);
    for (int32_t& c : counts) ptrs.push_back(&c);
    ptrs.push_back(p.systemName), ptrs.push_back(p.burstName), ptrs.push_back(p.emissionName);
    if (version >= 3)
        for (int32_t& s : sound) ptrs.push_back(&s);
    if (version > 18)
        for (float& s : soundF) ptrs.push_back(&s);
    if (version >= 8) ptrs.push_back(&damage), ptrs.push_back(&damageF);
    // The trailing %n is only stored when every value before it matched.
    int32_t consumed = -1;
    format += "%n";
    ptrs.push_back(&consumed);
    ScanText(line, format.c_str(), ptrs.data(), int(ptrs.size()));
    if (version < 16) angles[2] = angles[0], angles[3] = angles[1];
    p.uid = uint32_t(uid);
    p.flags = uint32_t(flags);
    p.position = {v[0], v[1], v[2], 0.0f};
    p.directionMin = {v[3], v[4], v[5], 0.0f};
    p.directionMax = {v[6], v[7], v[8], 0.0f};
    p.acceleration = {v[9], v[10], v[11], 0.0f};
    p.spread = {v[12], v[13], v[14], 0.0f};
    for (int k = 0; k < 4; ++k) p.angles[k] = angles[k];
    p.burstPercent = pcs[0], p.emissionPercent = pcs[1];
    p.particleCount = uint32_t(counts[0]), p.burstCount = uint32_t(counts[1]), p.emissionCount = uint32_t(counts[2]);
    for (int k = 0; k < 3; ++k) layer.sound[k] = uint32_t(sound[k]), layer.sound[3 + k] = W(soundF[k]);
    p.damage = damage;
    p.damageF = damageF;
    p.flags |= 8u;
    return consumed >= 0 ? 1 : 0;
}

int ZWAddMapEffectFromText(ZWMap& map, const char* name, const char* text, size_t textSize) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || !name || !text) return -1;
    ZWMapEffect effect;
    effect.name = name;
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < textSize) {
        size_t end = pos;
        while (end < textSize && text[end] && text[end] != '\n') ++end;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (line.empty()) continue;
        int32_t kind = -1, version = 0;
        int32_t consumed = -1;
        void* ptrs[] = {&kind, &version, &consumed};
        ScanText(line.c_str(), "%d(%d):%n", ptrs, 3);
        if (consumed < 0) {
            ConsolePrint("Map effect %s: line %d has no \"kind(version):\" prefix; skipped\n", name, lineNumber);
            continue;
        }
        if (kind != 6) {
            ConsolePrint("Map effect %s: line %d is not a particle layer\n", name, lineNumber);
            return -1;
        }
        ZWEffectLayer layer;
        if (!ParseEffectLayerLine(layer, version, line.c_str() + consumed)) {
            ConsolePrint("Map effect %s: layer line %d is malformed; skipped\n", name, lineNumber);
            continue;
        }
        effect.layers.push_back(layer);
    }
    if (effect.layers.empty()) return -1;
    ZWNormaliseEffect(effect);
    store->effects.push_back(std::move(effect));
    ZWRefreshEffectGroups(map);
    return int(store->effects.size()) - 1;
}

int ZWFindMapEffect(ZWMap& map, const char* name) {
    if (!map.m_mapDataStore || !name) return -1;
    const std::vector<ZWMapEffect>& e = map.m_mapDataStore->effects;
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i].name == name) return int(i);
    return -1;
}

void ZWFreeMapEffects(ZWMap& map) {
    if (map.m_mapDataStore) std::vector<ZWMapEffect>().swap(map.m_mapDataStore->effects);
    map.ClearEffectGroups();
}

int ZWGetMapEffectLayerCount(ZWMap& map, int index) {
    if (!map.m_mapDataStore || index < 0 || size_t(index) >= map.m_mapDataStore->effects.size()) return 0;
    return int(map.m_mapDataStore->effects[size_t(index)].layers.size());
}

const ZWEffectLayer* ZWGetMapEffectLayer(ZWMap& map, int index, int layer) {
    if (layer < 0 || layer >= ZWGetMapEffectLayerCount(map, index)) return nullptr;
    return &map.m_mapDataStore->effects[size_t(index)].layers[size_t(layer)];
}
