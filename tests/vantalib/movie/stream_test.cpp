#include <gtest/gtest.h>

#include "vantalib/movie/action_tags.h"
#include "vantalib/movie/control_tags.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/as_object.h"

#include <cstring>
#include <vector>

using namespace vantalib;

TEST(RAMStream, ShortReadsKeepTheRestOfTheDestination) {
    const uint8_t bytes[] = {0x11, 0x22};
    CRAMStream s(bytes, sizeof bytes);
    uint32_t v = 0xAABBCCDDu;
    s.ReadU32(v);
    EXPECT_EQ(v, 0xAABB2211u);
    EXPECT_TRUE(s.HadShortRead());
    uint8_t b = 7;
    s.ReadU8(b);
    EXPECT_EQ(b, 7);
}

TEST(RAMStream, WritesGrowTheBlockAsSpecified) {
    CRAMStream s;
    s.WriteU8(1);
    EXPECT_EQ(s.GetSize(), 65536u);
    std::vector<uint8_t> fill(65535, 0);
    s.Write(fill.data(), uint32_t(fill.size()));  // position + count reaches the capacity
    EXPECT_EQ(s.GetSize(), 131072u);
    s.SetPosition(0);
    uint8_t first = 0;
    s.ReadU8(first);
    EXPECT_EQ(first, 1);
    s.SetPosition(0);
    s.WriteFloat(1.5f);
    s.WriteS16(-2);
    s.SetPosition(0);
    float f = 0;
    int16_t h = 0;
    s.ReadFloat(f);
    s.ReadS16(h);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(h, -2);
}

namespace {

std::vector<uint8_t> StringBytes(uint8_t kind, uint32_t count, const std::vector<uint8_t>& chars) {
    CRAMStream s;
    s.WriteU8(kind);
    s.WriteU32(count);
    for (uint8_t c : chars) s.WriteU8(c);
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetPosition());
}

}  // namespace

TEST(PlayerString, ReadsPresentEmptyAbsentAndRefusesDamage) {
    const struct {
        std::vector<uint8_t> bytes;
        PlayerStringRead result;
        const char* text;  // null: the field keeps "old"
        uint32_t consumed;
    } cases[] = {
        {StringBytes(0, 2, {'h', 'i'}), kStringRead, "hi", 7},
        {StringBytes(0, 0, {}), kStringRead, "", 5},
        {StringBytes(0, 0xFFFFFFFFu, {}), kStringAbsent, nullptr, 5},
        {StringBytes(1, 1, {'x', 0}), kStringRead, "x", 7},
        {StringBytes(2, 1, {'x'}), kStringDamaged, nullptr, 5},
        {StringBytes(0, 9, {'x'}), kStringDamaged, nullptr, 5},
        {{0, 1}, kStringDamaged, nullptr, 2},
    };
    for (const auto& c : cases) {
        CRAMStream s(c.bytes.data(), uint32_t(c.bytes.size()));
        CPooledString field("old");
        EXPECT_EQ(ReadPlayerString(s, field), c.result);
        EXPECT_EQ(s.GetPosition(), c.consumed);
        EXPECT_TRUE(field.Equals(c.text ? c.text : "old")) << ToPrintable(field);
        if (c.result == kStringDamaged) {
            EXPECT_NE(s.GetDamage(), nullptr);
        }
    }
}

