// orv-process: the main window's Load DB, Process and Save DB for raw
// databases named on the command line, without a window.
#include "tools/orv-process/BatchOptions.h"
#include "tools/orv-process/BatchReport.h"
#include "tools/orv-process/CBatchProcessor.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A progress bar on a terminal, redrawn in place; nothing otherwise.
class CProgressBar {
public:
    explicit CProgressBar(bool enabled) : m_bEnabled(enabled && isatty(STDERR_FILENO)) {}
    void Show(long done, long total)
    {
        // A file with no selected records reports a total of 0, which would divide by zero below.
        if (!m_bEnabled || total <= 0)
            return;
        constexpr int kWidth = 40;
        // Whole-number division rounds down: 7 of 50 records gives 280 / 50 = 5 marks and 35
        // blanks.
        const int filled = static_cast<int>(kWidth * done / total);
        // Redraws only when the bar grows, so 200 records redraw about every fifth one; the last
        // call always draws, to bring the count to its total.
        if (filled == m_nLast && done != total)
            return;
        m_nLast = filled;
        std::fprintf(stderr, "\r  [%s%s] %ld/%ld", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kWidth - filled), ' ').c_str(), done, total);
        m_bShown = true;
    }
    // Ends the bar's line before other text.
    void Break()
    {
        if (m_bShown)
            std::fputc('\n', stderr);
        m_bShown = false;
        // No fill equals -1, so the next Show draws a new bar even if its length has not changed.
        m_nLast = -1;
    }

private:
    bool m_bEnabled;
    bool m_bShown = false;
    int m_nLast = -1;
};

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, which the
    // engine reports as it reports a full disk, instead of killing the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    BATCH_OPTIONS options;
    std::string why;
    if (!ParseBatchOptions(argc, argv, options, why)) {
        std::fprintf(stderr, "orv-process: %s\nTry 'orv-process --help'.\n", why.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(BatchUsage().c_str(), stdout);
        return 0;
    }
    CBatchProcessor processor(options);
    int code = 1;
    if (!processor.Start(why, code)) {
        std::fprintf(stderr, "orv-process: %s\n", why.c_str());
        return code;
    }
    int status = 0;
    CProgressBar bar(!options.quiet);
    for (size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string& file = options.inputs[i];
        if (!options.quiet)
            std::fprintf(stderr, "orv-process: [%zu/%zu] %s\n", i + 1, options.inputs.size(), file.c_str());
        const BATCH_FILE_SUMMARY s = processor.ProcessFile(
            file, [&bar](long done, long total) { bar.Show(done, total); },
            [&bar](const std::string& line) {
                bar.Break();
                std::fprintf(stderr, "orv-process: %s\n", line.c_str());
            });
        bar.Break();
        const std::string out = options.json ? SummaryJson(s) + "\n" : SummaryText(s);
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        if (SummaryExitCode(s, options.strict) != 0)
            status = 1;
    }
    return status;
}
