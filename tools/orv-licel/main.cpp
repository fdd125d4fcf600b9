// orv-licel: imports Licel raw files into raw databases of the program.
//
//   orv-licel --station XX [--map FILE] [--channels LIST] [--background-bins N]
//             [--max-records N] [--system TEXT] [--config FILE]
//             [--dead-time T] [--dark PATH]... [--shift-fraction] [--average N|Mmin|Hh]
//             [--glue LIST] [--glue-min-rate MHZ] [--glue-max-rate MHZ] OUT_FOLDER FILE...
//
// Writes one database per day of measurement (split into parts of fewer
// than 10 000 records) into OUT_FOLDER, prints the path of each, and
// reports every file it leaves out on standard error. Exit status 0 when
// every file was imported, 1 when a file was left out or nothing was
// written, 2 for a usage error.
#include "base/ProgramFolder.h"
#include "database/licel/LicelChannelName.h"
#include "database/licel/LicelDeadTime.h"
#include "database/licel/LicelImport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Printed on standard output for --help and on standard error after a usage error. The limits and
// defaults are plain text here, so a change to a check such as the one for --max-records has to be
// repeated in it.
const char kUsage[] =
    "usage: orv-licel --station XX [options] OUT_FOLDER FILE...\n"
    "Imports Licel raw files into raw databases of the program: one database per day,\n"
    "named XXyymm#dd_NN.mdb (station, year, month, '#', day, part), split into parts\n"
    "of fewer than 10000 records.\n"
    "  --station XX          two-letter station code (sheet of Config_ID.xls, start of \"Local ID\")\n"
    "  --map FILE            Reg Number per channel: lines CHANNEL = REG (default XX-<descriptor>)\n"
    "  --channels LIST       comma-separated channels to import: 532.p, 532.p:an, 1064.o:pc, BT3\n"
    "                        (default: every active dataset)\n"
    "  --background-bins N   far-range bins averaged into \"BckGr\" (default: the last tenth)\n"
    "  --max-records N       records per database part, 1 ... 9999 (default 9999)\n"
    "  --system TEXT         the \"System\" of the General row (default \"Licel lidar\")\n"
    "  --config FILE         Config_ID.xls to check the station against\n"
    "                        (default: the one in the program folder)\n"
    "Corrections (in this order; see the README for their formulas):\n"
    "  --dead-time T         photon-counting dead time for channels the map gives none (3.7ns)\n"
    "  --dark PATH           a dark-current file or folder (laser blocked); repeatable\n"
    "  --shift-fraction      interpolate fractional bin shifts (default: whole bins only)\n"
    "  --average N|Mmin|Hh   one record per N datasets of a channel, or per clock window\n"
    "                        (10min, 30min, 1h, 3h; minutes dividing 60, hours dividing 24)\n"
    "  --glue LIST           channels (532.p,355.p) whose analog and photon counting are glued\n"
    "  --glue-min-rate MHZ   lower count rate of the gluing fit (default 0.5)\n"
    "  --glue-max-rate MHZ   photon counting is used below this rate (default 10)\n"
    "  --help                this text\n";

