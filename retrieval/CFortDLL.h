#pragma once
// The processing library loader. One library is loaded at a time; it is
// loaded and called in a runner process of its own (orv-procrunner, beside
// the program), so that a library that crashes, aborts, loops or writes
// outside its arrays cannot take the program down: such a call ends like an
// exception in the library, with the library unloaded and Run returning 0.
//
// Messages: the loader shows nothing. Load, Run and GetVersion first clear
// the message; a call that fails with something to tell the operator leaves the
// text in Message() (TakeMessage() hands it over and clears it). The caller
// shows it in an "Error" box after each call. The texts are
//   Load:  "Unable to load %s. \nError code: %d" (path, the errno of opening
//          the file, 0 when it opens but is no loadable library), followed
//          on the next line by the system loader's reason; or, for a file
//          that loads but exports no FORT_DLL, "Unable to find function
//          FORT_DLL in %s. \nError code: %d" (path, 0) with the reason (the
//          library is unloaded again). A library without GET_VERSION loads;
//          that is written to the log (its version is -1);
//   Run:   the same text when FORT_DLL is missing at the call, or
//          "internal error in %s::FORT_DLL()\n" (path) when the call crashed,
//          threw, or ran past the call limit (the library is unloaded);
//          a block whose Left ... Right spans more bins than can be passed
//          (orvproc::kMaxBins) is refused with a text of its own, and the
//          library stays loaded. A call that succeeded may leave a text
//          too: the first time in a load that the library changed input
//          fields of the block, they are named (their changes are dropped);
//   Run, GetVersion, CheckRunner: "The processing library's runner has
//          ended (signal 9); load the library again." when the runner had
//          ended before the call (or ended in GET_VERSION), and a text that
//          names the call limit when GET_VERSION did not return within it;
//          the library is unloaded.
//
// What comes back: only the output fields of the block (offsets 320 to 371)
// and Right - Left + 1 elements of the three output arrays; the caller's
// input fields stay as they were. The runner's standard output and error go
// to the log (CRunnerOutput), never to the program's own. The runner leads a
// process group of its own, and the whole group is killed on Unload, on a
// failed call and when the loader is destroyed.
//
// A 32-bit Windows DLL (a file with a PE header for x86) is run the same way
// by the Windows runner (orv-winrunner.exe beside the program) under Wine,
// in the prefix of CWinePrefix; its messages are the same, with Windows error
// codes (LoadLibrary's, GetProcAddress's). A 64-bit DLL is refused
// (error code 193, as Windows gives for a DLL of the wrong machine), and so is
// a DLL when Wine or the Windows runner is missing, with a reason that says
// what to install. The first start of Wine in a new prefix takes some
// seconds; a Windows runner's Load may take up to kWineStartLimitMs (at least
// the call limit). When the loader ends, the prefix's Wine server is ended
// too unless another program still uses it.
//
// Call limit: 60 s per call (loading included), or the milliseconds in the
// environment variable ORV_LIB_CALL_LIMIT_MS (read at every call). Not thread-safe: one loader per
// thread, and the thread that loads must outlive the runner (the runner is
// ended when that thread ends).
#include "retrieval/CWinePrefix.h"
#include "retrieval/CRunnerOutput.h"
#include "retrieval/Param.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

class CFortDLL {
public:
    CFortDLL();
    virtual ~CFortDLL();
    CFortDLL(const CFortDLL&) = delete;
    CFortDLL& operator=(const CFortDLL&) = delete;

    // Unloads any library, starts a runner and loads the file there; 1 on
    // success, else 0 with the load message.
    int Load(const std::string& path);
    // Ends the runner (when a library is loaded) and clears the path.
    void Unload();
    // Calls FORT_DLL with the eleven arguments in its order. The per-bin
    // arrays point at bin Left and carry Right - Left + 1 elements (the
    // count is taken from prm); ranges holds nine values. Any pointer may be
    // null; the library then receives null. The per-bin arrays and ranges
    // are copied to the runner (an array of zeros is zeroed there instead),
    // the block is copied both ways, and the three output arrays
    // (backscatter, error, lidarRatio) are copied back.
    // Returns 1 when FORT_DLL was called and returned, else 0.
    int Run(double* signal, double* molecular, double* backscatter, double* error, _PARAM* prm,
            double* zenith, double* joinedSignal, int32_t* accumulation, double* joinedBackground,
            double* ranges, double* lidarRatio);
    // GET_VERSION of the loaded library; -1 with no library, no export, or a
    // failed call.
    int GetVersion();
    // True while a library is loaded and its runner lives. A runner that has
    // ended (killed, or ended by the system) is reaped, the library unloaded,
    // and the message says so; false with no message when nothing is loaded.
    bool CheckRunner();

