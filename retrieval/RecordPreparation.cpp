/*
 * Turns the current row of a raw database into the parameter block, the prepared signal and the
 * per-bin arrays of an entry. The functions share the database cursor and do not move it within
 * "Specific", so the caller positions it first. ReadRawHeaderFields makes "Specific" current,
 * ReadRecordParams fills the block, and PrepareRecordSignal and LoadEntryArraysFromRow then use
 * that block's N1 to find where their bins begin in the stored arrays. CheckRecordNumbers reads
 * the same row and is meant to come before any preparation.
 */
#include "retrieval/RecordPreparation.h"

#include "retrieval/CDensityCache.h"
#include "retrieval/RecordValidation.h"

#include "base/DateValue.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/RawCellText.h"
#include "retrieval/CAtm.h"
#include "retrieval/EntryArrays.h"

#include <algorithm>
#include <vector>

namespace {

// The text of a stored field of the current row by its DAO type, as the
// record table writes it when it is filled.
std::string StoredCellText(CDaoFile& raw, const CRField& f)
{
    const std::string& column = f.GetColumnName();
    switch (f.GetType()) {
    case dbBoolean: {
        // Read as a variant so that a null can be told apart; a null shows as "FALSE".
        CVariant v;
        raw.GetVariant(column, v);
        return v.BoolVal() != 0 && !v.IsNull() ? "TRUE" : "FALSE";
    }
    case dbInteger: return std::to_string(raw.GetShort(column));
    case dbLong: return std::to_string(raw.GetLong(column));
    case dbSingle: return FormatRawReal(raw.GetFloat(column), f.GetDecimals());
    case dbDate: return FormatRawDate(raw.GetDateTime(column, DATE_PART_ALL));
    case dbText:
    case dbMemo: return FormatRawText(raw.GetString(column));
    case dbTime: return FormatRawTime(raw.GetDateTime(column, DATE_PART_ALL));
    // A field of a type not listed here shows an empty cell.
    default: return {};
    }
}

} // namespace

RAW_HEADER ReadRawHeaderFields(CDaoFile& raw, const CRFieldCatalog& fields)
{
    RAW_HEADER h;
    // Column reads go to the current table, so both "General" fields are read before "Specific" is
    // opened.
    raw.OpenTable("General");
    h.timePoint = raw.GetDateTime(fields.GetGeneralColumn("TimePoint"), DATE_PART_DATE);
    h.system = raw.GetString(fields.GetGeneralColumn("System"));
    raw.OpenTable("Specific");
    return h;
}

RAW_RECORD_FIELDS ReadRawRecordFields(CDaoFile& raw, const CRFieldCatalog& fields)
{
    auto column = [&fields](const char* key) { return fields.GetSpecificColumn(key); };
    RAW_RECORD_FIELDS r;
    r.step = raw.GetFloat(column("Step"));
    r.lambda = raw.GetFloat(column("Lambda"));
    r.zenith = raw.GetFloat(column("Zenith"));
    r.altitude = raw.GetFloat(column("Altitude"));
    r.flashes = static_cast<int32_t>(raw.GetLong(column("Flashes")));
    r.bckgr = raw.GetFloat(column("BckGr"));
    r.n1 = raw.GetShort(column("N1"));
    r.n2 = raw.GetShort(column("N2"));
    r.joined = raw.GetString(column("Joined"));
    return r;
}

std::string InitialRecordCellText(CDaoFile& raw, const CRFieldCatalog& fields, const std::string& caption)
{
    for (int i = 0; i < fields.GetSpecificCount(); ++i) {
        const CRField& f = fields.GetSpecific(i);
        // The first visible field with the caption decides the text; a hidden field of the same
        // name is passed over.
        if (!f.IsVisible() || f.GetDisplayName() != caption)
            continue;
        std::string text;
        // Type 0 marks a column that is not stored in the raw database, so its text is derived
        // from the caption and, for the bin limits, from N1 and N2.
        if (f.GetType() != 0) {
            text = StoredCellText(raw, f);
        } else if (caption == "Left" || caption == "RD1") {
            const short n1 = raw.GetShort(fields.GetSpecificColumn("N1"));
            text = std::to_string(n1 < 0 ? 0 : int(n1));
        } else if (caption == "Right" || caption == "RD2") {
            text = std::to_string(int(raw.GetShort(fields.GetSpecificColumn("N2"))));
        } else if (caption != "Mark") {
            text = "0";
        }
        // This also covers a stored "Reg Number" that is empty, which is why it comes after the
        // type branches.
        if (caption == "Reg Number" && text.empty())
            text = "N/A";
        return text;
    }
    return {};
}

void ReadRecordParams(CDaoFile& raw, const CRFieldCatalog& fields, _PARAM& p, const _PARAM& defaults,
                      const std::function<std::string(const char* caption)>& cell)
{
    // r.n1 is raised to the first shown bin before the block is filled. The block therefore no
    // longer tells where the stored arrays begin, and SkippedElements reads N1 from the row again
    // for that.
    RAW_RECORD_FIELDS r = ReadRawRecordFields(raw, fields);
    // Bins before the first gate are not prepared.
    r.n1 = ShownRecordBins(r.n1, r.n2).first;
    FillRecordParams(p, defaults, r, cell);
}

