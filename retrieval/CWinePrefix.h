#pragma once
// The Wine prefix in which the Windows runner runs, and the Wine programs
// that run it. The prefix is the folder in ORV_WINEPREFIX, else
// $XDG_CACHE_HOME/orvane/wine-prefix, else ~/.cache/orvane/wine-prefix: the
// user's own, never the shared ~/.wine. It is created once (wineboot, some
// seconds) at the first Load Lib of a DLL and kept for later runs.
//
// Several programs may use the same prefix at once. Each holds a shared lock
// on the file beside it (PREFIX.lock) while it uses Wine; the one that ends
// last, and so gets the lock alone, ends the prefix's Wine server
// (wineserver -k), so that no Wine process is left behind.
#include <string>
#include <vector>

class CWinePrefix {
public:
    CWinePrefix() = default;
    ~CWinePrefix();
    CWinePrefix(const CWinePrefix&) = delete;
    CWinePrefix& operator=(const CWinePrefix&) = delete;

    // The prefix folder now configured (see above); empty when no folder
    // can be named (no HOME).
    static std::string DefaultPath();
    // The wine command: ORV_WINE, else "wine" on PATH; empty when missing.
    static std::string FindWine();
    // The wineserver command beside the wine command, else on PATH.
    static std::string FindWineServer(const std::string& wine);

    // Finds Wine, creates the prefix when it has not been (under the lock
    // alone) and takes the shared lock. True when Wine can run in it; else
    // false with an operator's reason in why and an errno in err.
    bool Acquire(std::string& why, int& err);
    bool Acquired() const { return m_lockFd >= 0; }
    // Lets the prefix go: when no other program holds it, its Wine server
    // and every process in it are ended.
    void Release();

    const std::string& Path() const { return m_path; }
    const std::string& Wine() const { return m_wine; }
    // The environment for a Wine process in this prefix: the program's own,
    // with the prefix, no Wine debug output, no Mono or Gecko installer and
    // no menu entries, and no display (the runner has no window).
    std::vector<std::string> Environment() const;

    // How long the first creation of a prefix may take.
    static constexpr int kCreateLimitMs = 300000;

private:
    bool Create(std::string& why, int& err);
    // Runs argv in this prefix's environment, quietly, and waits at most
    // limitMs; its exit status, or -1 when it could not run or was ended.
    int RunQuietly(const std::vector<std::string>& argv, int limitMs) const;

    std::string m_path;
    std::string m_wine;
    int m_lockFd = -1;
};
