#!/usr/bin/python3
"""The LALINET synthetic case at 355 nm through orv-licel and orv-process.

usage: lalinet_through_orv_process.py BUILD_DIR OUT_DIR [PLOT.png]

Imports holger-poisson-S1k-bg1e0.licel with orv-licel, writes a program
folder (a Config_ID.xls with the station's 355 nm receiver, a custom model
workbook from the solution's pressure and temperature converted from degC to
K), runs orv-process with the Fernald library and a --params file (interval,
reference point and backscatter, lidar ratio 28 sr, Base), reads the row back
with mdb-json (mdbtools) and compares the extinction with the solution.
"""
import base64, json, math, os, shutil, struct, subprocess, sys
import xlwt

build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shared = os.environ.get("ORV_SHARED_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../shared")) + "/corpus"
licel = shared + "/licel/lalinet-synthetic/holger-poisson-S1k-bg1e0.licel"
text = shared + "/lalinet/holger-poisson-S1k-bg1e0.txt"
solf = shared + "/lalinet/355_lalinet_solution.txt"
prog = build + "/program"
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out + "/raw")

def table(path):
    rows = []
    for line in open(path):
        try:
            rows.append([float(x) for x in line.split()])
        except ValueError:
            pass
    return rows

sol = [r for r in table(solf) if len(r) >= 7]
sig = [r for r in table(text) if len(r) >= 2]

# 1. Import.
r = subprocess.run([prog + "/orv-licel", "--station", "LA", "--channels", "355.o", "--config", "/dev/null",
                    out + "/raw", licel], capture_output=True, text=True)
print("orv-licel:", r.returncode, r.stdout.strip(), r.stderr.strip().replace("\n", " | "))
raw = [out + "/raw/" + f for f in os.listdir(out + "/raw") if f.endswith(".mdb")][0]
row = json.loads(subprocess.run(["mdb-json", raw, "Specific"], capture_output=True, text=True).stdout.splitlines()[0])

def blob(v):
    # mdb-json writes binary columns as base64 text (or hex in older versions)
    try:
        return base64.b64decode(v, validate=True)
    except Exception:
        return bytes.fromhex(v)

# Column names of the raw "Specific" table, by the raw catalogue.
cols = {k: v for k, v in row.items()}
print("raw columns:", sorted(cols)[:8], "...")

