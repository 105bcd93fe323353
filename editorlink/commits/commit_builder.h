#pragma once
// Builds editor-link messages: the commits the chain applies (rectangles, edge descriptions, edge parts) and
// the editor commands, as whole frames. Used by the editor tool, the tests and the fuzz seeds.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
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

// Placed objects. Each takes the area index the commit edits.
// presetUid (when given) makes the long form of the adds.
ZWMessage CommitAddContent(int area, int32_t asset, uint32_t kindByte, uint32_t flags, const Vec4& position,
                           const Vec4& orientationA, const Vec4& orientationB, uint32_t uid,
                           const uint32_t* presetUid = nullptr);
// marker 0x12345678 makes the commit carry newFlags.
ZWMessage CommitMoveContent(int area, uint32_t uid, const Vec4& position, const Vec3& orientationA,
                            const Vec3& orientationB, uint32_t marker = 0, uint32_t newFlags = 0);
ZWMessage CommitDeleteContent(int area, uint32_t uid);
ZWMessage CommitUpdateContent(int area, uint32_t uid, int32_t asset, const std::vector<uint32_t>& values = {});
// Set Content Dirt Info: the count word and the pairs (count may differ from pairs.size() / 2).
ZWMessage CommitContentDirt(int area, uint32_t uid, uint32_t count, const std::vector<uint32_t>& pairs);
ZWMessage CommitAddConnectedContent(int area, int32_t asset, uint32_t wordC, const Vec4& position,
                                    const Vec4& vectorA, const Vec4& vectorB, uint32_t wordA, uint32_t uid,
                                    float valueB, const uint32_t* presetUid = nullptr);
ZWMessage CommitMoveConnectedContent(int area, uint32_t uid, const Vec4& position, const Vec4& vectorA,
                                     const Vec4& vectorB, uint32_t wordA, float valueB);
ZWMessage CommitAddPresetRef(uint32_t kind, int area, uint32_t uid, uint32_t presetUid, const Vec4& position,
                             const Vec4& vector1, const Vec4& vector2);
ZWMessage CommitAddLight(int area, uint32_t type, uint32_t wordA, uint32_t flags, uint32_t wordB,
                         const Vec4& position, const Vec4& vector1, const Vec4& vector2, uint32_t uid,
                         const uint32_t* presetUid = nullptr);
// Move Light carries every field it sets: position, direction frame, colour (r, g, b, intensity), parameters 1-8.
ZWMessage CommitMoveLight(int area, uint32_t uid, const Vec4& position, const Vec4& vector1, const Vec4& vector2,
                          const float colour[4], const float params[8]);
// Add Sound (0x400003b3, or the first form 0x400002ad).
ZWMessage CommitAddPlacedSound(uint32_t kind, int area, uint32_t soundRef, const Vec4& position, float valueA,
                               float valueB, uint32_t wordC, uint32_t packed, float level, uint32_t uid,
                               const uint32_t* presetUid = nullptr);
ZWMessage CommitAddSpline(int area, const char* name, const Vec4& knot0, const Vec4& knot1, uint32_t uid);
ZWMessage CommitAddBezier(uint32_t kind, int area, uint32_t uid, const char* name, float valueV, uint32_t wordW,
                          uint32_t count, const std::vector<float>& keys);
// Any commit of a uid (or other first word) and further words: the many single-value kinds.
ZWMessage CommitWords(uint32_t kind, int area, std::initializer_list<uint32_t> words);
// A 32-byte name field.
ZWMessageWriter& Name32(ZWMessageWriter& w, const char* name);
// Words, then a text field of width bytes (cut to width - 1 and zero-filled), then more words: the library
// commits that carry a name or a path between their words.
ZWMessage CommitNamed(uint32_t kind, int area, std::initializer_list<uint32_t> before, const char* text,
                      uint32_t width, std::initializer_list<uint32_t> after = {});
// Triggers: Add Trigger (word B only when given), Update Trigger.
ZWMessage CommitAddTrigger(int area, const Vec4& cornerA, const Vec4& cornerB, const char* name, uint32_t uid,
                           const uint32_t* wordB = nullptr);
ZWMessage CommitUpdateTrigger(int area, uint32_t uid, const Vec4& cornerA, const Vec4& cornerB, const char* name);
// Fog parameters by region key; words holds the record's words 0-8: 0x40000390/0x40000391 send words 2, 3 and
// 5-8, 0x400003d6/0x400003d7 word 1 as well.
ZWMessage CommitFogParams(uint32_t kind, int area, uint32_t rectUid, const float words[9]);
// Add or Update Zone: a name, the member count and the members.
ZWMessage CommitZone(uint32_t kind, int area, const char* name, uint32_t uid, const std::vector<uint32_t>& members);
ZWMessage CommitAddScript(int area, uint32_t rectUid, const char* name, uint32_t uid);
ZWMessage CommitSetScript(int area, uint32_t uid, uint32_t rectUid, const char* name, const char* text);
// Library commits (map-wide).
ZWMessage CommitAddParticleSystem(int area, uint32_t definitionHash, const Vec4& position, uint32_t uid,
                                  const uint32_t* presetUid = nullptr);
ZWMessage CommitAddSoundToGroup(uint32_t groupUid, const char* path, uint32_t soundUid);
ZWMessage CommitAddAssetToGroup(uint32_t groupUid, const char* name, uint32_t kind, uint32_t assetUid);

// One commit of every game-data kind (teams, NPCs, inventory sets, flash lights, item definitions, settings
// blocks, debris, region water volumes and the manager kinds), each on a record of the demo act and as long as its
// longest form: the fuzz seeds and the tool's list.
std::vector<std::pair<std::string, ZWMessage>> GameDataSeedCommits();
// The same for the graph-script element, sequence, decal, note, icon and lightmap kinds and the damage-preset
// operations.
std::vector<std::pair<std::string, ZWMessage>> AreaRecordSeedCommits();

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
