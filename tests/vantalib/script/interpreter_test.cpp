// Scripts assembled by the movie builder run in the interpreter: their trace output against the
// expected text, damaged bytecode, and the game-function bridge.
#include "player_fixture.h"
#include "tests/support/regression_inputs.h"
#include "script/game_func_registry.h"
#include "script/lua_manager.h"
#include "vantalib/characters/edit_text.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/builtin_objects.h"
#include "vantalib/script/global_object.h"
#include "vantalib/script/interpreter.h"
#include "vantalib/script/string_pool.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace player_test {
namespace {

std::vector<std::string>& Traced() {
    static std::vector<std::string> lines;
    return lines;
}

class InterpreterTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};
        Traced().clear();
        SetTraceSink([](const char* text) { Traced().push_back(text); });
    }
    void TearDown() override {
        SetTraceSink(nullptr);
        PlayerFixture::TearDown();
    }
    static std::string Output() {
        std::string all;
        for (const std::string& t : Traced()) all += (all.empty() ? "" : "|") + t;
        return all;
    }
    // A movie whose first frame runs the script, with a clip "a" (holding a clip "b") placed first.
    CSpriteInstance* RunScript(const std::string& script, int frames = 1, const std::string& version = "7") {
        return Play("movie 640 480 version " + version +
                        "\n"
                        "sprite 3\n  show\nend\n"
                        "sprite 2\n  place 3 depth 1 name b\n  show\nend\n"
                        "place 2 depth 1 name a\n"
                        "action {\n" +
                        script + "\n}\nshow\n",
                    frames);
    }
};

struct Case {
    const char* name;
    const char* script;
    const char* expected;
};

