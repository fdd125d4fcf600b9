// bench_quicklook [records]: the quicklook window of a generated raw
// database (one channel, 4000 bins a record, 9 999 records by default) from
// Open until its picture is coloured, against the engine's plain scan of the
// same records: the file opened, every row's stored signal read. Each the
// best of three runs, taken in turn.
//   RESULT quicklook_vs_scan=<ratio> quicklook_ms=<ms> scan_ms=<ms> records=<n>
#include "database/CDaoFile.h"
#include "database/CVariant.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/CQuicklookDlg.h"

#include <QApplication>
#include <QLabel>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

static double PlainScan(const std::string& path, long expect)
{
    const auto t0 = Clock::now();
    CDaoFile db;
    db.OpenFile(path);
    db.OpenTable("Specific");
    size_t bytes = 0;
    long rows = 0;
    if (db.MoveFirstIfAny()) {
        const int data = db.GetFieldIndex("OLEData");
        CVariant v;
        for (; !db.IsEOF(); db.MoveNext(), ++rows) {
            db.GetVariantAt(data, v);
            bytes += v.BytesVal().size();
        }
    }
    const auto t1 = Clock::now();
    if (rows != expect || bytes == 0) {
        std::fprintf(stderr, "scan read %ld rows, %zu bytes\n", rows, bytes);
        std::exit(1);
    }
    return Ms(t0, t1);
}

static double Quicklook(const std::string& path, size_t expect)
{
    CQuicklookDlg q(nullptr, nullptr);
    q.resize(1100, 600);
    q.show();
    QApplication::processEvents();
    const auto t0 = Clock::now();
    QEventLoop loop;
    QObject::connect(&q, &CQuicklookDlg::Built, &loop, &QEventLoop::quit);
    q.Open(QString::fromStdString(path));
    loop.exec(); // the picture is rastered and coloured when the read arrives
    q.repaint(); // and drawn
    const auto t1 = Clock::now();
    if (!q.Data() || q.Data()->columns.size() != expect) {
        std::fprintf(stderr, "quicklook: %s\n", q.StatusLabel()->text().toUtf8().constData());
        std::exit(1);
    }
    return Ms(t0, t1);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 9999;
    const fs::path dir = fs::temp_directory_path() / ("orv-bench-quicklook-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "MS1004#15.mdb").string();
    RAW_SAMPLE_OPTIONS o;
    o.records = records;
    o.maxBins = 4000;
    o.withRealSignals = false;
    o.oneChannel = true;
    o.joinedEvery = 0;
    WriteRawSample(path, o);
    std::fprintf(stderr, "wrote %d records x 4000 bins: %.0f MB\n", records, double(fs::file_size(path)) / 1e6);

    double quick = 1e300, scan = 1e300;
    for (int i = 0; i < 3; ++i) {
        scan = std::min(scan, PlainScan(path, records));
        quick = std::min(quick, Quicklook(path, size_t(records)));
    }
    fs::remove_all(dir);
    std::printf("RESULT quicklook_vs_scan=%.3f quicklook_ms=%.1f scan_ms=%.1f records=%d\n", quick / scan, quick, scan,
                records);
    return 0;
}