RECORD_CHECK CheckRecordNumbers(CDaoFile& raw, const CRFieldCatalog& fields)
{
    const RAW_RECORD_FIELDS r = ReadRawRecordFields(raw, fields);
    const double latitude = raw.GetFloat(fields.GetSpecificColumn("Latitude"));
    const double date = raw.GetDateTime(fields.GetSpecificColumn("Date"), DATE_PART_ALL);
    RECORD_CHECK check;
    check.impossible = ImpossibleRecordMessage(r, latitude, date);
    if (check.impossible.empty())
        check.bins = ShownRecordBins(r.n1, r.n2).message;
    return check;
}

namespace {
// How many stored elements lie before the block's first bin: element 0 of
// the stored arrays is the stored N1, which may lie before the first gate.
size_t SkippedElements(CDaoFile& raw, const CRFieldCatalog& fields, const _PARAM& p)
{
    // With a stored N1 of -3 and a block that starts at bin 0, three elements are skipped. The
    // cursor must still be on the block's own record, or the offset belongs to another row.
    const int storedN1 = raw.GetShort(fields.GetSpecificColumn("N1"));
    return p.N1 > storedN1 ? static_cast<size_t>(p.N1 - storedN1) : 0;
}

// The bytes of a packed array from the given element on, at 4 bytes an element: skipping 3 drops
// 12 bytes. A value that ends at or before that point gives an empty vector, so the begin iterator
// never passes the end.
std::vector<uint8_t> From(const CVariant& v, size_t skipElements)
{
    const std::vector<uint8_t>& b = v.BytesVal();
    const size_t skip = 4 * skipElements;
    return b.size() > skip ? std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(skip), b.end())
                           : std::vector<uint8_t>();
}
} // namespace

size_t PrepareRecordSignal(CDaoFile& raw, const CRFieldCatalog& fields, _PARAM& p, CAtm& atm,
                           std::span<double> values, std::span<double> divisors, CDensityCache* cache)
{
    const size_t n = BinCount(p);
    // 1. The raw counts of bins N1 ... N2; a short value is never read past
    // its end (the missing counts are zero).
    const size_t skip = SkippedElements(raw, fields, p);
    // All reads from the database come before the model is selected and the outputs are filled, so
    // an exception from the engine leaves values and divisors as they were.
    CVariant data;
    raw.GetVariant(fields.GetSpecificColumn("Data"), data);
    const double latitude = raw.GetFloat(fields.GetSpecificColumn("Latitude"));
    const double date = raw.GetDateTime(fields.GetSpecificColumn("Date"), DATE_PART_DATE);
    const std::vector<uint8_t> bytes = From(data, skip);
    std::vector<float> D = UnpackFloats(bytes, n);
    // 3. The raw smoothing with the block's window.
    SmoothRawData(D, SmoothingOf(p));
    // 4.-7. Molecular optics over the model of the record's month and
    // latitude, then the prepared values and their divisors.
    atm.Select(date, latitude);
    // The shortest of the bin count and the two buffers limits what is computed, so neither span
    // is overrun.
    const size_t m = std::min({n, values.size(), divisors.size()});
    // The cache is asked for the densities of all n bins from N1 on, so it is used only when all n
    // are computed. For shorter buffers the density comes from atm, height by height.
    if (cache && m == n)
        ComputePreparedSeries(p, D, values.first(m), divisors.first(m),
                              cache->Densities(atm, p.N1, n, p.Step, p.Zenith, p.Altitude));
    else
        ComputePreparedSeries(p, D, values.first(m), divisors.first(m),
                              [&atm](double h) { return atm.Density(h); });
    // Counted after the skipped elements are gone, so the caller can compare it with the block's
    // own bin count.
    return PackedCount(bytes);
}

void LoadEntryArraysFromRow(CDaoFile& raw, const CRFieldCatalog& fields, _PARAM_ENTRY& e)
{
    AllocateEntryArrays(e);
    if (!e.param.Joined)
        return;
    CVariant background, original, zenith, accumulation;
    raw.GetVariant(fields.GetArrayColumn("BackgroundArray"), background);
    raw.GetVariant(fields.GetArrayColumn("OriginalSignalArray"), original);
    raw.GetVariant(fields.GetArrayColumn("ZenithArray"), zenith);
    raw.GetVariant(fields.GetArrayColumn("AccumulationArray"), accumulation);
    // One offset serves all four arrays, so that element 0 of each belongs to bin N1 of the block,
    // as in the prepared signal.
    const size_t skip = SkippedElements(raw, fields, e.param);
    FillJoinedEntryArrays(e, From(background, skip), From(original, skip), From(zenith, skip),
                          From(accumulation, skip));
}