const Case kCases[] = {
    // Numbers are 32-bit floats and read back as "%.14g".
    {"float sum", "push 0.1 0.2; add; trace", "0.30000001192093"},
    {"float quotient", "push 1 3; divide; trace", "0.33333334326744"},
    {"division by zero", "push 7 0; divide; trace", "inf"},
    {"modulo by zero", "push 7 0; modulo; trace", "undefined"},
    {"text to number", "push \"12abc\" 1; add; trace; push \"abc\" 1; add; trace; push \" 7\" 0; add; trace", "13|1|7"},
    {"add2 of text", "push \"5\" 3; add2; trace; push 5 3; add2; trace", "53|8"},
    {"complement", "push 5 d:4294967295; bitxor; trace", "-6"},
    {"to integer floors", "push -1.5; tointeger; trace", "-2"},
    {"double push", "push d:1.5 i:-3; add; trace", "-1.5"},
    {"unsigned shift", "push -1 0; biturshift; trace", "4294967296"},
    {"string extract", "push \"abcdef\" 2 3; stringextract; trace", "bcd"},
    {"ascii", "push \"A\"; chartoascii; trace; push 104; asciitochar; trace", "65|h"},
    // Equality by the left operand's type; truth of texts.
    {"equality table",
     "push \"5\" 5; equals2; trace; push \"5.0\" 5; equals2; trace; push 5 \"5.0\"; equals2; trace;"
     "push null undefined; equals2; trace; push null 0; equals2; trace; push undefined \"\"; equals2; trace;"
     "push true \"1\"; equals2; trace; push \"1\" true; equals2; trace; push 5 \"5\"; strictequals; trace",
     "true|false|true|true|false|false|true|false|false"},
    {"truth table",
     "push \"false\"; not; trace; push \"0\"; not; trace; push \"\"; not; trace; push \"abc\"; not; trace;"
     "push \"true\"; not; trace; push \"2abc\"; not; trace; push 0 0; divide; not; trace",
     "true|true|true|true|false|false|false"},
    {"less2 and greater",
     "push \"ab\" \"b\"; less2; trace; push 10 \"9\"; less2; trace; push \"b\" \"a\"; greater; trace",
     "true|false|true"},
    {"type names",
     "push \"a\"; getvariable; typeof; trace; push 0; push \"Array\"; newobject; typeof; trace;"
     "push \"Math\"; getvariable; push \"abs\"; getmember; typeof; trace; push null; typeof; trace;"
     "push \"nothing\"; getvariable; typeof; trace",
     "movieclip|object|function|null|undefined"},
    // Variables by path across sprites, the scope chain and with.
    {"paths",
     "push \"a.v\" 3; setvariable; push \"/a:v\"; getvariable; trace; push \"_root.a.v\"; getvariable; trace;"
     "push \"a.b.w\" \"deep\"; setvariable; push \"a.b.w\"; getvariable; trace; push \"a\"; getvariable; targetpath; trace",
     "3|3|deep|_level0.a"},
    {"with",
     "push \"o\" \"x\" 7 1; initobject; setvariable; push \"x\" 1; setvariable;"
     "push \"o\"; getvariable; with L; push \"x\"; getvariable; trace; L:; push \"x\"; getvariable; trace",
     "7|1"},
    {"locals shadow clip variables",
     "push \"x\" \"clip\"; setvariable\n"
     "function f\n push \"x\" \"local\"; definelocal; push \"x\"; getvariable; trace\nendfunction\n"
     "push 0 \"f\"; callfunction; pop; push \"x\"; getvariable; trace",
     "local|clip"},
    {"missing arguments read outer scopes",
     "push \"q\" \"outer\"; setvariable\n"
     "function g p q\n push \"p\"; getvariable; trace; push \"q\"; getvariable; trace\nendfunction\n"
     "push \"given\" 1 \"g\"; callfunction; pop",
     "given|outer"},
    // A name read again in one run answers as the whole scope chain would: with blocks, locals,
    // children named like it and function values stored into it.
    {"names read again",
     "push \"x\" 1; setvariable; push \"o\" \"x\" 7 1; initobject; setvariable;"
     "push \"x\"; getvariable; trace; push \"x\"; getvariable; trace;"
     "push \"o\"; getvariable; with L; push \"x\"; getvariable; trace; L:; push \"x\"; getvariable; trace;"
     "push \"o\"; getvariable; with M; push \"x\"; M:; getvariable; trace",
     "1|1|7|1|1"},
    {"names read again around locals",
     "push \"x\" \"clip\"; setvariable\n"
     "function f\n push \"x\"; getvariable; trace; push \"x\" \"local\"; definelocal; push \"x\"; getvariable; trace;"
     " push \"x\" \"set\"; setvariable; push \"x\"; getvariable; trace\nendfunction\n"
     "push \"x\"; getvariable; trace; push 0 \"f\"; callfunction; pop; push \"x\"; getvariable; trace",
     "clip|clip|local|set|clip"},
    {"names read again past a new child",
     "push \"c\" 5; setvariable; push \"c\"; getvariable; trace; push \"c\"; getvariable; trace;"
     "push \"a\" \"c\" 2; clonesprite; push \"c\"; getvariable; targetpath; trace",
     "5|5|_level0.c"},
    {"names written again",
     "push \"i\" 0; setvariable; L: push \"i\" \"i\"; getvariable; increment; setvariable;"
     "push \"i\"; getvariable; push 3; less; if L; push \"i\"; getvariable; trace\n"
     "function g\n push \"g\"; return\nendfunction\n"
     "push \"i\" \"g\"; getvariable; setvariable; push 0 \"i\"; callfunction; trace; push \"i\" 4; setvariable;"
     "push \"i\"; getvariable; trace",
     "3|g|4"},
    // Objects, prototypes and closures.
    {"prototype chain",
     "push \"p\" 0; initobject; setvariable; push \"p\"; getvariable; push \"greet\" \"hi\"; setmember;"
     "push \"o\" 0; initobject; setvariable; push \"o\"; getvariable; push \"prototype\" \"p\"; getvariable; setmember;"
     "push \"o\"; getvariable; push \"greet\"; getmember; trace;"
     "push \"o\"; getvariable; push \"prototype\" 5; setmember; push \"o\"; getvariable; push \"prototype\"; getmember; trace",
     "hi|[object Object]"},
    {"constructor prototype",
     "function Pt\nendfunction\n"
     "push \"Pt\"; getvariable; push \"prototype\"; getmember; push \"kind\" \"point\"; setmember;"
     "push \"q\" 0 \"Pt\"; newobject; setvariable; push \"q\"; getvariable; push \"kind\"; getmember; trace;"
     "push \"q\"; getvariable; push \"constructor\"; getmember; typeof; trace",
     "point|function"},
    {"closure",
     "function make n\n function \"\"\n  push \"n\"; getvariable; return\n endfunction\n return\nendfunction\n"
     "push \"f\" 5 1 \"make\"; callfunction; setvariable; push 0 \"f\"; callfunction; trace",
     "5"},
    {"function2 registers",
     "function2 h 3 0x105\n push r:1; targetpath; trace; push r:2; push \"length\"; getmember; trace;"
     " push r:3; push \"Math\"; getmember; typeof; trace\nendfunction\n"
     "push \"x\" \"y\" 2 \"h\"; callfunction; pop",
     "_level0|2|object"},
    // A call's register stack is the record's cells with the register count more on top: a register
    // above the count is one of the record's cells, not register 0's.
    {"function2 register stack grows by the count",
     "function2 k 1 0xA\n push \"kept\"; storeregister 2; pop; push r:0; trace; push r:2; trace\nendfunction\n"
     "push 0 \"k\"; callfunction; pop",
     "undefined|kept"},
    {"trace uses toString",
     "function ts\n push \"custom\"; return\nendfunction\n"
     "push \"o\" 0; initobject; setvariable; push \"o\"; getvariable; push \"toString\" \"ts\"; getvariable; setmember;"
     "push \"o\"; getvariable; trace",
     "custom"},
    {"random stays in 0..1",
     "push \"n\" 0; setvariable; push \"above\" 0; setvariable;"
     "L: push 0 \"Math\"; getvariable; push \"random\"; callmethod; push 1; greater; not; if C;"
     "push \"above\" \"above\"; getvariable; increment; setvariable;"
     "C: push \"n\" \"n\"; getvariable; increment; setvariable; push \"n\"; getvariable; push 500; less; if L;"
     "push \"above\"; getvariable; trace",
     "0"},
    {"enumerate",
     "push \"o\" \"b\" 2 \"a\" 1 2; initobject; setvariable; push \"o\"; enumerate;"
     "L: pushduplicate; push null; equals2; if E; trace; jump L; E:; pop",
     "b|a"},
    {"missing arguments and a plain this",
     "push 0 \"abc\"; push \"charAt\"; callmethod; trace;"
     "push \"o\" 0; initobject; setvariable; push \"o\"; getvariable; push \"gotoAndStop\" \"gotoAndStop\"; getvariable; setmember;"
     "push 3 1 \"o\"; getvariable; push \"gotoAndStop\"; callmethod; pop;"
     "push 0 \"ASSetPropFlags\"; callfunction; pop; push 1 \"o\"; getvariable; push 2 \"ASSetPropFlags\"; callfunction; pop;"
     "push \"ok\"; trace",
     "a|ok"},
    {"property flags",
     "push \"o\" \"a\" 1 \"b\" 2 2; initobject; setvariable; push 0 0 null \"o\"; getvariable; push 4 \"ASSetPropFlags\"; callfunction; pop;"
     "push \"o\"; enumerate; E: pushduplicate; push null; equals2; if F; trace; jump E; F:; pop; push \"end\"; trace",
     "end"},
    // Arrays.
    {"array sort join",
     "push \"C\" \"a\" \"b\" 3; initarray; pop; push \"arr\" \"C\" \"a\" \"b\" 3; initarray; setvariable;"
     "push 0 \"arr\"; getvariable; push \"sort\"; callmethod; pop;"
     "push 0 \"arr\"; getvariable; push \"join\"; callmethod; trace;"
     "push 0 \"arr\"; getvariable; push \"toString\"; callmethod; trace",
     "b,a,C|b,a,C|C, a, b|C,a,b"},
    {"array numbers sort as text",
     "push \"arr\" 9 10 2; initarray; setvariable; push 0 \"arr\"; getvariable; push \"sort\"; callmethod; pop;"
     "push 0 \"arr\"; getvariable; push \"toString\"; callmethod; trace",
     "10,9|10,9"},
    {"array splice slice",
     "push \"arr\" 4 3 2 1 4; initarray; setvariable;"
     "push 2 1 2 \"arr\"; getvariable; push \"splice\"; callmethod; pop;"
     "push 0 \"arr\"; getvariable; push \"toString\"; callmethod; trace;"
     "push \"s\" 4 3 2 1 4; initarray; setvariable;"
     "push 2 1 2 \"s\"; getvariable; push \"slice\"; callmethod; push 0; stackswap; push \"toString\"; callmethod; trace;"
     "push -2 1 \"s\"; getvariable; push \"slice\"; callmethod; push 0; stackswap; push \"toString\"; callmethod; trace;"
     "push -9 1 \"s\"; getvariable; push \"splice\"; callmethod; pop;"
     "push 0 \"s\"; getvariable; push \"length\"; getmember; trace",
     "1,2,3,4|1,4|1,2,3,4|2,3|3,4|0"},
    {"array elements and members",
     "push \"arr\" 3 2 1 3; initarray; setvariable; push \"arr\"; getvariable; push \"1\" null; setmember;"
     "push \"arr\"; getvariable; push \"1\"; getmember; trace; push \"arr\"; getvariable; push \"length\"; getmember; trace;"
     "push \"arr\"; getvariable; push \"5\" \"x\"; setmember; push \"arr\"; getvariable; push \"length\"; getmember; trace;"
     "push \"arr\"; getvariable; push \"-1\" \"y\"; setmember; push \"arr\"; getvariable; push \"length\"; getmember; trace",
     "1,2,3|2|3|6|6"},
    // Strings and Math.
    {"string methods",
     "push -2 1 \"abcdef\"; push \"substr\"; callmethod; trace;"
     "push 1 4 2 \"abcdef\"; push \"substring\"; callmethod; trace;"
     "push 5 1 \"abc\"; push \"charCodeAt\"; callmethod; trace;"
     "push -1 1 \"abc\"; push \"charAt\"; callmethod; stringlength; trace;"
     "push 0 \"aBc\"; push \"toUpperCase\"; callmethod; trace;"
     "push \"c\" 1 \"abcabc\"; push \"indexOf\"; callmethod; trace;"
     "push 105 72 2 \"String\"; getvariable; push \"fromCharCode\"; callmethod; trace;"
     "push \"b\" 1 \"abc\"; push \"lastIndexOf\"; callmethod; trace;"
     "push \"abc\"; push \"length\"; getmember; trace",
     "ef|bcd|0|0|ABC|2|Hi|undefined|3"},
    {"math",
     "push 2 1 2 \"Math\"; getvariable; push \"max\"; callmethod; trace;"
     "push 2.5 1 \"Math\"; getvariable; push \"round\"; callmethod; trace;"
     "push 10 2 2 \"Math\"; getvariable; push \"pow\"; callmethod; trace;"
     "push \"math\"; getvariable; push \"pi\"; getmember; trace;"
     "push 0 \"Math\"; getvariable; push \"abs\"; callmethod; trace",
     "2|3|1024|3.1415927410126|0"},
    {"string objects",
     "push \"s\"; push \"abc\" 1 \"String\"; newobject; setvariable; push 1 1 \"s\"; getvariable; push \"charAt\"; callmethod; trace;"
     "push 0 \"s\"; getvariable; push \"toString\"; callmethod; trace;"
     "push \"b\" 1 \"s\"; getvariable; push \"lastIndexOf\"; callmethod; typeof; trace; push \"s\"; getvariable; typeof; trace",
     "b|abc|undefined|object"},
    {"math rounding and the second argument of max and min",
     "push -2.5 1 \"Math\"; getvariable; push \"round\"; callmethod; trace;"
     "push 0 0; divide; push 1 2 \"Math\"; getvariable; push \"max\"; callmethod; pushduplicate; equals2; trace;"
     "push 1 0 0; divide; push 2 \"Math\"; getvariable; push \"max\"; callmethod; trace;"
     "push 0 0; divide; push 1 2 \"Math\"; getvariable; push \"min\"; callmethod; pushduplicate; equals2; trace;"
     "push \"math\"; getvariable; push \"k\" 7; setmember; push \"Math\"; getvariable; push \"k\"; getmember; trace",
     "-2|false|1|false|7"},
    {"array methods",
     "push \"arr\" 2 1 2; initarray; setvariable; push 4 3 2; initarray; push 1 \"arr\"; getvariable; push \"concat\"; callmethod;"
     "push \"length\"; getmember; trace; push 0 9 2 \"arr\"; getvariable; push \"unshift\"; callmethod; trace;"
     "push 0 \"arr\"; getvariable; push \"shift\"; callmethod; trace; push 0 \"arr\"; getvariable; push \"pop\"; callmethod; trace;"
     "push 0 \"arr\"; getvariable; push \"reverse\"; callmethod; typeof; trace;"
     "push 0 \"arr\"; getvariable; push \"toString\"; callmethod; trace; push 3 1 \"Array\"; newobject; push \"length\"; getmember; trace",
     "1,2|3,4|3|4|9|2|undefined|1,0|3"},
    {"array sorts by a compare function and by a member",
     "function desc a b\n push \"b\"; getvariable; push \"a\"; getvariable; subtract; return\nendfunction\n"
     "push \"n\" 3 1 2 3; initarray; setvariable; push \"desc\"; getvariable; push 1 \"n\"; getvariable; push \"sort\"; callmethod; pop;"
     "push 0 \"n\"; getvariable; push \"toString\"; callmethod; trace;"
     "push \"objs\"; push \"k\" \"a\" 1; initobject; push \"k\" \"b\" 1; initobject; push 2; initarray; setvariable;"
     "push \"k\" 1 \"objs\"; getvariable; push \"sortOn\"; callmethod; pop;"
     "push \"objs\"; getvariable; push \"0\"; getmember; push \"k\"; getmember; trace",
     "2,1,3|3,2,1|[object Object],[object Object]|a"},
    {"registers outside function2 code",
     "push \"v\"; storeregister 3; pop; push r:3; trace; push \"w\"; storeregister 4; pop; push r:4; typeof; trace",
     "v|undefined"},
    {"the first constant pool of a buffer stays",
     "constantpool \"x\" \"y\"; constantpool \"p\" \"q\"; push c:0 c:1 c:5; trace; trace; trace",
     "0|y|x"},
    {"methods of numbers",
     "push 0 5; push \"toString\"; callmethod; trace; push 0 5; push \"foo\"; callmethod; typeof; trace",
     "5|undefined"},
    {"colour transforms of a clip",
     "push \"c\"; push \"a\"; getvariable; push 1 \"Color\"; newobject; setvariable;"
     "push 0 \"c\"; getvariable; push \"getTransform\"; callmethod; pushduplicate; push \"aa\"; getmember; trace;"
     "push \"ab\"; getmember; trace; push \"a\" 6 50; setproperty;"
     "push \"ra\" 50 1; initobject; push 1 \"c\"; getvariable; push \"setTransform\"; callmethod; pop;"
     "push 0 \"c\"; getvariable; push \"getTransform\"; callmethod; pushduplicate; push \"ra\"; getmember; trace;"
     "push \"aa\"; getmember; trace",
     "100|0|50|100"},
    // A clip scaled to nothing maps a point back by its translation only (the matrix's, in twips:
    // _x 15 is 300).
    {"global to local through a clip scaled to zero",
     "push \"a\" 0 15; setproperty; push \"a\" 2 0; setproperty; push \"a\" 3 0; setproperty;"
     "push \"p\" \"x\" 400 \"y\" 100 2; initobject; setvariable;"
     "push \"p\"; getvariable; push 1 \"a\"; getvariable; push \"globalToLocal\"; callmethod; pop;"
     "push \"p\"; getvariable; push \"x\"; getmember; trace; push \"p\"; getvariable; push \"y\"; getmember; trace",
     "100|100"},
    // Clip properties read and written.
    {"clip properties",
     "push \"a\" 0 15; setproperty; push \"a\" 0; getproperty; trace; push \"a._x\"; getvariable; trace;"
     "push \"a\" 10 90; setproperty; push \"a\" 10; getproperty; trace; push \"a\" 2; getproperty; trace;"
     "push \"a\" 6 50; setproperty; push \"a\" 6; getproperty; trace;"
     "push \"a\" 11; getproperty; trace; push \"a\" 15; getproperty; trace; push \"a\" 19; getproperty; trace;"
     "push \"a\" 22; getproperty; trace; push \"a\" 13; getproperty; trace; push \"a\"; getvariable; push \"_parent\"; getmember; targetpath; trace",
     "15|15|90|100|50|/_root|Vanta|undefined|undefined|a|_level0"},
    {"clip methods",
     "push \"a\"; getvariable; push \"n\" 4; setmember; push 0 \"a\"; getvariable; push \"getDepth\"; callmethod; trace;"
     "push \"a\"; getvariable; push \"n\"; getmember; trace; push 0 \"InGame\"; callfunction; trace;"
     "push \"LStickX\"; getvariable; trace; push \"script_Missing\"; getvariable; typeof; trace",
     "1|4|true|0|function"},
};

