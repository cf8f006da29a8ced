// Runs a program's logic in-process the way its entry does: an argument
// vector whose first element is the program's own path, ended by a null.
#pragma once

#include <string>
#include <vector>

// The program's path, then `args`, ended by a null: what a program's entry
// and execv take. It points into its own strings, so it stays where it was
// made.
class ArgumentVector {
public:
    ArgumentVector(const std::string& program, const std::vector<std::string>& args) : store_{program} {
        store_.insert(store_.end(), args.begin(), args.end());
        for (auto& s : store_) argv_.push_back(s.data());
        argv_.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    int Count() const { return static_cast<int>(store_.size()); }
    char** Data() { return argv_.data(); }

private:
    std::vector<std::string> store_;
    std::vector<char*> argv_;
};

template <typename Fn>
int RunProgram(Fn fn, const std::vector<std::string>& args, const char* name = "program.exe") {
    ArgumentVector argv(name, args);
    return fn(argv.Count(), argv.Data());
}
