#pragma once
// The action bytes of a DoAction, DoInitAction or clip-action record, with the constant pool the
// interpreter fills while it runs them.
#include "vantalib/script/as_value.h"
#include "vantalib/script/player_containers.h"

#include <cstdint>

namespace vantalib {

class CActionBuffer {
public:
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