TEST_F(InterpreterTest, ScriptsTraceTheirResults) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Traced().clear();
        Messages().clear();
        ASSERT_TRUE(RunScript(c.script)) << Joined();
        EXPECT_EQ(Output(), c.expected) << Joined();
        root.Reset();
    }
}

TEST_F(InterpreterTest, UndefinedReadsByMovieVersion) {
    RunScript("push \"u\"; getvariable; push \"x\"; stringadd; trace", 1, "6");
    RunScript("push \"u\"; getvariable; push \"x\"; stringadd; trace", 1, "7");
    EXPECT_EQ(Output(), "x|undefinedx");
}

TEST_F(InterpreterTest, ClipPropertiesMoveTheClip) {
    CSpriteInstance* main = RunScript("push \"a\" 1 20; setproperty; push \"a\" 2 200; setproperty");
    ASSERT_TRUE(main);
    auto* a = dynamic_cast<CSpriteInstance*>(main->FindTarget(CPooledString("a")));
    ASSERT_TRUE(a);
    EXPECT_FLOAT_EQ(a->GetMatrix().ty, 400.0f);
    EXPECT_FLOAT_EQ(a->GetMatrix().a, 2.0f);
    EXPECT_FLOAT_EQ(a->GetMatrix().d, 1.0f);
    EXPECT_FALSE(a->IsTransformable());
    // A rotation written and read back keeps both scales.
    CASValue v;
    ASSERT_TRUE(a->GetMember(CPooledString("_rotation"), v, false));
    EXPECT_EQ(v.ToNumber(), 0.0f);
    a->SetMember(CPooledString("_rotation"), CASValue(90.0f));
    ASSERT_TRUE(a->GetMember(CPooledString("_rotation"), v, false));
    EXPECT_NEAR(v.ToNumber(), 90.0f, 1e-4f);
    ASSERT_TRUE(a->GetMember(CPooledString("_xscale"), v, false));
    EXPECT_NEAR(v.ToNumber(), 200.0f, 1e-3f);
    ASSERT_TRUE(a->GetMember(CPooledString("_yscale"), v, false));
    EXPECT_NEAR(v.ToNumber(), 100.0f, 1e-3f);
}

