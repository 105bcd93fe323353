#include "editorlink/commits/commit_builder.h"

#include <cerrno>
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
