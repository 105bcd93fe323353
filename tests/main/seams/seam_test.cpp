// The seams of the tree against their table in docs/SEAMS.md: every table's entries are listed there, every seam a
// header declares is listed, and the game started on the demo act, in this process, prints a census five updates
// into play whose empty entries are exactly the table's "empty until" and "empty by design" rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "game/game_flow.h"
#include "main/game_root.h"
#include "tests/main/demo_game_start.h"
#include "seam_headers.inc"

namespace {

struct SeamEntry {
    const char* seam;
    const char* entry;
    bool listedFilled;
};
#define SEAM_ENTRY(seam, entry, access, filled) {seam, entry, (filled) != 0},
const SeamEntry kEntries[] = {
#include "seam_entries.inc"
};
#undef SEAM_ENTRY

// The number of members of an aggregate: the most initialisers it takes (an array member counts its elements).
struct AnyMember {
    template <class T>
    operator T() const;
};
template <class T, class... A>
constexpr size_t MemberCount() {
    if constexpr (requires { T{std::declval<A>()..., std::declval<AnyMember>()}; })
        return MemberCount<T, A..., AnyMember>();
    else
        return sizeof...(A);
}
struct SeamTable {
    const char* seam;
    size_t members;
    int listed;
};
#define SEAM_TABLE(name, seam, count) {name, MemberCount<std::remove_cvref_t<decltype(seam)>>(), count},
const SeamTable kTables[] = {
#include "seam_tables.inc"
};
#undef SEAM_TABLE

// Tables that also hold settings: their members that are not entries.
const std::pair<const char*, size_t> kSettingMembers[] = {
    {"GetSceneServices()", 1},      // ignoreSceneEffects
    {"g_SceneEmitterSettings", 7},  // enabled, particleDivisor, frustumCheck, tint[3], dynamicGeometryPairs
    {"g_ZWEditorLink", 1},          // linked
    {"g_GraphRunner", 2},           // soloGraphUid, editorTrace
};

std::set<std::string> ListedSeams() {
    std::set<std::string> seams;
    // Names of a namespace count by their own name.
    for (const SeamEntry& e : kEntries) {
        const std::string seam = e.seam;
        seams.insert(seam.substr(seam.rfind(':') == std::string::npos ? 0 : seam.rfind(':') + 1));
    }
    return seams;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(Seams, EveryEntryOfATableIsListed) {
    for (const SeamTable& t : kTables) {
        size_t settings = 0;
        for (const auto& [seam, count] : kSettingMembers)
            if (t.seam == std::string(seam)) settings = count;
        EXPECT_EQ(t.members, t.listed + settings) << t.seam << ": its entries in docs/SEAMS.md are not all of them";
    }
}

// Function-pointer globals, and tables and hooks named as seams, in the headers of the subsystems.
TEST(Seams, EverySeamTheHeadersDeclareIsListed) {
    const std::regex pointer(R"(^\s*extern\s+[^;()]*\(\s*\*\s*(\w+)\s*\))");
    const std::regex named(R"(^\s*(?:extern|inline)\s+(\w*(?:Hooks|HooksTable|Services|ServicesTable|Ops|OpsTable|Hook|HookFn|Fn))\s+(\w+)\s*[;={])");
    const std::set<std::string> listed = ListedSeams();
    const std::filesystem::path root(QENTARA_SOURCE_DIR);
    int headers = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name == "build" || name == "tests" || name == "tools" || name == "bench" ||
                                   name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() != ".h") continue;
        ++headers;
        std::istringstream text(ReadText(it->path()));
        std::string line;
        while (std::getline(text, line)) {
            std::smatch m;
            std::string seam;
            if (std::regex_search(line, m, pointer)) seam = m[1];
            else if (std::regex_search(line, m, named)) seam = m[2];
            else continue;
            EXPECT_TRUE(listed.count(seam) || listed.count(seam + "()"))
                << seam << " (" << std::filesystem::relative(it->path(), root).string() << ") is not in docs/SEAMS.md";
        }
    }
    EXPECT_GT(headers, 100);
}

// The game's census line, printed five updates into play, against the table: the same count of seams and entries,
// and exactly the entries listed "empty until" or "empty by design" named as empty.
TEST(Seams, TheGameOnTheDemoActFillsEveryEntryWhoseOwnerHasLanded) {
    TempFolder folder("qentara_seams");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));

    InstallGameSubsystems();
    // A full list refuses the steps registered after: each keeps room.
    for (int list = 0; list < kGameFlowStepListCount; ++list)
        EXPECT_LT(GameFlowStepCount(list), kMaxGameFlowSteps) << "game-flow step list " << list << " is full";
    const char* argv[] = {"qentara", "-nodialog", "-frames:30"};
    testing::internal::CaptureStderr();
    const int result = RunDemoGame(3, argv);
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0);
    const size_t at = out.rfind("Seams: ");
    ASSERT_NE(at, std::string::npos) << "no census line: play did not run five updates";
    std::istringstream line(out.substr(at, out.find('\n', at) - at));

    std::set<std::string> seams, listedEmpty;
    for (const SeamEntry& e : kEntries) {
        seams.insert(e.seam);
        if (!e.listedFilled) listedEmpty.insert(std::string(e.seam) + "." + e.entry);
    }
    std::string word;
    int seamCount = 0, entryCount = 0, emptyCount = 0;
    line >> word >> seamCount >> word >> entryCount >> word >> emptyCount >> word;
    EXPECT_EQ(seamCount, int(seams.size()));
    EXPECT_EQ(entryCount, int(std::size(kEntries)));
    std::set<std::string> empty;
    while (line >> word) empty.insert(word);
    EXPECT_EQ(emptyCount, int(empty.size()));
    std::string filledButListedEmpty, emptyButListedFilled;
    for (const std::string& e : listedEmpty)
        if (!empty.count(e)) filledButListedEmpty += e + "\n";
    for (const std::string& e : empty)
        if (!listedEmpty.count(e)) emptyButListedFilled += e + "\n";
    EXPECT_EQ(filledButListedEmpty, "") << "filled in the game, listed \"empty until\" in docs/SEAMS.md";
    EXPECT_EQ(emptyButListedFilled, "") << "empty in the game, listed as filled in docs/SEAMS.md";
}
