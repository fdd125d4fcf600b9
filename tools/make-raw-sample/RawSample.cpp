/*
 * Creates a raw lidar database from nothing: it defines the tables from the field catalogue,
 * writes one General row, then simulates and stores the Specific rows one at a time. The tables
 * must be defined before a row is written, and the row writer skips the same column that the
 * definition left out. Record number and options decide wavelength, hour, length and tilt, while
 * one random generator runs through the records in order and supplies the noise.
 */
#include "tools/make-raw-sample/RawSample.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "retrieval/CAtm.h"
#include "retrieval/MolecularOptics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// One simulated measurement.
struct Shot {
    double lambda;          // nm
    // Both ends are inclusive, so raw starts with n2 - n1 + 1 values; n1 may be negative.
    int n1, n2;
    double zenith;          // degrees
    double background;      // counts per bin
    std::vector<float> raw; // counts of bins n1 ... n2, background included
};

constexpr double kAltitude = 200.0; // m, station height above sea level
constexpr double kLatitude = 47.5;
constexpr double kLongitude = 19.1;

// Aerosol backscatter, m^-1 sr^-1, at height h (m above sea level) and hour
// of the day: a boundary layer whose top grows through the day, and a thin
// elevated layer near 3 km. It scales with wavelength as lambda^-1.
double AerosolBackscatter(double h, double lambda, double hour)
{
    // The top lies 900 m above the station at 06:00, 1500 m at 12:00 and 900 m again from 18:00;
    // the clamp holds it there later, where the sine would go negative.
    const double top = 900.0 + 600.0 * std::sin(std::numbers::pi * std::clamp(hour - 6.0, 0.0, 12.0) / 12.0);
    const double above = h - kAltitude;
    // A logistic edge, half of 2.0e-6 exactly at the top. This height counts from the station, the
    // elevated layer's 3200 m from sea level.
    const double bl = 2.0e-6 / (1.0 + std::exp((above - top) / 80.0));
    const double layer = 0.8e-6 * std::exp(-0.5 * std::pow((h - 3200.0) / 180.0, 2));
    return (bl + layer) * (532.0 / lambda);
}

Shot Simulate(double lambda, int n1, int n2, double zenith, double hour, const RAW_SAMPLE_OPTIONS& o,
              std::mt19937& rng)
{
    Shot s{lambda, n1, n2, zenith, lambda < 800 ? 18.0 : 42.0, {}};
    const int n = n2 - n1 + 1;
    s.raw.resize(static_cast<size_t>(n));
    if (!o.withRealSignals) {
        // No noise and no use of the generator: at 532 nm the first bin gets 1018, the second 518,
        // the tenth 118.
        for (int i = 0; i < n; ++i)
            s.raw[static_cast<size_t>(i)] = static_cast<float>(s.background + 1000.0 / (1 + i));
        return s;
    }
    const double sm = MolecularLidarRatio(lambda, 0.0);
    const double perPT = MolecularExtinctionPerPT(lambda);
    const double aerosolLidarRatio = 50.0;
    const double cosZ = std::cos(zenith * std::numbers::pi / 180.0);
    // Instrument constant: about 4000 counts from 1 km in clear air at 532 nm.
    const double C = (lambda < 800 ? 4.0e3 : 1.5e3) * 1.0e6 / (1.4e-6);
    // One-way optical depth up to and including the current bin; the factor -2 below covers the
    // way out and back. Each bin needs the sum of those before it, so the loop must run from near
    // to far.
    double tau = 0.0;
    for (int i = 0; i < n; ++i) {
        // Distance to the middle of the bin: at 7.5 m per bin, bin 0 gives 3.75 m and bin -20
        // gives -146.25 m.
        const double z = (n1 + i + 0.5) * o.step;
        const double h = z * cosZ + kAltitude;
        const double alphaM = MolecularExtinction(perPT, CAtm::StandardDensity(h));
        const double betaA = AerosolBackscatter(h, lambda, hour);
        const double beta = alphaM / sm + betaA;
        tau += (alphaM + aerosolLidarRatio * betaA) * o.step;
        // Without the max, squaring would give a negative distance a positive overlap; with it,
        // such bins hold background only. The overlap is 0.63 at 250 m and 0.98 at 500 m.
        const double overlap = 1.0 - std::exp(-std::pow(std::max(z, 0.0) / 250.0, 2));
        // Keeps the divisor away from zero: bin 0, centred at 3.75 m, is divided by 7.5 squared.
        const double zz = std::max(z, o.step);
        const double mean = C * overlap * beta * std::exp(-2.0 * tau) / (zz * zz) + s.background;
        // A Poisson mean must be above zero, which the background ensures even where the signal
        // vanishes.
        std::poisson_distribution<long> noise(mean);
        s.raw[static_cast<size_t>(i)] = static_cast<float>(noise(rng));
    }
    return s;
}

