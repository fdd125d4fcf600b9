#pragma once
// Checks of a raw record's numbers before anything is prepared from them:
// a number no measurement can have (not finite, a step or wavelength that
// is not positive, a date outside the years 100 ... 9999) stops the record
// from being prepared or processed, and bins before the first gate are not
// shown. The functions return the texts; the window shows them.
#include "retrieval/SignalPrep.h"

#include <cstdint>
#include <string>

// The rule for one raw field, by its display name in the field catalogue:
// "Step" and "Lambda" must be above 0; "Date", "Time", "StartDateTime",
// "StopDateTime", "StopDate" and "Stop" (days from 30 December 1899) must
// lie in the years 100 ... 9999; every field must be a finite number.
// Zero and negative zenith angles, altitudes, backgrounds and latitudes
// are valid. Returns the message naming the field and its value, e.g.
//   "Step = -7.5 must be above 0."
//   "Zenith = nan is not a finite number."
//   "Date = 1e+12 is outside the years 100 to 9999."
// or an empty text when the value is possible.
std::string ImpossibleFieldMessage(const std::string& field, double value);

// The first impossible number of a record, checked in the order Step,
// Lambda, Zenith, Altitude, BckGr, Latitude, Date; empty when there is
// none. latitude: the "Latitude" field; date: the "Date" field as stored
// (the whole value, days from 30 December 1899).
std::string ImpossibleRecordMessage(const RAW_RECORD_FIELDS& raw, double latitude, double date);

// The bins of a record that are shown and prepared. Bins below 0 lie before
// the first gate and are dropped: first = max(N1, 0), last = N2. When bins
// are dropped, message says which bins are shown, e.g.
//   "Bins -32768 to -1 lie before the first gate: bins 0 to 32767 are shown."
//   "Bins -20 to -5 lie before the first gate: no bins are shown."
// (the second with first > last). A record with N2 below N1 comes back
// unchanged and without a message.
struct RECORD_BINS {
    int32_t first = 0, last = -1;
    std::string message;
};
RECORD_BINS ShownRecordBins(int32_t n1, int32_t n2);
