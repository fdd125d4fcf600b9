#include "retrieval/RecordCellEdit.h"

#include "base/StrFormat.h"

#include <cstdlib>

namespace {

int32_t* IntField(const std::string& caption, _PARAM& p)
{
    if (caption == "RD1") return &p.RD1;
    if (caption == "RD2") return &p.RD2;
    if (caption == "RG1") return &p.RG1;
    if (caption == "RG2") return &p.RG2;
    if (caption == "RG3") return &p.RG3;
    if (caption == "PG") return &p.PG;
    return nullptr;
}

double* RealField(const std::string& caption, _PARAM& p, const char*& format)
{
    if (caption == "Nonlinear") { format = "%.06f"; return &p.Nonlinear; }
    if (caption == "Nonsync") { format = "%.02f"; return &p.Nonsync; }
    if (caption == "Sync") { format = "%.02f"; return &p.Sync; }
    if (caption == "CTau") { format = "%.03f"; return &p.CTau; }
    if (caption == "CLR") { format = "%.03f"; return &p.CLR; }
    return nullptr;
}

bool ChangesPreparation(const std::string& c)
{
    return c == "Base" || c == "RD1" || c == "RD2" || c == "RG1" || c == "RG2" || c == "RG3";
}

} // namespace

std::string RecordCellText(const std::string& caption, const _PARAM& block, double bckgr)
{
    _PARAM p = block;
    if (caption == "Base")
        return StrFormat("%.3f", bckgr - p.Background);
    if (int32_t* v = IntField(caption, p))
        return StrFormat("%d", *v);
    const char* format = nullptr;
    if (double* v = RealField(caption, p, format))
        return StrFormat(format, *v);
    return {};
}

RECORD_CELL_EDIT ApplyRecordCellEdit(const std::string& caption, const std::string& text, _PARAM& p,
                                     double bckgr)
{
    RECORD_CELL_EDIT r;
    r.text = text;
    const bool known = caption == "Base" || IntField(caption, p);
    const char* format = nullptr;
    if (!known && !RealField(caption, p, format))
        return r; // no rule: nothing stored, the text stays
    if (text.empty()) {
        r.text = RecordCellText(caption, p, bckgr);
        return r;
    }
    if (caption == "Base") {
        p.Background = bckgr - std::atof(text.c_str());
    } else if (int32_t* field = IntField(caption, p)) {
        const int32_t v = std::atoi(text.c_str());
        const bool inBounds = caption == "RD1"   ? (p.Left <= v && v <= p.RD2)
                              : caption == "RD2" ? (p.RD1 <= v && v <= p.Right)
                                                 : true;
        if (!inBounds) {
            r.text = StrFormat("%d", *field);
            return r;
        }
        *field = v;
    } else {
        *RealField(caption, p, format) = std::atof(text.c_str());
    }
    r.stored = true;
    r.reprepare = ChangesPreparation(caption);
    return r;
}
