#include "vantalib/script/global_object.h"

#include "app/core/console.h"
#include "script/game_func_registry.h"
#include "script/script_value_block.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/script/array_string.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/as_rules.h"
#include "vantalib/script/builtin_objects.h"
#include "vantalib/script/interpreter.h"
#include "vantalib/script/script_hooks.h"

#include <cstring>
#include <string>
#include <vector>

namespace vantalib {

void MapPointThroughClip(CMovie* clip, CASObjectInterface* point, bool inverse) {
    if (!clip || !point) return;
    CRef<CASObjectInterface> hold(point);
    CASValue xv, yv;
    point->GetMember(CPooledString("x"), xv, true);
    point->GetMember(CPooledString("y"), yv, true);
    CMatrix m;
    clip->GetWorldMatrix(m);
    float x = 0.0f, y = 0.0f;
    if (inverse) m.TransformInverse(xv.ToNumber(), yv.ToNumber(), x, y);
    else m.Transform(xv.ToNumber(), yv.ToNumber(), x, y);
    point->SetMember(CPooledString("x"), CASValue(x));
    point->SetMember(CPooledString("y"), CASValue(y));
}

namespace {

CASObject* g_global = nullptr;
bool g_globalExists = false;
uint32_t g_joypadButtons = 0;
CTraceSink g_traceSink = nullptr;

void GlobalTrace(CASFunctionCall* call) {
    if (call->environment) Trace(*call->environment, CallArgument(*call, 0));
}

void ObjectConstructor(CASFunctionCall* call) {
    if (call->result) call->result->SetObject(new CASObject);
}

void DoNothing(CASFunctionCall*) {}

void InGame(CASFunctionCall* call) {
    if (call->result) call->result->SetBool(true);
}

void Play(CASFunctionCall* call) {
    if (CMovie* clip = CallClip(*call)) clip->SetPlayState(kPlaying);
}

void Stop(CASFunctionCall* call) {
    if (CMovie* clip = CallClip(*call)) clip->SetPlayState(kStopped);
}

void Goto(CASFunctionCall* call, bool play) {
    if (call->argumentCount < 1) {
        PlayerDebugPrint(play ? "error: sprite_goto_and_play needs one arg\n"
                              : "error: sprite_goto_and_stop needs one arg\n");
        return;
    }
    CMovie* clip = CallClip(*call);
    if (!clip) return;
    CRef<CMovie> hold(clip);
    const float frame = CallArgument(*call, 0).ToNumber() - 1.0f;
    clip->GotoFrame(ToInt32(frame), false);
    clip->SetPlayState(play ? kPlaying : kStopped);
}
void GotoAndStop(CASFunctionCall* call) { Goto(call, false); }
void GotoAndPlay(CASFunctionCall* call) { Goto(call, true); }

void MapPoint(CASFunctionCall* call, bool inverse) {
    MapPointThroughClip(CallClip(*call), ObjectOfValue(CallArgument(*call, 0)), inverse);
}
void LocalToGlobal(CASFunctionCall* call) { MapPoint(call, false); }
void GlobalToLocal(CASFunctionCall* call) { MapPoint(call, true); }

void ChangeFlags(CASObject* object, uint32_t setTrue, uint32_t setFalse) {
    object->GetMembers().ForEach([&](const CPooledString&, CASMember& m) {
        if ((m.lock & 0xFF) == 0) m.flags = (m.flags & ~setFalse) | setTrue;
    });
}

void ASSetPropFlags(CASFunctionCall* call) {
    auto* object = dynamic_cast<CASObject*>(ObjectOfValue(CallArgument(*call, 0)));
    if (!object || !call->environment) return;
    CRef<CASObject> hold(object);
    const int32_t version = MovieVersionOf(*call->environment);
    uint32_t setTrue = uint32_t(ToInt32(CallArgument(*call, 2).ToNumber())) & 7;
    uint32_t setFalse = 0;
    if (call->argumentCount == 3) setFalse = version == 5 ? 7 : 0;
    else setFalse = uint32_t(ToInt32(CallArgument(*call, 3).ToNumber())) & 7;
    auto* names = dynamic_cast<CASObject*>(CallArgument(*call, 1).GetType() == kASObject
                                               ? CallArgument(*call, 1).GetObject()
                                               : nullptr);
    if (setTrue == 0 && setFalse == 0) {
        names = nullptr;
        setTrue = 1;
    }
    if (names) {
        CRef<CASObject> holdNames(names);
        std::vector<CPooledString> keys;
        names->GetMembers().ForEach([&](const CPooledString&, const CASMember& m) { keys.push_back(m.value.ToString()); });
        for (const CPooledString& key : keys)
            if (CASMember* m = object->GetMembers().Find(key))
                if ((m->lock & 0xFF) == 0) m->flags = (m->flags & ~setFalse) | setTrue;
        return;
    }
    ChangeFlags(object, setTrue, setFalse);
    if (auto* prototype = dynamic_cast<CASObject*>(object->GetPrototype())) ChangeFlags(prototype, setTrue, setFalse);
}

const char* const kPropertyNames[22] = {
    "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible",
    "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
    "_highquality", "_focusrect", "_soundbuftime", "@@ mystery quality member", "_xmouse", "_ymouse",
};

// Joypad button bits by key code.
uint32_t JoypadBit(int32_t code) {
    static const int32_t kCodes[20] = {38, 40, 37, 39, 90, 88, 65, 83, 81, 87, 49, 50, 67, 86, 13, 8, 36, 35, 46, 34};
    for (int i = 0; i < 20; ++i)
        if (kCodes[i] == code) return 1u << i;
    return 0;
}

}  // namespace

CMovie* CallClip(const CASFunctionCall& call) {
    if (call.self)
        if (CMovie* clip = call.self->AsMovie()) return clip;
    if (call.self) return nullptr;
    return call.environment ? dynamic_cast<CMovie*>(call.environment->GetTarget()) : nullptr;
}

CASObject* GlobalObject() { return g_globalExists ? g_global : nullptr; }

CASObject* EnsureGlobalObject() {
    if (g_globalExists) return g_global;
    auto* global = new CASObject;
    global->AddRef();
    g_global = global;
    g_globalExists = true;
    global->PutNative("trace", GlobalTrace);
    global->PutNative("Object", ObjectConstructor);
    global->PutNative("Sound", SoundConstructor);
    global->PutNative("Array", ArrayConstructor);
    global->PutNative("Color", ColorConstructor);
    global->PutNative("localToGlobal", LocalToGlobal);
    global->PutNative("globalToLocal", GlobalToLocal);
    global->PutNative("play", Play);
    global->PutNative("stop", Stop);
    global->PutNative("gotoAndStop", GotoAndStop);
    global->PutNative("gotoAndPlay", GotoAndPlay);
    global->PutNative("String", StringConstructor);
    global->PutNative("ASSetPropFlags", ASSetPropFlags);
    global->PutNative("duplicateMovieClip", DoNothing);
    global->PutNative("InGame", InGame);
    CASValue math;
    math.SetObject(MakeMathObject());
    global->PutMember("math", math);
    global->PutMember("Math", math);
    CASValue key;
    key.SetObject(MakeKeyObject());
    global->PutMember("Key", key);
    for (const char* stick : {"LStickX", "LStickY", "RStickX", "RStickY"}) global->PutMember(stick, CASValue(0.0f));
    return global;
}

void ReleaseGlobalObject() {
    if (!g_globalExists) return;
    CASObject* global = g_global;
    if (global->GetRefCount() > 1) return;
    g_global = nullptr;
    g_globalExists = false;
    global->DropRef();
}

const CPooledString* PropertyName(int32_t number) {
    static const struct Names {
        CPooledString names[22];
        Names() {
            for (int i = 0; i < 22; ++i) names[i].Assign(kPropertyNames[i]);
        }
    } table;
    return uint32_t(number) <= 21 ? &table.names[number] : nullptr;
}

void GetPropertyByNumber(CASObjectInterface* target, int32_t number, CASValue& result) {
    result.SetUndefined();
    if (const CPooledString* name = PropertyName(number))
        if (target) target->GetMember(*name, result, false);
}

void SetPropertyByNumber(int32_t number, CASObjectInterface* target, const CASValue& value) {
    if (const CPooledString* name = PropertyName(number))
        if (target) target->SetMember(*name, value);
}

void SetTraceSink(CTraceSink sink) { g_traceSink = sink; }

void Trace(CASEnvironment& environment, const CASValue& value) {
    if (!DebugOutputEnabled() && !g_traceSink) return;
    const CASValue& v = Dereference(value);
    CASValue text(v);
    if (CASObjectInterface* o = v.GetObject()) {
        CRef<CASObjectInterface> hold(o);
        CASValue method;
        if (o->GetMember(CPooledString("toString"), method, true) &&
            (method.GetNativeFunction() || method.GetScriptFunction()))
            CallFunctionValue(method, &text, environment, o);
    }
    const std::string printable = ToPrintable(text.ToString());
    PlayerDebugPrint("[FLASH] %s\n", printable.c_str());
    if (g_traceSink) g_traceSink(printable.c_str());
}

void SetGlobalNumber(const char* name, int32_t value) {
    if (CASObject* global = GlobalObject()) global->SetMember(CPooledString(name), CASValue(float(value)));
}

void SetJoypadButtonBit(int32_t code, bool down) {
    const uint32_t bit = JoypadBit(code);
    if (down) g_joypadButtons |= bit;
    else g_joypadButtons &= ~bit;
}

uint32_t GetJoypadButtons() { return g_joypadButtons; }

// --- The game-function bridge ----------------------------------------------------------------

void FlashScriptBridge(CASFunctionCall* call) {
    CASEnvironment* env = call->environment;
    if (!env) return;
    CASValueStack& stack = env->GetStack();
    const CASValue* top = stack.At(stack.Count() - 1);
    if (!top) return;
    const CPooledString name(Dereference(*top).ToString());
    int32_t at = -1;
    if (!ContainsScriptPrefix(name, at) || at != 0) return;
    const std::string text = ToPrintable(name);
    const GameFuncRegistryEntry* entry = FindGameFunc(text.c_str());
    if (!entry || !entry->impl) return;
    static ScriptValueBlock args, results;
    args.Clear();
    results.Clear();
    const char* signature = entry->signature ? entry->signature : "";
    // Argument i lies at height - 3 - i: above them the count and the name.
    int32_t i = 0;
    for (const char* s = signature; *s && *s != ' ' && i < entry->argCount; ++s) {
        const CASValue* arg = (i < call->argumentCount) ? stack.At(stack.Count() - 3 - i) : nullptr;
        const CASValue& v = arg ? Dereference(*arg) : CASValue();
        switch (*s) {
        case 'S': {
            CPooledString form = arg ? CPooledString(v.ToString()) : CPooledString();
            std::vector<uint16_t> wide;
            for (int32_t k = 0; k < form.Length(); ++k) wide.push_back(uint16_t(form.CharAt(k)));
            wide.push_back(0);
            args.AddWideString(wide.data());
            break;
        }
        case 'b': args.AddInt(arg && ToBoolean(v) ? 1 : 0); break;
        case 'f': args.AddFloat(arg ? v.ToNumber() : 0.0f); break;
        case 'i': args.AddInt(arg ? ToInt32(v.ToNumber()) : 0); break;
        case 's': args.AddString(arg ? ToPrintable(v.ToString()).c_str() : ""); break;
        default: break;
        }
        ++i;
    }
    entry->impl(args, results);
    if (!call->result) return;
    const char* r = ResultLetters(signature);
    switch (r ? *r : 0) {
    case 'S': {
        static const uint16_t kEmpty[1] = {0};
        const uint16_t* w = results.count > 0 ? results.GetWideString(0) : nullptr;
        call->result->SetWideString(w ? w : kEmpty);
        break;
    }
    case 'b': call->result->SetBool(results.count > 0 && results.GetBool(0)); break;
    case 'f': call->result->SetNumber(results.count > 0 ? results.GetFloat(0) : 0.0f); break;
    case 'i': call->result->SetNumber(float(results.count > 0 ? results.GetInt(0) : 0)); break;
    case 's': call->result->SetString(results.count > 0 ? results.GetString(0) : ""); break;
    default: break;
    }
}

}  // namespace vantalib
