#pragma once
// Runs a shell command and collects its standard output, for tests of the
// command-line tools and of the independent readers.
#include <cstdio>
#include <string>
#include <sys/wait.h>

struct RunResult {
    int status = -1;  // exit status; 128 + the signal when killed by one; -1 when it could not start
    std::string out;
};

inline RunResult RunCommand(const std::string& command)
{
    RunResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return r;
}