// A column added to the catalogue is defined here without further work, but holds a value only
// once WriteRawSample sets one.
void DefineTables(CDaoFile& db, const CRFieldCatalog& cat, const RAW_SAMPLE_OPTIONS& o)
{
    if (!o.omitGeneral) {
        db.NewTable("General");
        for (int i = 0; i < cat.GetGeneralCount(); ++i)
            db.AddField(cat.GetGeneralColumnName(i), cat.GetGeneralType(i), cat.GetGeneralSize(i),
                        cat.GetGeneralAttributes(i));
        db.AppendTable();
    }

    db.NewTable("Specific");
    for (int i = 0; i < cat.GetSpecificCount(); ++i) {
        short type = cat.GetSpecificType(i);
        if (type == 0 || cat.GetSpecificColumnName(i) == o.omitColumn)
            continue; // computed in the record table only
        if (type == dbTime)
            type = dbDate; // a time of day is stored in a date column
        db.AddField(cat.GetSpecificColumnName(i), type, cat.GetSpecificSize(i), cat.GetSpecificAttributes(i));
    }
    for (int i = 0; i < cat.GetArrayCount(); ++i)
        db.AddField(cat.GetArray(i).GetColumnName(), dbLongBinary, 0, dbVariableField);
    db.AppendTable();
}

// Writes the fields of a row, leaving out the one column the options omit.
struct SkippingWriter {
    CDaoFile& db;
    // Refers to the options' own string, so the options must outlive the writer.
    const std::string& skip;
    bool Take(const std::string& c) const { return c != skip; }
    void SetString(const std::string& c, const std::string& v) { if (Take(c)) db.SetString(c, v); }
    void SetShort(const std::string& c, short v) { if (Take(c)) db.SetShort(c, v); }
    void SetLong(const std::string& c, long v) { if (Take(c)) db.SetLong(c, v); }
    void SetFloat(const std::string& c, float v) { if (Take(c)) db.SetFloat(c, v); }
    void SetDateTime(const std::string& c, double& v, int part) { if (Take(c)) db.SetDateTime(c, v, part); }
    void SetVariant(const std::string& c, const CVariant& v) { if (Take(c)) db.SetVariant(c, v); }
};

} // namespace

