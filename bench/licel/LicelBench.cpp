// Import speed of orv-licel's core against the parts it cannot avoid:
// reading each file's bytes and appending the same rows to a new raw
// database with the engine. Both run in this one process on the same
// generated files; each is timed three times, alternating, and the fastest
// of each is compared.
//
// Then the corrected import (--average 10 and --dark with five dark files)
// against a plain reader that only reads the same files and converts their
// datasets to signals per shot, writing nothing: licel_vs_read.
//   bench_licel [FILES]   (default 500 files of 12 channels x 4096 bins)
#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelImport.h"
#include "database/licel/LicelSignal.h"
#include "tests/database/licel/LicelTestFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Both the generated files and the fixed offsets in Parts depend on these two constants, so the
// files and the reader stay in step.
constexpr int kChannels = 12;
constexpr int kBins = 4096;

// The same table layout as the importer's, created directly.
void CreateTables(CDaoFile& db, const CRFieldCatalog& cat)
{
    // A table is defined in three steps: NewTable, its AddField calls, then AppendTable, before
    // the next table is begun.
    db.NewTable("General");
    for (int i = 0; i < cat.GetGeneralCount(); ++i)
        db.AddField(cat.GetGeneralColumnName(i), cat.GetGeneralType(i), cat.GetGeneralSize(i),
                    cat.GetGeneralAttributes(i));
    db.AppendTable();
    db.NewTable("Specific");
    for (int i = 0; i < cat.GetSpecificCount(); ++i) {
        short type = cat.GetSpecificType(i);
        // Catalog entries of type 0 get no column in the table.
        if (type == 0)
            continue;
        // Time columns are created as date columns; the other types pass through unchanged.
        db.AddField(cat.GetSpecificColumnName(i), type == dbTime ? short(dbDate) : type, cat.GetSpecificSize(i),
                    cat.GetSpecificAttributes(i));
    }
    // The array columns follow the scalar ones as variable-length binaries, with no fixed size
    // given.
    for (int i = 0; i < cat.GetArrayCount(); ++i)
        db.AddField(cat.GetArray(i).GetColumnName(), dbLongBinary, 0, dbVariableField);
    db.AppendTable();
}

// The floor: each file's bytes read, its blocks taken from the known
// layout and stored as they are, every column the importer fills set.
void Parts(const std::vector<std::string>& files, const std::string& out)
{
    const CRFieldCatalog cat;
    CDaoFile db;
    db.CreateFile(out);
    db.DeferSyncs(true); // as the importer writes: one sync at the end
    CreateTables(db, cat);
    db.OpenTable("Specific");
    std::vector<uint8_t> bytes;
    std::string error;
    const size_t header = size_t(3 + kChannels) * 80 + 2;
    std::vector<float> values(kBins);
    for (const std::string& f : files) {
        if (!ReadFileBytes(f, bytes, error, size_t(1) << 30, false))
            throw CDaoException(error);
        for (int k = 0; k < kChannels; ++k) {
            const uint8_t* p = bytes.data() + header + size_t(k) * (kBins * 4 + 2);
            for (int i = 0; i < kBins; ++i) {
                int32_t v;
                std::memcpy(&v, p + 4 * i, 4);
                values[size_t(i)] = float(v);
            }
            double d = 45000.5;
            db.AddNew();
            db.SetString("IDLocal", "BN-" + fs::path(f).filename().string() + "-BT0");
            for (const char* c : {"StartDate", "StartTime", "StartDateTime", "StopDateTime", "StopDate", "StopTime"})
                db.SetDateTime(c, d, DATE_PART_ALL);
            for (const char* c : {"Zenith", "Azimuth", "Step", "Wavelength", "Background", "Nonlinear", "Nonsynchron",
                                  "Synchron", "StartJulianDay", "Altitude", "Longitude", "Latitude", "AddBackground",
                                  "Aperture", "GenFilter", "LocFilter", "Energy"})
                db.SetFloat(c, 1.0f);
            db.SetLong("Accumulation", 600);
            for (const char* c : {"Polarization", "N1", "N2", "N3", "N4", "N5", "N6"})
                db.SetShort(c, 1);
            for (const char* c : {"Reg Number", "Board", "VP1", "Type", "Mode", "VP2"})
                db.SetString(c, "BN-BT0");
            db.SetString("Comments", std::string(200, 'c'));
            db.SetVariant("IndBackground", CVariant::Bool(false));
            db.SetVariant("Calibration", CVariant::Bool(false));
            db.SetVariant("OLEData", CVariant::Bytes(PackFloats(values)));
            db.Update();
        }
    }
    db.OpenTable("General");
    db.AddNew();
    db.SetString("FileName", "x");
    db.Update();
    db.Sync();
    db.Close();
}

