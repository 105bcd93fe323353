#include "app/core/hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(HashFileName, IgnoresCaseDotsAndSeparators) {
    const uint32_t h = HashFileName("textures\\rock.tga");
    EXPECT_EQ(h, HashFileName("TEXTURES\\Rock.TGA"));
    EXPECT_EQ(h, HashFileName("texturesrocktga"));
    EXPECT_EQ(h, HashFileName("textures/rock.tga"));
    EXPECT_NE(h, HashFileName("textures\\rock.tgb"));
    EXPECT_EQ(HashFileNameN("abc.def", 3), HashFileName("abc"));
}

TEST(HashFileName, SpreadsOverARealisticNameSet) {
    static const char* dirs[] = {"textures\\", "models\\", "sfx\\", "flash\\", "anims\\", "packFiles\\"};
    static const char* exts[] = {".tga", ".dds", ".ngm", ".mhw", ".swf", ".csf"};
    std::set<uint32_t> seen;
    int names = 0;
    for (const char* d : dirs)
        for (const char* e : exts)
            for (int i = 0; i < 500; ++i) {
                std::string n = std::string(d) + "item_" + std::to_string(i) + e;
                seen.insert(HashFileName(n.c_str()));
                ++names;
            }
    EXPECT_EQ(static_cast<int>(seen.size()), names);
}

TEST(HashFileName, SchemeSelectionKeepsValues) {
    const uint32_t before = HashFileName("fragments\\windows\\lit.frg");
    SetHashFileNameScheme(6);
    EXPECT_EQ(GetHashFileNameScheme(), 6);
    EXPECT_EQ(before, HashFileName("fragments\\windows\\lit.frg"));
    SetHashFileNameScheme(0);
}