// Returns the exit status for a usage error, so that main can report and leave in one statement.
int Usage(const std::string& why)
{
    std::fprintf(stderr, "orv-licel: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// Reads a rate in MHz and hands it back in Hz: "10" gives 1e7. The whole text must be a number, so
// "10MHz" is refused; the negated comparison also refuses NaN, and the upper limit infinity. On
// failure hz keeps its old value.
bool ToRate(const char* s, double& hz)
{
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (!end || *end || end == s || !(v > 0) || v > 1e4)
        return false;
    hz = v * 1e6;
    return true;
}

// Accepts a whole decimal number from lo to hi, both included, and leaves v alone otherwise. A
// number too large for long comes back from strtol as the largest long, which the range check
// refuses where long is wider than int.
bool ToCount(const char* s, int lo, int hi, int& v)
{
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (!end || *end || end == s || n < lo || n > hi)
        return false;
    v = int(n);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) makes a write fail as a full disk does
    // instead of killing the tool without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    LICEL_IMPORT_OPTIONS o;
    // Set before the arguments are read, so that --config can replace it.
    o.configWorkbook = GetProgramFolder() + "Config_ID.xls";
    std::vector<std::string> positional;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option or a file. It takes that argument whatever it looks like: in "--station --map",
        // "--map" becomes the station. With nothing left it ends the program itself, since a
        // return here would only leave the lambda.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                Usage(std::string(name) + " needs a value");
                std::exit(2);
            }
            return argv[++i];
        };
        // Paths and options may be mixed in any order. An empty argument counts as a path, a lone
        // "-" as an unknown option.
        if (optionsDone || a.empty() || a[0] != '-') {
            positional.push_back(a);
        } else if (a == "--") {
            // From here on everything is a path, which lets a file name begin with a dash.
            optionsDone = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--station") {
            o.station = value("--station");
            if (!IsStationCode(o.station))
                return Usage("--station needs two letters or digits, not \"" + o.station + "\"");
        } else if (a == "--map") {
            std::string error;
            if (!o.regMap.Load(value("--map"), error)) {
                // The fault lies in loading the map and not in the command line, so the message
                // goes out without the usage text.
                std::fprintf(stderr, "orv-licel: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "--channels") {
            std::string error;
            if (!o.channels.Parse(value("--channels"), error))
                return Usage(error);
        } else if (a == "--background-bins") {
            if (!ToCount(value("--background-bins"), 1, 1 << 20, o.backgroundBins))
                return Usage("--background-bins needs a number of bins of at least 1");
        } else if (a == "--max-records") {
            if (!ToCount(value("--max-records"), 1, kLicelMaxRecordsPerFile, o.maxRecordsPerFile))
                return Usage("--max-records needs a number from 1 to 9999");
        } else if (a == "--system") {
            o.system = value("--system");
        } else if (a == "--config") {
            o.configWorkbook = value("--config");
        } else if (a == "--dead-time") {
            std::string error;
            if (!ParseDuration(value("--dead-time"), o.deadTime, error))
                return Usage("--dead-time: " + error);
        } else if (a == "--dark") {
            // Each use adds a path, unlike options such as --system, where the last one given
            // wins.
            o.darkPaths.push_back(value("--dark"));
        } else if (a == "--shift-fraction") {
            o.shiftFraction = true;
        } else if (a == "--average") {
            std::string error;
            if (!ParseAverageRule(value("--average"), o.average, error))
                return Usage(error);
        } else if (a == "--glue") {
            const std::string list = value("--glue");
            size_t p = 0;
            // For "532.p,,355.p" the pieces are "532.p", an empty one that is skipped, and
            // "355.p"; p then becomes 13, past the length of 12, and the loop ends. An empty list
            // or a trailing comma gives one more empty piece, also skipped.
            while (p <= list.size()) {
                size_t q = list.find(',', p);
                // Needed for the loop to end: npos + 1 wraps to 0, and the list would be read from
                // its start again.
                if (q == std::string::npos)
                    q = list.size();
                const std::string t = LicelTrim(list.substr(p, q - p));
                p = q + 1;
                if (t.empty())
                    continue;
                // The normalised label is stored, not the text as typed; an empty label means that
                // the text is no valid channel.
                const std::string label = LicelNormalLabel(t);
                if (label.empty())
                    return Usage("--glue needs channels written wavelength.polarisation (532.p), not \"" + t + "\"");
                o.glue.push_back(label);
            }
        } else if (a == "--glue-min-rate") {
            if (!ToRate(value("--glue-min-rate"), o.glueOptions.minRate))
                return Usage("--glue-min-rate needs a rate in MHz above 0");
        } else if (a == "--glue-max-rate") {
            if (!ToRate(value("--glue-max-rate"), o.glueOptions.maxRate))
                return Usage("--glue-max-rate needs a rate in MHz above 0");
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (o.station.empty())
        return Usage("--station is required");
    // Checked after the loop because the two options can come in either order. A rate given alone
    // is compared with the other's default, and equal rates are refused.
    if (o.glueOptions.minRate >= o.glueOptions.maxRate)
        return Usage("--glue-min-rate must lie below --glue-max-rate");
    if (positional.size() < 2)
        return Usage("an output folder and at least one Licel file are required");
    // The first path is the output folder. Once it is removed, positional holds just the input
    // files, which the import and the count in the summary rely on.
    o.outFolder = positional.front();
    positional.erase(positional.begin());

    const LICEL_IMPORT_RESULT r = ImportLicelFiles(positional, o);
    // Warnings are printed but do not change the exit status.
    for (const auto& w : r.warnings)
        std::fprintf(stderr, "orv-licel: warning: %s\n", w.c_str());
    for (const auto& e : r.errors)
        std::fprintf(stderr, "orv-licel: error: %s\n", e.c_str());
    // Standard output carries only the database paths, one to a line, so a script can read them;
    // messages and the summary go to standard error.
    for (const auto& p : r.written)
        std::printf("%s\n", p.c_str());
    std::fprintf(stderr, "orv-licel: %d of %zu files imported, %d records in %zu databases\n", r.filesImported,
                 positional.size(), r.records, r.written.size());
    // A single error gives 1 even when databases were written, and so does a run that wrote none
    // without reporting an error.
    return r.errors.empty() && !r.written.empty() ? 0 : 1;
}
