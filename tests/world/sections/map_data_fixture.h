#pragma once
// A fresh map with the console's output captured, and the demo act's bytes, for the map-data tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "world/map.h"
#include "world/sections/demo_act.h"

class MapDataFixture : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        previous = SetConsoleForwardHook(Capture);
        Console().clear();
    }
    void TearDown() override {
        SetConsoleForwardHook(previous);
        map->ClearContents();
    }
    static std::string& Console() {
        static std::string text;
        return text;
    }
    static const std::vector<uint8_t>& Demo() {
        static std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        return bytes;
    }

    std::unique_ptr<ZWMap> map;
    ConsoleForwardHook previous = nullptr;

private:
    static void Capture(int, const char* text, int) { Console() += text; }
};
