#pragma once
// The texts of stored raw fields in the record table, written straight into
// a QString. They are the texts of FormatRawReal, FormatRawDate,
// FormatRawTime and FormatRawText (database/RawCellText.h), made without a
// printf and a heap string per cell: loading a raw database writes hundreds
// of thousands of them.
#include "database/CVariant.h"

#include <QString>

// The text of a single-precision value by the descriptor's decimals: 0 the
// value rounded (floor of value + 0.5); 1 to 6 that many decimals; 9 two
// decimals in exponent form; any other an empty text.
QString RecordRealText(double value, long decimals);
// A date value as "yyyy-mm-dd", or its time of day as "hh:mm:ss".
QString RecordDateText(double date);
QString RecordTimeText(double date);
// A record's number as QString::number writes it, without its detour
// through the locale's number formatting.
QString RecordNumberText(long number);
// The cell text of a value read from a column of DAO type `type` (Boolean,
// Integer, Long, Single, Date, Text, Memo, Time); empty for other types.
QString RecordCellText(const CVariant& value, short type, long decimals);
