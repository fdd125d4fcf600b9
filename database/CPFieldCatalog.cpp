/*
 * Turns compact constant tables into two ordered lists of column descriptors and answers queries
 * on them by position or by name. The constructor first expands the tables into heap-allocated
 * descriptors, then builds one lower-case name index per list pointing at those descriptors.
 * Position queries pass a shared range check, while name queries go through the index and yield a
 * column name. Nothing changes after construction, so references handed out stay valid as long as
 * the catalogue lives.
 */
#include "database/CPFieldCatalog.h"

#include "base/StrFormat.h"

#include <stdexcept>

namespace {

// DAO type codes: 1 Boolean, 3 Integer, 4 Long, 6 Single, 8 Date,
// 10 Text, 11 Long binary, 12 Memo, 22 Time (created as a date column).
struct Kind {
    const char* prefix;
    short type;
    long size;
    long attributes;
};
constexpr Kind kText{"TEXT", 10, 255, 2};
constexpr Kind kFloat{"FLOAT", 6, 4, 1};
constexpr Kind kShort{"SHORT", 3, 2, 1};
constexpr Kind kDate{"DATE", 8, 8, 1};
constexpr Kind kTime{"TIME", 22, 8, 1};
constexpr Kind kMemo{"MEMO", 12, 0, 2};
constexpr Kind kLong{"LONG", 4, 4, 1};
constexpr Kind kBool{"BOOL", 1, 1, 1};
constexpr Kind kOle{"OLE", 11, 0, 2};

struct Named {
    const char* name;
    const Kind* kind;
    // Numbers count within one kind and are assigned by hand, so list order need not follow them:
    // "Local" is TEXT_02 yet comes after "Evaluation", TEXT_08.
    int number;   // the column is prefix + "_" + two digits
};

// Numbering is separate for each list, so TEXT_01 is "FileName" here and "Source" in the Specific
// list.
const Named kGeneral[] = {
    {"FileName", &kText, 1},
    {"Location", &kText, 2},
    {"Manager", &kText, 3},
};

// Positions 0 to 47 of the Specific list.
const Named kSpecificNamed[] = {
    {"Source", &kText, 1},        {"Mode", &kText, 3},
    {"Lambda", &kFloat, 1},       {"Step", &kFloat, 2},
    {"Zenith", &kFloat, 3},       {"Flashes", &kLong, 1},
    {"Left", &kShort, 1},         {"Right", &kShort, 2},
    {"Refferer", &kShort, 3},     {"Delim", &kShort, 9},
    {"Gate", &kShort, 10},        {"Date", &kDate, 1},
    {"Time", &kTime, 1},          {"CDate", &kDate, 3},
    {"CTime", &kTime, 3},         {"LR", &kFloat, 8},
    {"LRE", &kFloat, 9},          {"RB", &kFloat, 10},
    {"RMS RB", &kFloat, 11},      {"RMS Mol", &kFloat, 12},
    {"Integral", &kFloat, 13},    {"Optim", &kFloat, 14},
    {"Evaluation", &kText, 8},    {"Local", &kText, 2},
    {"Area", &kText, 4},          {"Items", &kText, 5},
    {"System", &kText, 6},        {"Original", &kText, 7},
    {"Place", &kText, 9},         {"MolTable", &kText, 10},
    {"Joined", &kText, 11},       {"Azimuth", &kFloat, 4},
    {"Altitude", &kFloat, 5},     {"Longitude", &kFloat, 6},
    {"Latitude", &kFloat, 7},     {"StartJulianDay", &kFloat, 15},
    {"RD1", &kShort, 4},          {"RD2", &kShort, 5},
    {"RG1", &kShort, 6},          {"RG2", &kShort, 7},
    {"RG3", &kShort, 8},          {"VersionDll", &kShort, 11},
    {"Polarization", &kShort, 12}, {"StopDate", &kDate, 2},
    {"TimePoint", &kDate, 4},     {"StopTime", &kTime, 2},
    {"Notes", &kMemo, 1},         {"Data", &kOle, 1},
};

// The rest of the list, in order: runs of consecutive columns of one kind,
// spare (unnamed) except the lidar ratio profile in OLE_02 at position 113.
struct Run {
    const Kind* kind;
    int first, last;
    const char* name;
};
// Both ends of a run are included: TEXT 12 to 20 gives 9 columns at positions 48 to 56, and FLOAT
// 16 to 30 starts at 57. Each run must start after the numbers already used by the named entries,
// or a column name would occur twice.
const Run kSpecificRest[] = {
    {&kText, 12, 20, ""},   {&kFloat, 16, 30, ""}, {&kShort, 13, 30, ""}, {&kDate, 5, 8, ""},
    {&kTime, 4, 8, ""},     {&kMemo, 2, 3, ""},    {&kLong, 2, 5, ""},    {&kBool, 1, 8, ""},
    {&kOle, 2, 2, "LidarRatio"}, {&kOle, 3, 5, ""},
};

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string Lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::unique_ptr<CPField> Make(const Kind& k, int number, const char* name)
{
    // Two-digit padding makes FLOAT and 1 into "FLOAT_01".
    return std::make_unique<CPField>(StrFormat("%s_%02d", k.prefix, number), name, k.type, k.size, k.attributes);
}

} // namespace

