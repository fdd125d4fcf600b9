#!/usr/bin/python3
"""Writes the sample workbooks that ship beside the program:

  samples/Config_ID.xls
      The configuration workbook. Sample stations and instruments (the
      sample raw databases use the same ones):
        station "MS": instruments "MS-0117" (532 nm, filter width 1.0 nm)
                      and "MS-0118" (1064 nm, filter width 0.5 nm)
        station "ZR": instrument "ZR-0201" (355 nm, filter width 0.3 nm)
      The filter width is the 17th data row of an instrument's column.

  samples/StandardAtmosphereModel.xls
      An atmosphere-model workbook in the monthly-climatology layout (twelve
      sheets, one per month; columns height in m, pressure in hPa, then one
      temperature column in K per latitude from -80 to 80 degrees). Its
      source is the program's built-in standard atmosphere (the eight-layer
      1976 standard-atmosphere table with the program's constants), the same
      for every month and latitude, from 0 to 95 km in 500 m steps. It is
      not a climatology; it lets the Custom mode be tried with a real file.

Run with Debian's Python (python3-xlwt): /usr/bin/python3 make_samples.py [OUTDIR]
OUTDIR defaults to the project's samples/ folder.
"""
import math
import os
import sys

xlwt = None  # imported by main(), so that --help works without it

# ---- configuration workbook --------------------------------------------------

ROW_LABELS = [
    "Wavelength, nm",
    "Polarisation",
    "Telescope diameter, mm",
    "Telescope focal length, mm",
    "Field of view, mrad",
    "Laser energy, mJ",
    "Repetition rate, Hz",
    "Beam divergence, mrad",
    "Laser-telescope offset, mm",
    "Detector",
    "Detector voltage, V",
    "Digitiser range, mV",
    "Digitiser bits",
    "Bin width, m",
    "Dead time, ns",
    "Overlap height, m",
    "Filter width, nm",        # the 17th data row: read by the program
    "Filter centre, nm",
    "Filter transmission",
    "Calibration date",
]

INSTRUMENTS = {
    "MS": [
        ("MS-0117", [532, "parallel", 200, 2000, 1.0, 30, 20, 0.5, 150, "PMT",
                     850, 100, 12, 7.5, 3.7, 600, 1.0, 532.1, 0.55, "2010-03-01"]),
        ("MS-0118", [1064, "none", 200, 2000, 1.0, 50, 20, 0.5, 150, "APD",
                     350, 100, 12, 7.5, 0, 600, 0.5, 1064.2, 0.60, "2010-03-01"]),
    ],
    "ZR": [
        ("ZR-0201", [355, "none", 300, 1500, 1.5, 20, 10, 0.3, 200, "PMT",
                     900, 500, 16, 15, 3.7, 900, 0.3, 354.8, 0.35, "2011-06-15"]),
    ],
}


def write_config(path):
    wb = xlwt.Workbook(encoding="utf-8")
    for station, instruments in INSTRUMENTS.items():
        ws = wb.add_sheet(station)
        ws.write(0, 0, "Parameter")
        for c, (reg, _) in enumerate(instruments, start=1):
            ws.write(0, c, reg)
        for r, label in enumerate(ROW_LABELS, start=1):
            ws.write(r, 0, label)
            for c, (_, values) in enumerate(instruments, start=1):
                ws.write(r, c, values[r - 1])
    wb.save(path)


# ---- model workbook ----------------------------------------------------------

# Base height, top height (geometric m), base temperature (K), lapse rate
# (K per geopotential m), base pressure (Pa): the program's table.
LAYERS = [
    (0, 11019, 288.15, -0.0065, 101325),
    (11019, 20063, 216.65, 0, 22632.28133),
    (20063, 32162, 216.65, 0.001, 5474.992145),
    (32162, 47350, 228.65, 0.0028, 868.0055979),
    (47350, 51412, 270.65, 0, 110.9070857),
    (51412, 71802, 270.65, -0.0028, 66.94257775),
    (71802, 86152, 214.65, -0.002, 3.956316223),
    (86152, 95411, 186.65, 0, 0.363403538),
]
R_E = 6356767.0
G0 = 9.80665
R_AIR = 287.05287
LOG10_E = 0.434294


def standard_t_p(h):
    """Temperature (K) and pressure (Pa) of the built-in standard atmosphere."""
    layer = next((l for l in LAYERS if l[1] > h), LAYERS[-1])
    h0, _, t0, lapse, p0 = layer
    z = R_E * h / (R_E + h)
    zb = R_E * h0 / (R_E + h0)
    dz = z - zb
    t = t0 + lapse * dz
    if lapse == 0:
        log_p = math.log10(p0) - G0 * LOG10_E * dz / (R_AIR * t)
    else:
        log_p = math.log10(p0) - (G0 / (R_AIR * lapse)) * math.log10((t0 + lapse * dz) / t0)
    return t, 10 ** log_p


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
LATITUDES = list(range(-80, 81, 10))
HEIGHTS = [500 * i for i in range(0, 191)]     # 0 ... 95 000 m


def write_model(path):
    wb = xlwt.Workbook(encoding="utf-8")
    rows = [(h,) + standard_t_p(h) for h in HEIGHTS]
    for month in MONTHS:
        ws = wb.add_sheet(month)
        ws.write(0, 0, "Height, m")
        ws.write(0, 1, "Pressure, hPa")
        for c, lat in enumerate(LATITUDES, start=2):
            ws.write(0, c, str(lat))
        for r, (h, t, p) in enumerate(rows, start=1):
            ws.write(r, 0, h)
            ws.write(r, 1, p / 100.0)
            for c in range(len(LATITUDES)):
                ws.write(r, 2 + c, round(t, 3))
    wb.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    usage = "usage: make_samples.py [OUTPUT_FOLDER]\n       make_samples.py --help\n"
    args = sys.argv[1:]
    if args and args[0] == "--help":
        sys.stdout.write(usage)
        sys.exit(0)
    if len(args) > 1 or (args and args[0].startswith("-")):
        if args and args[0].startswith("-"):
            sys.stderr.write("make_samples.py: unknown option %s\n" % args[0])
        sys.stderr.write(usage)
        sys.exit(2)
    global xlwt
    import xlwt as xlwt_module
    xlwt = xlwt_module
    out = args[0] if args else os.path.join(here, "..", "..", "samples")
    os.makedirs(out, exist_ok=True)
    write_config(os.path.join(out, "Config_ID.xls"))
    write_model(os.path.join(out, "StandardAtmosphereModel.xls"))


if __name__ == "__main__":
    main()
