/*
 * Gives a test a private copy of a template Wine prefix and finds processes and shared files left
 * behind. The constructor stops at its first failure and stores the reason, which Ready() turns
 * into a test result. The paths it has filled in by then tell the destructor what to undo. The two
 * free functions keep no state: they scan /proc and /dev/shm afresh on each call.
 */
#include "tests/wine/WineTestPrefix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace winetest {

namespace {

// Runs argv and waits; its exit status, or -1.
int Run(const std::vector<std::string>& argv, const std::string& prefix = "") {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    // The variables are set in the child only, so the test process keeps its own environment.
    if (pid == 0) {
        if (!prefix.empty()) {
            setenv("WINEPREFIX", prefix.c_str(), 1);
            setenv("WINEDEBUG", "-all", 1);
        }
        std::vector<char*> av;
        for (const auto& a : argv)
            av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execvp(av[0], av.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test process, and the caller sees status 127.
        _exit(127);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace

WineTestPrefix::WineTestPrefix() {
    const std::string tmpl = ORV_WINE_TEMPLATE;
    if (!std::filesystem::exists(tmpl + "/system.reg")) {
        m_failure = "no Wine prefix template in " + tmpl +
                    " (the ctest fixture wine_prefix_template makes it; run the tests with ctest, and see its "
                    "output for why Wine could not start)";
        return;
    }
    char pattern[] = "/tmp/orv-wine-test-XXXXXX";
    if (!mkdtemp(pattern)) {
        m_failure = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    m_dir = pattern;
    m_prefix = m_dir + "/prefix";
    // -a keeps symbolic links as links; a Wine prefix maps its drives with them.
    if (Run({"cp", "-a", tmpl, m_prefix}) != 0) {
        m_failure = "could not copy the Wine prefix " + tmpl + " to " + m_prefix;
        return;
    }
    setenv("ORV_WINEPREFIX", m_prefix.c_str(), 1);
}

WineTestPrefix::~WineTestPrefix() {
    // m_prefix is set before the copy runs, so this also happens after a failed copy, but not when
    // the template was missing.
    if (!m_prefix.empty()) {
        // Whatever the test left running in its prefix.
        Run({"wineserver", "-k"}, m_prefix);
        // -k only asks the server to end; -w waits until it has, so nothing still writes into the
        // directory while it is removed.
        Run({"wineserver", "-w"}, m_prefix);
        unsetenv("ORV_WINEPREFIX");
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

::testing::AssertionResult WineTestPrefix::Ready() const {
    if (!m_failure.empty())
        return ::testing::AssertionFailure() << m_failure;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> ProcessesInPrefix(const std::string& prefix) {
    std::vector<std::string> found;
    const std::string needle = "WINEPREFIX=" + prefix;
    DIR* d = opendir("/proc");
    if (!d)
        return found;
    while (dirent* e = readdir(d)) {
        const std::string pid = e->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream env("/proc/" + pid + "/environ", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        bool in = false;
        // Entries end in NUL and are compared whole, so a prefix /tmp/a does not match a process
        // in /tmp/ab.
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find('\0', at);
            const std::string entry = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (entry == needle)
                in = true;
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        if (!in)
            continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold ')' or spaces, so the last
        // ')' counts: in "42 (a) b) S 1" it is at index 8 and the state 'S' at 10.
        const size_t close = line.rfind(')');
        const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
        if (state == 'Z' || state == 'X')
            continue; // ended; only its parent's reaping is left
        std::ifstream cmd("/proc/" + pid + "/cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        for (char& c : args)
            if (c == '\0')
                c = ' ';
        found.push_back(pid + " " + args);
    }
    closedir(d);
    return found;
}

std::vector<std::string> SharedFilesOfThisProcess() {
    std::vector<std::string> found;
    // The closing dash keeps process 12 from claiming the files of process 123.
    const std::string prefix = "orv-winrunner-" + std::to_string(getpid()) + "-";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(e.path().string());
    return found;
}

} // namespace winetest
