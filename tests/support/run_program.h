// Runs a program's logic in-process the way its entry does: an argument
// vector whose first element is the program's own path, ended by a null.
#pragma once

#include <string>
#include <vector>

template <typename Fn>
int RunProgram(Fn fn, const std::vector<std::string>& args, const char* name = "program.exe") {
    std::vector<std::string> store{name};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    return fn(static_cast<int>(store.size()), argv.data());
}
