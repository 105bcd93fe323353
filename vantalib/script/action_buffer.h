#pragma once
// The action bytes of a DoAction, DoInitAction or clip-action record, with the constant pool the
// interpreter fills while it runs them.
#include "vantalib/script/as_object.h"
#include "vantalib/script/as_value.h"
#include "vantalib/script/player_containers.h"

#include <cstdint>

namespace vantalib {

// A text operand of a Push decoded once: its value, the bytes it takes and the end of the action it
// was read in (a branch into operand bytes may read the same position inside another action).
struct CActionLiteral {
    CASValue value;
    int32_t bytes = 0;
    int32_t actionEnd = 0;
};

// Buffers are known to the liveness table while they exist: script functions keep raw pointers
// into them and may outlive the movie that held the code.
class CActionBuffer {
public:
    CActionBuffer() { MarkLive(this); }
    CActionBuffer(const CActionBuffer& other)
        : m_code(other.m_code), m_constantPool(other.m_constantPool), m_poolPosition(other.m_poolPosition) {
        MarkLive(this);
    }
    CActionBuffer& operator=(const CActionBuffer&) = delete;
    ~CActionBuffer() { MarkDead(this); }
    CArray<uint8_t>& GetCode() { return m_code; }
    const CArray<uint8_t>& GetCode() const { return m_code; }
    int32_t GetLength() const { return m_code.Count(); }
    CASValueStack& GetConstantPool() { return m_constantPool; }
    int32_t GetPoolPosition() const { return m_poolPosition; }
    void SetPoolPosition(int32_t position) { m_poolPosition = position; }
    // The literal decoded at a position of the code inside the action ending at actionEnd; null
    // until it is added. The literals are forgotten when the code changes length.
    const CActionLiteral* FindLiteral(int32_t position, int32_t actionEnd) {
        if (m_literalAt.Count() != m_code.Count()) {
            m_literals.Free();
            m_literalAt.Free();
            m_literalAt.Resize(m_code.Count());
        }
        const int32_t* at = m_literalAt.At(position);
        const CActionLiteral* literal = at && *at > 0 ? &m_literals[*at - 1] : nullptr;
        return literal && literal->actionEnd == actionEnd ? literal : nullptr;
    }
    void AddLiteral(int32_t position, const CActionLiteral& literal) {
        int32_t* at = m_literalAt.At(position);
        if (!at) return;
        if (*at > 0) {
            m_literals[*at - 1] = literal;
        } else if (m_literals.Append(literal)) {
            *at = m_literals.Count();
        }
    }

private:
    CArray<uint8_t> m_code;
    CASValueStack m_constantPool;
    int32_t m_poolPosition = -1;  // the ConstantPool action that filled the pool; -1 until one ran
    CArray<CActionLiteral> m_literals;
    CArray<int32_t> m_literalAt;  // by position of the code: 1 + index of its literal, 0 for none
};

}  // namespace vantalib
