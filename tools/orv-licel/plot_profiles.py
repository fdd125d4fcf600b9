#!/usr/bin/python3
"""Draws the analog and photon-counting profiles of one record before and
after the import corrections, from the CSV the Licel bursts test writes
(range_m, analog_mV_before, analog_mV_after, pc_counts_before,
pc_counts_after).

    plot_profiles.py PROFILES.csv OUT.png [TITLE]
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

BIN_TIME_NS = 2 * 7.5 / 299792458.0 * 1e9


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cols = {}
    with open(sys.argv[1], newline="") as f:
        for row in csv.DictReader(f):
            for k, v in row.items():
                cols.setdefault(k, []).append(float(v))
    z = [r / 1000 for r in cols["range_m"]]
    fig, (an, pc) = plt.subplots(1, 2, figsize=(12, 5))
    an.plot(z, cols["analog_mV_before"], label="before", lw=2)
    an.plot(z, cols["analog_mV_after"], label="after", lw=1, ls="--")
    an.set_yscale("log")
    an.set_xlabel("range (km)")
    an.set_ylabel("analog, mV per shot")
    an.set_title("532 nm analog (BT3)")
    an.legend()
    to_mhz = 1e3 / BIN_TIME_NS
    pc.plot(z, [v * to_mhz for v in cols["pc_counts_before"]], label="before: measured")
    pc.plot(z, [v * to_mhz for v in cols["pc_counts_after"]], label="after: dead time corrected")
    pc.axhline(10, color="grey", ls=":", label="10 MHz (linear below)")
    pc.set_yscale("log")
    pc.set_xlabel("range (km)")
    pc.set_ylabel("photon counting, MHz")
    pc.set_title("532 nm photon counting (BC3)")
    pc.legend()
    for a in (an, pc):
        a.set_xlim(0, 30)
        a.grid(True, which="both", alpha=0.3)
    if len(sys.argv) > 3:
        fig.suptitle(sys.argv[3])
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=90)


if __name__ == "__main__":
    main()
