#include "editorlink/editor_exports.h"
#include "models/creator/creator_client.h"

#include <gtest/gtest.h>

// The editor hands in the console command's lines: the same grammar, the same creators.
TEST(EditorCreatorCommand, TheEditorsLinesRunOnTheConsolesCreators) {
    InstallCharacterCreator();
    EXPECT_EQ(ZWEditorCreatorCommand("post 1"), 0);  // no creator yet
    EXPECT_EQ(ZWEditorCreatorCommand("new"), 1);
    EXPECT_EQ(ZWEditorCreatorCommand("preset ..\\guard"), 0);
    EXPECT_EQ(ZWEditorCreatorCommand("set haircolour 2"), 1);
    EXPECT_EQ(ZWEditorCreatorCommand(nullptr), 0);
    ASSERT_EQ(CreatorClientCount(), 1);
    EXPECT_EQ(CreatorClientAt(0)->GetChoices().hairColour, 2);
    EXPECT_EQ(CreatorClientAt(0)->QueuedCount(), 1);  // the base build, waiting for the builder
    UninstallCharacterCreator();
}
