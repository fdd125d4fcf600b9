#!/usr/bin/python3
"""Model workbooks for the atmosphere-model tests (python3-xlwt).

usage: make_atm_fixtures.py OUTDIR

atm_months.xls   three sheets (months 1..3). Rows: heights 0, 1000, 1000,
                 2000 m with pressures 1000, 500, 400, 250 hPa; the
                 temperature in column k of row r is 250 + 10*r + k (K).
                 Latitude headers per sheet:
                   M1: 30 47 48 60 -47   M2: 30 60   M3: 120 150
atm_two_columns.xls  a sheet with only height and pressure
atm_no_rows.xls      a sheet with a header row only
atm_bad_values.xls   a sheet with zero and negative pressures
atm_broken_NAME.xls  one sheet, named NAME, that cannot be an atmosphere
                     (BROKEN below: heights, pressures, temperatures per row)
"""
import os
import sys

import xlwt

HEIGHTS = [0, 1000, 1000, 2000]
PRESSURES = [1000, 500, 400, 250]


def sheet(wb, name, latitudes, heights=HEIGHTS, pressures=PRESSURES):
    ws = wb.add_sheet(name)
    ws.write(0, 0, "Height")
    ws.write(0, 1, "Pressure")
    for k, lat in enumerate(latitudes):
        ws.write(0, 2 + k, str(lat))
    for r, (h, p) in enumerate(zip(heights, pressures)):
        ws.write(r + 1, 0, h)
        ws.write(r + 1, 1, p)
        for k in range(len(latitudes)):
            ws.write(r + 1, 2 + k, 250 + 10 * r + k)


# Each broken workbook differs from a good one (0, 1000, 2000 m; 1000, 900,
# 800 hPa; 288, 281.5, 275 K) in one value.
BROKEN = {
    "Celsius": ([0, 1000, 2000], [1000, 900, 800], [15, 8.5, 2]),
    "Hot": ([0, 1000, 2000], [1000, 900, 800], [288, 281.5, 351]),
    "Cold": ([0, 1000, 2000], [1000, 900, 800], [288, 149.5, 275]),
    "LowSurface": ([0, 1000, 2000], [450, 400, 350], [288, 281.5, 275]),
    "HighSurface": ([0, 1000, 2000], [1200, 900, 800], [288, 281.5, 275]),
    "Rising": ([0, 1000, 2000], [1000, 900, 950], [288, 281.5, 275]),
    "Flat": ([0, 1000, 2000], [1000, 900, 900], [288, 281.5, 275]),
}


def broken(out, name, heights, pressures, temperatures):
    wb = xlwt.Workbook()
    ws = wb.add_sheet(name)
    for c, text in enumerate(["Height", "Pressure", "0", "45"]):
        ws.write(0, c, text)
    for r, (h, p, t) in enumerate(zip(heights, pressures, temperatures)):
        ws.write(r + 1, 0, h)
        ws.write(r + 1, 1, p)
        ws.write(r + 1, 2, 280.0)  # a good column before the broken one
        ws.write(r + 1, 3, t)
    wb.save(os.path.join(out, "atm_broken_%s.xls" % name))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    wb = xlwt.Workbook()
    sheet(wb, "M1", [30, 47, 48, 60, -47])
    sheet(wb, "M2", [30, 60])
    sheet(wb, "M3", [120, 150])
    wb.save(os.path.join(out, "atm_months.xls"))

    wb = xlwt.Workbook()
    ws = wb.add_sheet("Short")
    ws.write(0, 0, "Height")
    ws.write(0, 1, "Pressure")
    ws.write(1, 0, 0)
    ws.write(1, 1, 1000)
    wb.save(os.path.join(out, "atm_two_columns.xls"))

    wb = xlwt.Workbook()
    sheet(wb, "Header", [0, 45], heights=[], pressures=[])
    wb.save(os.path.join(out, "atm_no_rows.xls"))

    wb = xlwt.Workbook()
    sheet(wb, "Bad", [0], heights=[0, 1000, 2000], pressures=[0, -5, 100])
    wb.save(os.path.join(out, "atm_bad_values.xls"))

    for name, (heights, pressures, temperatures) in BROKEN.items():
        broken(out, name, heights, pressures, temperatures)


if __name__ == "__main__":
    main()
