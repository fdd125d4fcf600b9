/*
 * Handles a _PARAM block that has been to the library and back. Inputs are compared one by one
 * through a table of names and offsets, whereas outputs are copied and cleared as one byte range,
 * from kParamOutputBegin up to kParamOutputEnd. The result check covers the three per-bin arrays
 * and four output values and puts what it finds into one message, empty when all are finite.
 */
#include "retrieval/LibraryResults.h"

#include "base/StrFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

struct FIELD {
    const char* name;
    size_t offset;
    size_t size;
};

// The name and the offset come from the same token, so they cannot disagree. An input field
// missing from the table would not be compared.
#define ORV_FIELD(f) FIELD{#f, offsetof(_PARAM, f), sizeof(_PARAM::f)}
// Every input field of the block; the padding is not a field.
const FIELD kInputFields[] = {
    ORV_FIELD(Step),      ORV_FIELD(Lambda),  ORV_FIELD(Zenith),  ORV_FIELD(Background), ORV_FIELD(Altitude),
    ORV_FIELD(Flashes),   ORV_FIELD(FilterWidth), ORV_FIELD(RegNumber), ORV_FIELD(N1),  ORV_FIELD(N2),
    ORV_FIELD(Joined),    ORV_FIELD(Nonlinear), ORV_FIELD(Nonsync), ORV_FIELD(Sync),    ORV_FIELD(Left),
    ORV_FIELD(Right),     ORV_FIELD(RD1),     ORV_FIELD(RD2),     ORV_FIELD(RG1),        ORV_FIELD(RG2),
    ORV_FIELD(RG3),       ORV_FIELD(PD),      ORV_FIELD(PG),      ORV_FIELD(g),          ORV_FIELD(nr),
    ORV_FIELD(p),         ORV_FIELD(teta),    ORV_FIELD(br),      ORV_FIELD(dbr),        ORV_FIELD(fi),
    ORV_FIELD(MolLidarRatio), ORV_FIELD(CTau), ORV_FIELD(d_tau),  ORV_FIELD(w_p),        ORV_FIELD(CLR),
    ORV_FIELD(cf_br),     ORV_FIELD(cf_pl),   ORV_FIELD(bs_min),  ORV_FIELD(bs_max),     ORV_FIELD(p_min),
    ORV_FIELD(p_max),     ORV_FIELD(effect),
};
#undef ORV_FIELD

constexpr int kMaxRunsNamed = 8;

} // namespace

std::vector<std::string> ChangedInputFields(const _PARAM& sent, const _PARAM& back)
{
    const auto* a = reinterpret_cast<const unsigned char*>(&sent);
    const auto* b = reinterpret_cast<const unsigned char*>(&back);
    std::vector<std::string> names;
    // Compares bytes, not values: an unchanged NaN counts as equal, while 0.0 turned into -0.0
    // counts as changed.
    for (const FIELD& f : kInputFields)
        if (std::memcmp(a + f.offset, b + f.offset, f.size) != 0)
            names.emplace_back(f.name);
    return names;
}

void TakeOutputFields(_PARAM& block, const _PARAM& back)
{
    // Only the output range is copied, so an input the library altered in back does not reach
    // block.
    std::memcpy(reinterpret_cast<unsigned char*>(&block) + kParamOutputBegin,
                reinterpret_cast<const unsigned char*>(&back) + kParamOutputBegin, kParamOutputEnd - kParamOutputBegin);
}

std::string FindNonFiniteResults(const _PARAM_ENTRY& e)
{
    const _PARAM& p = e.param;
    std::string bins;
    int runs = 0;
    long first = -1, last = -1, count = 0;
    // Ends the open run, if there is one (first is -1 when not). The first kMaxRunsNamed runs are
    // written out, the next one adds a single ellipsis, and later ones add nothing.
    auto closeRun = [&]() {
        if (first < 0)
            return;
        if (runs < kMaxRunsNamed) {
            if (!bins.empty())
                bins += ", ";
            bins += first == last ? StrFormat("%ld", first) : StrFormat("%ld \u2026 %ld", first, last);
        } else if (runs == kMaxRunsNamed) {
            bins += ", \u2026";
        }
        ++runs;
        first = last = -1;
    };
    // Left and Right are bin numbers, both included, while the arrays start at bin N1: with N1 =
    // 100, bin 120 is element 20. Bins outside an array are skipped.
    for (long b = p.Left; b <= long(p.Right); ++b) {
        const long i = b - long(p.N1);
        bool bad = false;
        for (const std::vector<double>* v : {&e.backscatter, &e.error, &e.lidarRatio})
            if (i >= 0 && i < long(v->size()) && !std::isfinite((*v)[size_t(i)]))
                bad = true;
        if (bad) {
            ++count;
            // Bad bins 5, 6, 7 and 9 become "5 … 7, 9": 6 and 7 extend the run, 9 closes it and
            // opens another.
            if (first >= 0 && b == last + 1) {
                last = b;
            } else {
                closeRun();
                first = last = b;
            }
        }
    }
    // A run that reaches the last bad bin is still open here and would be missing from the
    // message.
    closeRun();
    std::string fields;
    const std::pair<const char*, double> outputs[] = {
        {"Integral", p.Integral}, {"CalTau", p.CalTau}, {"CalBackscatter", p.CalBackscatter},
        {"CalLidarRatio", p.CalLidarRatio}};
    for (const auto& [name, v] : outputs)
        if (!std::isfinite(v))
            fields += std::string(fields.empty() ? "" : ", ") + name;
    if (bins.empty() && fields.empty())
        return std::string();
    std::string why = "the library returned non-finite values";
    // count is the number of bad bins, not of runs, so a single run 5 … 7 still reads "bins".
    if (!bins.empty())
        why += StrFormat(" in %s %s of %d \u2026 %d", count == 1 ? "bin" : "bins", bins.c_str(), p.Left, p.Right);
    if (!fields.empty())
        why += (bins.empty() ? " in " : ", and in ") + fields;
    return why;
}

void ClearLibraryOutputs(_PARAM_ENTRY& e)
{
    // The arrays keep their sizes, and the input fields outside the output range stay as they are.
    for (std::vector<double>* v : {&e.backscatter, &e.error, &e.lidarRatio})
        std::fill(v->begin(), v->end(), 0.0);
    std::memset(reinterpret_cast<unsigned char*>(&e.param) + kParamOutputBegin, 0,
                kParamOutputEnd - kParamOutputBegin);
}
