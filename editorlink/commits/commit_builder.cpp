#include "editorlink/commits/commit_builder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <zlib.h>

#include "app/core/byte_io.h"
#include "editorlink/net_frame.h"

uint32_t CommitId(uint32_t kind, int area) {
    return (kind & 0xF0007FFFu) | ((uint32_t(area) & 0x7FFu) << 16);
}

ZWMessageWriter& ZWMessageWriter::U32(uint32_t v) {
    const size_t at = m_payload.size();
    m_payload.resize(at + 4);
    StoreLE32(m_payload.data() + at, v);
    return *this;
}

ZWMessageWriter& ZWMessageWriter::F32(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return U32(w);
}

ZWMessageWriter& ZWMessageWriter::Vec(const Vec4& v) { return F32(v.x).F32(v.y).F32(v.z).F32(v.w); }

ZWMessageWriter& ZWMessageWriter::Bytes(const void* data, size_t size) {
    const size_t at = m_payload.size();
    m_payload.resize(at + ((size + 3) & ~size_t(3)), 0);
    if (size) std::memcpy(m_payload.data() + at, data, size);
    return *this;
}

ZWMessage ZWMessageWriter::Frame() const { return ZWNetMakeFrame(m_id, m_payload.data(), uint32_t(m_payload.size())); }

ZWMessageWriter& Name32(ZWMessageWriter& w, const char* name) {
    char field[32] = {};
    std::strncpy(field, name ? name : "", sizeof field);
    return w.Bytes(field, sizeof field);
}

namespace {
ZWMessageWriter& Preset(ZWMessageWriter& w, const uint32_t* preset) { return preset ? w.U32(*preset) : w; }
ZWMessageWriter& Vec3w(ZWMessageWriter& w, const Vec3& v) { return w.F32(v.x).F32(v.y).F32(v.z); }
}  // namespace

ZWMessage CommitAddContent(int area, int32_t asset, uint32_t kindByte, uint32_t flags, const Vec4& position,
                           const Vec4& orientationA, const Vec4& orientationB, uint32_t uid, const uint32_t* presetUid) {
    ZWMessageWriter w(CommitId(0x40000109u, area));
    w.U32(uint32_t(asset)).U32(kindByte).U32(flags).Vec(position).Vec(orientationA).Vec(orientationB).U32(uid);
    return Preset(w, presetUid).Frame();
}

ZWMessage CommitMoveContent(int area, uint32_t uid, const Vec4& position, const Vec3& orientationA,
                            const Vec3& orientationB, uint32_t marker, uint32_t newFlags) {
    ZWMessageWriter w(CommitId(0x4000010au, area));
    w.U32(uid).Vec(position);
    Vec3w(w, orientationA).U32(marker);
    return Vec3w(w, orientationB).U32(newFlags).Frame();
}

ZWMessage CommitDeleteContent(int area, uint32_t uid) { return CommitWords(0x4000010bu, area, {uid}); }

ZWMessage CommitUpdateContent(int area, uint32_t uid, int32_t asset, const std::vector<uint32_t>& values) {
    ZWMessageWriter w(CommitId(0x4000023eu, area));
    w.U32(uid).U32(uint32_t(asset));
    for (uint32_t v : values) w.U32(v);
    return w.Frame();
}

ZWMessage CommitContentDirt(int area, uint32_t uid, uint32_t count, const std::vector<uint32_t>& pairs) {
    ZWMessageWriter w(CommitId(0x40000265u, area));
    w.U32(uid).U32(count);
    for (uint32_t v : pairs) w.U32(v);
    return w.Frame();
}

ZWMessage CommitAddConnectedContent(int area, int32_t asset, uint32_t wordC, const Vec4& position,
                                    const Vec4& vectorA, const Vec4& vectorB, uint32_t wordA, uint32_t uid,
                                    float valueB, const uint32_t* presetUid) {
    ZWMessageWriter w(CommitId(0x40000206u, area));
    w.U32(uint32_t(asset)).U32(wordC).U32(0).Vec(position).Vec(vectorA).Vec(vectorB).U32(wordA).U32(uid).F32(valueB);
    return Preset(w, presetUid).Frame();
}

