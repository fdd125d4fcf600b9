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
};

// caption: the column's header; text: what the cell holds after the edit;
// p: the block of the record (its entry's, or the current block);
// bckgr: the record's raw "BckGr" field.
// An empty text, or an RD1 / RD2 outside Left <= RD1 <= RD2 <= Right, puts
// the block's current value back in the caption's format. Captions without
// a rule store nothing and keep their text.
RECORD_CELL_EDIT ApplyRecordCellEdit(const std::string& caption, const std::string& text, _PARAM& p,
                                     double bckgr);

// The text of the block's value for a caption in the format the cell puts it
// back with; empty for a caption without a rule.
std::string RecordCellText(const std::string& caption, const _PARAM& p, double bckgr);
