#pragma once
// What the movie side needs of the script side: the object interface every scriptable thing
// implements, the script-function record that clip actions and the interpreter share, the call
// record of native functions and the environment every clip carries. The interpreter adds its
// frames, registers and scope rules on top of these records.
#include "vantalib/script/as_value.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CActionBuffer;
class CASEnvironment;
class CMovie;
class CMovieInterface;

class CASObjectInterface : public virtual CRefCount {
public:
    // Text used by ToString and ToNumber; plain objects answer the empty text.
    virtual CPooledString GetText() { return CPooledString(); }
    virtual void SetMember(const CPooledString& name, const CASValue& value) = 0;
    // A member by name; true when found (value unchanged otherwise). inherit lets a lookup
    // continue through prototypes or parents.
    virtual bool GetMember(const CPooledString& name, CASValue& value, bool inherit) = 0;
    // The display object behind the interface; null for plain objects.
    virtual CMovie* AsMovie() { return nullptr; }
    virtual CASEnvironment* GetEnvironment() { return nullptr; }
};

// A script function: the code range of an action buffer and the environment it runs in. Clip
// actions make one over their first action buffer, named after their event.
class CASASFunction : public virtual CRefCount {
public:
    CASASFunction() = default;
    CASASFunction(CActionBuffer* buffer, int32_t codeStart, int32_t codeLength, const CPooledString& name)
        : m_buffer(buffer), m_codeStart(codeStart), m_codeLength(codeLength), m_name(name) {}

    CActionBuffer* GetActionBuffer() const { return m_buffer; }
    int32_t GetCodeStart() const { return m_codeStart; }
    int32_t GetCodeLength() const { return m_codeLength; }
    const CPooledString& GetName() const { return m_name; }
    CASEnvironment* GetEnvironment() const { return m_environment; }
    void SetEnvironment(CASEnvironment* environment) { m_environment = environment; }

private:
    CActionBuffer* m_buffer = nullptr;  // owned by the record that holds the code
    int32_t m_codeStart = 0;
    int32_t m_codeLength = 0;
    CPooledString m_name;
    CASEnvironment* m_environment = nullptr;
};

// The record a native function is called with: argument i lies at stack index first - i.
struct CASFunctionCall {
    CASValue* result;
    CASObjectInterface* self;
    CASEnvironment* environment;
    int32_t argumentCount;
    int32_t firstArgument;
};

using CASVariableTable = CHashMap<CPooledString, CASValue, PooledStringKeyTraits>;

// One per clip: the value stack, the current target and the clip's variables.
class CASEnvironment {
public:
    CASValueStack& GetStack() { return m_stack; }
    CMovieInterface* GetTarget() const { return m_target; }
    void SetTarget(CMovieInterface* target) { m_target = target; }
    CMovieInterface* GetHomeClip() const { return m_homeClip; }
    void SetHomeClip(CMovieInterface* clip) { m_homeClip = clip; }
    CASVariableTable& GetVariables() { return m_variables; }
    // Removes n values from the top (all of them when n exceeds the height).
    void PopValues(int32_t n) { m_stack.Pop(n); }
    // Replaces or adds a variable of the environment.
    void StoreVariable(const CPooledString& name, const CASValue& value) { m_variables.Put(name, value); }

private:
    CASValueStack m_stack;
    CMovieInterface* m_target = nullptr;
    CMovieInterface* m_homeClip = nullptr;
    CASVariableTable m_variables;
};

}  // namespace vantalib