    bool IsLoaded() const { return m_pid > 0; }
    // The loaded library's path; empty when none is loaded.
    const std::string& Path() const { return m_path; }

    const std::string& Message() const { return m_message; }
    std::string TakeMessage();

    // The runner executable; by default orv-procrunner in the program folder.
    void SetRunnerPath(const std::string& path) { m_runnerPath = path; }
    std::string RunnerPath() const;
    // The Windows runner; by default orv-winrunner.exe in the program folder.
    void SetWinRunnerPath(const std::string& path) { m_winRunnerPath = path; }
    std::string WinRunnerPath() const;
    // True while the loaded library is a DLL run by the Windows runner.
    bool IsWindowsLibrary() const { return IsLoaded() && m_windows; }
    // The Wine prefix the Windows runner uses (empty before the first DLL).
    const std::string& WinePrefixPath() const { return m_wine.Path(); }
    // The runner's process id while a library is loaded, else -1 (tests).
    pid_t RunnerPid() const { return m_pid; }

    static constexpr int kDefaultCallLimitMs = 60000;
    static constexpr int kWineStartLimitMs = 120000;
    // The call limit now in force, in milliseconds.
    static int CallLimitMs();

private:
    enum class Exchange { Ok, Failed };
    // One request and its reply, then what the runner printed to the log.
    Exchange Call(uint32_t op, uint32_t count, uint32_t nullMask, uint32_t zeroMask, int32_t& status,
                  int32_t& value, int32_t& error);
    Exchange Transact(uint32_t op, uint32_t count, uint32_t nullMask, uint32_t zeroMask, int32_t& status,
                  int32_t& value, int32_t& error);
    bool EnsureCapacity(uint32_t count);
    // Takes the arrays from the runner for a call (see orvproc::Control);
    // false when the runner ended or kept them past the call limit.
    bool TakeArrays();
    bool Spawn(std::string& why, int& err, int& outFd);
    // After a fork: reads what the child wrote on errFd (the errno of a
    // failed exec; nothing when the exec took place), closes errFd and sets
    // it to -1. On a failed exec the child is reaped and its errno returned;
    // 0 when the runner is running.
    static int ExecError(int& errFd, pid_t child);
    // The text of a runner that ended, from its wait status.
    std::string EndedText() const;
    // Notes the wait status of a runner that waitpid reported ended.
    void Reaped(int waitStatus);
    // The Windows runner's start (CFortDLLWine.cpp): the shared memory as a
    // file in /dev/shm, the runner under Wine with pipes on its standard
    // input and output (wake-ups) and its standard error (the log).
    bool SpawnWine(std::string& why, int& err, int& outFd);
    void WakeRunner();
    void SleepForReply(uint32_t seen, long ms);
    void CloseWinePipes();
    void KillRunner();
    std::string RunnerText() const;
    void Fail(); // the call ended like an exception in the library

    pid_t m_pid = -1;
    bool m_reaped = false; // the runner ended and was reaped while waiting
    int m_waitStatus = -1; // its wait status then (-1: not known)
    bool m_inputFaultNamed = false; // the library changed input fields in this load
    int m_memfd = -1;
    unsigned char* m_map = nullptr;
    size_t m_mapBytes = 0;
    uint32_t m_capacity = 0;
    uint32_t m_seq = 0;
    std::string m_path;
    std::string m_message;
    std::string m_runnerPath;
    CRunnerOutput m_output;
    int m_limitMs = 0; // a call limit that replaces CallLimitMs() for one call

    // The Windows runner.
    bool m_windows = false;
    int m_wakeFd = -1;  // the runner's standard input: request wake-ups
    int m_replyFd = -1; // the runner's standard output: reply wake-ups
    std::string m_shmPath; // the shared file until the runner has opened it
    std::string m_winRunnerPath;
    CWinePrefix m_wine;
};
