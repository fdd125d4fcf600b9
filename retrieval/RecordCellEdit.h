#pragma once
// The rules of an edited parameter cell of the record table (every caption
// except "Mark"): what the typed text stores into the record's block and
// which text the cell keeps.
#include "retrieval/Param.h"

#include <string>

struct RECORD_CELL_EDIT {
    std::string text;       // the cell's final text
    bool stored = false;    // a value went into the block
    bool reprepare = false; // the record's signal must be prepared again
    bool refused = false;   // no number could be read from the text
    std::string message;    // why it was refused (plain text), else empty
};

// caption: the column's header; text: what the cell holds after the edit;
// p: the block of the record (its entry's, or the current block);
// bckgr: the record's raw "BckGr" field; previous: the cell's text before
// the edit.
// An empty text, or an RD1 / RD2 outside Left <= RD1 <= RD2 <= Right, puts
// the block's current value back in the caption's format. Captions without
// a rule store nothing and keep their text.
// The value is the number at the start of the text (what atof / atoi read).
// The cell must show the value in use, so a text from which no finite
// number can be read is refused (nothing stored, previous text back, a
// message), and a text with anything besides its number ("1,5",
// "2.5abc", " 7") is replaced by the number read, written so that reading
// it back gives exactly the same value.
RECORD_CELL_EDIT ApplyRecordCellEdit(const std::string& caption, const std::string& text, _PARAM& p,
                                     double bckgr, const std::string& previous = std::string());

// The leading number of a text as atof reads it. ok is false when nothing
// is read or the value is not finite; exact is true when the text is the
// number and nothing else.
struct LEADING_NUMBER {
    double value = 0;
    bool ok = false;
    bool exact = false;
};
LEADING_NUMBER ReadLeadingReal(const std::string& text);
// The same for integers as atoi reads them; a value outside the 32-bit
// range is not ok.
LEADING_NUMBER ReadLeadingInt(const std::string& text);
// The shortest "%.*g" text that reads back as exactly v.
std::string ExactRealText(double v);

// The text of the block's value for a caption in the format the cell puts it
// back with; empty for a caption without a rule.
std::string RecordCellText(const std::string& caption, const _PARAM& p, double bckgr);