ZWMessage CommitMoveConnectedContent(int area, uint32_t uid, const Vec4& position, const Vec4& vectorA,
                                     const Vec4& vectorB, uint32_t wordA, float valueB) {
    return ZWMessageWriter(CommitId(0x40000207u, area)).U32(uid).Vec(position).Vec(vectorA).Vec(vectorB).U32(wordA)
        .F32(valueB).Frame();
}

ZWMessage CommitAddPresetRef(uint32_t kind, int area, uint32_t uid, uint32_t presetUid, const Vec4& position,
                             const Vec4& vector1, const Vec4& vector2) {
    return ZWMessageWriter(CommitId(kind, area)).U32(uid).U32(presetUid).Vec(position).Vec(vector1).Vec(vector2)
        .Frame();
}

ZWMessage CommitAddLight(int area, uint32_t type, uint32_t wordA, uint32_t flags, uint32_t wordB,
                         const Vec4& position, const Vec4& vector1, const Vec4& vector2, uint32_t uid,
                         const uint32_t* presetUid) {
    ZWMessageWriter w(CommitId(0x40000115u, area));
    w.U32(type).U32(wordA).U32(flags).U32(wordB).Vec(position).Vec(vector1).Vec(vector2).U32(uid);
    return Preset(w, presetUid).Frame();
}

ZWMessage CommitMoveLight(int area, uint32_t uid, const Vec4& position, const Vec4& vector1, const Vec4& vector2,
                          const float colour[4], const float params[8]) {
    ZWMessageWriter w(CommitId(0x40000116u, area));
    w.U32(uid).Vec(position).Vec(vector1).Vec(vector2);
    for (int k = 0; k < 4; ++k) w.F32(colour[k]);
    for (int k = 0; k < 8; ++k) w.F32(params[k]);
    return w.Frame();
}

ZWMessage CommitAddPlacedSound(uint32_t kind, int area, uint32_t soundRef, const Vec4& position, float valueA,
                               float valueB, uint32_t wordC, uint32_t packed, float level, uint32_t uid,
                               const uint32_t* presetUid) {
    ZWMessageWriter w(CommitId(kind, area));
    w.U32(soundRef).Vec(position).F32(valueA).F32(valueB).U32(wordC).U32(packed).F32(level).U32(uid);
    return Preset(w, presetUid).Frame();
}

ZWMessage CommitAddSpline(int area, const char* name, const Vec4& knot0, const Vec4& knot1, uint32_t uid) {
    ZWMessageWriter w(CommitId(0x40000215u, area));
    return Name32(w, name).Vec(knot0).Vec(knot1).U32(uid).Frame();
}

ZWMessage CommitAddBezier(uint32_t kind, int area, uint32_t uid, const char* name, float valueV, uint32_t wordW,
                          uint32_t count, const std::vector<float>& keys) {
    ZWMessageWriter w(CommitId(kind, area));
    Name32(w.U32(uid), name).F32(valueV).U32(wordW).U32(count);
    for (float k : keys) w.F32(k);
    return w.Frame();
}

ZWMessage CommitNamed(uint32_t kind, int area, std::initializer_list<uint32_t> before, const char* text,
                      uint32_t width, std::initializer_list<uint32_t> after) {
    ZWMessageWriter w(CommitId(kind, area));
    for (uint32_t v : before) w.U32(v);
    std::vector<char> field(width, 0);
    if (text && width) std::strncpy(field.data(), text, width - 1);
    w.Bytes(field.data(), width);
    for (uint32_t v : after) w.U32(v);
    return w.Frame();
}