// The movie-clip methods by their arguments: frames by label text, number and undefined; an
// exported clip attached 16384 depths up; hit tests by point (the shape flag changes nothing) and
// by another clip; the movie's byte count.
TEST_F(InterpreterTest, ClipMethodsFollowTheirArguments) {
    CSpriteInstance* main = Play(R"(movie 640 480 version 7
shape 50 bounds 0 0 200 200
sprite 3 frames 5
  show
  show
  show
  show
  show
end
sprite 4
  place 50 depth 1
  show
end
export 4 item
place 3 depth 1 name a
action {
  push "3" 1 "a"; getvariable; push "gotoAndStop"; callmethod; pop; push "a" 4; getproperty; trace
  push 4.9 1 "a"; getvariable; push "gotoAndStop"; callmethod; pop; push "a" 4; getproperty; trace
  push undefined 1 "a"; getvariable; push "gotoAndStop"; callmethod; pop; push "a" 4; getproperty; trace
  push "5" 1 "a"; getvariable; push "gotoAndPlay"; callmethod; pop; push "a" 4; getproperty; trace
  push 0 "a"; getvariable; push "gotoAndStop"; callmethod; pop; push "a" 4; getproperty; trace
  push 5 "copy" "item" 3 "a"; getvariable; push "attachMovie"; callmethod; push 0; stackswap; push "getDepth"; callmethod; trace
  push "a.copy"; getvariable; targetpath; trace
  push true 5 5 3 "a"; getvariable; push "hitTest"; callmethod; trace
  push false 5 5 3 "a"; getvariable; push "hitTest"; callmethod; trace
  push true 50 50 3 "a"; getvariable; push "hitTest"; callmethod; trace
  push "a.copy"; getvariable; push 1 "a.copy"; getvariable; push "hitTest"; callmethod; trace
  push 7 1 "a.copy"; getvariable; push "hitTest"; callmethod; trace
  push 1 2 2 "a"; getvariable; push "hitTest"; callmethod; trace
  push 0 "a"; getvariable; push "getBytesLoaded"; callmethod; trace
}
show
)");
    ASSERT_TRUE(main) << Joined();
    EXPECT_EQ(Output(), "3|4|1|5|5|16389|_level0.a.copy|true|true|false|true|false|undefined|0") << Joined();
    auto* a = dynamic_cast<CSpriteInstance*>(main->FindTarget(CPooledString("a")));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetPlayState(), kPlaying) << "gotoAndPlay plays; a gotoAndStop without argument changes nothing";
}

