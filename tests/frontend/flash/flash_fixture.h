#pragma once
// The front end's tests: movies made by the builder and written as packs into a data folder of their own, the
// game's interpreter, console capture.
#include "player_fixture.h"

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "frontend/flash/flash_movie.h"
#include "script/game_func_registry.h"
#include "script/lua_manager.h"
#include "tools/qentara-movie/movie_builder.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/script/interpreter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace flash_test {

using namespace player_test;

// Game functions of a test's own under names the program may already hold (the game's table, registered by the
// front end of another test): for the scope's length the names answer only through the test's functions, and
// what held them before holds them again afterwards.
class GameFuncStandIns {
public:
    GameFuncStandIns() = default;
    GameFuncStandIns(const GameFuncStandIns&) = delete;
    GameFuncStandIns& operator=(const GameFuncStandIns&) = delete;
    ~GameFuncStandIns() {
        for (GameFuncThunk t : m_own) LuaManager::UnregisterGameFunc(t);
        for (const GameFuncRegistryEntry& e : m_taken) LuaManager::RegisterGameFunc(e.name, e.thunk, e.signature, e.impl);
    }
    // The name freed of every other holder; nothing registered yet.
    void Free(const char* name) {
        while (const GameFuncRegistryEntry* e = FindGameFunc(name)) {
            m_taken.push_back(*e);
            LuaManager::UnregisterGameFunc(e->thunk);
        }
    }
    GameFuncThunk Add(const char* name, GameFuncThunk thunk, const char* signature, GameFuncImpl impl) {
        Free(name);
        m_own.push_back(thunk);
        return LuaManager::RegisterGameFunc(name, thunk, signature, impl);
    }

private:
    std::vector<GameFuncThunk> m_own;
    std::vector<GameFuncRegistryEntry> m_taken;
};

// A pack {kind, N, movie, M, records}: kind 2 records carry ids.
inline std::vector<uint8_t> MakePack(const std::vector<uint8_t>& movie, int32_t kind = 1,
                                     const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& bitmaps = {}) {
    ByteWriter w;
    w.U32(uint32_t(kind));
    w.U32(uint32_t(movie.size()));
    w.Bytes(movie.data(), movie.size());
    w.U32(uint32_t(bitmaps.size()));
    for (const auto& [id, bytes] : bitmaps) {
        if (kind == 2) w.U32(id);
        w.U32(uint32_t(bytes.size()));
        w.Bytes(bytes.data(), bytes.size());
    }
    return std::move(w.Bytes());
}

class FlashFixture : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};  // the game's interpreter
        char tmpl[] = "/tmp/qentara_frontend_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        std::filesystem::create_directories(m_dir + "/flash");
        SetDataRoot(m_dir.c_str());
        s_language = 0;
        FlashMovie::LanguageSettingSource = [] { return s_language; };
    }
    void TearDown() override {
        vantalib::ClearRegisteredFonts();  // the test's movies are gone, as at the front end's end
        FlashMovie::LanguageSettingSource = m_language;
        SetDataRoot("");
        std::filesystem::remove_all(m_dir);
        SetCurrentSoundHandler(nullptr);
        PlayerFixture::TearDown();
    }
    // Writes the pack as a data file (its name with backslashes, as the game names it).
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = name;
        for (char& c : path)
            if (c == '\\') c = '/';
        std::ofstream(m_dir + "/" + path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void WriteMovie(const std::string& name, const std::string& description) {
        WriteFile(name + ".lpkPC", MakePack(Compile(description)));
    }
    // The data build's description data/flash/NAME.txt, compiled with its images into the pack
    // "flash\NAME.lpkPC" of the given kind; false (with the builder's error) when it does not compile.
    bool WriteDataMovie(const std::string& name, int32_t kind, std::string& error) {
        std::ifstream f(std::string(QENTARA_SOURCE_DIR) + "/data/flash/" + name + ".txt");
        const std::string text((std::istreambuf_iterator<char>(f)), {});
        qentara_movie::MovieBuild build;
        if (!qentara_movie::CompileMovie(text, QENTARA_SOURCE_DIR "/data/flash", build, error)) return false;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
        for (size_t i = 0; i < build.images.size(); ++i) records.emplace_back(uint32_t(i), build.images[i]);
        WriteFile("flash\\" + name + ".lpkPC", MakePack(build.movie, kind, records));
        return true;
    }

    static inline int32_t s_language = 0;
    std::string m_dir;

private:
    int32_t (*m_language)() = FlashMovie::LanguageSettingSource;
};

// Four frames; root functions that trace their arguments and answer true.
inline const char* const kCallMovie =
    "movie 640 480 rate 30\n"
    "action {\n"
    "  function f a b c\n"
    "    push \"f: \" \"a\"; getvariable; add2; push \"|\"; add2; push \"b\"; getvariable; add2; push \"|\"; add2\n"
    "    push \"c\"; getvariable; add2; trace\n"
    "  endfunction\n"
    "  function yes\n"
    "    push true; return\n"
    "  endfunction\n"
    "}\n"
    "show\nshow\nshow\nshow\n";

}  // namespace flash_test
