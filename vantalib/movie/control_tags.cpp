#include "vantalib/movie/control_tags.h"

#include "vantalib/movie/action_tags.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/as_object.h"
#include "vantalib/script/script_hooks.h"

namespace vantalib {

namespace {

bool DepthInRange(int32_t depth) { return depth >= 0 && depth <= kMaxTimelineDepth; }

ReadResult Finish(CStream& stream) { return stream.HadShortRead() ? kReadDamaged : kReadOk; }

}  // namespace

// --- Clip actions ----------------------------------------------------------------------------

CClipActionRecord::~CClipActionRecord() {
    handler.Release();
    for (CActionBuffer* b : buffers) delete b;
}

uint16_t ClipEventIdFromFlags(uint32_t flags) {
    static const uint16_t kIds[18] = {10, 12, 11, 15, 13, 14, 16, 17, 18, 9, 1, 2, 3, 4, 5, 6, 7, 0};
    for (int bit = 0; bit < 18; ++bit)
        if (flags & (1u << bit)) return kIds[bit];
    return 0;
}

CClipActions::~CClipActions() {
    for (CClipActionRecord* r : records) delete r;
}

ReadResult CClipActions::Read(CStream& stream) {
    stream.ReadU32(allEventFlags);
    // A record is at least its event flags and its buffer count.
    uint32_t count = 0;
    if (!ReadCount(stream, count, 8, "a clip-action count is larger than its data")) return kReadDamaged;
    for (uint32_t i = 0; i < count; ++i) {
        auto* record = new CClipActionRecord;
        records.Append(record);
        stream.ReadU32(record->eventFlags);
        if (record->eventFlags & kClipEventKeyPress) stream.ReadU8(record->keyCode);
        record->eventId = ClipEventIdFromFlags(record->eventFlags);
        uint32_t bufferCount = 0;
        if (!ReadCount(stream, bufferCount, 4, "a clip-action buffer count is larger than its data"))
            return kReadDamaged;
        for (uint32_t b = 0; b < bufferCount; ++b) {
            auto* buffer = new CActionBuffer;
            record->buffers.Append(buffer);
            if (ReadActionCode(stream, *buffer) != kReadOk) return kReadDamaged;
        }
    }
    MakeHandlers();
    return Finish(stream);
}

void CClipActions::Write(CRAMStream& stream) const {
    stream.WriteU32(allEventFlags);
    stream.WriteU32(uint32_t(records.Count()));
    for (const CClipActionRecord* r : records) {
        stream.WriteU32(r->eventFlags);
        if (r->eventFlags & kClipEventKeyPress) stream.WriteU8(r->keyCode);
        stream.WriteU32(uint32_t(r->buffers.Count()));
        for (const CActionBuffer* b : r->buffers) WriteActionCode(stream, *b);
    }
}

CClipActionRecord* CClipActions::Add(uint32_t eventFlags, uint8_t keyCode, const uint8_t* code, int32_t length) {
    auto* record = new CClipActionRecord;
    record->eventFlags = eventFlags;
    record->keyCode = keyCode;
    record->eventId = ClipEventIdFromFlags(eventFlags);
    auto* buffer = new CActionBuffer;
    if (length > 0 && buffer->GetCode().Resize(length))
        for (int32_t i = 0; i < length; ++i) buffer->GetCode()[i] = code[i];
    record->buffers.Append(buffer);
    records.Append(record);
    allEventFlags |= eventFlags;
    return record;
}

void CClipActions::MakeHandlers() {
    for (CClipActionRecord* r : records) {
        if (r->buffers.Empty()) continue;
        CActionBuffer* first = r->buffers[0];
        r->handler.SetScriptFunction(new CASASFunction(first, 0, first->GetLength(), GetEventName(r->eventId)));
    }
}

// --- PlaceObject -----------------------------------------------------------------------------

int32_t CPlaceObject::KindOfFlags(uint8_t flags) {
    const bool move = flags & kMove, character = flags & kHasCharacter;
    if (move && character) return kReplace;
    if (move) return kMoveKind;
    return kPlace;
}

ReadResult CPlaceObject::Read(CStream& stream) {
    stream.ReadU8(flags);
    stream.ReadS32(depth);
    if (flags & kHasCharacter) stream.ReadS32(characterId);
    if (flags & kHasMatrix) ReadMatrix(stream, matrix);
    if (flags & kHasCxform) ReadCxform(stream, cxform);
    if (flags & kHasRatio) stream.ReadS32(ratio);
    if ((flags & kHasName) && ReadPlayerString(stream, name) == kStringDamaged) return kReadDamaged;
    if (flags & kHasClipDepth) stream.ReadS32(clipDepth);
    if (stream.HadShortRead()) return kReadDamaged;
    if (!DepthInRange(depth) || !DepthInRange(clipDepth)) {
        stream.NoteDamage("a placement depth is outside 0..65535");
        return kReadDamaged;
    }
    if ((flags & kHasCharacter) && (characterId < 0 || characterId > kMaxCharacterId)) {
        stream.NoteDamage("a placement names a character id outside 0..65535");
        return kReadDamaged;
    }
    if ((flags & kHasClipActions) && clipActions.Read(stream) != kReadOk) return kReadDamaged;
    kind = KindOfFlags(flags);
    return Finish(stream);
}

void CPlaceObject::Write(CRAMStream& stream) const {
    stream.WriteU8(flags);
    stream.WriteS32(depth);
    if (flags & kHasCharacter) stream.WriteS32(characterId);
    if (flags & kHasMatrix) WriteMatrix(stream, matrix);
    if (flags & kHasCxform) WriteCxform(stream, cxform);
    if (flags & kHasRatio) stream.WriteS32(ratio);
    if (flags & kHasName) WritePlayerString(stream, &name);
    if (flags & kHasClipDepth) stream.WriteS32(clipDepth);
    if (flags & kHasClipActions) clipActions.Write(stream);
}

const char* CPlaceObject::CheckAgainst(CMovieDefinitionSub& definition) const {
    if ((flags & kHasCharacter) && !definition.GetCharacter(characterId))
        return "a placement names a character that is not defined before it";
    return nullptr;
}

void CPlaceObject::Execute(CSpriteInstance* target) {
    if (!target) return;
    switch (kind) {
    case kPlace:
        target->PlaceCharacter(characterId, name, &clipActions, depth, cxform, matrix, ratio, clipDepth);
        break;
    case kMoveKind:
        target->MoveCharacter(depth, flags & kHasCxform, cxform, flags & kHasMatrix, matrix, ratio, clipDepth);
        break;
    default:
        target->ReplaceCharacter(characterId, name, depth, flags & kHasCxform, cxform, flags & kHasMatrix, matrix,
                                 ratio, clipDepth);
        break;
    }
}

void CPlaceObject::Undo(CSpriteInstance* target, int32_t frame) {
    if (!target) return;
    if (kind == kPlace) {
        target->RemoveDisplayObject(depth, true);
        return;
    }
    if (kind == kReplace) {
        if (CCONTROL* placed = target->FindPlaceTagForDepth(frame, depth)) placed->ExecuteState(target);
    }
    // Stepping back over a move or replace leaves the character as the earlier frames had it.
    target->RestoreDepthTransforms(frame, depth);
}

// --- RemoveObject ----------------------------------------------------------------------------

ReadResult CRemoveObject::Read(CStream& stream) {
    if (GetCode() == kTagRemoveObject) stream.ReadS32(characterId);
    stream.ReadS32(depth);
    if (stream.HadShortRead()) return kReadDamaged;
    if (!DepthInRange(depth)) {
        stream.NoteDamage("a removal depth is outside 0..65535");
        return kReadDamaged;
    }
    return kReadOk;
}

void CRemoveObject::Write(CRAMStream& stream) const {
    if (GetCode() == kTagRemoveObject) stream.WriteS32(characterId);
    stream.WriteS32(depth);
}

void CRemoveObject::Execute(CSpriteInstance* target) {
    if (target) target->RemoveDisplayObject(depth, true);
}

void CRemoveObject::Undo(CSpriteInstance* target, int32_t frame) {
    if (!target) return;
    CCONTROL* placed = target->FindPlaceTagForDepth(frame, depth);
    if (!placed) return;
    placed->ExecuteState(target);
    target->RestoreDepthTransforms(frame, depth);
}

// --- Small records ---------------------------------------------------------------------------

ReadResult CSetBackgroundColor::Read(CStream& stream) {
    uint8_t bytes[4] = {colour.r, colour.g, colour.b, colour.a};
    stream.Read(bytes, 4);
    colour = CRGBA{bytes[0], bytes[1], bytes[2], bytes[3]};
    return Finish(stream);
}

void CSetBackgroundColor::Write(CRAMStream& stream) const {
    const uint8_t bytes[4] = {colour.r, colour.g, colour.b, colour.a};
    stream.Write(bytes, 4);
}

void CSetBackgroundColor::Execute(CSpriteInstance* target) {
    if (!target) return;
    CRGBA c = colour;
    // The alpha the host set on the movie stays.
    c.a = uint8_t(target->GetBackgroundAlpha() * 255.0f);
    target->SetBackgroundColour(c);
}

ReadResult CFrameLabel::Read(CStream& stream) {
    if (ReadPlayerString(stream, name) == kStringDamaged) return kReadDamaged;
    stream.ReadU8(anchor);
    stream.ReadS32(frameIndex);
    readFlag = 1;
    return Finish(stream);
}

void CFrameLabel::Write(CRAMStream& stream) const {
    WritePlayerString(stream, &name);
    stream.WriteU8(anchor);
    stream.WriteS32(frameIndex);
}

ReadResult CStringRecord::Read(CStream& stream) {
    const PlayerStringRead r = ReadPlayerString(stream, text);
    if (r == kStringDamaged) return kReadDamaged;
    hasText = r == kStringRead;
    return Finish(stream);
}

void CStringRecord::Write(CRAMStream& stream) const { WritePlayerString(stream, hasText ? &text : nullptr); }

ReadResult ReadAssetEntries(CStream& stream, CArray<CAssetEntry>& entries) {
    // An entry is at least its id and an empty string.
    uint32_t count = 0;
    if (!ReadCount(stream, count, 9, "an asset count is larger than its data")) return kReadDamaged;
    if (!entries.Resize(int32_t(count))) return kReadDamaged;
    for (CAssetEntry& e : entries) {
        stream.ReadS32(e.characterId);
        if (ReadPlayerString(stream, e.name) == kStringDamaged) return kReadDamaged;
    }
    return Finish(stream);
}

void WriteAssetEntries(CRAMStream& stream, const CArray<CAssetEntry>& entries) {
    stream.WriteU32(uint32_t(entries.Count()));
    for (const CAssetEntry& e : entries) {
        stream.WriteS32(e.characterId);
        WritePlayerString(stream, &e.name);
    }
}

ReadResult CExportAssets::Read(CStream& stream) {
    if (ReadAssetEntries(stream, entries) != kReadOk) return kReadDamaged;
    // An entry whose id the movie does not define registers nothing and leaves its name free.
    for (const CAssetEntry& e : entries) {
        CCHARACTERDEF* definition = m_definition ? m_definition->GetDefinition(e.characterId) : nullptr;
        if (definition) m_definition->AddExport(e.name, definition);
    }
    return kReadOk;
}

void CExportAssets::Write(CRAMStream& stream) const { WriteAssetEntries(stream, entries); }

ReadResult CImportAssets::Read(CStream& stream) {
    if (ReadPlayerString(stream, url) == kStringDamaged) return kReadDamaged;
    return ReadAssetEntries(stream, entries);
}

void CImportAssets::Write(CRAMStream& stream) const {
    WritePlayerString(stream, &url);
    WriteAssetEntries(stream, entries);
}

ReadResult CTwoHalvesRecord::Read(CStream& stream) {
    uint32_t word = uint32_t(m_low) | (uint32_t(m_high) << 16);
    stream.ReadU32(word);
    m_low = uint16_t(word);
    m_high = uint16_t(word >> 16);
    return Finish(stream);
}

void CTwoHalvesRecord::Write(CRAMStream& stream) const { stream.WriteU32(uint32_t(m_low) | (uint32_t(m_high) << 16)); }

}  // namespace vantalib