void WriteRawSample(const std::string& path, const RAW_SAMPLE_OPTIONS& o)
{
    const CRFieldCatalog cat;
    CDaoFile db;
    db.CreateFile(path);
    DefineTables(db, cat, o);

    DateParts day;
    day.year = 2010;
    day.month = 4;
    day.day = o.day;
    // Dates count in days, so times of day are added as fractions: 14.5 / 24 is 14:30.
    const double date = DateFromParts(day);

    if (!o.omitGeneral) {
        db.OpenTable("General");
        db.AddNew();
        db.SetString("FileName", kSampleFileName);
        db.SetString("Location", "Sample Hill");
        db.SetString("Manager", "Station operator");
        double timePoint = date + 14.5 / 24.0; // 15 April 2010 14:30
        db.SetDateTime("TimePoint", timePoint, DATE_PART_ALL);
        db.SetString("System", "Two-wavelength elastic lidar");
        db.SetShort("nRecords", static_cast<short>(std::min(o.records, 32767)));
        db.Update();
    }

    db.OpenTable("Specific");
    SkippingWriter w{db, o.omitColumn};
    // Equal seeds and options repeat the same counts with the same standard library. Changing one
    // record's number of bins shifts the draws of the records after it.
    std::mt19937 rng(o.seed);
    for (int r = 0; r < o.records; ++r) {
        const bool green = o.oneChannel || r % 2 == 0;
        const double lambda = green ? 532.0 : 1064.0;
        // Records 0 and 1 share slot 0 and so their start time. Slot 35 runs from 23:30 to 23:50,
        // still the same day; slot 36 (record 72) is back at 06:00.
        const int slot = r / 2;
        // A day of measurements, one pair every half hour from 06:00.
        const double hour = 6.0 + 0.5 * (slot % 36);
        // With the default 4000, records 0 and 1 get 4000 and 3000 bins, records 8 and 9 (slot 4)
        // both 2000. The min keeps a smaller limit in force.
        const int bins = o.oneChannel ? o.maxBins
                         : slot % 5 == 4 ? std::min(2000, o.maxBins)
                         : green         ? o.maxBins
                                         : std::min(3000, o.maxBins);
        // The first test guards the remainder against a zero divisor. For 3 this picks records 1,
        // 4 and 7; for 1 the right side becomes 0, so every record is picked.
        const bool negative = o.negativeN1Every > 0 && r % o.negativeN1Every == 1 % o.negativeN1Every;
        const int n1Usual = negative ? -20 : slot % 7 == 3 ? 10 : 0;
        // The last bin is inclusive: 4000 bins from -20 end at 3979.
        const int n2 = n1Usual + bins - 1;
        // An odd first bin keeps the last one: the record stores every bin between.
        const int n1 = r == o.oddRecord && o.oddColumn == "N1" ? static_cast<int>(o.oddValue) : n1Usual;
        const double zenith = slot % 6 == 5 ? 30.0 : 0.0;
        Shot s = Simulate(lambda, n1, n2, zenith, hour, o, rng);
        // Runs after the noise is drawn and before any shortening, so the hook gets the full
        // record and leaves the noise of later records unchanged.
        if (o.shapeCounts)
            o.shapeCounts(r, n1, s.raw);
        // N1 and N2 keep their values: a record announcing 4000 bins then stores 2000 counts.
        if (r == o.shortDataRecord)
            s.raw.resize(s.raw.size() / 2);
        const bool joined = o.joinedEvery > 0 && r % o.joinedEvery == o.joinedEvery - 1;

        db.AddNew();
        w.SetString("IDLocal", o.day == 15 ? StrFormat("%s-%04d", kSampleStation, r + 1)
                                           : StrFormat("%s-%02d-%04d", kSampleStation, o.day, r + 1));
        const double start = date + hour / 24.0;
        const double stop = start + 20.0 / 1440.0;
        // SetDateTime cuts the value it is given to the part it stores.
        auto setDate = [&w](const char* column, double value, int part) { w.SetDateTime(column, value, part); };
        // setDate works on a copy, so start still has its time of day after the date-only call has
        // cut it.
        setDate("StartDate", start, DATE_PART_DATE);
        setDate("StartTime", start, DATE_PART_TIME);
        setDate("StartDateTime", start, DATE_PART_ALL);
        setDate("StopDateTime", stop, DATE_PART_ALL);
        setDate("StopDate", stop, DATE_PART_DATE);
        setDate("StopTime", stop, DATE_PART_TIME);
        w.SetFloat("Zenith", static_cast<float>(zenith));
        w.SetFloat("Azimuth", static_cast<float>(zenith > 0 ? 135.0 : 0.0));
        w.SetFloat("Step", static_cast<float>(o.step));
        w.SetLong("Accumulation", joined ? 12000 : 6000);
        w.SetFloat("Wavelength", static_cast<float>(lambda));
        w.SetShort("Polarization", green ? 1 : 0);
        w.SetFloat("Background", static_cast<float>(s.background));
        // Only the stored numbers change places; the counts were simulated with the bins in order,
        // and N4 still takes the real last bin.
        const bool swapped = r == o.swappedBinsRecord;
        w.SetShort("N1", static_cast<short>(swapped ? n2 : n1));
        w.SetShort("N2", static_cast<short>(swapped ? n1 : n2));
        w.SetFloat("Nonlinear", 0.0f);
        w.SetFloat("Nonsynchron", 1.0f);
        w.SetFloat("Synchron", 1.0f);
        w.SetString("Reg Number", green ? "MS-0117" : "MS-0118");
        w.SetString("Board", green ? "PMT" : "APD");
        w.SetString("VP1", joined ? "Joined" : "");
        w.SetFloat("StartJulianDay", static_cast<float>(105.0 + hour / 24.0));
        w.SetFloat("Altitude", static_cast<float>(kAltitude));
        w.SetFloat("Longitude", static_cast<float>(kLongitude));
        w.SetFloat("Latitude", static_cast<float>(kLatitude));
        w.SetString("Type", "Elastic");
        w.SetString("Mode", "Analog");
        w.SetVariant("IndBackground", CVariant::Bool(false));
        w.SetShort("N3", static_cast<short>(n2 - 200));
        w.SetShort("N4", static_cast<short>(n2));
        w.SetFloat("AddBackground", 0.0f);
        w.SetShort("N5", 0);
        w.SetShort("N6", 0);
        w.SetFloat("Aperture", 200.0f);
        w.SetFloat("GenFilter", green ? 1.0f : 0.5f);
        w.SetFloat("LocFilter", 0.0f);
        w.SetFloat("Energy", green ? 120.0f : 200.0f);
        w.SetVariant("Calibration", CVariant::Bool(r == 0));
        w.SetString("Comments", joined ? "Joined from two accumulations." : "");
        w.SetString("VP2", "");
        w.SetVariant("OLEData", CVariant::Bytes(PackFloats(s.raw)));
        // Other rows leave these per-bin fields unset. The length comes from the counts as stored,
        // so the arrays match "OLEData" in a shortened record too.
        if (joined) {
            const size_t n = s.raw.size();
            w.SetVariant("ZenithArray", CVariant::Bytes(PackFloats(std::vector<float>(n, float(zenith)))));
            w.SetVariant("OriginalSignalArray", CVariant::Bytes(PackFloats(s.raw)));
            w.SetVariant("BackgroundArray",
                          CVariant::Bytes(PackFloats(std::vector<float>(n, float(s.background)))));
            w.SetVariant("AccumulationArray", CVariant::Bytes(PackInt32s(std::vector<int32_t>(n, 12000))));
        }
        // Comes after the ordinary values so that the replacement wins. A name the catalogue does
        // not know gives a negative index and changes nothing.
        if (r == o.oddRecord && cat.FindSpecific(o.oddColumn) >= 0) {
            const short type = cat.GetSpecificType(cat.FindSpecific(o.oddColumn));
            const std::string column = cat.GetSpecificColumn(o.oddColumn);
            double v = o.oddValue;
            if (type == dbInteger)
                db.SetShort(column, static_cast<short>(v));
            else if (type == dbDate || type == dbTime)
                db.SetDateTime(column, v, DATE_PART_ALL);
            else
                db.SetFloat(column, static_cast<float>(v));
        }
        db.Update();
    }
    db.Close();
}