data = struct.unpack("<%df" % (len(blob(row["OLEData"]["$binary"])) // 4), blob(row["OLEData"]["$binary"]))
n = len(data)
k = sum(data) / sum(s[1] for s in sig[:n])
nominal = 1e3 * k          # the text file's background of 10^0 x 1000, in the record's units
bckgr = row["Background"]
base = bckgr - nominal
print("bins %d, BckGr %.6g, nominal background %.6g, Base %.6g" % (n, bckgr, nominal, base))

# 2. The program folder: the station's receiver (filter width 20 nm gives the
# solution's molecular lidar ratio of 8.506 sr at 355 nm) and the model.
pdir = out + "/program"
os.makedirs(pdir + "/lib")
for f in os.listdir(prog + "/lib"):
    os.symlink(prog + "/lib/" + f, pdir + "/lib/" + f)
wb = xlwt.Workbook()
ws = wb.add_sheet("LA")
ws.write(0, 0, "Parameter")
ws.write(0, 1, "LA-BT0")
for r in range(1, 21):
    ws.write(r, 0, "row %d" % r)
    ws.write(r, 1, 20.0 if r == 17 else 0)
wb.save(pdir + "/Config_ID.xls")

wb = xlwt.Workbook()
ws = wb.add_sheet("Lalinet")
for c, t in enumerate(["Height", "Pressure", "-35"]):
    ws.write(0, c, t)
# The solution starts at 7.5 m; a row at the ground (0 m) continues it with
# the scale height of its first two rows, so the model covers the station.
(p0, t0, z0), (p1, z1) = (sol[0][0], sol[0][1], sol[0][6]), (sol[1][0], sol[1][6])
H = (z1 - z0) / math.log(p0 / p1)
rows = [(0.0, p0 * math.exp(z0 / H), t0 + 273.15)] + [(s[6], s[0], s[1] + 273.15) for s in sol]
for r, (z, p, t) in enumerate(rows, start=1):
    ws.write(r, 0, z)
    ws.write(r, 1, p)
    ws.write(r, 2, t)
wb.save(out + "/lalinet_model.xls")
# The same workbook in degrees Celsius, as the solution gives it: refused.
wb = xlwt.Workbook()
ws = wb.add_sheet("Lalinet")
for c, t in enumerate(["Height", "Pressure", "-35"]):
    ws.write(0, c, t)
for r, s in enumerate(sol, start=1):
    ws.write(r, 0, s[6]); ws.write(r, 1, s[0]); ws.write(r, 2, s[1])
wb.save(out + "/lalinet_model_celsius.xls")

# 3. The run: the interval 27 ... 866 (405 m ... 12 990 m, above the overlap),
# the reference at bin 799 with the solution's backscatter there, 28 sr.
left, right, nr = 27, 866, 799
br = sol[nr][3] / 28.0
with open(out + "/choices.csv", "w") as f:
    f.write("record,Left,Right,nr,p,br,Base,teta,dbr,fi\n")
    f.write("0,%d,%d,%d,28,%.17g,%.17g,0,0,0\n" % (left, right, nr, br, base))
print(open(out + "/choices.csv").read().strip())

def process(model, results):
    cmd = [prog + "/orv-process", "--program-dir", pdir, "--lib", pdir + "/lib/orvproc_fernald.so",
           "--model", "custom:" + model, "--set", "w_p=0.5", "--params", out + "/choices.csv",
           "--results", results, "--json", "--quiet", raw]
    r = subprocess.run(cmd, capture_output=True, text=True)
    print("$", " ".join(c if " " not in c and "#" not in c else "'%s'" % c for c in cmd[1:]).replace(out, "OUT"))
    print("  exit", r.returncode, r.stdout.strip(), r.stderr.strip())
    return r

refused = process(out + "/lalinet_model_celsius.xls", out + "/refused.mdb")
if refused.returncode != 1 or "Sheet 'Lalinet', row 2: temperature 0" not in refused.stderr \
        or "degrees Celsius" not in refused.stderr or os.path.exists(out + "/refused.mdb"):
    sys.exit("FAIL: the workbook in degrees Celsius was not refused as it should be")
r = process(out + "/lalinet_model.xls", out + "/results.mdb")
res = json.loads(subprocess.run(["mdb-json", out + "/results.mdb", "Specific"], capture_output=True,
                                text=True).stdout.splitlines()[0])
m = right - left + 1
d = blob(res["OLE_01"]["$binary"])
bsc = struct.unpack("<%df" % m, d[:4 * m])
lr = struct.unpack("<%df" % m, blob(res["OLE_02"]["$binary"]))
print("row: Left %s Right %s Refferer %s LR %s Evaluation %s BadParameters %s RetrievalFault %s Calibrated %s"
      % (res["SHORT_01"], res["SHORT_02"], res["SHORT_03"], res["FLOAT_08"], res["TEXT_08"], res["BOOL_01"],
         res["BOOL_02"], res["BOOL_03"]))

def deviation(z0, z1, shift=0.0):
    worst, total, count = 0.0, 0.0, 0
    for j in range(m):
        i = left + j
        z = sig[i][0]
        if z < z0 or z > z1:
            continue
        alpha = lr[j] * bsc[j]
        rel = alpha / sol[i][3] - 1
        worst, total, count = max(worst, abs(rel)), total + rel, count + 1
    return worst, total / count, count

with open(out + "/extinction.tsv", "w") as f:
    f.write("bin\tfile_altitude_m\tprogram_range_m\textinction\tsolution\trelative\thalf_bin_factor\n")
    for j in range(m):
        i = left + j
        alpha = lr[j] * bsc[j]
        # The program ranges bin i at 15 i m, the file's bin centre is 15 (i + 1/2) m:
        # P z^2 is then too small by (i / (i + 1/2))^2.
        f.write("%d\t%.1f\t%.1f\t%.6e\t%.6e\t%+.5f\t%.5f\n" % (i, sig[i][0], 15.0 * i, alpha, sol[i][3],
                                                              alpha / sol[i][3] - 1, (i / (i + 0.5)) ** 2))
for z0, z1 in [(600, 1450), (450, 1450)]:
    w, mean, c = deviation(z0, z1)
    print("extinction %.2f-%.2f km against the solution: %d bins, mean %+.4f, worst %.4f" % (z0 / 1e3, z1 / 1e3, c,
                                                                                         mean, w))
for zk in (0.6, 0.8, 1.0, 1.2, 1.4):
    i = int(round((zk * 1000 - 7.5) / 15))
    j = i - left
    print("  %.1f km: extinction %.4e, solution %.4e, relative %+.4f, half-bin factor (i/(i+1/2))^2 - 1 = %+.4f"
          % (zk, lr[j] * bsc[j], sol[i][3], lr[j] * bsc[j] / sol[i][3] - 1, (i / (i + 0.5)) ** 2 - 1))

asis = [lr[j] * bsc[j] for j in range(m)]

# 4. How much of that is the half-bin range convention: the same record with
# its signal above the background multiplied by ((i + 1/2) / i)^2, so that the
# program's P (15 i)^2 equals the file's P (15 (i + 1/2))^2, written as a raw
# database of its own with orv-mdb and run through orv-process the same way.
mdb = build + "/tools/orv-mdb"
schema = {"tables": []}
for t in ("General", "Specific"):
    fields = []
    for line in subprocess.run([mdb, "schema", raw, t], capture_output=True, text=True).stdout.splitlines():
        name, typ, size, attr = line.split("\t")
        fields.append({"name": name, "type": int(typ), "size": int(size), "attributes": int(attr)})
    schema["tables"].append({"name": t, "fields": fields})
os.makedirs(out + "/fixed")
fixed = out + "/fixed/" + os.path.basename(raw)
json.dump(schema, open(out + "/schema.json", "w"))
subprocess.run([mdb, "create", fixed, out + "/schema.json"], check=True)
for t in ("General", "Specific"):
    lines = subprocess.run([mdb, "export", raw, t], capture_output=True, text=True).stdout.splitlines()
    rows_out = []
    for line in lines:
        rec = json.loads(line)
        if t == "Specific":
            d = [0.0] + [(v - nominal) * ((i + 0.5) / i) ** 2 + nominal for i, v in enumerate(data) if i > 0]
            rec["OLEData"] = {"$binary": base64.b64encode(struct.pack("<%df" % n, *d)).decode()}
        rows_out.append(json.dumps(rec))
    subprocess.run([mdb, "append", fixed, t], input="\n".join(rows_out) + "\n", text=True, check=True)
raw_saved = raw
raw = fixed
process(out + "/lalinet_model.xls", out + "/results_fixed.mdb")
res = json.loads(subprocess.run(["mdb-json", out + "/results_fixed.mdb", "Specific"], capture_output=True,
                                text=True).stdout.splitlines()[0])
d = blob(res["OLE_01"]["$binary"])
bsc = struct.unpack("<%df" % m, d[:4 * m])
lr = struct.unpack("<%df" % m, blob(res["OLE_02"]["$binary"]))
for z0, z1 in [(600, 1450), (450, 1450)]:
    w, mean, c = deviation(z0, z1)
    print("range-corrected signal: extinction %.2f-%.2f km: %d bins, mean %+.4f, worst %.4f" % (z0 / 1e3, z1 / 1e3,
                                                                                             c, mean, w))
for zk in (0.6, 1.0, 1.4):
    i = int(round((zk * 1000 - 7.5) / 15))
    print("  %.1f km: relative %+.4f" % (zk, lr[i - left] * bsc[i - left] / sol[i][3] - 1))

fixedAlpha = [lr[j] * bsc[j] for j in range(m)]

# The checks: within 2 % of the solution over 0.6 ... 1.45 km as the program
# ranges its bins, within 0.5 % once the signal is range-corrected (what is
# left is then the half-bin offset's share).
asisWorst = max(abs(asis[j] / sol[left + j][3] - 1) for j in range(m) if 600 <= sig[left + j][0] <= 1450)
fixedWorst = max(abs(fixedAlpha[j] / sol[left + j][3] - 1) for j in range(m) if 600 <= sig[left + j][0] <= 1450)
print("worst deviation over 0.6-1.45 km: %.4f as ranged, %.4f range-corrected" % (asisWorst, fixedWorst))
if not (asisWorst <= 0.02 and fixedWorst <= 0.005):
    sys.exit("FAIL: the extinction is not within the solution's tolerance")
if len(sys.argv) < 4:
    sys.exit(0)
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
z = [sig[left + j][0] / 1e3 for j in range(m)]
fig, (a1, a2) = plt.subplots(1, 2, figsize=(11, 5))
a1.plot([sol[left + j][3] * 1e3 for j in range(m)], z, "k-", lw=2, label="solution")
a1.plot([v * 1e3 for v in asis], z, "c-", label="orv-process (bin i at 15 i m)")
a1.plot([v * 1e3 for v in fixedAlpha], z, "r--", label="signal range-corrected to bin centres")
a1.set_xlabel("aerosol extinction, 1/km"); a1.set_ylabel("altitude, km"); a1.set_ylim(0, 3)
a1.legend(fontsize=8); a1.set_title("LALINET synthetic, 355 nm, Fernald, S = 28 sr")
nz = [j for j in range(m) if sol[left + j][3] > 1e-5]
a2.plot([100 * (asis[j] / sol[left + j][3] - 1) for j in nz], [z[j] for j in nz], "c-", label="orv-process")
a2.plot([100 * (fixedAlpha[j] / sol[left + j][3] - 1) for j in nz], [z[j] for j in nz], "r--",
        label="range-corrected")
a2.plot([100 * (((left + j) / (left + j + 0.5)) ** 2 - 1) for j in range(m)], z, "g:", label="(i/(i+1/2))^2 - 1")
a2.axhspan(0.6, 1.45, color="0.9"); a2.axvline(-2, color="0.5", lw=0.5); a2.axvline(2, color="0.5", lw=0.5)
a2.set_xlim(-4, 2); a2.set_ylim(0, 3); a2.set_xlabel("deviation from the solution, %"); a2.legend(fontsize=8)
a2.set_title("0.6-1.45 km shaded (where the solution has aerosol)")
fig.tight_layout()
fig.savefig(sys.argv[3], dpi=90)
