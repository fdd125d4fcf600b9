// The atmosphere model: standard atmosphere and monthly workbook models.
#include "retrieval/CAtm.h"

#include "base/DateValue.h"
#include "base/StrFormat.h"
#include "database/CDaoException.h"
#include "database/CDaoFile.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The eight layers of the built-in standard atmosphere: base and top
// heights (geometric m), base temperature (K), lapse rate (K per
// geopotential m), base pressure (Pa).
struct StdLayer {
    double H0, H1, T0, L, P0;
};
constexpr StdLayer kStdLayers[8] = {
    {0, 11019, 288.15, -0.0065, 101325},
    {11019, 20063, 216.65, 0, 22632.28133},
    {20063, 32162, 216.65, 0.001, 5474.992145},
    {32162, 47350, 228.65, 0.0028, 868.0055979},
    {47350, 51412, 270.65, 0, 110.9070857},
    {51412, 71802, 270.65, -0.0028, 66.94257775},
    {71802, 86152, 214.65, -0.002, 3.956316223},
    {86152, 95411, 186.65, 0, 0.363403538},
};

constexpr double kEarthRadius = 6356767;     // m, for the geopotential height
constexpr double kG0 = 9.80665;              // m s^-2
constexpr double kRAir = 287.05287;          // J kg^-1 K^-1
constexpr double kLog10E = 0.434294;
constexpr double kMolarMass = 28.96442;      // kg kmol^-1
constexpr double kGasConstant = 8314.32;     // J kmol^-1 K^-1

// Below this the geopotential conversion loses its meaning; deeper heights
// take this one's density.
constexpr double kLowestHeight = -10000;

// A density that is not a positive finite number (bad workbook values)
// becomes 0, so that no bin gets a negative or infinite molecular term.
double Sane(double rho)
{
    return std::isfinite(rho) && rho > 0 ? rho : 0.0;
}

} // namespace

CAtm::CAtm() = default;

CAtm::~CAtm()
{
    Clear();
}

void CAtm::Clear()
{
    ++m_nGeneration;
    m_models.clear();
    m_pModel = nullptr;
    m_nColumn = 0;
}

bool CAtm::ReadModels(CDaoFile& book, std::vector<std::unique_ptr<MODEL>>& models)
{
    const int nSheets = book.GetTableCount();
    if (nSheets <= 0)
        return false;
    std::vector<std::string> names;
    for (int i = 0; i < nSheets; ++i) {
        CDaoTableDefInfo info;
        book.GetTableInfo(i, info);
        names.push_back(info.m_strName);
    }
    for (const std::string& name : names) {
        book.OpenTable(name);
        const int nCols = book.GetFieldCount();
        // Height, pressure and at least one temperature column; at least one layer.
        if (nCols < 3 || book.GetRecordCount() <= 0)
            return false;
        auto model = std::make_unique<MODEL>();
        // The reader names a sheet's table with a trailing '$'.
        model->name = !name.empty() && name.back() == '$' ? name.substr(0, name.size() - 1) : name;
        model->nLatitudes = nCols - 2;
        for (int c = 2; c < nCols; ++c) {
            CDaoFieldInfo info;
            book.GetFieldInfo(c, info);
            model->latitudes.push_back(int32_t(std::atoi(info.m_strName.c_str())));
        }
        book.MoveFirst();
        while (!book.IsEOF()) {
            auto layer = std::make_unique<LAYER>();
            layer->height = book.GetDouble(0);
            layer->pressure = book.GetDouble(1);
            for (int c = 2; c < nCols; ++c)
                layer->temperatures.push_back(book.GetDouble(c));
            model->layers.push_back(std::move(layer));
            book.MoveNext();
        }
        models.push_back(std::move(model));
    }
    return true;
}

int CAtm::Load(const std::string& path)
{
    CDaoFile book(true);
    std::vector<std::unique_ptr<MODEL>> models;
    m_strLoadError.clear();
    try {
        if (!book.OpenFile(path)) {
            m_strLoadError = "the workbook cannot be opened";
            return 0;
        }
        if (!ReadModels(book, models)) {
            m_strLoadError = "the workbook has no sheet, or a sheet with fewer than three columns or without rows";
            return 0;
        }
    } catch (const CDaoException& e) {
        // A workbook the reader refuses is a workbook that does not load:
        // the caller falls back to the previous model.
        m_strLoadError = e.what();
        return 0;
    }
    book.Close();
    m_strLoadError = CheckModels(models);
    if (!m_strLoadError.empty())
        return 0;
    Clear();
    m_models = std::move(models);
    return 1;
}

