// The command line: the input as one command-line text, and split at its zero bytes into words.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    CommandLineOptions options;
    ParseCommandLineText(text.c_str(), &options);
    std::vector<const char*> words = {"qentara"};
    for (size_t at = 0; at <= text.size();) {
        words.push_back(text.c_str() + at);
        at = text.find('\0', at);
        if (at == std::string::npos) break;
        ++at;
    }
    ParseCommandLine(int(words.size()), words.data(), &options);
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("options", "-1280 -fs /f16 -joy:pads.dat -screengrab:\"my shots\" -video:cap -vellorn -win 10,20 -nopause"
                             " -nodialog -frames:300 -DebugPorts -captureWindow -ct");
    const std::string words = std::string("-640") + '\0' + "-win" + '\0' + "5,6" + '\0' + "-vellorn";
    seeds.Add("words", std::vector<uint8_t>(words.begin(), words.end()));
}
