#include "vantalib/movie/action_tags.h"

#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/sprite_instance.h"

namespace vantalib {

ReadResult ReadActionCode(CStream& stream, CActionBuffer& buffer) {
    uint32_t length = 0;
    stream.ReadU32(length);
    if (stream.HadShortRead()) return kReadDamaged;
    if (length > stream.Remaining() || length > uint32_t(INT32_MAX)) {
        stream.NoteDamage("action code is longer than the data");
        return kReadDamaged;
    }
    if (length == 0) return kReadOk;
    if (!buffer.GetCode().Resize(int32_t(length))) {
        stream.NoteDamage("no memory for action code");
        return kReadDamaged;
    }
    stream.Read(buffer.GetCode().Data(), length);
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void WriteActionCode(CRAMStream& stream, const CActionBuffer& buffer) {
    stream.WriteU32(uint32_t(buffer.GetLength()));
    if (buffer.GetLength() > 0) stream.Write(buffer.GetCode().Data(), uint32_t(buffer.GetLength()));
}

void CDoAction::Execute(CSpriteInstance* target) {
    if (target) target->QueueActions(&m_buffer);
}

ReadResult CDoInitAction::Read(CStream& stream) {
    stream.ReadS32(spriteId);
    if (stream.HadShortRead()) return kReadDamaged;
    if (ReadActionCode(stream, m_buffer) != kReadOk) return kReadDamaged;
    // Init actions of a sprite the movie does not define are kept but never run.
    CCHARACTERDEF* character = m_definition ? m_definition->GetCharacter(spriteId) : nullptr;
    CSpriteDefinition* sprite = character ? character->AsSpriteDefinition() : nullptr;
    if (sprite) sprite->SetPendingInitAction(&m_buffer);
    return kReadOk;
}

void CDoInitAction::Write(CRAMStream& stream) const {
    stream.WriteS32(spriteId);
    WriteActionCode(stream, m_buffer);
}

}  // namespace vantalib