// Damaged bytecode ends the action with a message; the next frame's script still runs.
TEST_F(InterpreterTest, DamagedBytecodeStopsTheActionAndTheMoviePlaysOn) {
    const std::string longText(5000, 'x');
    const struct {
        const char* name;
        std::string script;
        const char* message;
        const char* traced;
    } cases[] = {
        {"underflow", "push 1; trace; add; push 2; trace", "stack underflow", "1"},
        {"branch out of range", "raw 99 02 00 00 10; push 3; trace", "branch out of range", ""},
        {"branch before the start", "push 1; raw 99 02 00 F0 FF", "branch out of range", ""},
        {"action past the end", "push 4; trace; raw 96 40 00 01", "runs past the end", "4"},
        {"operands past their action", "raw 96 03 00 01 00 00", "operands run past", ""},
        {"endless loop", "L: jump L", "budget", ""},
        {"endless recursion", "function r\n push 0 \"r\"; callfunction\nendfunction\npush 0 \"r\"; callfunction",
         "nested deeper", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Traced().clear();
        Messages().clear();
        ASSERT_TRUE(Play("movie 640 480 version 7\naction {\n" + c.script +
                         "\n}\nshow\naction {\npush \"next\"; trace\n}\nshow\n"));
        EXPECT_EQ(Output(), c.traced);
        EXPECT_NE(Joined().find(c.message), std::string::npos) << Joined();
        Step();
        EXPECT_EQ(Traced().back(), "next");
        root.Reset();
    }
    // Over-long text is cut to the longest an action carries.
    Traced().clear();
    RunScript("push \"" + longText + "\"; stringlength; trace");
    EXPECT_EQ(Output(), std::to_string(kMaxActionTextCodes));
}

// A script that builds ever new long texts (a 32752-character text with a number appended, stored
// under new members) fills the string pool to its cap: the action stops with a message, the movie
// plays on, and the texts go with their object.
TEST_F(InterpreterTest, TheStringPoolsCapStopsTheActionAndTheMoviePlaysOn) {
    const std::string doubling = "push \"s\" \"s\"; getvariable; push \"s\"; getvariable; add2; setvariable\n";
    const uint32_t before = StringPool().LiveBytes();
    ASSERT_TRUE(Play("movie 640 480 version 7\naction {\npush \"s\" \"" + std::string(2047, 'x') + "\"; setvariable\n" +
                     doubling + doubling + doubling + doubling +
                     "push \"o\" 0 \"Object\"; newobject; setvariable; push \"i\" 0; setvariable\n"
                     "L: push \"o\"; getvariable; push \"i\"; getvariable; push \"s\"; getvariable; push \"i\"; getvariable;"
                     " add2; setmember; push \"i\" \"i\"; getvariable; increment; setvariable; jump L\n"
                     "}\nshow\naction {\npush \"next\"; trace\n}\nshow\n"));
    EXPECT_NE(Joined().find("action error: the string pool is full at 16777216 bytes; the action stops"),
              std::string::npos)
        << Joined();
    EXPECT_LE(StringPool().HeapCapacity(), CStringPool::kMaxHeap);
    Step();
    EXPECT_EQ(Output(), "next");
    root.Reset();
    EXPECT_LT(StringPool().LiveBytes(), before + (1u << 20));
}

// Frame actions that go to each other's frames queue each other for ever: the frame's one budget
// ends them.
TEST_F(InterpreterTest, FrameActionsThatQueueEachOtherEndWithTheFramesBudget) {
    ASSERT_TRUE(Play("movie 640 480 version 7\naction {\ngotoframe 1\n}\nshow\naction {\ngotoframe 0\n}\nshow\n"));
    EXPECT_NE(Joined().find("budget"), std::string::npos) << Joined();
    Messages().clear();
    Step();
    EXPECT_EQ(root->GetPlayState(), kStopped);
}

// A chain of objects each holding the next, longer than the stack could unwind in nested
// destructors, is freed when its head goes.
TEST_F(InterpreterTest, LongObjectChainsAreFreed) {
    RunScript("push \"n\" 0; setvariable; push \"o\" 0; initobject; setvariable\n"
              "L: push \"o\" \"next\" \"o\"; getvariable; push 1; initobject; setvariable\n"
              "push \"n\" \"n\"; getvariable; increment; setvariable; push \"n\"; getvariable; push 100000; less; if L\n"
              "push \"o\" null; setvariable; push \"done\"; trace");
    EXPECT_EQ(Output(), "done") << Joined();
}

TEST_F(InterpreterTest, StoredReferencesOutliveTheirRegisters) {
    // A register read stored into a variable and a returned register keep their values after the
    // call's frame is gone.
    RunScript("function2 f 1 0 1:p\n push \"kept\" r:1; setvariable; push r:1; return\nendfunction\n"
              "push \"got\" \"value\" 1 \"f\"; callfunction; setvariable;"
              "push \"kept\"; getvariable; trace; push \"got\"; getvariable; trace");
    EXPECT_EQ(Output(), "value|value");
    // Built-in methods that keep their arguments keep the values, not the call's register cells.
    Traced().clear();
    RunScript("push \"arr\" 0; initarray; setvariable;"
              "function2 g 1 0 1:p\n push r:1 1 \"arr\"; getvariable; push \"push\"; callmethod; pop;"
              " push r:1 1 \"arr\"; getvariable; push \"unshift\"; callmethod; pop\nendfunction\n"
              "push \"held\" 1 \"g\"; callfunction; pop; push \"other\" 1 \"g\"; callfunction; pop;"
              "push \"arr\"; getvariable; trace");
    EXPECT_EQ(Output(), "other,held,held,other") << Joined();
}

TEST_F(InterpreterTest, AnArrayKeepsTheValueOfARegisterAfterItsCallIsGone) {
    // The regression input of the actions target: a DefineFunction2 body (flags 0x118 put the
    // built-in global object in register 2) that pushes register 1 into a global array and makes
    // the array a key listener whose handler joins its elements after the call's frame is gone.
    const std::vector<uint8_t> body = RegressionInput("actions", "array-keeps-register-of-finished-call", 1);
    std::vector<uint8_t> assembled;
    std::string error;
    ASSERT_TRUE(qentara_movie::AssembleActions(
        "push \"held\"; storeregister 1; pop; push r:2 \"arr\" i:0; initarray; setmember;"
        "push r:1 i:1 r:2 \"arr\"; getmember; push \"push\"; callmethod; pop;"
        "push r:2 \"arr\"; getmember; push \"onKeyDown\" r:2 \"arr\"; getmember; push \"join\"; getmember; setmember;"
        "push r:2 \"arr\"; getmember; push i:1 r:2 \"Key\"; getmember; push \"addListener\"; callmethod; pop",
        assembled, error))
        << error;
    ASSERT_EQ(body, assembled);
    CSpriteInstance* s = RunScript("push 0; pop");
    ASSERT_NE(s, nullptr);
    CActionBuffer buffer;
    for (uint8_t b : body) buffer.GetCode().Append(b);
    CRef<CASASFunction> f(new CASASFunction(&buffer, 0, buffer.GetLength(), CPooledString("g")));
    f->SetEnvironment(s->GetEnvironment());
    f->isFunction2 = true;
    f->registerCount = 4;
    f->flags = 0x118;
    CASValue function, result;
    function.SetScriptFunction(f.Get());
    CallFunctionHook(function, &result, *s->GetEnvironment(), nullptr);
    NotifyKeyEvent(65, true);
    NotifyKeyEvent(65, false);
    CASValue arr, first;
    ASSERT_TRUE(GlobalObject()->GetMember(CPooledString("arr"), arr, false));
    ASSERT_TRUE(ObjectOfValue(arr)->GetMember(CPooledString("0"), first, false));
    EXPECT_EQ(first.GetType(), kASString);
    EXPECT_TRUE(first.Text().Equals("held"));
}

TEST_F(InterpreterTest, FrameAndClipActionsRunAndHandlersSeeTheirClip) {
    Play("movie 640 480 version 7\n"
         "sprite 2\n  show\n  show\nend\n"
         "place 2 depth 1 name c\n"
         "  on enterFrame {\n  push \"n\" \"n\"; getvariable; increment; setvariable; push \"n\"; getvariable; trace\n  }\n"
         "show\n", 5);
    EXPECT_EQ(Output(), "1|2|3");
}

int32_t g_bridgeCalls = 0;
void Multiply(ScriptValueBlock& args, ScriptValueBlock& results) {
    ++g_bridgeCalls;
    results.AddFloat(args.GetFloat(0) * float(args.GetInt(1)));
}
void Greet(ScriptValueBlock& args, ScriptValueBlock& results) {
    ++g_bridgeCalls;
    results.AddString((std::string("hi ") + args.GetString(0)).c_str());
}

TEST_F(InterpreterTest, ScriptCallsReachTheGameFunctionRegistry) {
    static bool registered = false;
    if (!registered) {
        LuaManager::RegisterGameFunc("script_TestMultiply", &GameFuncThunkOf<Multiply>, "fi f", Multiply);
        LuaManager::RegisterGameFunc("script_TestGreet", &GameFuncThunkOf<Greet>, "s s", Greet);
        registered = true;
    }
    g_bridgeCalls = 0;
    RunScript("push 3 \"2.5\" 2 \"script_TestMultiply\"; callfunction; trace;"
              "push 4 1 \"script_TestMultiply\"; callfunction; trace;"
              "push \"you\" 1 \"script_TestGreet\"; callfunction; trace;"
              "push 0 \"script_Nothing\"; callfunction; trace;"
              "push \"script_TestGreet\" \"mine\"; setvariable; push \"script_TestGreet\"; getvariable; trace");
    EXPECT_EQ(Output(), "7.5|0|hi you|undefined|mine");
    EXPECT_EQ(g_bridgeCalls, 3);  // a name with no game function calls nothing
}

TEST_F(InterpreterTest, KeyEventsFeedTheKeyObjectListenersAndJoypadBits) {
    RunScript("push \"l\" 0; initobject; setvariable\n"
              "function down\n push 0 \"Key\"; getvariable; push \"getCode\"; callmethod; trace\nendfunction\n"
              "push \"l\"; getvariable; push \"onKeyDown\" \"down\"; getvariable; setmember;"
              "push \"l\"; getvariable; push 1 \"Key\"; getvariable; push \"addListener\"; callmethod; pop");
    NotifyKeyEvent(37, true);
    NotifyKeyEvent(38, true);
    EXPECT_EQ(GetJoypadButtons(), 0x5u);
    NotifyKeyEvent(37, false);
    EXPECT_EQ(GetJoypadButtons(), 0x1u);
    NotifyKeyEvent(300, true);
    EXPECT_EQ(GetJoypadButtons(), 0x1u);
    NotifyKeyEvent(38, false);
    EXPECT_EQ(Output(), "37|38");
}

// ASSetPropFlags changes every member's flags when no names object is given, except a member whose
// lock word holds them.
TEST_F(InterpreterTest, ASSetPropFlagsLeavesAMemberWithALockWord) {
    CSpriteInstance* s = RunScript("push \"o\" \"a\" 1 \"b\" 2 2; initobject; setvariable");
    ASSERT_NE(s, nullptr);
    CASEnvironment& env = *s->GetEnvironment();
    CASValue o, function;
    LookupVariable(env, CPooledString("o"), o);
    auto* object = dynamic_cast<CASObject*>(o.GetObject());
    ASSERT_NE(object, nullptr);
    object->GetMembers().Find(CPooledString("a"))->lock = 1;
    ASSERT_TRUE(GlobalObject()->GetMember(CPooledString("ASSetPropFlags"), function, false));
    CASValueStack& stack = env.GetStack();
    const int32_t height = stack.Count();
    CASValue names;
    names.SetNull();
    PushNumber(stack, 5);  // set-true: bits 0 and 2
    PushValue(stack, names);
    PushValue(stack, o);
    CASValue result;
    CallFunctionValue(function, &result, env, nullptr, 3, stack.Count() - 1);
    stack.Pop(stack.Count() - height);
    EXPECT_EQ(object->GetMembers().Find(CPooledString("a"))->flags, 0u);
    EXPECT_EQ(object->GetMembers().Find(CPooledString("b"))->flags, 5u);
}

// The goto functions take a one-based frame as a number: the text 5 is zero-based frame 4.
TEST_F(InterpreterTest, GotoFunctionsTakeTheirFrameAsANumber) {
    CSpriteInstance* s = Play("movie 640 480\naction {\n push \"5\" 1 \"gotoAndStop\"; callfunction; pop\n}\n"
                              "show\nshow\nshow\nshow\nshow\nshow\n",
                              1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetCurrentFrame(), 4);
    EXPECT_EQ(s->GetPlayState(), kStopped);
}

// One entry per listener however often it is added; the last key code stays after its key goes up;
// a code above 222 calls no listener; a listener removed hears nothing more.
TEST_F(InterpreterTest, TheKeyObjectKeepsOneEntryPerListenerAndTheLastCode) {
    RunScript("push \"l\" 0; initobject; setvariable\n"
              "function down\n push 0 \"Key\"; getvariable; push \"getCode\"; callmethod; trace\nendfunction\n"
              "function up\n push 0 \"Key\"; getvariable; push \"getAscii\"; callmethod; trace;"
              " push 65 1 \"Key\"; getvariable; push \"isDown\"; callmethod; trace;"
              " push 300 1 \"Key\"; getvariable; push \"isDown\"; callmethod; trace;"
              " push 0 \"Key\"; getvariable; push \"isDown\"; callmethod; typeof; trace;"
              " push \"l\"; getvariable; push 1 \"Key\"; getvariable; push \"removeListener\"; callmethod; pop\nendfunction\n"
              "push \"l\"; getvariable; push \"onKeyDown\" \"down\"; getvariable; setmember;"
              "push \"l\"; getvariable; push \"onKeyUp\" \"up\"; getvariable; setmember;"
              "push \"l\"; getvariable; push 1 \"Key\"; getvariable; push \"addListener\"; callmethod; pop;"
              "push \"l\"; getvariable; push 1 \"Key\"; getvariable; push \"addListener\"; callmethod; pop");
    Traced().clear();
    NotifyKeyEvent(65, true);
    NotifyKeyEvent(300, true);
    NotifyKeyEvent(65, false);
    NotifyKeyEvent(66, true);
    NotifyKeyEvent(66, false);
    EXPECT_EQ(Output(), "65|A|false|false|undefined");
}

TEST_F(InterpreterTest, TheGlobalObjectIsRebuiltAfterTheLastMovieGoes) {
    RunScript("push \"Math\"; getvariable; push \"mark\" 1; setmember");
    SetGlobalNumber("LStickX", 99);
    root.Reset();
    Traced().clear();
    RunScript("push \"math\"; getvariable; push \"mark\"; getmember; trace; push \"LStickX\"; getvariable; trace");
    EXPECT_EQ(Output(), "undefined|0");
}

// A movie root that goes while the global object is held (by a run in progress, or a value a
// script kept) leaves it the global object with its own reference: a release per root freed it
// under its holder, and the next lookup read the freed object.
TEST_F(InterpreterTest, AMovieRootGoingWhileTheGlobalObjectIsHeldFreesNothingUnderItsHolder) {
    root.Reset();
    CASObject* global = EnsureGlobalObject();
    {
        CRef<CASObject> held(global);
        ReleaseGlobalObject();
        ASSERT_EQ(global->GetRefCount(), 2) << "the global object's own reference went while it was held";
        EXPECT_EQ(GlobalObject(), global);
    }
    ASSERT_EQ(GlobalObject(), global);
    EXPECT_EQ(global->GetRefCount(), 1);
    CASValue math;
    EXPECT_TRUE(global->GetMember(CPooledString("Math"), math, false));
    ReleaseGlobalObject();
    EXPECT_EQ(GlobalObject(), nullptr) << "with nothing else holding it, the last root's release ends it";
}

}  // namespace
}  // namespace player_test

