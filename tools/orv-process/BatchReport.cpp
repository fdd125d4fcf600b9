/*
 * Turns the finished BATCH_FILE_SUMMARY of one raw database into a text block, a JSON object or an
 * exit status. The summary functions only read the summary, so they can be called in any order or
 * alone. They rely on CBatchProcessor having filled its lists consistently: a processed record has
 * an entry in flags, and a withheld one stands in withheld as well.
 */
#include "tools/orv-process/BatchReport.h"

#include "base/StrFormat.h"

namespace {

std::string FlagText(const BATCH_RECORD_FLAGS& f)
{
    std::string t;
    if (f.badParameters)
        t += "BadParameters";
    // With both flags set the text is "BadParameters, RetrievalFault", the same form ProcessFile
    // gives the reason of a withheld record.
    if (f.retrievalFault)
        t += std::string(t.empty() ? "" : ", ") + "RetrievalFault";
    return t;
}

std::string NotesJson(const std::vector<BATCH_RECORD_NOTE>& notes)
{
    std::string j = "[";
    for (size_t i = 0; i < notes.size(); ++i)
        j += StrFormat("%s{\"record\":%ld,\"reason\":", i ? "," : "", notes[i].record) +
             JsonString(notes[i].reason) + "}";
    return j + "]";
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string j = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': j += "\\\""; break;
        case '\\': j += "\\\\"; break;
        case '\n': j += "\\n"; break;
        case '\r': j += "\\r"; break;
        case '\t': j += "\\t"; break;
        default:
            if (c < 0x20)
                j += StrFormat("\\u%04x", c);
            else
                j += static_cast<char>(c);
        }
    }
    return j + "\"";
}

std::string SummaryText(const BATCH_FILE_SUMMARY& s)
{
    std::string t = s.file + ": ";
    // An error found before any record was selected, such as a file that can't be opened, leaves
    // no counts worth printing. A later error keeps the counts and gets its own line below them.
    if (!s.error.empty() && s.selected == 0 && s.processed == 0) {
        t += "not processed: " + s.error + "\n";
        return t;
    }
    t += StrFormat("%ld records, %ld selected, %ld processed, %ld saved", s.recordCount, s.selected, s.processed,
                   s.saved);
    if (!s.results.empty())
        t += " to " + s.results;
    t += StrFormat(", %zu skipped, %zu failed", s.skipped.size(), s.failed.size());
    if (!s.withheld.empty())
        t += StrFormat(", %zu withheld", s.withheld.size());
    t += "\n";
    if (!s.error.empty())
        t += "  error: " + s.error + "\n";
    for (const BATCH_RECORD_NOTE& n : s.skipped)
        t += StrFormat("  record %ld skipped: ", n.record) + n.reason + "\n";
    for (const BATCH_RECORD_NOTE& n : s.failed)
        t += StrFormat("  record %ld failed: ", n.record) + n.reason + "\n";
    for (const BATCH_RECORD_NOTE& n : s.warnings)
        t += StrFormat("  record %ld: ", n.record) + n.reason + "\n";
    for (const BATCH_RECORD_NOTE& n : s.withheld)
        t += StrFormat("  record %ld withheld: the library flagged ", n.record) + n.reason +
             " (not saved; --save-faults saves it)\n";
    // A withheld record has an entry in flags too, but its line is already printed above, so it is
    // looked up by number and left out here.
    for (const BATCH_RECORD_FLAGS& f : s.flags) {
        bool withheld = false;
        for (const BATCH_RECORD_NOTE& n : s.withheld)
            withheld = withheld || n.record == f.record;
        if ((f.badParameters || f.retrievalFault) && !withheld)
            t += StrFormat("  record %ld saved, flagged by the library: ", f.record) + FlagText(f) + "\n";
    }
    return t;
}

std::string SummaryJson(const BATCH_FILE_SUMMARY& s)
{
    std::string j = "{\"file\":" + JsonString(s.file);
    // An empty path or error becomes null, so a reader can tell "none" from a text.
    j += ",\"results\":" + (s.results.empty() ? std::string("null") : JsonString(s.results));
    j += StrFormat(",\"records\":%ld,\"selected\":%ld,\"processed\":%ld,\"saved\":%ld,\"version\":%d", s.recordCount,
                   s.selected, s.processed, s.saved, s.version);
    j += ",\"error\":" + (s.error.empty() ? std::string("null") : JsonString(s.error));
    j += ",\"skipped\":" + NotesJson(s.skipped);
    j += ",\"failed\":" + NotesJson(s.failed);
    j += ",\"warnings\":" + NotesJson(s.warnings);
    j += ",\"withheld\":" + NotesJson(s.withheld);
    // Unlike the text, this lists processed records with no flag set and withheld ones too.
    j += ",\"flags\":[";
    for (size_t i = 0; i < s.flags.size(); ++i) {
        const BATCH_RECORD_FLAGS& f = s.flags[i];
        j += StrFormat("%s{\"record\":%ld,\"BadParameters\":%d,\"RetrievalFault\":%d,\"Calibrated\":%d,"
                       "\"ColourFlag1\":%d,\"ColourFlag2\":%d}",
                       i ? "," : "", f.record, f.badParameters, f.retrievalFault, f.calibrated, f.colourFlag1,
                       f.colourFlag2);
    }
    return j + "]}";
}

// With 48 processed, 45 saved and 3 withheld, 45 + 3 reaches 48 and gives 0; with 44 saved the sum
// is 47 and gives 1. Warnings don't affect the status.
int SummaryExitCode(const BATCH_FILE_SUMMARY& s, bool strict)
{
    // Withheld records were processed and deliberately not saved.
    if (!s.error.empty() || !s.skipped.empty() || !s.failed.empty() ||
        s.saved + static_cast<long>(s.withheld.size()) < s.processed)
        return 1;
    // The flags of withheld records count here as well, so under strict a withheld record also
    // gives 1.
    if (strict)
        for (const BATCH_RECORD_FLAGS& f : s.flags)
            if (f.badParameters || f.retrievalFault)
                return 1;
    return 0;
}
