#pragma once
// Date values: a double counting days from 30 December 1899, the fraction
// being the time of day (the automation date convention). Negative values
// count backwards, with the fraction still meaning the time of that day.

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// Which part of a date value the date operations keep.
enum DatePart { DATE_PART_TIME = 1, DATE_PART_DATE = 2, DATE_PART_ALL = 3 };

double DateFromParts(const DateParts& p);
// Splits a date value, rounding to the nearest second.
DateParts DateToParts(double value);
// Part 1 keeps the time of day (on 30 December 1899), part 2 the date at
// midnight, any other value the whole value.
double CutDate(double value, int part);
