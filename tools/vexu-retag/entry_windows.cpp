// Windows hands a program's narrow arguments over in the ANSI code page, which cannot hold every text or path, so
// the tool takes its wide (UTF-16) arguments and makes them UTF-8.
#include <iostream>

#include "base/unicode.h"
#include "tools/vexu-retag/main.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::wstring_view wide = argv[i];
        auto text = vexu::utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
        if (!text) {
            std::cerr << "vexu-retag: argument " << i << " is not valid UTF-16\n";
            return 2;
        }
        arguments.push_back(std::move(*text));
    }
    return vexu::tools::retag_main(arguments);
}