TEST(ControlRecords, WriteWhatTheyReadBack) {
    CPlaceObject place;
    place.flags = CPlaceObject::kHasCharacter | CPlaceObject::kMove | CPlaceObject::kHasMatrix |
                  CPlaceObject::kHasCxform | CPlaceObject::kHasRatio | CPlaceObject::kHasName |
                  CPlaceObject::kHasClipDepth | CPlaceObject::kHasClipActions;
    place.depth = 12;
    place.characterId = 300;
    place.matrix = CMatrix{2, 0.5f, 100, -0.5f, 2, 200};
    place.cxform.am = 0.25f;
    place.ratio = 9;
    place.clipDepth = 20;
    place.name.Assign("clip");
    const uint8_t code[] = {0x07, 0x00};
    place.clipActions.Add(kClipEventKeyPress | kClipEventPress, 65, code, 2);
    CRAMStream out;
    place.Write(out);
    const uint32_t size = out.GetPosition();

    CRAMStream in(out.GetData(), size);
    CPlaceObject back;
    ASSERT_EQ(back.Read(in), kReadOk);
    EXPECT_EQ(in.GetPosition(), size);
    EXPECT_EQ(back.flags, place.flags);
    EXPECT_EQ(back.kind, int32_t(CPlaceObject::kReplace));
    EXPECT_EQ(back.depth, 12);
    EXPECT_EQ(back.characterId, 300);
    EXPECT_EQ(back.matrix, place.matrix);
    EXPECT_EQ(back.cxform, place.cxform);
    EXPECT_EQ(back.ratio, 9);
    EXPECT_EQ(back.clipDepth, 20);
    EXPECT_TRUE(back.name.Equals("clip"));
    ASSERT_EQ(back.clipActions.records.Count(), 1);
    const CClipActionRecord* r = back.clipActions.records[0];
    EXPECT_EQ(r->keyCode, 65);
    EXPECT_EQ(r->eventId, 1);  // onPress: the lowest set bit decides
    ASSERT_NE(r->handler.GetScriptFunction(), nullptr);
    EXPECT_TRUE(r->handler.GetScriptFunction()->GetName().Equals("onPress"));
    EXPECT_EQ(r->handler.GetScriptFunction()->GetCodeLength(), 2);

    CRemoveObject remove(kTagRemoveObject);
    remove.characterId = 4;
    remove.depth = 5;
    CRAMStream ro;
    remove.Write(ro);
    CRAMStream ri(ro.GetData(), ro.GetPosition());
    CRemoveObject removeBack(kTagRemoveObject);
    ASSERT_EQ(removeBack.Read(ri), kReadOk);
    EXPECT_EQ(removeBack.characterId, 4);
    EXPECT_EQ(removeBack.depth, 5);

    CScriptLimits limits;
    EXPECT_EQ(limits.MaxRecursionDepth(), 256);
    EXPECT_EQ(limits.TimeoutSeconds(), 20);
    const uint8_t word[] = {0x10, 0x00, 0x05, 0x00};
    CRAMStream li(word, 4);
    ASSERT_EQ(limits.Read(li), kReadOk);
    EXPECT_EQ(limits.MaxRecursionDepth(), 16);
    EXPECT_EQ(limits.TimeoutSeconds(), 5);
}

TEST(ControlRecords, ClipEventIdsComeFromTheLowestEventBit) {
    const struct {
        uint32_t flags;
        uint16_t id;
    } cases[] = {
        {0, 0},
        {kClipEventLoad | kClipEventEnterFrame, 10},
        {kClipEventEnterFrame, 12},
        {kClipEventUnload, 11},
        {kClipEventInitialize, 9},
        {kClipEventRollOut, 5},
        {kClipEventKeyPress, 0},
        {1u << 18, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipEventIdFromFlags(c.flags), c.id) << c.flags;
}

TEST(ControlRecords, PlacementKindsFollowTheMoveAndCharacterBits) {
    EXPECT_EQ(CPlaceObject::KindOfFlags(CPlaceObject::kMove | CPlaceObject::kHasCharacter), CPlaceObject::kReplace);
    EXPECT_EQ(CPlaceObject::KindOfFlags(CPlaceObject::kMove), CPlaceObject::kMoveKind);
    EXPECT_EQ(CPlaceObject::KindOfFlags(CPlaceObject::kHasCharacter), CPlaceObject::kPlace);
    EXPECT_EQ(CPlaceObject::KindOfFlags(0), CPlaceObject::kPlace);
}
