// Graph descriptions through the compiler (`BehaveCompileGraph`). The input is a set of files separated by lines
// "%%"; file 0 is the description "f/0.graph", and any other file a clause names is the file whose number is the
// first digit of the name's last part (a name without one, or a number past the last file, is missing). What
// compiles is written, loads, writes the same bytes again, and compiles to the same bytes a second time. Node
// clauses may name the built-in classes, the test node classes and the game's own node classes.
#include <cstdlib>
#include <string>
#include <vector>

#include "hkAbi/node_classes.h"
#include "platform/behaviour/bhv_loader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/bhv_test_nodes.h"
#include "tools/qentara-behave/behave_graph_text.h"

namespace {

std::vector<std::string> SplitFiles(const std::string& text) {
    std::vector<std::string> files(1);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == "%%") files.emplace_back();
        else files.back() += line + "\n";
    }
    return files;
}

std::vector<std::vector<uint8_t>> Compile(const BehaveFileSource& source) {
    BehaveGraphSet set;
    if (!BehaveCompileGraph("f/0.graph", source, set)) return {};
    std::vector<std::vector<uint8_t>> out;
    for (const BehaveCompiledGraph& g : set.graphs) {
        std::vector<uint8_t> bytes;
        if (!BehaveWriteGraphBytes(g, bytes)) std::abort();
        out.push_back(std::move(bytes));
    }
    if (out.empty()) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        BhvRegisterBuiltInClasses();
        RegisterTestNodeClasses();
        RegisterBehaviourNodeClasses(false);
        return true;
    }();
    (void)registered;
    const std::vector<std::string> files = SplitFiles(std::string(reinterpret_cast<const char*>(data), size));
    const BehaveFileSource source = [&files](const std::string& path, std::string& text) {
        const size_t slash = path.find_last_of('/');
        const size_t digit = path.find_first_of("0123456789", slash == std::string::npos ? 0 : slash + 1);
        if (digit == std::string::npos || size_t(path[digit] - '0') >= files.size()) return false;
        text = files[size_t(path[digit] - '0')];
        return true;
    };
    const std::vector<std::vector<uint8_t>> first = Compile(source);
    for (const std::vector<uint8_t>& bytes : first) {
        BhvRef<BhvResource> r = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), "graph");
        if (!r || !r->FindObject<BhvGraph>()) std::abort();
        std::vector<uint8_t> again;
        if (!BhvWriteRootContainer(*r->Contents(), again) || again != bytes) std::abort();
    }
    if (Compile(source) != first) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("raises",
                  "graph Seed\nnames events e1.txt\nraises t2.txt\nmachine Root start Idle\n  state Idle clip idle\n"
                  "  state Jump clip jump once\nend\n%%\n0 AN_JUMP\n1 AN_IDLE\n%%\nAN_JUMP Jump at 0.2\n"
                  "graph Seed\nAN_IDLE \"Idle\"\ngraph Other\nAN_IDLE Jump\n");
    seeds.AddText("machine",
                  "graph Seed\nnames events e1.txt\nnames variables v2.txt\nmachine Root start Idle\n"
                  "  state Idle clip idle loop\n  state Jump id 4 clip jump once speed 1.2 trigger Back at 0 fromEnd motion\n"
                  "  state Move blend Speed { 0 walk\n 3 run }\n"
                  "  transition Idle -> Jump on Jump blend 0.2 flags 4\n  wildcard -> Idle on Back\nend\n"
                  "%%\n0 Back\n1 Jump\n%%\n0 Speed float\n1 Flags int 2\n2 Ptr pointer\n");
    seeds.AddText("when",
                  "graph Seed\nnames events e1.txt\nnames variables v2.txt\nmachine Root start Idle\n"
                  "  state Idle clip idle\n  state Out clip out once\n  state Hang clip hang\n"
                  "  wildcard -> Out on Go flags 4 when Mode = 1\n  wildcard -> Hang on Go when Depth >= -2.5e1\n"
                  "  transition Idle -> Idle on Back when Wet != 0\n  wildcard -> Idle on Go\nend\n"
                  "%%\n0 Back\n1 Go\n%%\n0 Mode int\n1 Depth float\n2 Wet bool 1\n3 Where pointer\n");
    seeds.AddText("blend-grid",
                  "graph Seed\nnames events e1.txt\nnames variables v2.txt\nmachine Root start Grid\n"
                  "  state Grid blend Pitch { -35 blend Yaw { 0 a 180 b 360 c }\n"
                  "    35 blend Yaw { 0 d 360 e } } once trigger Back at 0 fromEnd\nend\n"
                  "%%\n0 Back\n%%\n0 Yaw float\n1 Pitch float\n");
    seeds.AddText("states-pairs",
                  "graph Seed\nnames events e1.txt\nnames clips r2.txt\nmachine Root start Idle\n"
                  "  state Water id 12 machine Water start Float\n    state Float clip float\n  end\n"
                  "  states s3.txt end Back\n  state Other reference o5.graph\nend\npairs p4.txt\n"
                  "%%\n0 Back\n9 Fall\n%%\nIdle idle\nFall fall once\n* idle\n%%\n0 Idle\n7 Fall\n8 Fall\n"
                  "%%\n9 any 7 fall\n0 7 0 back\n%%\ngraph Other_WN\nmachine M start S\n state S clip s\nend\n");
    seeds.AddText("nodes",
                  "graph Seed\nnames events e1.txt\nrecord Hand TestNodeTarget { bone 3 offset ( 0 0 1 0 ) }\n"
                  "record Look BhvLookAtModifier { limitAngleDegrees 30 }\nmachine Root start Idle\n"
                  "  state Idle clip idle modifier BhvModifierList { modifiers [ @Look ] }\n"
                  "  state Aim clip aim modifier BhvLookAtModifier Aim_Look { headIndex 6 } modifier TestNodeModifier {\n"
                  "      target @Hand weight 0.5 name \"Reach\"\n  }\n"
                  "  state Reach clip reach modifier BhvModifierList { modifiers [ @Look none ] enable false }\n"
                  "  transition Idle -> Aim on Aim flags 4 condition TestNodeCondition { target @Hand pass true }"
                  " effect BhvBlendingTransitionEffect {\n      duration 0.3 toGeneratorStartTimeFraction 0.5\n  }\n"
                  "  wildcard -> Idle on Back effect BhvBlendingTransitionEffect { name \"Quick\" duration 0.1 }\nend\n"
                  "%%\n0 Back\n1 Aim\n");
    seeds.AddText("game-nodes",
                  "graph Seed\nnames events e1.txt\ntarget Rung\ntarget Other { senseStamp 2 valueCount 3 }\n"
                  "record Sense hkABIClimbTargetRigidBodyModifier { name \"Sense\" referenceBone 12 target @Rung }\n"
                  "machine Root start Hang\n"
                  "  state Hang clip idle modifier BhvModifierList { modifiers [ @Sense ] }"
                  " modifier hkABIClimbReachTowardTargetModifier Reach { target @Rung handIndices [ 0 1 ] }\n"
                  "  state Up clip up modifier hkABICustomTimerModifier { fireTime 0.5 }"
                  " modifier hkABICustomAlignBoneModifier { alignMode 3 duration 1 }\n"
                  "  transition Hang -> Up on Go condition hkABIClimbMountingPredicate {\n"
                  "      senseModifierA @Sense senseModifierB @Sense targetA @Rung targetB @Other\n"
                  "      rayStarts [ ( 0 0 1 0 ) ] rayEnds [ ( 0 1 1 0 ) ( 1 1 1 0 ) ]\n"
                  "  } effect hkABICustomHoldFromBlendingTransitionEffect { duration 0.3 }\nend\n"
                  "%%\n0 Go\n");
    seeds.AddText("target-refused", "graph Seed\ntarget \"Two words\" { nope 1 }\ntarget Bare extra\n"
                                    "machine Root start Idle\n  state Idle clip idle\nend\n");
    seeds.AddText("nodes-refused",
                  "graph Seed\nrecord Hand TestNodeTarget { bone 3 }\nmachine Root start Idle\n"
                  "  state Idle clip idle modifier TestNodeModifier { target @Hand weight [ 1 ] }\nend\n");
}
