#pragma once
// The action bytes of a DoAction, DoInitAction or clip-action record, with the constant pool the
// interpreter fills while it runs them.
#include "vantalib/script/as_object.h"
#include "vantalib/script/as_value.h"
#include "vantalib/script/player_containers.h"

#include <cstdint>

namespace vantalib {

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

private:
    CArray<uint8_t> m_code;
    CASValueStack m_constantPool;
    int32_t m_poolPosition = -1;  // the ConstantPool action that filled the pool; -1 until one ran
};

}  // namespace vantalib