ZWMessage CommitAddParticleSystem(int area, uint32_t definitionHash, const Vec4& position, uint32_t uid,
                                  const uint32_t* presetUid) {
    ZWMessageWriter w(CommitId(0x40000263u, area));
    return Preset(w.U32(definitionHash).Vec(position).U32(uid), presetUid).Frame();
}

ZWMessage CommitAddSoundToGroup(uint32_t groupUid, const char* path, uint32_t soundUid) {
    return CommitNamed(0x40000223u, -1, {groupUid}, path, 256, {soundUid});
}

ZWMessage CommitAddAssetToGroup(uint32_t groupUid, const char* name, uint32_t kind, uint32_t assetUid) {
    return CommitNamed(0x4000011au, -1, {groupUid}, name, 256, {kind, assetUid});
}

ZWMessage CommitWords(uint32_t kind, int area, std::initializer_list<uint32_t> words) {
    ZWMessageWriter w(CommitId(kind, area));
    for (uint32_t v : words) w.U32(v);
    return w.Frame();
}

ZWMessage CommitAddTrigger(int area, const Vec4& cornerA, const Vec4& cornerB, const char* name, uint32_t uid,
                           const uint32_t* wordB) {
    ZWMessageWriter w(CommitId(0x40000210u, area));
    Name32(w.Vec(cornerA).Vec(cornerB), name).U32(uid);
    if (wordB) w.U32(*wordB);
    return w.Frame();
}

ZWMessage CommitUpdateTrigger(int area, uint32_t uid, const Vec4& cornerA, const Vec4& cornerB, const char* name) {
    ZWMessageWriter w(CommitId(0x40000211u, area));
    return Name32(w.U32(uid).Vec(cornerA).Vec(cornerB), name).Frame();
}

ZWMessage CommitFogParams(uint32_t kind, int area, uint32_t rectUid, const float words[9]) {
    ZWMessageWriter w(CommitId(kind, area));
    w.U32(rectUid);
    if (kind == 0x400003d6u || kind == 0x400003d7u) w.F32(words[1]);
    for (int k : {2, 3, 5, 6, 7, 8}) w.F32(words[k]);
    return w.Frame();
}

ZWMessage CommitZone(uint32_t kind, int area, const char* name, uint32_t uid, const std::vector<uint32_t>& members) {
    ZWMessageWriter w(CommitId(kind, area));
    Name32(w, name).U32(uint32_t(members.size())).U32(uid);
    for (uint32_t m : members) w.U32(m);
    return w.Frame();
}

ZWMessage CommitAddScript(int area, uint32_t rectUid, const char* name, uint32_t uid) {
    return CommitNamed(0x4000020du, area, {rectUid}, name, 64, {uid});
}

ZWMessage CommitSetScript(int area, uint32_t uid, uint32_t rectUid, const char* name, const char* text) {
    ZWMessageWriter w(CommitId(0x400002c0u, area));
    char field[64] = {};
    std::strncpy(field, name ? name : "", sizeof field - 1);
    w.U32(uid).U32(rectUid).Bytes(field, sizeof field);
    const std::string t = text ? text : "";
    return w.Bytes(t.c_str(), t.size() + 1).Frame();
}

ZWMessage CommitAddRectangle(int area, const Vec4& a, const Vec4& b, uint32_t uid) {
    return ZWMessageWriter(CommitId(0x40000200u, area)).Vec(a).Vec(b).U32(uid).Frame();
}

ZWMessage CommitAdjustRectangle(int area, uint32_t uid, const Vec4& a, const Vec4& b) {
    return ZWMessageWriter(CommitId(0x40000201u, area)).U32(uid).Vec(a).Vec(b).Frame();
}

ZWMessage CommitDeleteRectangle(int area, uint32_t uid, int mode, bool modeWord) {
    if (modeWord || (mode != 0 && mode != 1))
        return ZWMessageWriter(CommitId(0x4000038du, area)).U32(uid).U32(uint32_t(mode)).Frame();
    return ZWMessageWriter(CommitId(mode ? 0x40000370u : 0x40000204u, area)).U32(uid).Frame();
}

