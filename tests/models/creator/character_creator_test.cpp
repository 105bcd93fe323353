#include "models/creator/character_creator.h"
#include "models/creator/creator_client.h"

#include "app/core/console_handler.h"
#include "tests/support/regression_inputs.h"
#include "world/map.h"
#include "world/map_streaming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

// A creator whose extra command work only records the codes it was asked for.
struct RecordingTable {
    static std::vector<int32_t>& Asked() {
        static std::vector<int32_t> asked;
        return asked;
    }
    static bool Run(CharacterCreator&, int32_t code, const CreatorChoices&) {
        Asked().push_back(code);
        return true;
    }
    RecordingTable() {
        Asked().clear();
        CharacterCreator::SetCommandTable({Run});
    }
    ~RecordingTable() { CharacterCreator::SetCommandTable({}); }
};

std::vector<int32_t> Drain(CharacterCreator& c) {
    c.Update();
    return c.TakeFinished();
}

}  // namespace

TEST(CreatorQueue, DrainsInOrderAndRemovesTheCodesWithoutEffect) {
    RecordingTable table;
    CharacterCreator c(7, 0, nullptr);
    EXPECT_EQ(c.Update(), 0);  // empty: returns at once
    EXPECT_EQ(c.PeekCommand(), 0);

    // Before the base character every other command goes without effect.
    c.Post(kCreatorRebuildShape);
    c.Post(kCreatorComposeHair);
    EXPECT_TRUE(Drain(c).empty());
    EXPECT_TRUE(table.Asked().empty());
    EXPECT_FALSE(c.IsSetUp());

    for (int32_t code : {26, 13, 14, 15, 16, 21, 22, 23, 24, 29, 1000, -3, 7}) c.Post(code);
    EXPECT_EQ(Drain(c), (std::vector<int32_t>{26, 7}));
    EXPECT_EQ(c.QueuedCount(), 0);
    EXPECT_TRUE(c.IsSetUp());
    EXPECT_EQ(table.Asked(), (std::vector<int32_t>{26, 7}));

    // A first entry 0 ends the call once removed; the rest wait for the next one.
    c.Post(0);
    c.Post(7);
    EXPECT_TRUE(Drain(c).empty());
    EXPECT_EQ(c.QueuedCount(), 1);
    EXPECT_EQ(Drain(c), (std::vector<int32_t>{7}));
}

TEST(CreatorQueue, CommandsReadTheChoicesWhenTheyRunClampedToTheKitsRanges) {
    struct Seen {
        static CreatorChoices& Last() {
            static CreatorChoices last;
            return last;
        }
        static bool Run(CharacterCreator&, int32_t, const CreatorChoices& c) {
            Last() = c;
            return true;
        }
    };
    CharacterCreator::SetCommandTable({Seen::Run});
    CharacterCreator c(1, 0, nullptr);
    c.Post(26);
    c.Post(7);
    CreatorChoices choices;
    choices.hairStyle = 12;  // set after posting, before the run: the run sees it
    choices.beardStyle = -4;
    choices.faceSliders[3] = 7.0f;
    c.SetChoices(choices);
    c.Update();
    CharacterCreator::SetCommandTable({});
    EXPECT_EQ(Seen::Last().hairStyle, 7);
    EXPECT_EQ(Seen::Last().beardStyle, 0);
    EXPECT_EQ(Seen::Last().faceSliders[3], 1.0f);
    EXPECT_EQ(c.GetChoices().hairStyle, 12);  // the client's copy is its own
}

TEST(CreatorQueue, EyeSetsAndTheWaistcoatBackPartColour) {
    struct Case {
        int32_t head, set;
    };
    for (Case k : {Case{0, 0}, Case{3, 1}, Case{5, 1}, Case{6, 2}, Case{9, 0}, Case{10, 0}, Case{11, 0}})
        EXPECT_EQ(CreatorEyeSet(k.head), k.set) << "head " << k.head;
    float rgba[4];
    for (int32_t v : {0, 8, -1}) {
        CreatorWaistcoatBackColour(v, rgba);
        EXPECT_FLOAT_EQ(rgba[0] * 255, 229) << v;
        EXPECT_FLOAT_EQ(rgba[1] * 255, 246) << v;
        EXPECT_FLOAT_EQ(rgba[2] * 255, 255) << v;
        EXPECT_EQ(rgba[3], 0.0f);
    }
    CreatorWaistcoatBackColour(4, rgba);
    EXPECT_FLOAT_EQ(rgba[1] * 255, 69);

    CharacterCreator c(1, 0, nullptr);
    CreatorChoices choices;
    choices.waistcoatBackVariant = 5;
    c.SetChoices(choices);
    c.Post(26);
    c.Post(11);
    c.Update();
    EXPECT_EQ(c.LastPartColourVariant(), 5);
}