namespace player_test {
namespace {

// The demo HUD's script slides its panel in from the left and counts the frames it has shown.
TEST_F(InterpreterTest, TheDemoHudSlidesInByItsScript) {
    std::ifstream f(QENTARA_DEMO_MOVIE);
    const std::string text{std::istreambuf_iterator<char>(f), {}};
    CSpriteInstance* main = Play(text, 3);
    ASSERT_TRUE(main) << Joined();
    auto* hud = dynamic_cast<CSpriteInstance*>(main->FindTarget(CPooledString("hud")));
    ASSERT_TRUE(hud);
    EXPECT_LT(hud->GetMatrix().tx, 0.0f);
    Step(60);
    EXPECT_FLOAT_EQ(hud->GetMatrix().tx, 40.0f * 20.0f);
    EXPECT_EQ(ToPrintable(main->GetVariable("ticks")), "61");  // 63 frames: the root loads, then the panel, then 61 enter-frames
    // The count lands in the root's text field bound to "ticks".
    auto* field = dynamic_cast<CEDITTEXTCHARACTER*>(main->GetDisplayList().FindByName(CPooledString("ticks")));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(ToPrintable(field->GetFieldText()), "61");
    EXPECT_EQ(Output(), "HUD script running, in game: true|HUD frames shown: 30|HUD frames shown: 60") << Joined();
}

}  // namespace
}  // namespace player_test
