#pragma once
// The records that carry action bytes: frame actions, queued when their frame runs, and init
// actions, run once by the first instance of their sprite.
#include "vantalib/movie/records.h"
#include "vantalib/script/action_buffer.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionImpl;

// Reads a 32-bit length and that many bytes of action code; the length is checked against
// the data.
ReadResult ReadActionCode(CStream& stream, CActionBuffer& buffer);
void WriteActionCode(CRAMStream& stream, const CActionBuffer& buffer);

class CDoAction : public CCONTROL {
public:
    CDoAction() : CCONTROL(kTagDoAction) {}
    ReadResult Read(CStream& stream) override { return ReadActionCode(stream, m_buffer); }
    void Write(CRAMStream& stream) const override { WriteActionCode(stream, m_buffer); }
    // The clip queues the buffer; it runs with the clip's queued frame actions.
    void Execute(CSpriteInstance* target) override;
    void Undo(CSpriteInstance* target, int32_t frame) override {
        (void)frame;
        ExecuteState(target);
    }
    bool IsActionTag() const override { return true; }
    CActionBuffer& GetBuffer() { return m_buffer; }

private:
    CActionBuffer m_buffer;
};

class CDoInitAction : public CCONTROL {
public:
    explicit CDoInitAction(CMovieDefinitionImpl* definition)
        : CCONTROL(kTagDoInitAction), m_definition(definition) {}
    // The sprite id, then the code; the sprite definition of that id keeps the code as its
    // pending init actions.
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    void Undo(CSpriteInstance* target, int32_t frame) override {
        (void)frame;
        ExecuteState(target);
    }
    bool IsActionTag() const override { return true; }
    CActionBuffer& GetBuffer() { return m_buffer; }

    int32_t spriteId = 0;

private:
    CMovieDefinitionImpl* m_definition;
    CActionBuffer m_buffer;
};

}  // namespace vantalib
