// Buttons follow the mouse through their transition tables: the condition actions they queue on their
// sprite, the capture they take and give back, the state they show.
#include "player_fixture.h"
#include "vantalib/characters/button.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

using namespace player_test;

namespace {

class Buttons : public PlayerFixture {
protected:
    // A button over a 100-pixel square (its hit area) whose actions are one byte naming their condition.
    CButtonCharacterInstance* Button(const std::string& options) {
        root.Reset();
        Play("movie 640 480\nshape 1 bounds 0 0 2000 2000\nshape 2 bounds 0 0 2000 2000\nbutton 40 " + options +
             "\n  state up 1\n  state over 2\n  state hit 1\n  state up 77\n"
             "  condition 0x0001 01\n  condition 0x0002 02\n  condition 0x0004 04\n  condition 0x0008 08\n"
             "  condition 0x0010 10\n  condition 0x0020 20\n  condition 0x0040 40\n  condition 0x0080 80\n"
             "  condition 0x0100 f0\nplace 40 depth 1 at 100 100\nshow\n");
        Trace().clear();
        return root ? dynamic_cast<CButtonCharacterInstance*>(root->GetRootSprite()->GetDisplayList().FindAtDepth(1))
                    : nullptr;
    }
    // The conditions raised by the mouse steps, as their action bytes.
    std::vector<std::string> Steps(std::initializer_list<std::array<int32_t, 3>> steps) {
        Trace().clear();
        for (const auto& s : steps) {
            root->NotifyMouseState(s[0], s[1], s[2]);
            Step();
        }
        std::vector<std::string> raised;
        for (const std::string& line : Trace()) raised.push_back(line.substr(8, 2));
        return raised;
    }
};

}  // namespace

TEST_F(Buttons, APushButtonPressedAndReleasedOverItGivesTheCaptureBack) {
    CButtonCharacterInstance* b = Button("");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Steps({{150, 150, 0}}), (std::vector<std::string>{"01"}));
    EXPECT_EQ(b->GetVisualState(), CButtonCharacterInstance::kVisualOver);
    EXPECT_EQ(Steps({{150, 150, 1}}), (std::vector<std::string>{"04"}));
    EXPECT_EQ(root->GetRootSprite()->GetMouseCapture(), 40);
    EXPECT_EQ(b->GetVisualState(), CButtonCharacterInstance::kVisualDown);
    EXPECT_EQ(Steps({{150, 150, 0}}), (std::vector<std::string>{"08"}));
    EXPECT_EQ(root->GetRootSprite()->GetMouseCapture(), -1);
    EXPECT_EQ(Trace().back(), "actions 08 @_level0") << "queued on the button's sprite";
}

TEST_F(Buttons, PressDragOffAndReleaseAndTheMenuForm) {
    ASSERT_NE(Button(""), nullptr);
    EXPECT_EQ(Steps({{150, 150, 0}, {150, 150, 1}, {400, 400, 1}, {400, 400, 0}}),
              (std::vector<std::string>{"01", "04", "10", "40"}));
    EXPECT_EQ(root->GetRootSprite()->GetMouseCapture(), -1);
    ASSERT_NE(Button("menu"), nullptr);
    EXPECT_EQ(Steps({{150, 150, 1}, {400, 400, 0}, {150, 150, 0}, {400, 400, 0}}),
              (std::vector<std::string>{"80", "F0", "01", "02"}));
    EXPECT_EQ(root->GetRootSprite()->GetMouseCapture(), -1) << "a menu button takes no capture";
}

TEST_F(Buttons, AnotherButtonsCaptureHoldsThisOneStill) {
    CButtonCharacterInstance* b = Button("");
    ASSERT_NE(b, nullptr);
    root->GetRootSprite()->SetMouseCapture(7);
    EXPECT_TRUE(Steps({{150, 150, 0}, {150, 150, 1}}).empty());
    EXPECT_EQ(b->GetVisualState(), CButtonCharacterInstance::kVisualUp);
}

TEST_F(Buttons, ChildrenFollowTheRecordsAndTheVisualState) {
    CButtonCharacterInstance* b = Button("");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->GetChild(0), nullptr);
    EXPECT_EQ(b->GetChild(0)->GetId(), 40) << "children take the button's id";
    EXPECT_EQ(b->GetChild(3), nullptr) << "a record naming nothing makes no child";
    CASValue v;
    b->SetMember(CPooledString("_alpha"), CASValue(50.0f));
    ASSERT_TRUE(b->GetMember(CPooledString("_alpha"), v, false));
    EXPECT_EQ(v.ToNumber(), 50.0f);
    EXPECT_FALSE(b->GetMember(CPooledString("text"), v, false));
}

TEST_F(Buttons, AButtonThatHoldsItselfIsRefused) {
    Play("movie 100 100\nshape 1 bounds 0 0 100 100\nbutton 41\n  state up,hit 1\n  state up 41\nplace 41 depth 1\nshow\n");
    ASSERT_TRUE(root);
    EXPECT_NE(Joined().find("button 41 holds buttons more than 8 deep"), std::string::npos) << Joined();
    root->NotifyMouseState(1, 1, 0);
    Step(2);
    root->Display();
}
