#include "vantalib/script/as_calls.h"

#include "vantalib/movie/character.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/action_buffer.h"
#include "vantalib/script/array_string.h"
#include "vantalib/script/as_rules.h"
#include "vantalib/script/global_object.h"
#include "vantalib/script/interpreter.h"

namespace vantalib {

namespace {

// Locals of a frame and its parents; a chain of parents that loops ends after this many frames.
constexpr int kMaxFrameChain = 256;

CMovie* AsClip(CMovieInterface* clip) { return clip ? clip->AsClip() : nullptr; }

CMovieInterface* HomeOrTarget(CASEnvironment& environment) {
    return environment.GetHomeClip() ? environment.GetHomeClip() : environment.GetTarget();
}

bool WithLookup(const CWithStack* with, const CPooledString& name, CASValue& result) {
    if (!with) return false;
    for (int32_t i = with->Count() - 1; i >= 0; --i) {
        CASObjectInterface* o = (*with)[i].object.Get();
        if (o && o->GetMember(name, result, true)) return true;
    }
    return false;
}

}  // namespace

CASValue* FindLocalVariable(const CPooledString& name) {
    int depth = 0;
    for (CASASFunction* frame = CurrentFrame(); frame && depth < kMaxFrameChain; frame = frame->GetParentFrame(), ++depth)
        for (CASLocal& local : frame->locals)
            if (local.name.Equals(name)) return &local.value;
    return nullptr;
}

void AddLocalVariable(CASASFunction& frame, const CPooledString& name, const CASValue& value) {
    CASLocal local;
    local.name = name;
    local.value = Dereference(value);
    frame.locals.Append(std::move(local));
}

void DeclareLocalVariable(const CPooledString& name) {
    if (!CurrentFrame() || FindLocalVariable(name)) return;
    AddLocalVariable(*CurrentFrame(), name, CASValue());
}

void SetLocalVariable(const CPooledString& name, const CASValue& value) {
    if (CASValue* cell = FindLocalVariable(name)) {
        *cell = CASValue(Dereference(value));
        return;
    }
    if (CurrentFrame()) AddLocalVariable(*CurrentFrame(), name, value);
}

void StoreVariableInEnvironment(CASEnvironment& environment, const CPooledString& name, const CASValue& value) {
    const CASValue& v = Dereference(value);
    if (CASASFunction* f = v.GetScriptFunction()) {
        auto* copy = new CASASFunction(*f);
        copy->SetEnvironment(&environment);
        CASValue bound;
        bound.SetScriptFunction(copy);
        environment.StoreVariable(name, bound);
        return;
    }
    environment.StoreVariable(name, v);
}

CASObjectInterface* ObjectOfValue(const CASValue& value) {
    const CASValue& v = Dereference(value);
    if (v.GetType() == kASObject) return v.GetObject();
    if (CASASFunction* f = v.GetScriptFunction()) return f->EnsureFunctionObject();
    return nullptr;
}

CMovieInterface* TargetOfValue(CASEnvironment& environment, const CASValue& value) {
    const CASValue& v = Dereference(value);
    if (v.GetType() == kASObject) return v.GetObject() ? v.GetObject()->AsMovie() : nullptr;
    if (v.GetType() == kASString) return ResolveTargetPath(environment, v.Text());
    return nullptr;
}

void LookupVariable(CASEnvironment& environment, const CPooledString& name, CASValue& result, const CWithStack* with) {
    if (!HasPathCharacters(name, CStringPool::kHasColon | CStringPool::kHasDot)) {
        LookupSimpleVariable(environment, name, result, with);
        return;
    }
    CPooledString path, variable;
    if (SplitVariablePath(name, path, variable)) {
        result.SetUndefined();
        CMovieInterface* target = ResolveTargetPath(environment, path);
        if (CMovie* clip = AsClip(target)) {
            CRef<CMovie> hold(clip);
            clip->GetMember(variable, result, false);
        }
        return;
    }
    LookupSimpleVariable(environment, name, result, with);
}

void LookupSimpleVariable(CASEnvironment& environment, const CPooledString& name, CASValue& result,
                          const CWithStack* with) {
    if (WithLookup(with, name, result)) return;
    if (CASValue* local = FindLocalVariable(name)) {
        result = CASValue(*local);
        return;
    }
    static const struct {
        CPooledString self = InternedName("this"), root = InternedName("_root"), level0 = InternedName("_level0"),
                      global = InternedName("_global");
    } kNames;
    CMovie* target = AsClip(environment.GetTarget());
    if (name.Equals(kNames.self)) {
        result.SetObject(target);
        return;
    }
    if (CMovie* home = AsClip(HomeOrTarget(environment))) {
        CRef<CMovie> hold(home);
        if (home->GetMember(name, result, false)) return;
    }
    if (name.Equals(kNames.root) || name.Equals(kNames.level0)) {
        result.SetObject(target ? static_cast<CMovie*>(target->GetRootSprite()) : nullptr);
        return;
    }
    CMovieRoot* root = target ? target->GetMovieRoot() : nullptr;
    if (name.Equals(kNames.global)) {
        result.SetObject(root ? root->GetScriptGlobal() : nullptr);
        return;
    }
    if (root && root->GetScriptGlobal()->GetMember(name, result, true)) return;
    if (CASObject* global = EnsureGlobalObject()) {
        CRef<CASObject> hold(global);
        if (global->GetMember(name, result, true)) return;
    }
    int32_t at = -1;
    if (ContainsScriptPrefix(name, at) && at == 0) {
        result.SetNativeFunction(FlashScriptBridge);
        return;
    }
    result.SetUndefined();
}

void AssignVariable(CASEnvironment& environment, const CPooledString& name, const CASValue& value,
                    const CWithStack* with) {
    if (!HasPathCharacters(name, CStringPool::kHasColon | CStringPool::kHasDot)) {
        AssignSimpleVariable(environment, name, value, with);
        return;
    }
    CPooledString path, variable;
    if (SplitVariablePath(name, path, variable)) {
        if (CMovie* clip = AsClip(ResolveTargetPath(environment, path))) {
            CRef<CMovie> hold(clip);
            clip->SetMember(variable, Dereference(value));
        }
        return;
    }
    AssignSimpleVariable(environment, name, value, with);
}

void AssignSimpleVariable(CASEnvironment& environment, const CPooledString& name, const CASValue& value,
                          const CWithStack* with) {
    // Every receiver copies what it keeps.
    const CASValue& stored = Dereference(value);
    if (with) {
        for (int32_t i = with->Count() - 1; i >= 0; --i) {
            CASObjectInterface* o = (*with)[i].object.Get();
            CASValue probe;
            if (o && o->GetMember(name, probe, true)) {
                o->SetMember(name, stored);
                return;
            }
        }
    }
    if (CASValue* local = FindLocalVariable(name)) {
        *local = stored;
        return;
    }
    if (CMovie* clip = AsClip(HomeOrTarget(environment))) {
        CRef<CMovie> hold(clip);
        clip->SetMember(name, stored);
    }
}

const CASValue& CallArgument(const CASFunctionCall& call, int32_t i) {
    static const CASValue undefined;
    if (i < 0 || i >= call.argumentCount || !call.environment) return undefined;
    // A register pushed as an argument is its value: natives keep what they are given past the
    // call, when the register's frame is gone.
    const CASValue* v = call.environment->GetStack().At(call.firstArgument - i);
    return v ? Dereference(*v) : undefined;
}

void CallFunctionValue(const CASValue& function, CASValue* result, CASEnvironment& environment,
                       CASObjectInterface* self) {
    CallFunctionValue(function, result, environment, self, 0, environment.GetStack().Count());
}

void CallFunctionValue(const CASValue& function, CASValue* result, CASEnvironment& environment,
                       CASObjectInterface* self, int32_t argumentCount, int32_t firstArgument) {
    if (result) result->SetUndefined();
    if (ActionRunStopped()) return;
    CASFunctionCall call{result, self, &environment, argumentCount < 0 ? 0 : argumentCount, firstArgument};
    if (CASNativeFunction native = function.GetNativeFunction()) {
        CRef<CASObjectInterface> hold(self);
        native(&call);
        return;
    }
    CASASFunction* f = function.GetScriptFunction();
    if (!f) return;
    CRef<CASASFunction> copy(new CASASFunction(*f));
    CRef<CASObjectInterface> hold(self);
    CallScriptFunction(*copy, call);
    if (result && result->GetType() == kASReference) *result = CASValue(Dereference(*result));
}

void CallScriptFunction(CASASFunction& record, const CASFunctionCall& call) {
    if (!record.GetActionBuffer() || !IsLive(record.GetActionBuffer())) return;
    CASEnvironment* env = record.GetEnvironment() ? record.GetEnvironment() : call.environment;
    if (!env) return;
    CRef<CMovieInterface> holdOwner(env->GetOwner());
    record.running = true;
    CASASFunction* previous = CurrentFrame();
    CurrentFrame() = &record;
    const int32_t n = call.argumentCount;
    const int32_t params = record.parameters.Count();
    CMovieInterface* target = env->GetTarget();
    CASObjectInterface* targetObject = ObjectOfClip(target);
    if (!record.isFunction2) {
        for (int32_t i = 0; i < n && i < params; ++i)
            AddLocalVariable(record, record.parameters[i].name, CallArgument(call, i));
    } else {
        // The call's cells go on top of those the record was defined with: registers 1..count
        // are the new ones, count + 1 .. 2 count the record's own.
        record.registerStack.Resize(record.registerStack.Count() + record.registerCount);
        for (int32_t i = 0; i < n && i < params; ++i) {
            const CASParameter& p = record.parameters[i];
            if (p.reg > 0) record.GetRegisterCell(p.reg) = CASValue(Dereference(CallArgument(call, i)));
            else AddLocalVariable(record, p.name, CallArgument(call, i));
        }
        int32_t reg = 1;
        const uint16_t flags = record.flags;
        CASValue thisValue;
        thisValue.SetObject(targetObject);
        if (flags & 0x1) record.GetRegisterCell(reg++) = thisValue;
        static const CPooledString kThis = InternedName("this"), kArguments = InternedName("arguments"),
                                   kParent = InternedName("_parent");
        if (!(flags & 0x2)) AddLocalVariable(record, kThis, thisValue);
        if ((flags & 0x4) || !(flags & 0x8)) {
            auto* arguments = new CASArrayObject;
            for (int32_t i = 0; i < n; ++i) arguments->elements.Append(CASValue(Dereference(CallArgument(call, i))));
            CASValue array;
            array.SetObject(arguments);
            if (flags & 0x4) record.GetRegisterCell(reg++) = array;
            if (!(flags & 0x8)) AddLocalVariable(record, kArguments, array);
        }
        if (flags & 0x10) ++reg;
        if (flags & 0x40) {
            CMovie* clip = dynamic_cast<CMovie*>(target);
            record.GetRegisterCell(reg++).SetObject(clip ? static_cast<CMovie*>(clip->GetRootSprite()) : nullptr);
        }
        if (flags & 0x80) {
            CASValue parentValue;
            LookupVariable(*env, kParent, parentValue);
            record.GetRegisterCell(reg++) = parentValue;
        }
        if (flags & 0x100) record.GetRegisterCell(reg++).SetObject(EnsureGlobalObject());
    }
    CMovieInterface* savedHome = env->GetHomeClip();
    env->SetHomeClip(record.GetHomeClip());
    const int32_t height = env->GetStack().Count();
    CASValue result;
    ActionInterpreter(*record.GetActionBuffer(), *env, record.GetCodeStart(), record.GetCodeLength(), &result,
                      record.withStack, record.isFunction2);
    // Values a body leaves behind may refer to this frame's cells: they go with it.
    if (env->GetStack().Count() > height) env->PopValues(env->GetStack().Count() - height);
    if (IsLive(env)) env->SetHomeClip(savedHome);
    if (call.result) *call.result = CASValue(Dereference(result));
    CurrentFrame() = previous;
    record.running = false;
}

}  // namespace vantalib