// The plain reader: every file read and parsed, every dataset converted.
double ReadOnly(const std::vector<std::string>& files)
{
    double check = 0;
    for (const std::string& f : files) {
        LICEL_FILE lf;
        std::string error;
        if (!ReadLicelFile(f, lf, error))
            throw CDaoException(error);
        for (const LICEL_DATASET& d : lf.datasets) {
            const std::vector<float> s = DatasetSignal(d);
            check += s.back();
        }
    }
    return check;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

} // namespace

int main(int argc, char** argv)
{
    const int nFiles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const fs::path dir = fs::temp_directory_path() / StrFormat("orv-licel-bench-%d", int(getpid()));
    fs::create_directories(dir / "in");
    std::vector<std::string> files;
    for (int f = 0; f < nFiles; ++f) {
        licteltest::SynthFile s = licteltest::MakeSynthFile(kChannels, kBins, uint32_t(f));
        const int sec = 60 * f; // one-minute files through the day
        s.start = StrFormat("30/09/2024 %02d:%02d:%02d", sec / 3600 % 24, sec / 60 % 60, sec % 60);
        s.stop = s.start;
        s.name = StrFormat("b24930%02d.%02d%02d00", sec / 3600 % 24, sec / 60 % 60, sec % 60);
        files.push_back((dir / "in" / s.name).string());
        licteltest::WriteBytes(files.back(), licteltest::LicelBytes(s));
    }
    double bestImport = 1e300, bestParts = 1e300;
    int records = 0;
    for (int round = 0; round < 3; ++round) {
        const fs::path out = dir / StrFormat("out%d", round);
        LICEL_IMPORT_OPTIONS o;
        o.station = "BN";
        o.outFolder = out.string();
        auto t0 = Clock::now();
        const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, o);
        auto t1 = Clock::now();
        if (!r.errors.empty()) {
            std::fprintf(stderr, "bench_licel: %s\n", r.errors.front().c_str());
            return 1;
        }
        records = r.records;
        bestImport = std::min(bestImport, Seconds(t0, t1));
        fs::remove_all(out);

        t0 = Clock::now();
        Parts(files, (dir / "parts.mdb").string());
        t1 = Clock::now();
        bestParts = std::min(bestParts, Seconds(t0, t1));
        fs::remove(dir / "parts.mdb");
    }
    // The corrected import against the plain reader.
    fs::create_directories(dir / "dark");
    for (int f = 0; f < 5; ++f) {
        licteltest::SynthFile s = licteltest::MakeSynthFile(kChannels, kBins, uint32_t(1000 + f));
        s.name = StrFormat("d24930%02d.000000", f);
        licteltest::WriteBytes((dir / "dark" / s.name).string(), licteltest::LicelBytes(s));
    }
    double bestCorrected = 1e300, bestRead = 1e300, check = 0;
    int corrected = 0;
    for (int round = 0; round < 3; ++round) {
        const fs::path out = dir / StrFormat("avg%d", round);
        LICEL_IMPORT_OPTIONS o;
        o.station = "BN";
        o.outFolder = out.string();
        o.average.kind = AVERAGE_RULE::Count;
        o.average.count = 10;
        o.darkPaths = {(dir / "dark").string()};
        auto t0 = Clock::now();
        const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, o);
        auto t1 = Clock::now();
        if (!r.errors.empty()) {
            std::fprintf(stderr, "bench_licel: %s\n", r.errors.front().c_str());
            return 1;
        }
        corrected = r.records;
        bestCorrected = std::min(bestCorrected, Seconds(t0, t1));
        fs::remove_all(out);
        t0 = Clock::now();
        check += ReadOnly(files);
        t1 = Clock::now();
        bestRead = std::min(bestRead, Seconds(t0, t1));
    }
    fs::remove_all(dir);
    std::printf("%d files, %d records: import %.3f s, read + append %.3f s\n", nFiles, records, bestImport,
                bestParts);
    std::printf("corrected import (--average 10, --dark): %d records in %.3f s; plain read and convert %.3f s "
                "(checksum %g)\n",
                corrected, bestCorrected, bestRead, check);
    std::printf("RESULT licel_files_per_s=%.1f licel_vs_parts=%.3f licel_vs_read=%.3f\n", nFiles / bestImport,
                bestImport / bestParts, bestCorrected / bestRead);
    return 0;
}
