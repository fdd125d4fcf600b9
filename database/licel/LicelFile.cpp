/*
 * Reads Licel files: a text header with CR LF line ends, followed by one block of 32-bit integers
 * per dataset. ReadLicelFile loads the bytes and passes them to ParseLicelFile, which has
 * HeaderParser read the header and WalkBlocks check the block sizes before a second walk fills the
 * profiles. ReadLicelHeader takes the header alone from a growing prefix of the file. Failures
 * come back as false with a message naming the file; the output may then be partly filled.
 */
#include "database/licel/LicelFile.h"

#include "base/StrFormat.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace {

// One header line without its CR LF.
struct Line {
    std::string text;
    size_t next = 0;   // offset just past its CR LF
};

// Runs of spaces and tabs count as one separator, so no empty token comes out and the index of a
// token is its field number.
std::vector<std::string> Tokens(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// A whole token as an integer; a leading '+' is allowed.
bool ToInt(const std::string& t, long long& v)
{
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return false;
    // from_chars reads a '-' but not a '+', hence the skip above. Requiring p == e refuses
    // trailing text such as "12x", and a value too large for long long is reported through ec.
    auto [p, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && p == e;
}

// A whole token as a finite real; a leading '+' is allowed.
bool ToReal(const std::string& t, double& v)
{
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return false;
    auto [p, ec] = std::from_chars(b, e, v, std::chars_format::fixed | std::chars_format::scientific);
    // from_chars also reads "inf" and "nan", which isfinite refuses.
    return ec == std::errc() && p == e && std::isfinite(v);
}

// "dd/mm/yyyy" and "hh:mm:ss" into parts, ranges checked.
bool ToDate(const std::string& d, const std::string& t, DateParts& p)
{
    if (d.size() != 10 || d[2] != '/' || d[5] != '/' || t.size() != 8 || t[2] != ':' || t[5] != ':')
        return false;
    long long dd, mm, yy, h, m, s;
    if (!ToInt(d.substr(0, 2), dd) || !ToInt(d.substr(3, 2), mm) || !ToInt(d.substr(6, 4), yy) ||
        !ToInt(t.substr(0, 2), h) || !ToInt(t.substr(3, 2), m) || !ToInt(t.substr(6, 2), s))
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // ToInt accepts "-1" in a two-character field, so the time parts need the checks against 0.
    // The month is checked before it indexes kDays, and the order of the || terms keeps that index
    // in range.
    if (yy < 1900 || yy > 2999 || mm < 1 || mm > 12 || dd < 1 || dd > kDays[mm - 1] || h > 23 || m > 59 || s > 59 ||
        h < 0 || m < 0 || s < 0)
        return false;
    // February 29 passes the table above and is settled here: 2000 is a leap year, 2100 is not.
    const bool leap = (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0;
    if (mm == 2 && dd == 29 && !leap)
        return false;
    p.year = int(yy);
    p.month = int(mm);
    p.day = int(dd);
    p.hour = int(h);
    p.minute = int(m);
    p.second = int(s);
    return true;
}

// Tests only the shape. A date such as 45/13/2020 is still found as the start date, so that ToDate
// can refuse it with a message that quotes it.
bool LooksLikeDate(const std::string& t)
{
    return t.size() == 10 && t[2] == '/' && t[5] == '/' && std::isdigit(static_cast<unsigned char>(t[0])) &&
           std::isdigit(static_cast<unsigned char>(t[9]));
}

// Collects the failure text; every check names the file, the line and the field.
class HeaderParser {
public:
    HeaderParser(std::span<const uint8_t> bytes, const std::string& name, const LICEL_LIMITS& limits)
        : m_bytes(bytes), m_name(name), m_limits(limits) {}

    bool Parse(LICEL_FILE& f);
    const std::string& Error() const { return m_error; }

private:
    // Returns false so that a check can record its message and leave in one statement.
    bool Fail(const std::string& what)
    {
        m_error = m_name + ": " + what;
        return false;
    }
    bool ReadLine(int number, Line& line);
    bool ParseLocationLine(const std::string& text, LICEL_FILE& f);
    bool ParseShotsLine(const std::string& text, LICEL_FILE& f);
    bool ParseDatasetLine(const std::string& text, int k, LICEL_DATASET& d);
    bool Int(const std::string& tok, const char* field, int line, long long lo, long long hi, long long& v);
    bool Real(const std::string& tok, const char* field, int line, double lo, double hi, double& v);

    // A view, not a copy: the caller's buffer must outlive the parser.
    std::span<const uint8_t> m_bytes;
    std::string m_name;
    LICEL_LIMITS m_limits;
    // Start of the next unread line; ReadLine moves it only when it succeeds, so lines must be
    // read in order.
    size_t m_pos = 0;
    std::string m_error;
};

bool HeaderParser::ReadLine(int number, Line& line)
{
    // The search stops after maxLineBytes, so a large binary file without line ends is refused
    // without scanning all of it.
    const size_t cap = std::min(m_bytes.size(), m_pos + m_limits.maxLineBytes);
    for (size_t i = m_pos; i < cap; ++i) {
        const uint8_t c = m_bytes[i];
        if (c == '\r') {
            if (i + 1 >= m_bytes.size())
                return Fail(StrFormat("the file ends inside header line %d", number));
            if (m_bytes[i + 1] != '\n')
                return Fail(StrFormat("header line %d has a CR without LF (not a Licel file?)", number));
            line.text.assign(reinterpret_cast<const char*>(m_bytes.data() + m_pos), i - m_pos);
            line.next = i + 2;
            m_pos = line.next;
            return true;
        }
        if (c == '\n')
            return Fail(StrFormat("header line %d ends in LF without CR (not a Licel file?)", number));
        // Tab is the one control character allowed, and bytes from 0x7f up are refused, so header
        // text is plain ASCII.
        if ((c < 0x20 && c != '\t') || c >= 0x7f)
            return Fail(StrFormat("header line %d holds binary byte 0x%02x at offset %zu (not a Licel file?)", number,
                                  unsigned(c), i));
    }
    // Fewer than maxLineBytes were left to search, so the file ran out; otherwise the line is too
    // long.
    if (cap == m_bytes.size() && cap - m_pos < m_limits.maxLineBytes)
        return Fail(StrFormat("the file ends inside header line %d", number));
    return Fail(StrFormat("header line %d is longer than %zu bytes (not a Licel file?)", number,
                          m_limits.maxLineBytes));
}

// Both bounds are inclusive. The limits given by the callers also keep the later casts to int from
// overflowing, for instance 99999999 for shots.
bool HeaderParser::Int(const std::string& tok, const char* field, int line, long long lo, long long hi,
                       long long& v)
{
    if (!ToInt(tok, v))
        return Fail(StrFormat("header line %d: %s \"%s\" is not a whole number", line, field, tok.c_str()));
    if (v < lo || v > hi)
        return Fail(StrFormat("header line %d: %s %lld is outside %lld ... %lld", line, field, v, lo, hi));
    return true;
}

bool HeaderParser::Real(const std::string& tok, const char* field, int line, double lo, double hi, double& v)
{
    if (!ToReal(tok, v))
        return Fail(StrFormat("header line %d: %s \"%s\" is not a number", line, field, tok.c_str()));
    if (v < lo || v > hi)
        return Fail(StrFormat("header line %d: %s %g is outside %g ... %g", line, field, v, lo, hi));
    return true;
}

bool HeaderParser::ParseLocationLine(const std::string& text, LICEL_FILE& f)
{
    // The site may hold spaces: it is everything before the start date.
    std::string rest = text;
    const size_t quote = rest.find('"');
    if (quote != std::string::npos) {
        const size_t end = rest.rfind('"');
        // The info runs from the first quote to the last. With a single quote it stays empty, and
        // in both cases the text from the first quote on is cut off before the fields are split.
        if (end > quote)
            f.customInfo = rest.substr(quote + 1, end - quote - 1);
        rest = rest.substr(0, quote);
    }
    const auto tok = Tokens(rest);
    size_t d = 0;
    while (d < tok.size() && !LooksLikeDate(tok[d]))
        ++d;
    if (d == tok.size())
        return Fail("header line 2 has no start date dd/mm/yyyy (not a Licel file?)");
    // A time before the first date found means the start date is malformed
    // (and the date found is the stop date).
    for (size_t i = 0; i < d; ++i)
        if (tok[i].size() == 8 && tok[i][2] == ':' && tok[i][5] == ':')
            return Fail("header line 2: the start date before the time \"" + tok[i] + "\" is not dd/mm/yyyy");
    const size_t at = rest.find(tok[d]);
    // The site is cut from the line itself, not joined from tokens, so its inner spaces stay as
    // written. It is empty when the line starts with the date.
    f.location = Trim(rest.substr(0, at));
    // Counted from the start date: start date and time, stop date and time, altitude, longitude,
    // latitude, zenith. The number of words in the site therefore does not shift the fields.
    if (tok.size() < d + 8)
        return Fail(StrFormat("header line 2 has %zu of the 8 fields from the start date to the zenith angle",
                              tok.size() - d));
    if (!ToDate(tok[d], tok[d + 1], f.start))
        return Fail(StrFormat("header line 2: start \"%s %s\" is not a valid date and time dd/mm/yyyy hh:mm:ss",
                              tok[d].c_str(), tok[d + 1].c_str()));
    if (!ToDate(tok[d + 2], tok[d + 3], f.stop))
        return Fail(StrFormat("header line 2: stop \"%s %s\" is not a valid date and time dd/mm/yyyy hh:mm:ss",
                              tok[d + 2].c_str(), tok[d + 3].c_str()));
    f.startDate = DateFromParts(f.start);
    f.stopDate = DateFromParts(f.stop);
    if (!Real(tok[d + 4], "altitude", 2, -1000, 10000, f.altitude) ||
        !Real(tok[d + 5], "longitude", 2, -360, 360, f.longitude) ||
        !Real(tok[d + 6], "latitude", 2, -90, 90, f.latitude) ||
        !Real(tok[d + 7], "zenith angle", 2, -180, 180, f.zenith))
        return false;
    // The azimuth is optional, and hasAzimuth tells a written 0 from a missing one. Further
    // numbers are kept in extraValues.
    if (tok.size() > d + 8) {
        f.hasAzimuth = true;
        if (!Real(tok[d + 8], "azimuth angle", 2, -360, 360, f.azimuth))
            return false;
    }
    for (size_t i = d + 9; i < tok.size(); ++i) {
        double v;
        if (!Real(tok[i], "value", 2, -1e9, 1e9, v))
            return false;
        f.extraValues.push_back(v);
    }
    return true;
}

bool HeaderParser::ParseShotsLine(const std::string& text, LICEL_FILE& f)
{
    const auto tok = Tokens(text);
    if (tok.size() < 5)
        return Fail(StrFormat("header line 3 has %zu of its 5 fields (shots and rates of lasers 1 and 2, "
                              "number of datasets)",
                              tok.size()));
    long long v[5];
    static const char* kNames[] = {"laser 1 shots", "laser 1 repetition rate", "laser 2 shots",
                                   "laser 2 repetition rate", "number of datasets"};
    for (int i = 0; i < 4; ++i)
        if (!Int(tok[size_t(i)], kNames[i], 3, 0, 99999999, v[i]))
            return false;
    // The count sizes the dataset vector in Parse, so it is bounded by maxDatasets before anything
    // is allocated.
    if (!Int(tok[4], kNames[4], 3, 1, m_limits.maxDatasets, v[4]))
        return false;
    f.shots1 = int(v[0]);
    f.rate1 = int(v[1]);
    f.shots2 = int(v[2]);
    f.rate2 = int(v[3]);
    f.datasetCount = int(v[4]);
    // Laser 3 is read only when both its shots and its rate are there; a lone sixth field is
    // ignored.
    if (tok.size() >= 7) {
        long long s3, r3;
        if (!Int(tok[5], "laser 3 shots", 3, 0, 99999999, s3) ||
            !Int(tok[6], "laser 3 repetition rate", 3, 0, 99999999, r3))
            return false;
        f.hasLaser3 = true;
        f.shots3 = int(s3);
        f.rate3 = int(r3);
    }
    return true;
}

bool HeaderParser::ParseDatasetLine(const std::string& text, int k, LICEL_DATASET& d)
{
    const int line = 4 + k;
    const auto tok = Tokens(text);
    if (tok.size() < 16)
        return Fail(StrFormat("header line %d (dataset %d): %zu of its 16 fields", line, k + 1, tok.size()));
    long long v;
    if (!Int(tok[0], "active flag", line, 0, 1, v))
        return false;
    d.active = v == 1;
    if (!Int(tok[1], "analog/photon-counting flag", line, 0, 1, v))
        return false;
    d.photonCounting = v == 1;
    if (!Int(tok[2], "laser source", line, 0, 9, v))
        return false;
    d.laser = int(v);
    if (!Int(tok[3], "number of bins", line, 1, m_limits.maxBins, v))
        return false;
    d.bins = int(v);
    // Reserved fields are checked to be whole numbers, which helps to notice shifted columns, but
    // their values are not kept.
    if (!Int(tok[4], "reserved field", line, 0, 99999, v))
        return false;
    if (!Int(tok[5], "high voltage", line, 0, 99999, v))
        return false;
    d.highVoltage = int(v);
    if (!Real(tok[6], "bin width", line, 1e-6, 1e5, d.binWidth))
        return false;
    const std::string& wl = tok[7];
    const size_t dot = wl.rfind('.');
    // Exactly one character must follow the last period: "00532.p" gives the wavelength 532 and
    // the polarisation p.
    if (dot == std::string::npos || dot + 2 != wl.size())
        return Fail(StrFormat("header line %d: wavelength \"%s\" is not nnnnn.x (x the polarisation)", line,
                              wl.c_str()));
    if (!Real(wl.substr(0, dot), "wavelength", line, 1e-3, 1e6, d.wavelength))
        return false;
    const char pol = static_cast<char>(std::tolower(static_cast<unsigned char>(wl[dot + 1])));
    if (pol != 'o' && pol != 'p' && pol != 's' && pol != 'l')
        return Fail(StrFormat("header line %d: polarisation '%c' is none of o, p, s, l", line, wl[dot + 1]));
    d.polarisation = pol;
    if (!Int(tok[8], "reserved field", line, 0, 99999, v) || !Int(tok[9], "reserved field", line, 0, 99999, v))
        return false;
    // A negative shift is read so that the import can refuse that dataset
    // alone with a message.
    if (!Int(tok[10], "bin shift", line, -99999, 99999, v))
        return false;
    d.binShift = int(v);
    if (!Int(tok[11], "bin shift decimals", line, 0, 99999, v))
        return false;
    d.binShiftDecimals = int(v);
    {
        // The decimals are the digits after the point as written: "250" of
        // "02 250" is 0.250, "5" of "02 5" is 0.5.
        const double fraction = double(v) / std::pow(10.0, double(tok[11].size()));
        // The sign is taken from the text because "-0" parses to 0 and would lose it: "-0" with
        // decimals "5" must give -0.5.
        const bool negative = !tok[10].empty() && tok[10][0] == '-';
        const double whole = std::fabs(double(d.binShift));
        d.binShiftValue = negative ? -(whole + fraction) : whole + fraction;
    }
    if (!Int(tok[12], "ADC bits", line, 0, 31, v))
        return false;
    d.adcBits = int(v);
    // An active dataset must have at least one shot; an inactive one may have 0.
    if (!Int(tok[13], "number of shots", line, d.active ? 1 : 0, 99999999, v))
        return false;
    d.shots = int(v);
    if (!Real(tok[14], d.photonCounting ? "discriminator level" : "input range", line, 0, 1e6, d.inputRange))
        return false;
    // Zero bits or a zero input range are refused only for active analog datasets; inactive and
    // photon-counting ones may carry zeros there.
    if (d.active && !d.photonCounting) {
        if (d.adcBits < 1)
            return Fail(StrFormat("header line %d: analog dataset with %d ADC bits", line, d.adcBits));
        if (d.inputRange <= 0)
            return Fail(StrFormat("header line %d: analog dataset with input range %g V", line, d.inputRange));
    }
    d.descriptor = tok[15];
    if (d.descriptor.size() > 16)
        return Fail(StrFormat("header line %d: descriptor \"%s\" is longer than 16 characters", line,
                              d.descriptor.c_str()));
    return true;
}

bool HeaderParser::Parse(LICEL_FILE& f)
{
    // Starting from a fresh value keeps results of an earlier parse from surviving, which
    // ReadLicelHeader relies on when it parses again with a longer prefix.
    f = LICEL_FILE{};
    Line l;
    if (!ReadLine(1, l))
        return false;
    f.fileName = Trim(l.text);
    if (f.fileName.empty())
        return Fail("header line 1 (the file name) is empty (not a Licel file?)");
    if (!ReadLine(2, l) || !ParseLocationLine(l.text, f))
        return false;
    if (!ReadLine(3, l) || !ParseShotsLine(l.text, f))
        return false;
    f.datasets.resize(size_t(f.datasetCount));
    for (int k = 0; k < f.datasetCount; ++k) {
        if (!ReadLine(4 + k, l))
            return false;
        if (Trim(l.text).empty())
            return Fail(StrFormat("line 3 declares %d datasets but the header ends after %d dataset lines",
                                  f.datasetCount, k));
        if (!ParseDatasetLine(l.text, k, f.datasets[size_t(k)]))
            return false;
    }
    if (!ReadLine(4 + f.datasetCount, l))
        return false;
    if (!Trim(l.text).empty())
        return Fail(StrFormat("line 3 declares %d datasets but header line %d is a further description, "
                              "not the empty line that ends the header",
                              f.datasetCount, 4 + f.datasetCount));
    // Offset just past the empty line's CR LF, where the first data block starts.
    f.headerBytes = l.next;
    return true;
}

uint32_t Le32(const uint8_t* p)
{
    // Built byte by byte, so the result depends neither on the alignment of p nor on the byte
    // order of the machine.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks the data blocks of the datasets that `has` says are written; fills
// their profiles when fill is true. Returns "" or what is wrong.
std::string WalkBlocks(std::span<const uint8_t> bytes, LICEL_FILE& f, bool activeOnly, bool fill)
{
    size_t pos = f.headerBytes;
    int last = -1;
    for (size_t k = 0; k < f.datasets.size(); ++k) {
        LICEL_DATASET& d = f.datasets[k];
        if (activeOnly && !d.active)
            continue;
        const size_t need = size_t(d.bins) * 4;
        // pos stays at or below bytes.size() throughout, since each advance is checked first; the
        // unsigned subtraction therefore cannot wrap.
        if (bytes.size() - pos < need)
            return StrFormat("dataset %zu (%s): the file ends inside its data (%d bins need %zu bytes at offset "
                             "%zu, the file has %zu bytes)",
                             k + 1, d.descriptor.c_str(), d.bins, need, pos, bytes.size());
        if (fill) {
            // Three bins take 12 bytes and their CR LF 2 more, so two such datasets fill 28 bytes
            // after the header.
            d.raw.resize(size_t(d.bins));
            for (size_t i = 0; i < size_t(d.bins); ++i)
                d.raw[i] = static_cast<int32_t>(Le32(bytes.data() + pos + 4 * i));
        }
        pos += need;
        // True when no later dataset has a block under the same activeOnly choice. Only that last
        // block may lack its CR LF, and only if the file ends right there.
        const bool lastBlock = [&] {
            for (size_t j = k + 1; j < f.datasets.size(); ++j)
                if (!activeOnly || f.datasets[j].active)
                    return false;
            return true;
        }();
        const bool crlf = bytes.size() - pos >= 2 && bytes[pos] == '\r' && bytes[pos + 1] == '\n';
        if (crlf)
            pos += 2;
        else if (!(lastBlock && pos == bytes.size()))
            return StrFormat("dataset %zu (%s): no CR LF after its %d bins at offset %zu (the bin count does not "
                             "match the data)",
                             k + 1, d.descriptor.c_str(), d.bins, pos);
        last = int(k);
    }
    // Leftover bytes mean that the declared layout is wrong. This lets ParseLicelFile tell a file
    // with the inactive blocks from one without them.
    if (pos != bytes.size())
        return StrFormat("%zu bytes after the last dataset%s (the bin counts do not match the data)",
                         bytes.size() - pos, last >= 0 ? "" : " (no dataset is written)");
    return {};
}

} // namespace

std::string LICEL_DATASET::Label() const
{
    // %.6g drops leading and trailing zeros, so "00532.p" in the file gives "532.p". Registration
    // map keys are matched against this form.
    return StrFormat("%.6g.%c", wavelength, polarisation);
}

// Letters p and l share code 1, s has 2, and o falls to the default 0.
short LICEL_DATASET::PolarisationCode() const
{
    switch (polarisation) {
    case 'p':
    case 'l':
        return 1;
    case 's':
        return 2;
    default:
        return 0;
    }
}

// The bytes may be just the start of a file, as only the header is looked at.
bool ParseLicelHeader(std::span<const uint8_t> bytes, const std::string& name, LICEL_FILE& out,
                      std::string& error, const LICEL_LIMITS& limits)
{
    HeaderParser p(bytes, name, limits);
    if (!p.Parse(out)) {
        error = p.Error();
        return false;
    }
    return true;
}

bool ParseLicelFile(std::span<const uint8_t> bytes, const std::string& name, LICEL_FILE& out,
                    std::string& error, const LICEL_LIMITS& limits)
{
    if (bytes.size() > limits.maxFileBytes) {
        error = StrFormat("%s: the file has %zu bytes, more than the limit of %zu", name.c_str(), bytes.size(),
                          limits.maxFileBytes);
        return false;
    }
    if (!ParseLicelHeader(bytes, name, out, error, limits))
        return false;
    // Sizes first, so that nothing is allocated for a file that cannot hold it.
    std::string why = WalkBlocks(bytes, out, false, false);
    bool activeOnly = false;
    if (!why.empty()) {
        bool anyInactive = false;
        for (const auto& d : out.datasets)
            anyInactive = anyInactive || !d.active;
        // Files may leave inactive datasets' data out.
        if (anyInactive && WalkBlocks(bytes, out, true, false).empty())
            activeOnly = true;
        else {
            error = name + ": " + why;
            return false;
        }
    }
    // The result needs no check: the same walk over the same bytes has just returned an empty
    // text.
    WalkBlocks(bytes, out, activeOnly, true);
    return true;
}

// With prefixOnly, a file longer than maxBytes gives its first maxBytes bytes; without it, such a
// file is refused. An empty file succeeds with no bytes.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t maxBytes,
                   bool prefixOnly)
{
    // Folders, devices and pipes are refused before they are opened (a
    // pipe could block the run).
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        error = path + ": cannot be opened for reading (no such file)";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = path + ": is not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened for reading";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which must be caught before the casts to unsigned types below.
    if (size < 0) {
        error = path + ": cannot be read (not a regular file?)";
        return false;
    }
    if (static_cast<uint64_t>(size) > maxBytes && !prefixOnly) {
        error = StrFormat("%s: the file has %lld bytes, more than the limit of %zu", path.c_str(),
                          static_cast<long long>(size), maxBytes);
        return false;
    }
    const size_t n = std::min(static_cast<size_t>(size), maxBytes);
    in.seekg(0, std::ios::beg);
    bytes.resize(n);
    // n is no larger than the size just measured, so a short read counts as an error and not as
    // the end of the file.
    if (n > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n))) {
        error = path + ": read error";
        return false;
    }
    return true;
}

bool ReadLicelFile(const std::string& path, LICEL_FILE& out, std::string& error, const LICEL_LIMITS& limits)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error, limits.maxFileBytes, false))
        return false;
    return ParseLicelFile(bytes, path, out, error, limits);
}

bool ReadLicelHeader(const std::string& path, LICEL_FILE& out, std::string& error, const LICEL_LIMITS& limits)
{
    // Most headers fit the first few kilobytes; read more only when the
    // header goes on past them.
    const size_t cap = (size_t(limits.maxDatasets) + 4) * limits.maxLineBytes;
    std::vector<uint8_t> bytes;
    // The prefix grows from 8192 to 65536 to 524288 bytes and so on, up to cap. Each round reads
    // and parses again from the start of the file.
    for (size_t prefix = std::min<size_t>(8192, cap);; prefix = std::min(cap, prefix * 8)) {
        if (!ReadFileBytes(path, bytes, error, prefix, true))
            return false;
        if (ParseLicelHeader(bytes, path, out, error, limits))
            return true;
        // A failed parse may only mean that the prefix cut the header, so its error is final only
        // here. Fewer bytes than asked for show that the file has no more to give.
        if (bytes.size() < prefix || prefix == cap)
            return false; // the whole file, or all a header may take, was read
    }
}
