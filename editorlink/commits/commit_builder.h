#pragma once
// Builds editor-link messages: the commits the chain applies (rectangles, edge descriptions, edge parts) and
// the editor commands, as whole frames. Used by the editor tool, the tests and the fuzz seeds.
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/maths.h"

using ZWMessage = std::vector<uint8_t>;

// A commit id: the kind with the area field (area index, -1 map-wide) in bits 16-26.
uint32_t CommitId(uint32_t kind, int area);

// Payload words appended in order.
class ZWMessageWriter {
public:
    explicit ZWMessageWriter(uint32_t id) : m_id(id) {}
    ZWMessageWriter& U32(uint32_t v);
    ZWMessageWriter& F32(float v);
    ZWMessageWriter& Vec(const Vec4& v);
    // Bytes padded with zeros to a whole word.
    ZWMessageWriter& Bytes(const void* data, size_t size);
    ZWMessage Frame() const;

private:
    uint32_t m_id;
    std::vector<uint8_t> m_payload;
};

ZWMessage CommitAddRectangle(int area, const Vec4& a, const Vec4& b, uint32_t uid);
ZWMessage CommitAdjustRectangle(int area, uint32_t uid, const Vec4& a, const Vec4& b);
// mode 0 and 1 use their own kinds; any other mode goes as the kind with a mode word.
ZWMessage CommitDeleteRectangle(int area, uint32_t uid, int mode, bool modeWord = false);
ZWMessage CommitSetRectDesc(int area, uint32_t uid, int32_t asset0, int32_t asset1, float heightA, float heightB,
                            const uint32_t* flags = nullptr);
ZWMessage CommitSplitRectangle(int area, uint32_t uid, const Vec4& point, uint32_t axis, const uint32_t* uids,
                               int uidCount);
ZWMessage CommitSetRectDirt(int area, uint32_t uid, uint32_t slot, uint32_t value, uint32_t second);
// kind 0x40000202, 0x40000248, 0x40000366 or 0x40000374 (which also carries words E and F).
ZWMessage CommitSetEdgeDesc(uint32_t kind, int area, uint32_t rectA, uint32_t rectB, const uint32_t words[4],
                            uint32_t uid, uint32_t wordE = 0, uint32_t wordF = 0);
// kind 0x400003d8 (add) or 0x400003d9 (update).
ZWMessage CommitEdgePart(uint32_t kind, int area, uint32_t uid, uint32_t rectUid, uint32_t side, float offset,
                         float length, float baseOffset, float height);
ZWMessage CommitEdgePartData(int area, uint32_t uid, int32_t asset, int32_t door, uint32_t edgeValues,
                             uint32_t placement, int32_t doorStyle, uint32_t flags);
ZWMessage CommitEdgePartPaint(int area, uint32_t uid, uint32_t columns, uint32_t rows, const uint8_t* cells);
ZWMessage CommitSplitEdgePart(int area, uint32_t uid, uint32_t vertical, float distance, uint32_t newUid);

// Editor commands.
ZWMessage EditorConsoleCommand(const char* text, uint32_t flags = 0);
ZWMessage EditorCameraCommand(const Vec4& position, const Vec4& target, int area, float fovDegrees);
ZWMessage EditorMapDataCommand(int area, bool full, const std::vector<uint8_t>& block);
// 0x10000032: the same payload zlib-compressed behind its unpacked size.
ZWMessage EditorPackedMapDataCommand(int area, bool full, const std::vector<uint8_t>& block);

// One message from a text line: its id, then payload words, each an integer (decimal or 0x hex, negative
// allowed) or a float (a number with "." or an exponent). Blank lines and lines from "#" give no message
// (1 with out empty). 0 with error set for a bad word.
int ParseMessageLine(const std::string& line, ZWMessage& out, std::string& error);