ZWMessage CommitSetRectDesc(int area, uint32_t uid, int32_t asset0, int32_t asset1, float heightA, float heightB,
                            const uint32_t* flags) {
    ZWMessageWriter w(CommitId(flags ? 0x4000037bu : 0x40000205u, area));
    w.U32(uid).U32(uint32_t(asset0)).U32(uint32_t(asset1)).F32(heightA).F32(heightB);
    if (flags) w.U32(*flags);
    return w.Frame();
}

ZWMessage CommitSplitRectangle(int area, uint32_t uid, const Vec4& point, uint32_t axis, const uint32_t* uids,
                               int uidCount) {
    ZWMessageWriter w(CommitId(0x40000244u, area));
    w.U32(uid).Vec(point).U32(axis);
    for (int k = 0; k < uidCount; ++k) w.U32(uids[k]);
    return w.Frame();
}

ZWMessage CommitSetRectDirt(int area, uint32_t uid, uint32_t slot, uint32_t value, uint32_t second) {
    return ZWMessageWriter(CommitId(0x40000260u, area)).U32(uid).U32(slot).U32(value).U32(second).Frame();
}

ZWMessage CommitSetEdgeDesc(uint32_t kind, int area, uint32_t rectA, uint32_t rectB, const uint32_t words[4],
                            uint32_t uid, uint32_t wordE, uint32_t wordF) {
    ZWMessageWriter w(CommitId(kind, area));
    w.U32(rectA).U32(rectB);
    for (int k = 0; k < 4; ++k) w.U32(words[k]);
    w.U32(uid);
    if ((kind & 0x7FFFu) == 0x374u) w.U32(wordE).U32(wordF);
    return w.Frame();
}

ZWMessage CommitEdgePart(uint32_t kind, int area, uint32_t uid, uint32_t rectUid, uint32_t side, float offset,
                         float length, float baseOffset, float height) {
    return ZWMessageWriter(CommitId(kind, area))
        .U32(uid).U32(rectUid).U32(side).F32(offset).F32(length).F32(baseOffset).F32(height).Frame();
}

ZWMessage CommitEdgePartData(int area, uint32_t uid, int32_t asset, int32_t door, uint32_t edgeValues,
                             uint32_t placement, int32_t doorStyle, uint32_t flags) {
    return ZWMessageWriter(CommitId(0x400003dau, area))
        .U32(uid).U32(uint32_t(asset)).U32(uint32_t(door)).U32(edgeValues).U32(placement).U32(uint32_t(doorStyle))
        .U32(flags).Frame();
}

ZWMessage CommitEdgePartPaint(int area, uint32_t uid, uint32_t columns, uint32_t rows, const uint8_t* cells) {
    ZWMessageWriter w(CommitId(0x400003dbu, area));
    w.U32(uid).U32(columns).U32(rows).Bytes(cells, size_t(columns) * rows);
    return w.Frame();
}

ZWMessage CommitSplitEdgePart(int area, uint32_t uid, uint32_t vertical, float distance, uint32_t newUid) {
    return ZWMessageWriter(CommitId(0x400003ddu, area)).U32(uid).U32(vertical).F32(distance).U32(newUid).Frame();
}

ZWMessage EditorConsoleCommand(const char* text, uint32_t flags) {
    const size_t n = std::strlen(text ? text : "");
    std::vector<char> bytes(n + 1, 0);
    if (n) std::memcpy(bytes.data(), text, n);
    return ZWMessageWriter(0x1000002Eu).U32(flags).U32(uint32_t(n)).Bytes(bytes.data(), bytes.size()).Frame();
}

ZWMessage EditorCameraCommand(const Vec4& position, const Vec4& target, int area, float fovDegrees) {
    return ZWMessageWriter(0x10000003u).Vec(position).Vec(target).U32(uint32_t(area)).F32(fovDegrees).Frame();
}

