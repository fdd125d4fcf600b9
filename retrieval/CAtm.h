#pragma once
// The atmosphere model: air density at a height from the built-in standard
// atmosphere or from a monthly climatology workbook (CIRA.xls beside the
// program, or a custom workbook of the same layout).
//
// Workbook layout: one sheet per month (the k-th sheet serves month k, the
// last sheet every later month); the first row names the columns, the first
// two freely, every further one a latitude in whole degrees ("-60", "0");
// each following row is a layer: height (m), pressure (hPa), then one
// temperature (K) per latitude column, in increasing height order.
#include "retrieval/ParamEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDaoFile;

// One sheet row.
struct LAYER {
    double height = 0;                 // m above sea level
    double pressure = 0;               // hPa
    std::vector<double> temperatures;  // K, one per latitude column
};

// One sheet: one month.
struct MODEL {
    std::vector<std::unique_ptr<LAYER>> layers;  // in sheet row order
    std::vector<int32_t> latitudes;              // degrees, one per temperature column
    int nLatitudes = 0;
    std::string name;                            // the sheet's name
};

class CAtm {
public:
    enum { MODE_STANDARD = 0, MODE_CIRA = 1, MODE_CUSTOM = 2 };

    CAtm();
    virtual ~CAtm();
    CAtm(const CAtm&) = delete;
    CAtm& operator=(const CAtm&) = delete;

    // Reads every sheet of the workbook into a new list of models, which then
    // replaces the current one. Returns 1 on success; 0 (the models held so
    // far kept) when the workbook cannot be opened or read, has no sheet, or
    // has a sheet with fewer than three columns or without rows.
    // A workbook that cannot be an atmosphere is refused too (0, the models
    // kept): a temperature outside 150 ... 350 K (degrees Celsius give values
    // far below), a first-row (surface) pressure outside 500 ... 1100 hPa, or
    // a pressure that does not fall from one row to the next.
    // GetLoadError() then names the sheet, the row and the value.
    int Load(const std::string& path);
    // Why the last Load returned 0; empty after a Load that succeeded.
    const std::string& GetLoadError() const { return m_strLoadError; }
    // The first value of models that no atmosphere can have, as Load refuses
    // it ("Sheet 'Jan', row 3: ..."), or an empty text.
    static std::string CheckModels(const std::vector<std::unique_ptr<MODEL>>& models);
    // The heights the chosen model covers (its first and last row); not
    // limited in the standard mode or while no model is chosen.
    MODEL_HEIGHTS SelectedHeights() const;
    // Deletes every model; no model is chosen afterwards.
    void Clear();
    // Workbook modes: chooses the model of the date's month and the latitude
    // column nearest to the latitude rounded half up. Standard mode: nothing.
    void Select(double date, double latitude);
    // Air density (kg m^-3) at a height (m): from the chosen model in the
    // workbook modes, from the standard atmosphere in mode 0 or while no
    // model is chosen.
    double Density(double height) const;
    // Density of the built-in standard atmosphere (kg m^-3) at a height (m).
    static double StandardDensity(double height);

    int GetMode() const { return m_nMode; }
    void SetMode(int mode) { m_nMode = mode; }
    const std::string& GetCustomPath() const { return m_strCustomPath; }
    void SetCustomPath(const std::string& path) { m_strCustomPath = path; }

    const std::vector<std::unique_ptr<MODEL>>& GetModels() const { return m_models; }
    const MODEL* GetSelectedModel() const { return m_pModel; }
    // Changes whenever the list of models is replaced or cleared, so that a
    // model pointer seen before can be told from a new model at the same
    // address.
    uint64_t GetModelGeneration() const { return m_nGeneration; }
    int GetSelectedColumn() const { return m_nColumn; }

private:
    static bool ReadModels(CDaoFile& book, std::vector<std::unique_ptr<MODEL>>& models);

    int m_nMode = MODE_STANDARD;
    std::vector<std::unique_ptr<MODEL>> m_models;
    const MODEL* m_pModel = nullptr;
    int m_nColumn = 0;
    uint64_t m_nGeneration = 0;
    std::string m_strCustomPath;
    std::string m_strLoadError;
};
