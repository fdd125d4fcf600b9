/*
 * Acquire and Release share a prefix between programs through flock on a file beside it. A missing
 * system.reg means the prefix has still to be created, which happens under the exclusive lock;
 * afterwards a shared lock is held until Release. Release tries to make its lock exclusive without
 * waiting, and success shows that it is the last user. The helper commands, wineboot and
 * wineserver, run through RunQuietly with the variables from Environment and a time limit.
 */
#include "retrieval/CWinePrefix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name) {
    const char* p = std::getenv("PATH");
    std::string path = p ? p : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        // For the last entry end is path.size(), so start becomes one more than that and the loop
        // ends.
        if (end == std::string::npos)
            end = path.size();
        const std::string dir = path.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') { // a relative PATH entry would depend on the current folder
            const std::string candidate = dir + "/" + name;
            if (IsExecutable(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// Creates every missing folder of path (not path itself), private to the user.
void MakeParents(const std::string& path) {
    // Starts at 1 to skip the root slash: "/a/b/c" makes /a and /a/b. Results are ignored because
    // a folder that exists also makes mkdir fail; a real failure shows when Acquire opens the lock
    // file.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0700);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// What Wine variables the program's environment may carry and the runner's
// must not: the prefix and the output are ours, and a display would let Wine
// open windows (a crash dialog) that nobody sees in a batch run.
bool Replaced(const char* entry) {
    // The "=" is part of each name so that only the whole variable name matches: "DISPLAY=:0" is
    // dropped, "DISPLAY_X=1" stays.
    static const char* const names[] = {"WINEPREFIX=", "WINEDEBUG=", "WINEDLLOVERRIDES=", "DISPLAY=",
                                        "WAYLAND_DISPLAY="};
    for (const char* n : names)
        if (std::strncmp(entry, n, std::strlen(n)) == 0)
            return true;
    return false;
}

} // namespace

CWinePrefix::~CWinePrefix() {
    Release();
}

std::string CWinePrefix::DefaultPath() {
    // A relative value in any of the three variables is passed over like a missing one, so the
    // result is an absolute path or empty.
    const char* own = std::getenv("ORV_WINEPREFIX");
    if (own && own[0] == '/')
        return own;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/orvane/wine-prefix";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/orvane/wine-prefix";
    return std::string();
}

std::string CWinePrefix::FindWine() {
    const char* own = std::getenv("ORV_WINE");
    // A set ORV_WINE is final: when it names no executable file the result is empty, with no
    // fallback to PATH.
    if (own && *own)
        return IsExecutable(own) ? std::string(own) : std::string();
    return FindOnPath("wine");
}

std::string CWinePrefix::FindWineServer(const std::string& wine) {
    const size_t slash = wine.rfind('/');
    if (slash != std::string::npos) {
        // The slash is kept, so "/opt/w/bin/wine" gives "/opt/w/bin/wineserver".
        const std::string beside = wine.substr(0, slash + 1) + "wineserver";
        if (IsExecutable(beside))
            return beside;
    }
    return FindOnPath("wineserver");
}

std::vector<std::string> CWinePrefix::Environment() const {
    std::vector<std::string> env;
    // The inherited values are left out before ours are added, so none of the replaced names
    // appears twice in the result.
    for (char** e = environ; e && *e; ++e)
        if (!Replaced(*e))
            env.emplace_back(*e);
    env.push_back("WINEPREFIX=" + m_path);
    env.push_back("WINEDEBUG=-all");
    env.push_back("WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d");
    return env;
}

int CWinePrefix::RunQuietly(const std::vector<std::string>& argv, int limitMs) const {
    // av and ev point into the strings of argv and env, which must therefore outlive the fork. All
    // of it is built beforehand because a child forked from a program with several threads may not
    // safely allocate memory before execve.
    std::vector<std::string> env = Environment();
    std::vector<char*> av, ev;
    for (const auto& a : argv)
        av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (const auto& e : env)
        ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(devnull);
        return -1;
    }
    if (pid == 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // A blocked-signal mask survives execve, so the command would otherwise start with
        // whatever the calling thread had blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(av[0], av.data(), ev.data());
        // Reached only when execve fails; the parent then gets 127 as the exit status. _exit
        // avoids running the parent's exit handlers and flushing its copied stdio buffers in the
        // child.
        _exit(127);
    }
    close(devnull);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int st = 0;
        // WNOHANG returns at once while the child runs, so the deadline can be checked about every
        // 10 ms. A child ended by a signal counts as -1, not as an exit status.
        const pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (w < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Waits for the killed child so that it does not stay behind as a zombie.
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CWinePrefix::Create(std::string& why, int& err) {
    // The exit status is not used: system.reg, checked below, decides. Each of the two commands
    // has its own limit, so a creation can take up to twice kCreateLimitMs, 600 seconds.
    RunQuietly({m_wine, "wineboot", "--init"}, kCreateLimitMs);
    // wineboot returns before the server has written the new registry to
    // the prefix; the server does so when it ends, after the last of the
    // set-up's processes.
    const std::string server = FindWineServer(m_wine);
    if (!server.empty())
        RunQuietly({server, "-w"}, kCreateLimitMs);
    if (Exists(m_path + "/system.reg"))
        return true;
    err = EIO;
    why = "Wine could not set up its folder " + m_path + " (wineboot --init failed)";
    return false;
}

bool CWinePrefix::Acquire(std::string& why, int& err) {
    m_wine = FindWine();
    if (m_wine.empty()) {
        err = ENOENT;
        why = "Windows DLLs run under Wine, which was not found. Install it (as root): "
              "dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32";
        return false;
    }
    if (Acquired())
        return true;
    m_path = DefaultPath();
    if (m_path.empty()) {
        err = ENOENT;
        why = "no folder for the Wine prefix: set HOME or ORV_WINEPREFIX";
        return false;
    }
    // With a trailing slash, "/x/p/" would put the lock file inside the prefix as "/x/p/.lock"
    // instead of beside it.
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
    MakeParents(m_path);
    const std::string lockPath = m_path + ".lock";
    // O_CLOEXEC matters for the lock: flock belongs to the open file, so a Wine process that
    // inherited the descriptor would keep the lock after this program closed it.
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
        why = lockPath + ": " + std::strerror(err);
        return false;
    }
    auto lock = [fd](int how) {
        int r;
        do
            r = flock(fd, how);
        while (r != 0 && errno == EINTR);
        return r == 0;
    };
    if (!Exists(m_path + "/system.reg")) {
        // Alone: another program may be creating it right now.
        if (!lock(LOCK_EX)) {
            err = errno;
            why = lockPath + ": " + std::strerror(err);
            close(fd);
            return false;
        }
        // Looked at again because another program may have finished the creation while this one
        // waited for the lock. On failure, closing fd also gives up the lock.
        if (!Exists(m_path + "/system.reg") && !Create(why, err)) {
            close(fd);
            return false;
        }
    }
    // On the same descriptor flock converts the lock, so this works both after a creation
    // (exclusive to shared) and when none was held.
    if (!lock(LOCK_SH)) {
        err = errno;
        why = lockPath + ": " + std::strerror(err);
        close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

void CWinePrefix::Release() {
    if (m_lockFd < 0)
        return;
    // LOCK_NB makes this fail at once while another program holds its shared lock; the server is
    // then left running. While it succeeds, a program that enters Acquire waits for its lock until
    // the close below, and so does not start Wine in a prefix that is being shut down.
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
        // No other program uses the prefix: end its server and what runs in it.
        const std::string server = FindWineServer(m_wine);
        if (!server.empty()) {
            RunQuietly({server, "-k"}, 10000);
            RunQuietly({server, "-w"}, 10000);
        }
    }
    close(m_lockFd);
    m_lockFd = -1;
}