ZWMessage EditorMapDataCommand(int area, bool full, const std::vector<uint8_t>& block) {
    return ZWMessageWriter(0x10000001u).U32(uint32_t(area)).U32(full ? 1u : 0u).Bytes(block.data(), block.size()).Frame();
}

ZWMessage EditorPackedMapDataCommand(int area, bool full, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> inner(8 + block.size());
    StoreLE32(inner.data(), uint32_t(area));
    StoreLE32(inner.data() + 4, full ? 1u : 0u);
    if (!block.empty()) std::memcpy(inner.data() + 8, block.data(), block.size());
    uLongf packedSize = compressBound(uLong(inner.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, inner.data(), uLong(inner.size()), 6) != Z_OK) return {};
    packed.resize(packedSize);
    return ZWMessageWriter(0x10000032u).U32(uint32_t(inner.size())).Bytes(packed.data(), packed.size()).Frame();
}

int ParseMessageLine(const std::string& line, ZWMessage& out, std::string& error) {
    out.clear();
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') return 1;
    auto integer = [&](const std::string& w, uint32_t* v) {
        errno = 0;
        char* end = nullptr;
        if (w[0] == '-') {
            long long s = std::strtoll(w.c_str(), &end, 0);
            if (errno || *end || s < INT32_MIN) return false;
            *v = uint32_t(int32_t(s));
            return true;
        }
        unsigned long long u = std::strtoull(w.c_str(), &end, 0);
        if (errno || *end || u > 0xFFFFFFFFull) return false;
        *v = uint32_t(u);
        return true;
    };
    uint32_t id = 0;
    if (!integer(word, &id)) {
        error = "bad message id \"" + word + "\"";
        return 0;
    }
    ZWMessageWriter w(id);
    while (in >> word) {
        uint32_t v = 0;
        const bool isFloat = word.find_first_of(".eE") != std::string::npos && word.rfind("0x", 0) != 0 &&
                             word.rfind("-0x", 0) != 0;
        if (isFloat) {
            char* end = nullptr;
            const float f = std::strtof(word.c_str(), &end);
            if (*end) {
                error = "bad number \"" + word + "\"";
                return 0;
            }
            w.F32(f);
        } else if (integer(word, &v)) {
            w.U32(v);
        } else {
            error = "bad number \"" + word + "\"";
            return 0;
        }
    }
    out = w.Frame();
    return 1;
}

