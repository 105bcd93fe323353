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

// An object known to the player by address while it lives: script functions keep raw pointers to
// the environments and clips they were made in, and look them up here before they follow one.
void MarkLive(const void* address);
void MarkDead(const void* address);
bool IsLive(const void* address);

// One entry of a with-stack: the object (counted) and the position where its block ends.
struct CWithEntry {
    CRef<CASObjectInterface> object;
    int32_t end = 0;
};
using CWithStack = CArray<CWithEntry>;

struct CASParameter {
    int32_t reg = 0;  // 0: none
    CPooledString name;
};

struct CASLocal {
    CPooledString name;
    CASValue value;
};

class CASObject;

// A script function record, which is also the frame of its running code: registers, locals and
// parameters. Clip actions make one over their first action buffer, named after their event.
class CASASFunction : public virtual CRefCount {
public:
    CASASFunction() = default;
    CASASFunction(CActionBuffer* buffer, int32_t codeStart, int32_t codeLength, const CPooledString& name)
        : m_buffer(buffer), m_codeStart(codeStart), m_codeLength(codeLength), m_name(name) {}
    CASASFunction(const CASASFunction& other);
    CASASFunction& operator=(const CASASFunction&) = delete;
    ~CASASFunction() override;

    CActionBuffer* GetActionBuffer() const { return m_buffer; }
    int32_t GetCodeStart() const { return m_codeStart; }
    int32_t GetCodeLength() const { return m_codeLength; }
    const CPooledString& GetName() const { return m_name; }
    // The environment, null when it is gone with its clip.
    CASEnvironment* GetEnvironment() const { return IsLive(m_environment) ? m_environment : nullptr; }
    void SetEnvironment(CASEnvironment* environment) { m_environment = environment; }
    void SetCode(CActionBuffer* buffer, int32_t start, int32_t length) {
        m_buffer = buffer;
        m_codeStart = start;
        m_codeLength = length;
    }
    void SetName(const CPooledString& name) { m_name = name; }
    // The clip of a DefineFunction record, null when none or gone.
    CMovieInterface* GetHomeClip() const { return IsLive(homeClip) ? homeClip : nullptr; }
    // The parent frame, null when none or when it is the global frame of an environment that is gone.
    CASASFunction* GetParentFrame() const;
    // Registers of DefineFunction2 code: 1..n count down the register stack, anything else is
    // register 0's cell.
    CASValue& GetRegisterCell(int32_t reg);
    // Appends {register, copy of the name}.
    void AddParameter(int32_t reg, const CPooledString& name);
    // The object that stands for the function, made on first use with a fresh prototype object.
    CASObject* EnsureFunctionObject();

    CWithStack withStack;
    CArray<CASParameter> parameters;
    bool isFunction2 = false;
    uint8_t registerCount = 0;
    uint16_t flags = 0;
    bool running = false;
    CArray<CASLocal> locals;
    CRef<CASASFunction> parent;
    CASEnvironment* parentEnvironment = nullptr;  // owner of the parent when it is a global frame
    CASEnvironment* globalOf = nullptr;           // set on an environment's own global frame
    CASValue registers[4];
    CArray<CASValue> registerStack;
    CMovieInterface* homeClip = nullptr;
    CRef<CASObject> functionObject;

private:
    CActionBuffer* m_buffer = nullptr;  // owned by the record that holds the code
    int32_t m_codeStart = 0;
    int32_t m_codeLength = 0;
    CPooledString m_name;
    CASEnvironment* m_environment = nullptr;
};

// A member of a plain object: its value, flag bits (0 not enumerated, 2 read-only) and a lock
// word whose low byte, while not 0, keeps the flags.
struct CASMember {
    CASValue value;
    uint32_t flags = 0;
    uint32_t lock = 0;
};
using CASMemberTable = CHashMap<CPooledString, CASMember, PooledStringKeyTraits>;

// The plain object: a member table and a prototype link; the base of the built-in objects.
class CASObject : public CASObjectInterface {
public:
    CASObject() = default;
    explicit CASObject(CASObjectInterface* prototype) : m_prototype(prototype) {}
    // "prototype" sets the prototype link; a read-only member keeps its value.
    void SetMember(const CPooledString& name, const CASValue& value) override;
    // Own members, then the prototype chain.
    bool GetMember(const CPooledString& name, CASValue& value, bool inherit) override;
    // The own entry of a name, no prototype search.
    virtual bool FindMember(const CPooledString& name, CASMember& out);
    // ORs bits into a member's flags unless its lock word holds them; false when absent.
    virtual bool SetMemberFlags(const CPooledString& name, uint32_t bits);

    CASMemberTable& GetMembers() { return m_members; }
    CASObjectInterface* GetPrototype() const { return m_prototype.Get(); }
    void SetPrototype(CASObjectInterface* prototype) { m_prototype.Reset(prototype); }
    // Sets a member straight into the table (built-ins fill their methods this way).
    void PutMember(const char* name, const CASValue& value);
    void PutNative(const char* name, CASNativeFunction function);

protected:
    CASMemberTable m_members;
    CRef<CASObjectInterface> m_prototype;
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

// One per clip: the value stack, the current target, the clip's variables and the global frame
// that code outside any function uses.
class CASEnvironment {
public:
    CASEnvironment();
    CASEnvironment(const CASEnvironment&) = delete;
    CASEnvironment& operator=(const CASEnvironment&) = delete;
    ~CASEnvironment();
    CASValueStack& GetStack() { return m_stack; }
    CMovieInterface* GetTarget() const { return m_target; }
    void SetTarget(CMovieInterface* target) { m_target = target; }
    CMovieInterface* GetHomeClip() const { return m_homeClip; }
    void SetHomeClip(CMovieInterface* clip) { m_homeClip = clip; }
    CASVariableTable& GetVariables() { return m_variables; }
    CASASFunction& GetGlobalFrame() { return m_globalFrame; }
    // The clip the environment belongs to (null for a temporary one); runs hold it.
    CMovieInterface* GetOwner() const { return m_owner; }
    void SetOwner(CMovieInterface* owner) { m_owner = owner; }
    // Removes n values from the top (all of them when n exceeds the height).
    void PopValues(int32_t n) { m_stack.Pop(n); }
    // Replaces or adds a variable of the environment.
    void StoreVariable(const CPooledString& name, const CASValue& value) { m_variables.Put(name, value); }

private:
    CASValueStack m_stack;
    CMovieInterface* m_target = nullptr;
    CMovieInterface* m_homeClip = nullptr;
    CMovieInterface* m_owner = nullptr;
    CASVariableTable m_variables;
    CASASFunction m_globalFrame;
};

// The process-wide frame whose registers and locals the running code uses; null when no script runs.
inline CASASFunction*& CurrentFrame() {
    static constinit CASASFunction* frame = nullptr;
    return frame;
}

// The first '.' or '/' at or after position, a ".." skipped whole; -1 when none.
int32_t FindPathSeparator(int32_t position, const CPooledString& text);
// The clip a target path names from the environment's target; null when a segment names none.
CMovieInterface* ResolveTargetPath(CASEnvironment& environment, const CPooledString& path);
// Splits "a.b.c" into "a.b" and "c", "/a/b/:x" into "/a/b" and "x"; false without '.' or ':'.
bool SplitVariablePath(const CPooledString& path, CPooledString& target, CPooledString& name);

// The display character behind a clip interface as a script object, null when it is none.
CASObjectInterface* ObjectOfClip(CMovieInterface* clip);

}  // namespace vantalib
