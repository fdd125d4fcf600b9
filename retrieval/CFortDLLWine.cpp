// The loader's side of the Windows runner: its start under Wine and the
// wake-ups through its standard input and output (a Windows program cannot
// wait on a futex). The calls themselves go as for the Linux runner.
#include "retrieval/CFortDLL.h"

#include "base/ProgramFolder.h"
#include "retrieval/ProcRunnerProtocol.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

std::string CFortDLL::WinRunnerPath() const {
    return m_winRunnerPath.empty() ? GetProgramFolder() + "orv-winrunner.exe" : m_winRunnerPath;
}

void CFortDLL::WakeRunner() {
    auto* ctl = reinterpret_cast<orvproc::Control*>(m_map);
    if (!orvproc::Load32(&ctl->runnerWaits))
        return;
    if (!m_windows) {
        orvproc::FutexWake(&ctl->req);
        return;
    }
    // A full pipe (EAGAIN) holds wake-ups the runner has not read yet.
    const char wake = 1;
    ssize_t n;
    do
        n = write(m_wakeFd, &wake, 1);
    while (n < 0 && errno == EINTR);
}

void CFortDLL::SleepForReply(uint32_t seen, long ms) {
    auto* ctl = reinterpret_cast<orvproc::Control*>(m_map);
    if (!m_windows) {
        orvproc::FutexWait(&ctl->rep, seen, ms);
        return;
    }
    struct pollfd p {m_replyFd, POLLIN, 0};
    if (poll(&p, 1, int(ms)) > 0 && (p.revents & POLLIN)) {
        char buf[64];
        while (read(m_replyFd, buf, sizeof buf) > 0) {
        }
    } else if (p.revents & (POLLHUP | POLLERR)) {
        // The runner's output is closed: it ended. The caller finds out by
        // waiting for it; do not spin here meanwhile.
        struct timespec ts {0, ms * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

void CFortDLL::CloseWinePipes() {
    for (int* fd : {&m_wakeFd, &m_replyFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (!m_shmPath.empty()) {
        unlink(m_shmPath.c_str());
        m_shmPath.clear();
    }
}

bool CFortDLL::SpawnWine(std::string& why, int& err, int& outFd) {
    const std::string runner = WinRunnerPath();
    if (access(runner.c_str(), R_OK) != 0) {
        err = errno;
        why = runner + ": the Windows runner is missing (it is built where Debian's g++-mingw-w64-i686 "
                       "cross compiler is installed)";
        return false;
    }
    if (!m_wine.Acquire(why, err))
        return false;

    int wake[2] = {-1, -1}, reply[2] = {-1, -1}, ep[2] = {-1, -1}, op[2] = {-1, -1};
    auto cleanup = [&](int e, const std::string& what) {
        err = e;
        why = what + ": " + std::strerror(e);
        for (int fd : {wake[0], wake[1], reply[0], reply[1], ep[0], ep[1], op[0], op[1]})
            if (fd >= 0)
                close(fd);
        m_wakeFd = m_replyFd = -1;
        if (m_map)
            munmap(m_map, m_mapBytes);
        m_map = nullptr;
        m_mapBytes = 0;
        m_capacity = 0;
        if (m_memfd >= 0)
            close(m_memfd);
        m_memfd = -1;
        if (!m_shmPath.empty())
            unlink(m_shmPath.c_str());
        m_shmPath.clear();
        return false;
    };

    // The shared memory: a new file of our own in /dev/shm, which Wine can
    // open by name (drive Z:) and map; its name is removed once the runner
    // has it open.
    std::random_device rd;
    for (int attempt = 0; attempt < 16 && m_memfd < 0; ++attempt) {
        const std::string name = "/dev/shm/orv-winrunner-" + std::to_string(getpid()) + "-" +
                                 std::to_string(rd()) + std::to_string(rd());
        m_memfd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_memfd >= 0)
            m_shmPath = name;
        else if (errno != EEXIST)
            return cleanup(errno, "/dev/shm");
    }
    if (m_memfd < 0)
        return cleanup(EEXIST, "/dev/shm");
    if (!EnsureCapacity(0))
        return cleanup(errno ? errno : ENOMEM, "shared memory");
    if (pipe2(wake, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0 || pipe2(ep, O_CLOEXEC) != 0 ||
        pipe2(op, O_CLOEXEC) != 0)
        return cleanup(errno, "pipe");
    fcntl(wake[1], F_SETFL, O_NONBLOCK);
    fcntl(reply[0], F_SETFL, O_NONBLOCK);

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    const pid_t parent = getpid();
    const std::string wine = m_wine.Wine(), a2 = m_shmPath, a3 = std::to_string(parent);
    char* const argv[] = {const_cast<char*>(wine.c_str()), const_cast<char*>(runner.c_str()),
                          const_cast<char*>(a2.c_str()), const_cast<char*>(a3.c_str()), nullptr};
    const std::vector<std::string> env = m_wine.Environment();
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int childIn = wake[0], childOut = reply[1], childErr = op[1], errPipe = ep[1];

    const pid_t pid = fork();
    if (pid < 0)
        return cleanup(errno, "fork");
    if (pid == 0) {
        // Ends with the program; Wine keeps the process id through its
        // loaders, so this and the program's kill reach the runner itself.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // A group of its own, as the Linux runner: what the library starts
        // is ended with it. (The Wine server leaves the group by itself.)
        setpgid(0, 0);
        // Wake-ups in and out; what the library prints on standard error.
        if (dup2(childIn, 0) < 0 || dup2(childOut, 1) < 0 || dup2(childErr, 2) < 0) {
            const int e = errno;
            [[maybe_unused]] ssize_t w = write(errPipe, &e, sizeof e);
            _exit(127);
        }
        close_range(3u, ~0u, CLOSE_RANGE_CLOEXEC);
        execve(argv[0], argv, envp.data());
        const int e = errno;
        [[maybe_unused]] ssize_t w = write(errPipe, &e, sizeof e);
        _exit(127);
    }
    setpgid(pid, pid);
    close(wake[0]);
    close(reply[1]);
    close(ep[1]);
    close(op[1]);
    wake[0] = reply[1] = ep[1] = op[1] = -1;
    if (const int execErr = ExecError(ep[0], pid))
        return cleanup(execErr, wine);
    m_wakeFd = wake[1];
    m_replyFd = reply[0];
    m_pid = pid;
    m_reaped = false;
    m_waitStatus = -1;
    outFd = op[0];
    return true;
}
