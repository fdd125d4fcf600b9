#pragma once
// Crash-safety tests: a child process writes rows forever and acknowledges
// each row (a long key on a pipe) once the call that stored it returned; it
// is killed with SIGKILL at a moment of the test's choosing, wherever it is.
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct KILLED_CHILD {
    bool killed = false;    // it died of the SIGKILL, not by itself
    int exitStatus = 0;     // when it ended by itself
    std::set<long> acknowledged;
};

// Forks, runs work(fd) in the child (work never returns; it acknowledges
// keys on fd and ends with _exit on a failure), lets it run for delay
// microseconds, kills it and collects what it acknowledged.
inline KILLED_CHILD RunAndKill(const std::function<void(int fd)>& work, useconds_t delay)
{
    KILLED_CHILD r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return r;
    }
    if (pid == 0) {
        close(fds[0]);
        work(fds[1]);
        _exit(6);
    }
    close(fds[1]);
    usleep(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    r.killed = WIFSIGNALED(status);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    long key;
    while (read(fds[0], &key, sizeof key) == sizeof key)
        r.acknowledged.insert(key);
    close(fds[0]);
    return r;
}
