// Draws one synthetic case inverted by the three processing libraries:
// the true aerosol backscatter, the Fernald and the iteration solutions with
// a preset lidar ratio that is wrong, and the Klett solution calibrated with
// the true optical depth. Writes a PNG (height upwards, backscatter across).
#include "retrieval/Param.h"
#include "tests/proclib/ProcLibKit.h"
#include "tests/proclib/ForwardModel.h"
#include "tools/proclib-plot/PngWriter.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using orvtest::FortDllFn;

// 5 x 7 glyphs of the characters the plot writes, one row per byte.
const std::map<char, std::array<uint8_t, 7>>& Font() {
    // Bit 16 of a row byte is the leftmost of the five columns and bit 1 the rightmost: 14 = 01110
    // sets the middle three. There are no lower-case letters and no J, Q, V, X or Z; a label that
    // needs one needs a new entry here.
    static const std::map<char, std::array<uint8_t, 7>> f = {
        {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
        {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
        {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
        {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
        {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
        {'.', {0, 0, 0, 0, 0, 12, 12}},      {'=', {0, 0, 31, 0, 31, 0, 0}},
        {'/', {1, 1, 2, 4, 8, 16, 16}},      {'(', {2, 4, 8, 8, 8, 4, 2}},
        {')', {8, 4, 2, 2, 2, 4, 8}},        {' ', {0, 0, 0, 0, 0, 0, 0}},
        {'-', {0, 0, 0, 31, 0, 0, 0}},       {'A', {14, 17, 17, 31, 17, 17, 17}},
        {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
        {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}},
        {'F', {31, 16, 16, 30, 16, 16, 16}}, {'G', {14, 17, 16, 23, 17, 17, 15}},
        {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
        {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
        {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
        {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
        {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
        {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
        {'W', {17, 17, 17, 21, 21, 21, 10}}, {'Y', {17, 17, 10, 4, 4, 4, 4}},
    };
    return f;
}

// x and y are the top left corner of the first glyph. Each set bit becomes a square of scale x
// scale pixels, so at scale 2 a glyph is 10 pixels wide and 14 high.
void Text(RgbImage& img, int x, int y, const std::string& s, uint32_t colour, int scale = 2) {
    for (char ch : s) {
        auto it = Font().find(ch);
        if (it != Font().end())
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 5; ++c)
                    if (it->second[size_t(r)] & (16 >> c))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                img.Set(x + c * scale + dx, y + r * scale + dy, colour);
        // Five columns and one of spacing. A character without a glyph advances too, so it shows
        // as a gap.
        x += 6 * scale;
    }
}

// Walks the longer of the two extents in steps of less than one pixel, so the line has no holes.
// The added 1 keeps steps above zero when both ends coincide. Each point is a cross of 2 * (width
// / 2) + 1 pixels each way: width 7 gives 7, but width 2 gives 3. Parts outside the picture are
// dropped by Set.
void Line(RgbImage& img, double x0, double y0, double x1, double y1, uint32_t colour, int width) {
    const int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const int x = int(std::lround(x0 + t * (x1 - x0))), y = int(std::lround(y0 + t * (y1 - y0)));
        for (int d = -(width / 2); d <= width / 2; ++d) {
            img.Set(x + d, y, colour);
            img.Set(x, y + d, colour);
        }
    }
}

// The library's FORT_DLL, loaded as the tests load it; null (with a message)
// when it is missing.
FortDllFn Load(const char* name) {
    const orvtest::ProcLib& lib = orvtest::LoadProcLib(name);
    if (!lib.Ok())
        std::fprintf(stderr, "proclib-plot: cannot load %s\n", lib.path.c_str());
    return lib.Ok() ? lib.fortDll : nullptr;
}

// The result of one inversion: its output profiles, indexed by bin like the signal, and its own
// copy of the parameter block, from which the calibrated values are read after the call.
struct Run {
    std::vector<double> bsc, err, lr;
    _PARAM prm{};
};

} // namespace

// Exit codes: 0 for success or help, 1 when a library is missing or the picture cannot be written,
// 2 for a wrong command line.
int main(int argc, char** argv) {
    const char* usage = "usage: proclib-plot [OUTPUT.png]\n"
                        "       proclib-plot --help\n"
                        "Without OUTPUT the picture goes to proclib-plot.png in the build folder.\n";
    if (argc > 1 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 2 || (argc > 1 && argv[1][0] == '-')) {
        if (argc > 1 && argv[1][0] == '-')
            std::fprintf(stderr, "proclib-plot: unknown option %s\n", argv[1]);
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string out = argc > 1 ? argv[1] : std::string(ORV_BINARY_DIR) + "/proclib-plot.png";
    // All three are loaded before the test, so that one run names every library that is missing.
    FortDllFn fernald = Load("fernald"), klett = Load("klett"), iteration = Load("iteration");
    if (!fernald || !klett || !iteration)
        return 1;

    // 532 nm, 7.5 m bins, a boundary layer and an elevated layer, 60 sr;
    // photon counting with 600 shots on a background of 5 counts per shot.
    const double step = 7.5, sTrue = 60.0, sPreset = 40.0;
    orvtest::Atmosphere atm;
    atm.mol = orvtest::Molecular::At(532);
    // Backscatter per m sr at height z in metres. The tanh term falls from about 2.5e-6 near the
    // ground through 1.25e-6 at 1400 m to nearly zero; the Gaussian term adds a layer that peaks
    // with 1.5e-6 at 3200 m.
    atm.aerosol = [](double z) {
        return 2.5e-6 * 0.5 * (1 - std::tanh((z - 1400) / 150)) +
               1.5e-6 * std::exp(-0.5 * std::pow((z - 3200) / 250, 2));
    };
    atm.lidarRatio = [sTrue](int) { return sTrue; };
    // 8000 / 7.5 is cut to 1066, so there are 1067 bins, the last at 7995 m.
    const int nBins = int(8000 / step) + 1;
    orvtest::Synthetic syn = orvtest::MakeSignal(atm, step, nBins, 3e14);
    // The noise goes into a copy; syn keeps the signal as it was made.
    std::vector<double> signal = syn.signal;
    // The fixed seed repeats the same random sequence in every run, so that pictures can be
    // compared.
    std::mt19937_64 rng(7);
    orvtest::AddCountingNoise(signal, 5.0, 600, rng);

    _PARAM base{};
    base.Step = step;
    base.Lambda = 532;
    base.Flashes = 600;
    base.Background = 5.0;
    base.N1 = 0;
    base.N2 = nBins - 1;
    base.Left = 10;
    base.Right = nBins - 1;
    // 7000 / 7.5 is cut to bin 933, at 6997.5 m. The same index is used below for the true optical
    // depth, so the two must stay together.
    base.nr = int(7000 / step);
    base.p = sPreset;
    base.teta = 5.0;
    base.dbr = 1e-8;
    base.MolLidarRatio = syn.MolLidarRatio;
    base.w_p = 0.2;
    base.d_tau = 0.01;
    base.cf_pl = base.cf_br = 1.0;
    base.p_min = 0.4;
    base.p_max = 4.0;
    base.bs_min = -2.0;
    base.bs_max = 2.0;
    base.effect = 1.0;

    // Runs one library on the shared signal. It works on a copy of base, so values that one
    // library writes into its parameters do not reach the next run. Only the klett call is given
    // the optical depth of the synthetic case; the other two pass 0.
    auto invert = [&](FortDllFn f, double ctau) {
        Run r;
        r.prm = base;
        r.prm.CTau = ctau;
        std::vector<double> zeros(size_t(nBins), 0.0);
        std::vector<int32_t> acc(size_t(nBins), 0);
        double ranges[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
        r.bsc = r.err = r.lr = zeros;
        std::vector<double> zen = zeros, js = zeros, jb = zeros;
        // The pointers are moved on to bin Left, so element 0 of what the library sees is bin 10
        // here. The vectors still have nBins elements, which lets results be indexed by the
        // absolute bin.
        const size_t o = size_t(base.Left);
        f(signal.data() + o, syn.molecular.data() + o, r.bsc.data() + o, r.err.data() + o, &r.prm,
          zen.data() + o, js.data() + o, acc.data() + o, jb.data() + o, ranges, r.lr.data() + o);
        return r;
    };
    const Run rf = invert(fernald, 0.0);
    const Run rk = invert(klett, syn.VerticalTau(base.nr, 0.0));
    const Run ri = invert(iteration, 0.0);

    // Plot: height 0 ... 6 km upwards, backscatter -0.5 ... 4.5 per Mm sr across.
    RgbImage img(900, 700);
    const int x0 = 110, x1 = 860, y0 = 640, y1 = 40;
    const double bMin = -0.5, bMax = 4.5, hMax = 6.0;
    // px takes backscatter per m sr and py takes height in km. 2e-6 becomes 2 per Mm sr and lands
    // at 110 + 2.5 / 5 * 750 = 485; 3 km lands at 640 - 0.5 * 600 = 340. Zero backscatter is at
    // 185, right of the axis, which leaves room for negative values.
    auto px = [&](double b) { return x0 + (b * 1e6 - bMin) / (bMax - bMin) * (x1 - x0); };
    auto py = [&](double h) { return y0 - h / hMax * (y0 - y1); };
    for (int t = 0; t <= 6; ++t) {
        Line(img, x0, py(t), x1, py(t), 0xe0e0e0, 1);
        // Half the 14-pixel glyph height is taken off to centre the digit on its grid line.
        Text(img, x0 - 30, int(py(t)) - 7, std::to_string(t), 0x000000);
    }
    for (int t = 0; t <= 4; ++t) {
        Line(img, px(t * 1e-6), y0, px(t * 1e-6), y1, 0xe0e0e0, 1);
        Text(img, int(px(t * 1e-6)) - 5, y0 + 10, std::to_string(t), 0x000000);
    }
    // The axes come after the grid, since the later line replaces the grey one at height 0.
    Line(img, x0, y0, x1, y0, 0x000000, 1);
    Line(img, x0, y0, x0, y1, 0x000000, 1);
    Text(img, 300, y0 + 35, "AEROSOL BACKSCATTER 1/(MM SR)", 0x000000);
    Text(img, 10, 14, "HEIGHT KM", 0x000000);

    // Joins neighbouring bins by straight pieces, bin i lying at i * step. It starts at Left + 1
    // because each piece also reads bin i - 1, and the bins before Left hold no result. It ends
    // with bin 800, exactly 6 km. Values beyond the backscatter scale are drawn outside the axes,
    // up to the picture's edge.
    auto curve = [&](const std::vector<double>& b, uint32_t colour, int width) {
        for (int i = base.Left + 1; i <= base.Right; ++i) {
            const double h0 = (i - 1) * step / 1000, h1 = i * step / 1000;
            if (h1 > hMax)
                break;
            Line(img, px(b[size_t(i - 1)]), py(h0), px(b[size_t(i)]), py(h1), colour, width);
        }
    };
    // Fernald and the iteration agree to the discretisation error: the
    // Fernald curve is drawn wide underneath so that both stay visible.
    curve(rf.bsc, 0x80a8ff, 7);
    // Set replaces pixels without blending, so the wider truth must come before the two thin
    // curves.
    curve(syn.aerosol, 0x000000, 3);
    curve(ri.bsc, 0xe03030, 1);
    curve(rk.bsc, 0x20a040, 1);

    char buf[128];
    const int lx = 560;
    // The 60 is part of the text, so a change of sTrue must be made here too. The other labels
    // take their ratio from the parameters after the run.
    Text(img, lx, 60, "TRUTH  S=60", 0x000000);
    std::snprintf(buf, sizeof buf, "FERNALD  S=%.0f", rf.prm.CalLidarRatio);
    Text(img, lx, 85, buf, 0x80a8ff);
    std::snprintf(buf, sizeof buf, "ITERATION  S=%.0f", ri.prm.CalLidarRatio);
    Text(img, lx, 110, buf, 0xe03030);
    std::snprintf(buf, sizeof buf, "CALIBRATED  S=%.1f", rk.prm.CalLidarRatio);
    Text(img, lx, 135, buf, 0x20a040);

    if (!WritePng(img, out)) {
        std::fprintf(stderr, "proclib-plot: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: Fernald and iteration with %.0f sr, calibrated %.2f sr (CalTau %.4f, true %.4f)\n",
                out.c_str(), sPreset, rk.prm.CalLidarRatio, rk.prm.CalTau, syn.VerticalTau(base.nr, 0.0));
    return 0;
}
