#!/usr/bin/python3
"""Plots two profiles of a netCDF file exported by `orv-results export
--netcdf`, read with Python's netCDF4 alone (no part of Orvane needed).

Usage: plot_profiles.py FILE.nc OUT.png [PROFILE PROFILE [TOP_KM]]
(the profile numbers default to 0 and 1, the first two rows exported; the
plot reaches TOP_KM above sea level, 8 km by default, where the far range's
noise would hide the rest)
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import netCDF4
import numpy as np


def main():
    if len(sys.argv) not in (3, 5, 6):
        sys.exit(__doc__)
    path, out = sys.argv[1], sys.argv[2]
    chosen = [int(a) for a in sys.argv[3:5]] or [0, 1]
    top = float(sys.argv[5]) if len(sys.argv) == 6 else 8.0
    ds = netCDF4.Dataset(path)
    times = netCDF4.num2date(ds["time"][:], ds["time"].units, only_use_cftime_datetimes=False)
    fig, axes = plt.subplots(1, 2, figsize=(10, 6), sharey=True)
    shown = []
    for i in chosen:
        # Levels past a profile's end are masked (_FillValue); heights above sea level.
        height = (ds["height"][i, :] + ds["station_altitude"][i]) / 1000.0
        back = ds["backscatter"][i, :].astype(np.float64) * 1e6
        err = ds["backscatter_error"][i, :].astype(np.float64) * 1e6
        inside = np.ma.filled(height <= top, False)
        shown.append(np.ma.compressed(back[inside] + err[inside]))
        shown.append(np.ma.compressed(back[inside] - err[inside]))
        label = "%s, %g nm, %s" % (ds["source_id"][i], ds["wavelength"][i], times[i].strftime("%Y-%m-%d %H:%M"))
        line, = axes[0].plot(back, height, lw=0.8, label=label)
        axes[0].fill_betweenx(height, back - err, back + err, color=line.get_color(), alpha=0.25, lw=0)
        axes[1].plot(ds["lidar_ratio"][i, :], height, lw=1.2, color=line.get_color(), label=label)
    axes[0].set_xlabel("aerosol backscatter (Mm$^{-1}$ sr$^{-1}$), band: its error")
    axes[0].set_ylabel("height above sea level (km)")
    axes[1].set_xlabel("lidar ratio (%s)" % ds["lidar_ratio"].units)
    axes[0].axvline(0, color="grey", lw=0.5)
    axes[0].legend(loc="upper right", fontsize=8)
    axes[0].set_ylim(0, top)
    values = np.concatenate(shown)
    if values.size:
        low, high = np.percentile(values, [0.5, 99.5])
        pad = 0.1 * (high - low)
        axes[0].set_xlim(low - pad, high + pad)
    for ax in axes:
        ax.grid(alpha=0.3)
    fig.suptitle("%s: %s (%s)" % (ds.station, ds.source_file, ds.Conventions), fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


main()