std::vector<std::pair<std::string, ZWMessage>> GameDataSeedCommits() {
    std::vector<std::pair<std::string, ZWMessage>> out;
    auto add = [&](const char* tag, uint32_t kind, ZWMessage m) {
        char name[48];
        std::snprintf(name, sizeof name, "game-%s-%03x", tag, kind & 0xFFFFu);
        out.emplace_back(name, std::move(m));
    };
    auto words = [](int first, int n) {
        std::vector<uint32_t> v;
        for (int k = 0; k < n; ++k) v.push_back(uint32_t(first + k));
        return v;
    };
    auto named = [](uint32_t kind, int area, const char* name, const std::vector<uint32_t>& after) {
        ZWMessageWriter w(CommitId(kind, area));
        Name32(w, name);
        for (uint32_t v : after) w.U32(v);
        return w.Frame();
    };
    // Teams of area 0 ("Deck Guards").
    add("team", 0x40000231u, named(0x40000231u, 0, "Watch", {9011}));
    add("team", 0x40000232u, named(0x40000232u, 0, "Deck Guards", {1, 2, 3, 4, 0x3f800000u, 0x40000000u}));
    add("team", 0x40000233u, named(0x40000233u, 0, "Deck Guards", {2, 9101, 9103}));
    for (uint32_t kind : {0x40000234u, 0x40000325u, 0x400003a0u, 0x400003a1u})
        add("team", kind, named(kind, 0, "Deck Guards", {2, 0, 1}));
    add("team", 0x400003b6u, named(0x400003b6u, 0, "Deck Guards", {0x6b636544u, 0}));
    // NPC definitions ("Guard", uid 9101).
    add("npc", 0x40000235u, CommitNamed(0x40000235u, -1, {9111}, "Scout", 32, {9101, 0}));
    for (uint32_t kind : {0x40000236u, 0x40000323u, 0x40000333u, 0x40000344u, 0x400003c9u, 0x400003e5u})
        add("npc", kind, named(kind, -1, "Guard", words(1, 30)));
    for (uint32_t kind : {0x40000237u, 0x40000339u, 0x40000238u, 0x4000039au, 0x40000239u, 0x40000256u, 0x40000322u,
                          0x4000025eu, 0x40000345u, 0x400003abu})
        add("npc", kind, named(kind, -1, "Guard", words(1, 15)));
    add("npc", 0x400003b5u, CommitNamed(0x400003b5u, -1, {9103}, "Captain", 32));
    // Inventory sets ("Guard Kit") and flash lights ("Guard Lamp").
    for (uint32_t kind : {0x40000346u, 0x40000347u, 0x40000348u, 0x400003b0u, 0x40000349u, 0x400003b1u, 0x40000350u})
        add("inventory", kind, named(kind, -1, "Guard Kit", {0, 1, 2, 3}));
    add("light", 0x400003a8u, named(0x400003a8u, -1, "Beam", {}));
    add("light", 0x400003a9u, named(0x400003a9u, -1, "Beam", {}));
    {
        ZWMessageWriter w(CommitId(0x400003aau, -1));
        Name32(w, "Guard Lamp").U32(16).Bytes("textures\\lamp.dds", 16);
        for (uint32_t v : {1u, 0x43fa0000u, 0u, 0u, 0x80ffffffu, 1u}) w.U32(v);
        add("light", 0x400003aau, w.Frame());
    }
    // Item definitions (index 0).
    for (uint32_t kind : {0x40000294u, 0x40000295u, 0x400003b7u, 0x40000297u, 0x40000299u})
        add("item", kind, CommitWords(kind, -1, {0, 1, 1, 2, 3, 4, 5, 6}));
    for (uint32_t kind : {0x40000296u, 0x40000298u, 0x40000334u}) {
        ZWMessageWriter w(CommitId(kind, -1));
        w.U32(0);
        const std::vector<uint8_t> bytes(288, 'a');
        w.Bytes(bytes.data(), bytes.size());
        add("item", kind, w.Frame());
    }
    // Settings blocks: each as long as its largest entry, entry 1 where indexed.
    for (uint32_t kind : {0x40000354u, 0x40000335u, 0x40000336u, 0x40000357u, 0x40000353u, 0x40000337u, 0x400003e9u,
                          0x40000401u, 0x400003a7u, 0x400003a6u, 0x400003e6u, 0x400003eeu, 0x400003f1u, 0x400003f4u,
                          0x400003fau, 0x40000402u}) {
        ZWMessageWriter w(CommitId(kind, -1));
        w.U32(1);
        for (int k = 0; k < 121; ++k) w.F32(float(k));
        add("settings", kind, w.Frame());
    }
    // Debris (group 9201) and the water volumes of area 0.
    for (uint32_t kind = 0x4000037du; kind <= 0x40000383u; ++kind)
        add("debris", kind, CommitWords(kind, -1, {9201, 0, 1, 2, 3, 4, 5, 6, 7}));
    for (uint32_t kind = 0x40002001u; kind <= 0x40002005u; ++kind)
        add("water-volume", kind, CommitWords(kind, 0, {0, 1, 2, 0x3f800000u}));
    // The manager kinds.
    add("manager", 0x400003feu, CommitWords(0x400003feu, 0, {9441, 0, 1, 2, 3, 0}));
    add("manager", 0x400003fdu, CommitWords(0x400003fdu, 0, {9541, 0, 1, 0, 0, 0, 0}));
    add("manager", 0x40000407u, CommitWords(0x40000407u, -1, {0, 3, 0x10000, 1, 2}));
    return out;
}