TEST(CreatorClientLines, AcceptsTheGrammarAndRefusesWhatLeavesIt) {
    struct Case {
        const char* line;
        bool ok;
    };
    const Case cases[] = {
        {"new", true},
        {" new 10 -20 30.5", true},
        {"new 10 20", false},
        {"new a b c", false},
        {"set hair 3", true},
        {"set hair 8", false},
        {"set beard -1", false},
        {"set shirtcolour 0xFF8000", true},
        {"set shirtcolour 0x1000000", false},
        {"set nose 1", false},
        {"set hair", false},
        {"set hair 3 4", false},
        {"slider 0 0.5", true},
        {"slider 29 1", true},
        {"slider 30 1", false},
        {"slider fat 1", true},
        {"slider tall 1.5", false},
        {"slider 3 nan", false},
        {"post 2 7 8", true},
        {"post", false},
        {"post 0", false},
        {"post 29", false},
        {"post 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", true},
        {"post 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", false},
        {"preset guard_v2", true},
        {"preset guard_v2 guard-hair", true},
        {"preset ..\\guard", false},
        {"preset ../guard", false},
        {"preset c:guard", false},
        {"preset guard ..", false},
        {"show", true},
        {"hide", true},
        {"delete", true},
        {"", false},
        {"explode", false},
    };
    for (const Case& k : cases) {
        CreatorRequest r;
        std::string error;
        EXPECT_EQ(ParseCreatorLine(k.line, r, error), k.ok) << "\"" << k.line << "\": " << error;
        if (!k.ok) {
            EXPECT_FALSE(error.empty()) << k.line;
        }
    }
    EXPECT_TRUE(IsSafeCreatorPresetName(std::string(67, 'a')));
    EXPECT_FALSE(IsSafeCreatorPresetName(std::string(68, 'a')));
}

TEST(CreatorClientLines, TheConsoleCommandRunsItsCreatorOnTheMapsBuilderList) {
    InstallCharacterCreator();
    ConsoleCapture console;
    EXPECT_EQ(RunConsoleLine(0, "qenta.creator set hair 3"), 0);  // no creator yet
    EXPECT_EQ(RunConsoleLine(0, "qenta.creator new 0 0 -100"), 1);
    for (const char* line : {"qenta.creator set hair 3", "qenta.creator set beard 2", "qenta.creator post 2 1",
                             "qenta.creator slider fat 1", "qenta.creator post 1"})
        EXPECT_EQ(RunConsoleLine(0, line), 1) << line;
    EXPECT_EQ(RunConsoleLine(0, "qenta.creator set hair 9"), 0);
    ASSERT_EQ(CreatorClientCount(), 1);
    CharacterCreator* c = CreatorClientAt(0);
    EXPECT_EQ(c->GetChoices().hairStyle, 3);
    EXPECT_EQ(c->GetChoices().bodySliders[0], 1.0f);

    // The map's reset puts the client on its build list; a builder pass runs the queue.
    auto map = std::make_unique<ZWMap>();
    EXPECT_EQ(c->QueuedCount(), 4);
    map->UpdateCharacterBuilds();
    EXPECT_EQ(c->QueuedCount(), 0);
    const std::string text = console.Take();
    const size_t a = text.find("Creator: command 26 done"), b = text.find("Creator: command 1 done");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b);

    EXPECT_EQ(RunConsoleLine(0, "qenta.creator delete"), 1);
    EXPECT_EQ(CreatorClientCount(), 0);
    map->UpdateCharacterBuilds();  // the deleted creator stays allocated; nothing runs
    map.reset();
    UninstallCharacterCreator();
}

// The client posts and sets choices on its thread while the builder thread drains: every command posted runs once,
// in the order posted, and each run sees a whole set of choices.
TEST(CreatorQueue, AClientThreadPostsWhileTheBuilderThreadDrains) {
    struct Seen {
        static std::vector<int32_t>& Torn() {
            static std::vector<int32_t> torn;
            return torn;
        }
        static bool Run(CharacterCreator&, int32_t, const CreatorChoices& c) {
            if (c.hairColour != c.beardColour) Torn().push_back(c.hairColour);
            return true;
        }
    };
    Seen::Torn().clear();
    CharacterCreator::SetCommandTable({Seen::Run});
    CharacterCreator c(1, 0, nullptr);
    c.Post(26);
    constexpr int kPosts = 2000;
    std::atomic<bool> posted{false};
    std::vector<int32_t> ran;
    std::thread builder([&] {
        while (!posted.load() || c.QueuedCount() > 0) {
            c.Update();
            for (int32_t code : c.TakeFinished()) ran.push_back(code);
        }
    });
    for (int i = 0; i < kPosts; ++i) {
        CreatorChoices choices = c.GetChoices();
        choices.hairColour = choices.beardColour = i % 4;
        c.SetChoices(choices);
        c.Post(i % 2 ? 7 : 2);
    }
    posted.store(true);
    builder.join();
    CharacterCreator::SetCommandTable({});
    ASSERT_EQ(ran.size(), size_t(kPosts + 1));
    EXPECT_EQ(ran[0], 26);
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(ran[size_t(i) + 1], i % 2 ? 7 : 2) << i;
    EXPECT_TRUE(Seen::Torn().empty());
}
