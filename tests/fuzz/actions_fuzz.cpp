// Runs arbitrary action bytes in the interpreter against a small movie: the first byte picks the
// clip whose environment runs them (the root, a child or a grandchild) and whether they run as
// frame actions or as the body of a script function called with two arguments; then the movie
// advances, takes a key event and is drawn.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-movie/movie_builder.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/builtin_objects.h"
#include "vantalib/script/interpreter.h"
#include "vantalib/script/script_hooks.h"

namespace {

constexpr const char* kStage = R"(movie 320 240 rate 30 version 7
sprite 3
  show
  show
end
sprite 2
  place 3 depth 1 name b
  show
  label two
  show
end
export 2 item
place 2 depth 1 name a at 10 10
show
show
)";

// Scripts whose bytes seed the corpus: each reaches a different part of the interpreter.
constexpr const char* kSeedScripts[] = {
    "push 0.1 0.2; add; trace; push \"5\" 3; add2; trace; push 7 0; modulo; trace",
    "push \"a.v\" 3; setvariable; push \"/a:v\"; getvariable; trace; push \"a\" 0 15; setproperty",
    "function make n\n function \"\"\n  push \"n\"; getvariable; return\n endfunction\n return\nendfunction\n"
    "push \"f\" 5 1 \"make\"; callfunction; setvariable; push 0 \"f\"; callfunction; trace",
    "function2 h 3 0x1C5 1:x y\n push r:1 r:2; add2; return\nendfunction\npush 2 1 2 \"h\"; callfunction; trace",
    "push \"arr\" 4 3 2 1 4; initarray; setvariable; push 2 1 2 \"arr\"; getvariable; push \"splice\"; callmethod; pop;"
    "push 0 \"arr\"; getvariable; push \"sort\"; callmethod; pop; push -2 1 \"arr\"; getvariable; push \"slice\"; callmethod",
    "push -2 1 \"abcdef\"; push \"substr\"; callmethod; push 105 72 2 \"String\"; getvariable; push \"fromCharCode\"; callmethod",
    "push \"o\" \"x\" 7 1; initobject; setvariable; push \"o\"; getvariable; with L; push \"x\"; getvariable; trace; L:;"
    "push \"o\"; enumerate; E: pushduplicate; push null; equals2; if F; pop; jump E; F:; pop",
    "constantpool \"Math\" \"max\"; push 2 1 2 c:0; getvariable; push c:1; callmethod; trace",
    "push \"item\" \"copy\" 3 3 \"a\"; getvariable; push \"attachMovie\"; callmethod; push \"getDepth\"; stackswap; pop;"
    "push \"a\"; getvariable; push 1 \"Color\"; newobject; push 0; stackswap; push \"getTransform\"; callmethod",
    "push \"two\"; gotoframe2 1; push \"a\"; settarget2; play; settarget \"\"; push 1; gotoframe2 0; push \"a\" \"b2\" 5; clonesprite",
    "L: jump L",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantalib;
    if (size < 1) return 0;
    static std::vector<uint8_t> stage = [] {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!qentara_movie::CompileMovieDescription(kStage, bytes, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return bytes;
    }();
    ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};
    const uint8_t pick = data[0];
    CNullRenderer renderer;
    SetCurrentRenderer(&renderer);
    CRAMStream stream(stage.data(), uint32_t(stage.size()));
    CMovieDefinitionImpl* definition = CreateMovieDefinition(stream);
    if (!definition) std::abort();
    CMovieRoot* root = definition->CreateInstance();
    root->SetViewport(0, 0, 320, 240);
    root->Advance(1.0f / 30.0f);
    root->Advance(1.0f / 30.0f);
    CSpriteInstance* clip = root->GetRootSprite();
    if ((pick & 3) >= 1 && clip) clip = dynamic_cast<CSpriteInstance*>(clip->FindTarget(CPooledString("a")));
    if ((pick & 3) >= 2 && clip) clip = dynamic_cast<CSpriteInstance*>(clip->FindTarget(CPooledString("b")));
    if (clip) {
        CRef<CSpriteInstance> hold(clip);
        CActionBuffer buffer;
        for (size_t i = 1; i < size; ++i) buffer.GetCode().Append(data[i]);
        if (pick & 4) {
            CRef<CASASFunction> f(new CASASFunction(&buffer, 0, buffer.GetLength(), CPooledString("fuzz")));
            f->SetEnvironment(clip->GetEnvironment());
            f->isFunction2 = (pick & 8) != 0;
            f->registerCount = 4;
            f->flags = uint16_t(pick << 1);
            f->AddParameter(1, CPooledString("p"));
            f->AddParameter(0, CPooledString("q"));
            CASValue function;
            function.SetScriptFunction(f.Get());
            CASValueStack& s = clip->GetEnvironment()->GetStack();
            s.Append(CASValue("two"));
            s.Append(CASValue(3.0f));
            CASValue result;
            CallFunctionHook(function, &result, *clip->GetEnvironment(), nullptr);
            clip->GetEnvironment()->PopValues(clip->GetEnvironment()->GetStack().Count());
        } else {
            clip->RunActionBuffer(buffer, *clip->GetEnvironment());
        }
    }
    for (int i = 0; i < 3; ++i) {
        root->Advance(1.0f / 30.0f);
        root->Display();
    }
    NotifyKeyEvent(pick, true);
    NotifyKeyEvent(pick, false);
    root->DropRef();
    definition->DropRef();
    ProcessActionQueue();
    SetCurrentRenderer(nullptr);
    return 0;
}

// The assembled seed scripts, each run in three ways.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    int n = 0;
    for (const char* script : kSeedScripts) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!qentara_movie::AssembleActions(script, bytes, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        const std::string name = "script" + std::to_string(n++);
        seeds.Add(name, {0}, bytes);
        seeds.Add(name + "-child-function", {5}, bytes);
        seeds.Add(name + "-function2", {14}, bytes);
    }
}