CPFieldCatalog::CPFieldCatalog()
{
    for (const Named& n : kGeneral)
        m_general.push_back(Make(*n.kind, n.number, n.name));
    for (const Named& n : kSpecificNamed)
        m_specific.push_back(Make(*n.kind, n.number, n.name));
    // Must follow the named entries, because the position of a descriptor is simply its order of
    // insertion.
    for (const Run& r : kSpecificRest)
        for (int i = r.first; i <= r.last; ++i)
            m_specific.push_back(Make(*r.kind, i, r.name));
    m_generalIndex = MakeIndex(m_general);
    m_specificIndex = MakeIndex(m_specific);
}

CPFieldCatalog::Index CPFieldCatalog::MakeIndex(const List& list)
{
    // Holds plain pointers to descriptors owned by the list, so the list must be complete and
    // outlive the index.
    Index index;
    for (const auto& f : list)
        if (!f->GetName().empty())
            index.emplace(Lower(f->GetName()), f.get());   // the first of a name stays
    return index;
}

CPFieldCatalog::~CPFieldCatalog()
{
    // Indexes go first, so that they never hold pointers to freed descriptors.
    m_generalIndex.clear();
    m_specificIndex.clear();
    m_specific.clear();
    m_general.clear();
}

const CPField& CPFieldCatalog::At(const List& list, int i, const char* which)
{
    // The sign is tested before the cast to size_t, which would turn -1 into a huge position.
    if (i < 0 || i >= static_cast<int>(list.size()))
        throw std::invalid_argument(std::string("results field catalogue: no ") + which +
                                    " descriptor at position " + std::to_string(i));
    return *list[static_cast<size_t>(i)];
}

const CPField& CPFieldCatalog::GetGeneral(int i) const { return At(m_general, i, "General"); }
const CPField& CPFieldCatalog::GetSpecific(int i) const { return At(m_specific, i, "Specific"); }

std::string CPFieldCatalog::Lookup(const Index& index, const std::string& name)
{
    // The key is folded exactly as in MakeIndex, so "LAMBDA" finds "lambda" and yields "FLOAT_01".
    const auto it = index.find(Lower(name));
    return it == index.end() ? std::string() : it->second->GetColumnName();
}

std::string CPFieldCatalog::GetGeneralColumn(const std::string& name) const { return Lookup(m_generalIndex, name); }
std::string CPFieldCatalog::GetSpecificColumn(const std::string& name) const
{
    return Lookup(m_specificIndex, name);
}
