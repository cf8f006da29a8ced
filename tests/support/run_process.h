// Runs a built program as its own process, the way the process tests need
// it: the argument vector straight to exec (no shell between), the variables
// it is given, and what it writes to its standard output and error.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

using ProcessEnvironment = std::vector<std::pair<std::string, std::string>>;

namespace run_process_detail {

// Reads the open pipe ends into their strings until each has reached its
// end (a pipe read before the other is full, so neither writer blocks).
inline void Drain(std::vector<std::pair<int, std::string*>> pipes) {
    while (!pipes.empty()) {
        std::vector<pollfd> fds;
        for (const auto& p : pipes) fds.push_back(pollfd{p.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) break;
        for (size_t i = fds.size(); i-- > 0;) {
            if (!fds[i].revents) continue;
            char buf[4096];
            const ssize_t n = read(pipes[i].first, buf, sizeof buf);
            if (n > 0) {
                pipes[i].second->append(buf, static_cast<size_t>(n));
                continue;
            }
            close(pipes[i].first);
            pipes.erase(pipes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (const auto& p : pipes) close(p.first);
}

}  // namespace run_process_detail

// Runs path with exactly args, env set on top of this process's variables,
// in folder dir (nullptr: this process's), and waits for its end. Its
// standard output goes to *out and its standard error to *err; the same
// string for both gets them together as they came, and nullptr throws a
// stream away. The exit code, or -1 (with a test failure) when the program
// is not built or did not run to its own end.
inline int RunProcess(const std::string& path, const std::vector<std::string>& args, const ProcessEnvironment& env,
                      std::string* out, std::string* err, const char* dir = nullptr) {
    if (access(path.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "not built: " << path;
        return -1;
    }
    if (out) out->clear();
    if (err) err->clear();
    ArgumentVector argv(path, args);
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if ((out && pipe(outPipe) != 0) || (err && err != out && pipe(errPipe) != 0)) {
        ADD_FAILURE() << "no pipe for " << path;
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& v : env) setenv(v.first.c_str(), v.second.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(out ? outPipe[1] : null, 1);
        dup2(!err ? null : err == out ? outPipe[1] : errPipe[1], 2);
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], null})
            if (fd >= 0) close(fd);
        if (dir && chdir(dir) != 0) _exit(126);
        execv(path.c_str(), argv.Data());
        _exit(127);
    }
    std::vector<std::pair<int, std::string*>> pipes;
    for (auto p : {std::make_pair(outPipe, out), std::make_pair(errPipe, err)}) {
        if (p.first[1] >= 0) close(p.first[1]);
        if (p.first[0] >= 0) pipes.emplace_back(p.first[0], p.second);
    }
    run_process_detail::Drain(pipes);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << path << " did not run to its end";
        return -1;
    }
    return WEXITSTATUS(status);
}