std::string CAtm::CheckModels(const std::vector<std::unique_ptr<MODEL>>& models)
{
    constexpr double kLowestT = 150, kHighestT = 350;        // K
    constexpr double kLowestP0 = 500, kHighestP0 = 1100;     // hPa
    auto where = [](const MODEL& m, size_t i) {
        // Sheet rows count from 1, the header being row 1.
        return StrFormat("Sheet '%s', row %zu: ", m.name.c_str(), i + 2);
    };
    for (const auto& model : models) {
        const MODEL& m = *model;
        for (size_t i = 0; i < m.layers.size(); ++i) {
            const LAYER& l = *m.layers[i];
            for (size_t c = 0; c < l.temperatures.size(); ++c) {
                const double t = l.temperatures[c];
                if (!(t >= kLowestT && t <= kHighestT))
                    return where(m, i) +
                           StrFormat("temperature %g (latitude column %d) lies outside %g ... %g K", t,
                                     c < m.latitudes.size() ? int(m.latitudes[c]) : 0, kLowestT, kHighestT) +
                           (t > -100 && t < 100 ? " (temperatures must be in kelvin, not degrees Celsius)" : "");
            }
            if (i == 0 && !(l.pressure >= kLowestP0 && l.pressure <= kHighestP0))
                return where(m, i) + StrFormat("surface pressure %g hPa lies outside %g ... %g hPa", l.pressure,
                                               kLowestP0, kHighestP0);
            if (i > 0 && !(l.pressure < m.layers[i - 1]->pressure))
                return where(m, i) + StrFormat("pressure %g hPa does not fall with height (row %zu: %g hPa)",
                                               l.pressure, i + 1, m.layers[i - 1]->pressure);
            if (!std::isfinite(l.height))
                return where(m, i) + StrFormat("height %g m is not a finite number", l.height);
        }
    }
    return {};
}

MODEL_HEIGHTS CAtm::SelectedHeights() const
{
    MODEL_HEIGHTS h;
    if (m_nMode == MODE_STANDARD || !m_pModel || m_pModel->layers.empty())
        return h;
    h.limited = true;
    h.sheet = m_pModel->name;
    // The rows need not be sorted: the extremes bound what the model covers.
    h.low = h.high = m_pModel->layers[0]->height;
    h.lowRow = h.highRow = 2;
    for (size_t i = 1; i < m_pModel->layers.size(); ++i) {
        const double v = m_pModel->layers[i]->height;
        if (v < h.low) {
            h.low = v;
            h.lowRow = int(i + 2);
        }
        if (v > h.high) {
            h.high = v;
            h.highRow = int(i + 2);
        }
    }
    return h;
}

void CAtm::Select(double date, double latitude)
{
    if (m_nMode == MODE_STANDARD)
        return;
    const int n = int(m_models.size());
    if (n == 0) {
        m_pModel = nullptr;
        m_nColumn = 0;
        return;
    }
    // A date without a valid month is served by the first model.
    int month = 1;
    if (std::isfinite(date) && std::fabs(date) < 2958466.0) {   // up to 31 Dec 9999
        month = DateToParts(date).month;
        if (month < 1 || month > 12)
            month = 1;
    }
    m_pModel = m_models[month <= n ? month - 1 : n - 1].get();

    m_nColumn = 0;
    if (!std::isfinite(latitude))
        return;
    const double phi = std::floor(latitude + 0.5);
    double best = 90;
    for (int k = 0; k < int(m_pModel->latitudes.size()); ++k) {
        double d = std::fabs(double(m_pModel->latitudes[k]) - phi);
        if (d < best) {
            best = d;
            m_nColumn = k;
        }
    }
}

double CAtm::Density(double h) const
{
    if (m_nMode == MODE_STANDARD || !m_pModel || m_pModel->layers.empty())
        return StandardDensity(h);
    const int c = m_nColumn;
    const LAYER* lower = nullptr;
    const LAYER* upper = nullptr;
    for (const auto& layer : m_pModel->layers) {
        if (layer->height < h) {
            lower = layer.get();
        } else {
            upper = layer.get();
            break;
        }
    }
    // Outside the rows the nearest row's values hold.
    if (!lower)
        lower = upper;
    if (!upper)
        upper = lower;
    auto temp = [c](const LAYER* l) {
        return c < int(l->temperatures.size()) ? l->temperatures[c] : 0.0;
    };
    const double H0 = lower->height, H1 = upper->height;
    const double P0 = lower->pressure, P1 = upper->pressure;
    const double T0 = temp(lower), T1 = temp(upper);
    const double f = H1 != H0 ? (h - H0) / (H1 - H0) : 0.0;
    // At a row's own height (f 0 or 1) that row's values are taken as they
    // are, so a bad value in the neighbouring row does not spoil them.
    double P, T;
    if (f <= 0) {
        P = P0;
        T = T0;
    } else if (f >= 1) {
        P = P1;
        T = T1;
    } else {
        P = std::pow(10.0, std::log10(P0) + (std::log10(P1) - std::log10(P0)) * f);
        T = T0 + (T1 - T0) * f;
    }
    return Sane(100 * P * kMolarMass / (kGasConstant * T));
}

double CAtm::StandardDensity(double h)
{
    if (!(h >= kLowestHeight))   // also NaN
        h = std::isnan(h) ? 0 : kLowestHeight;
    // The first layer whose top lies above h; heights above the table stay in
    // the last (isothermal) layer, where the density keeps falling.
    const StdLayer* layer = &kStdLayers[7];
    for (const StdLayer& l : kStdLayers)
        if (l.H1 > h) {
            layer = &l;
            break;
        }
    const double z = kEarthRadius * h / (kEarthRadius + h);
    const double zb = kEarthRadius * layer->H0 / (kEarthRadius + layer->H0);
    const double dz = z - zb;
    const double T = layer->T0 + layer->L * dz;
    double logP;
    if (layer->L == 0)
        logP = std::log10(layer->P0) - kG0 * kLog10E * dz / (kRAir * T);
    else
        logP = std::log10(layer->P0) - (kG0 / (kRAir * layer->L)) * std::log10((layer->T0 + layer->L * dz) / layer->T0);
    return Sane(std::pow(10.0, logP) * kMolarMass / (kGasConstant * T));
}
