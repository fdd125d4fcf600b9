#!/usr/bin/python3
"""Reads an exported results netCDF file with Python's netCDF4, as a user
without our program would, and writes what it sees for the test to compare.

Usage: read_netcdf.py FILE.nc OUT.bin

OUT.bin gets, per profile in order: its level count (int32), then its valid
backscatter, error, lidar ratio, range and height values (float32 each, as
stored). Levels past a profile's end must read as masked (_FillValue); the
heights must equal range x cos(zenith angle). Prints one JSON line with the
global attributes and a few per-profile values; exits 1 on a check that
fails, naming it.
"""
import json
import math
import sys

import netCDF4
import numpy as np


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def main():
    path, out_path = sys.argv[1], sys.argv[2]
    ds = netCDF4.Dataset(path)
    back = ds["backscatter"]
    for name in ("backscatter", "backscatter_error", "lidar_ratio", "range", "height"):
        v = ds[name]
        if v.dimensions != ("profile", "level"):
            fail(name + " dimensions " + str(v.dimensions))
        if not hasattr(v, "units") or not hasattr(v, "long_name") or not hasattr(v, "_FillValue"):
            fail(name + " lacks units, long_name or _FillValue")
    levels = ds["levels"][:]
    zenith = ds["zenith_angle"][:]
    with open(out_path, "wb") as out:
        for i in range(back.shape[0]):
            n = int(levels[i])
            row = {name: ds[name][i, :] for name in ("backscatter", "backscatter_error", "lidar_ratio", "range", "height")}
            for name, values in row.items():
                if np.ma.count_masked(values[:n]) != 0:
                    fail("profile %d: %s has masked values within its %d levels" % (i, name, n))
                if np.ma.count(values[n:]) != 0:
                    fail("profile %d: %s has values past its %d levels" % (i, name, n))
            r = np.asarray(row["range"][:n], dtype=np.float64)
            h = np.asarray(row["height"][:n], dtype=np.float64)
            expected = r * math.cos(math.radians(float(zenith[i])))
            if n and np.max(np.abs(h - expected)) > 1e-3 + 1e-6 * np.max(np.abs(expected)):
                fail("profile %d: height is not range x cos(zenith)" % i)
            out.write(np.int32(n).tobytes())
            for name in ("backscatter", "backscatter_error", "lidar_ratio", "range", "height"):
                out.write(np.asarray(row[name][:n], dtype="<f4").tobytes())
    summary = {
        "Conventions": ds.Conventions,
        "featureType": ds.featureType,
        "source_file": ds.source_file,
        "profiles": int(back.shape[0]),
        "level": int(back.shape[1]),
        "time_units": ds["time"].units,
        "time": [float(t) for t in ds["time"][:]],
        "wavelength": [float(w) for w in ds["wavelength"][:]],
        "profile_id": [str(s) for s in ds["profile_id"][:]],
        "backscatter_units": back.units,
        "lidar_ratio_units": ds["lidar_ratio"].units,
        "bad_parameters_meanings": ds["bad_parameters"].flag_meanings,
        "bad_parameters_masked": int(np.ma.count_masked(ds["bad_parameters"][:])),
    }
    print(json.dumps(summary))


main()
