// Generates the oscillators' band-limited step table (blepDiffTable).
//
//   ambrel_blepgen <output.inc>   writes the 130 x 28 table as C++ initialisers
//   ambrel_blepgen --report       prints how closely the step meets its reference values
//
// The step B is the running sum, on a grid of 1/128 sample from -14 to +14
// samples, of a symmetric low-pass impulse normalised to a total of 1:
//
//   h(t) = W(t) * Z(t) * S(t)
//
//   Z(t) = prod_n (1 - t^2 / z_n^2)    the eight zero crossings on each side
//                                       (near the centre they sit where a sinc
//                                       with cutoff 0.3055 has them, closer
//                                       together in the tails)
//   S(t) = (8!)^2 / (G(9 + x) G(9 - x)), x = 0.611 t
//                                       the sinc sin(pi x) / (pi x) with its first
//                                       eight zeros divided out (G is the gamma
//                                       function), so that Z supplies them instead;
//                                       smooth and positive over +-14 samples
//   W(t) = sum_m c_m cos(pi m t / 14)  a five-term cosine window over the table
//
// The window coefficients are the least-squares fit that makes B pass through
// the reference step values below (B at the integer offsets, which are row 0 of
// the table, and at +-0.5 samples), under the constraint that the impulse sums
// to 1. The result peaks at 0.6109 per sample at its centre.
//
// Table layout: row r (0..129), tap k (0..27) holds B(tau) - H(k) at
// tau = k - 14 + r / 128, with H(k) = 1 for k >= 14 and 0 below. Row 127 is
// written as minus row 0 reversed, and rows 128 and 129 as rows 0 and 1 moved
// one tap earlier (1 added at tap 13, 0 in tap 27), so those relations hold
// exactly in the stored floats; the symmetry of the impulse makes them true of
// B as well.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr int kPhases = 128;                  // grid points per sample
constexpr int kTaps = 28;                     // samples a correction lasts
constexpr int kRows = kPhases + 2;            // two extra rows so that row r + 1 exists for r = 128
constexpr int kHalf = kTaps / 2 * kPhases;    // grid points from -14 to the centre
constexpr int kPoints = 2 * kHalf + 1;        // -14 .. +14 inclusive
constexpr double kHalfWidth = kTaps / 2;      // samples
constexpr int kWindowTerms = 5;

constexpr std::array<double, 8> kZeroCrossings = {1.6345, 3.2769, 4.9292, 6.5503, 8.2255, 9.7189, 11.210, 12.696};
constexpr double kSincScale = 0.611;  // twice the cutoff of 0.3055 of the sampling rate

// Reference step values, B - H at the integer offsets -14 .. +13 (row 0).
constexpr std::array<double, kTaps> kReferenceRow0 = {
    5.3e-10,     5.7682e-06,  -1.026e-05,  -4.3862e-05, 0.00021265,  -0.00019572, -0.0008574,
    0.0037336,   0.0018219,   -0.012125,   0.012079,    0.028952,    -0.061535,   0.0070644,
    -0.49761,    -0.004809,   0.060832,    -0.029262,   -0.011725,   0.012097,    -0.0019184,
    -0.0036895,  0.00086848,  0.00018598,  -0.00021052, 4.4449e-05,  9.8338e-06,  -5.7013e-06};
// And B itself at a few offsets between and around them.
constexpr std::array<std::pair<double, double>, 7> kReferenceSteps = {{{-2.0, -0.06154},
                                                                        {-1.0, 0.00706},
                                                                        {-0.5, 0.21257},
                                                                        {0.0, 0.50239},
                                                                        {0.5, 0.79147},
                                                                        {1.0, 0.99519},
                                                                        {2.0, 1.06083}}};

double gridTime(int j) { return static_cast<double>(j - kHalf) / kPhases; }
int gridIndex(double tau) { return kHalf + static_cast<int>(std::lround(tau * kPhases)); }

// Z(t) * S(t): the sinc with its zero crossings moved.
double shapedSinc(double t) {
    double z = 1.0;
    for (double c : kZeroCrossings) z *= 1.0 - (t * t) / (c * c);
    const double x = kSincScale * t;
    const double s = std::exp(2.0 * std::lgamma(9.0) - std::lgamma(9.0 + x) - std::lgamma(9.0 - x));
    return z * s;
}

// Gauss-Jordan elimination with partial pivoting; false if singular.
bool solve(std::vector<std::vector<double>> a, std::vector<double>& b) {
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivot = i;
        for (std::size_t r = i + 1; r < n; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) pivot = r;
        std::swap(a[i], a[pivot]);
        std::swap(b[i], b[pivot]);
        if (std::fabs(a[i][i]) < 1e-300) return false;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == i) continue;
            const double f = a[r][i] / a[i][i];
            for (std::size_t c = i; c < n; ++c) a[r][c] -= f * a[i][c];
            b[r] -= f * b[i];
        }
    }
    for (std::size_t i = 0; i < n; ++i) b[i] /= a[i][i];
    return true;
}

struct Design {
    std::vector<double> impulse;  // per grid point, summing to 1
    std::vector<double> step;     // running sum of impulse, step[kPoints - 1] == 1
    std::array<double, kWindowTerms> window{};
};

bool design(Design& d) {
    // One basis impulse per window term; the impulse is even, so only t >= 0 is
    // evaluated and mirrored, which keeps the grid exactly symmetric.
    std::vector<std::vector<double>> basis(kWindowTerms, std::vector<double>(kPoints));
    for (int m = 0; m < kWindowTerms; ++m) {
        for (int j = kHalf; j < kPoints; ++j) {
            const double t = gridTime(j);
            const double v = shapedSinc(t) * std::cos(std::numbers::pi * m * t / kHalfWidth);
            basis[static_cast<std::size_t>(m)][static_cast<std::size_t>(j)] = v;
            basis[static_cast<std::size_t>(m)][static_cast<std::size_t>(2 * kHalf - j)] = v;
        }
    }

    std::vector<std::pair<int, double>> targets;
    for (int k = 0; k < kTaps; ++k)
        targets.emplace_back(gridIndex(k - 14.0), kReferenceRow0[static_cast<std::size_t>(k)] + (k >= 14 ? 1.0 : 0.0));
    for (const auto& [tau, value] : kReferenceSteps)
        if (tau != std::floor(tau)) targets.emplace_back(gridIndex(tau), value);  // between the integer offsets

    // a[i][m]: B at target i of basis impulse m; total[m]: its sum. The impulse
    // is scaled by 1/128 so that a total of 1 means unit area.
    const std::size_t nt = targets.size();
    std::vector<std::vector<double>> a(nt, std::vector<double>(kWindowTerms));
    std::array<double, kWindowTerms> total{};
    for (std::size_t m = 0; m < kWindowTerms; ++m) {
        std::vector<double> running(kPoints);
        double sum = 0.0;
        for (std::size_t j = 0; j < kPoints; ++j) {
            sum += basis[m][j] / kPhases;
            running[j] = sum;
        }
        total[m] = sum;
        for (std::size_t i = 0; i < nt; ++i) a[i][m] = running[static_cast<std::size_t>(targets[i].first)];
    }

    // Minimise |A c - b|^2 subject to total . c = 1 (Lagrange multiplier in the last row).
    const std::size_t n = kWindowTerms + 1;
    std::vector<std::vector<double>> k(n, std::vector<double>(n, 0.0));
    std::vector<double> rhs(n, 0.0);
    for (std::size_t p = 0; p < kWindowTerms; ++p) {
        for (std::size_t q = 0; q < kWindowTerms; ++q) {
            double s = 0.0;
            for (std::size_t i = 0; i < nt; ++i) s += a[i][p] * a[i][q];
            k[p][q] = 2.0 * s;
        }
        double s = 0.0;
        for (std::size_t i = 0; i < nt; ++i) s += a[i][p] * targets[i].second;
        rhs[p] = 2.0 * s;
        k[p][kWindowTerms] = total[p];
        k[kWindowTerms][p] = total[p];
    }
    rhs[kWindowTerms] = 1.0;
    if (!solve(k, rhs)) return false;
    for (std::size_t m = 0; m < kWindowTerms; ++m) d.window[m] = rhs[m];

    d.impulse.assign(kPoints, 0.0);
    for (std::size_t j = 0; j < kPoints; ++j)
        for (std::size_t m = 0; m < kWindowTerms; ++m) d.impulse[j] += d.window[m] * basis[m][j];
    double sum = 0.0;
    for (double v : d.impulse) sum += v;
    for (double& v : d.impulse) v /= sum;
    d.step.assign(kPoints, 0.0);
    double running = 0.0;
    for (std::size_t j = 0; j < kPoints; ++j) {
        running += d.impulse[j];
        d.step[j] = running;
    }
    d.step[kPoints - 1] = 1.0;
    return true;
}

using Table = std::array<std::array<float, kTaps>, kRows>;

Table tabulate(const Design& d) {
    Table table{};
    for (int r = 0; r < kPhases - 1; ++r)
        for (int k = 0; k < kTaps; ++k) {
            const int j = (k - 14) * kPhases + r + kHalf;
            table[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] =
                static_cast<float>(d.step[static_cast<std::size_t>(j)] - (k >= 14 ? 1.0 : 0.0));
        }
    const auto& row0 = table[0];
    const auto& row1 = table[1];
    for (std::size_t k = 0; k < kTaps; ++k) table[127][k] = -row0[kTaps - 1 - k];
    for (std::size_t k = 0; k + 1 < kTaps; ++k) {
        table[128][k] = row0[k + 1];
        table[129][k] = row1[k + 1];
    }
    table[128][13] = row0[14] + 1.0f;
    table[129][13] = row1[14] + 1.0f;
    table[128][kTaps - 1] = 0.0f;
    table[129][kTaps - 1] = 0.0f;
    return table;
}

int report(const Design& d, const Table& table) {
    std::printf("window coefficients:");
    for (double c : d.window) std::printf(" %.9g", c);
    std::printf("\ncentre height: %.6f per sample\n", d.impulse[kHalf] * kPhases);
    double worstRow0 = 0.0;
    for (std::size_t k = 0; k < kTaps; ++k) {
        const double dev = static_cast<double>(table[0][k]) - kReferenceRow0[k];
        worstRow0 = std::fmax(worstRow0, std::fabs(dev));
        std::printf("row 0 tap %2zu: %13.6g  reference %13.6g  deviation %9.2g\n", k,
                    static_cast<double>(table[0][k]), kReferenceRow0[k], dev);
    }
    double worstStep = 0.0;
    for (const auto& [tau, value] : kReferenceSteps) {
        const double b = d.step[static_cast<std::size_t>(gridIndex(tau))];
        worstStep = std::fmax(worstStep, std::fabs(b - value));
        std::printf("B(%+.1f) = %.6f  reference %.5f  deviation %9.2g\n", tau, b, value, b - value);
    }
    // Response of the impulse, as a check that the fit made a sensible low-pass.
    for (double f : {0.1, 0.2, 0.25, 0.3, 0.4, 0.5, 1.0, 2.0}) {
        double re = 0.0;
        for (std::size_t j = 0; j < kPoints; ++j)
            re += d.impulse[j] * std::cos(2.0 * std::numbers::pi * f * gridTime(static_cast<int>(j)));
        std::printf("response at %.2f of the sampling rate: %8.2f dB\n", f, 20.0 * std::log10(std::fabs(re) + 1e-300));
    }
    std::printf("largest deviation: row 0 %.3g, step values %.3g\n", worstRow0, worstStep);
    return 0;
}

int write(const Table& table, const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
        std::fprintf(stderr, "ambrel_blepgen: cannot write %s\n", path);
        return 1;
    }
    std::fprintf(f, "// Generated by ambrel_blepgen (tools/blepgen/BlepGen.cpp); do not edit.\n");
    for (std::size_t r = 0; r < kRows; ++r) {
        std::fprintf(f, "{");
        for (std::size_t k = 0; k < kTaps; ++k)
            std::fprintf(f, "%.8ef%s", static_cast<double>(table[r][k]), k + 1 < kTaps ? ", " : "");
        std::fprintf(f, "},\n");
    }
    const bool ok = std::fclose(f) == 0;
    if (!ok) std::fprintf(stderr, "ambrel_blepgen: cannot write %s\n", path);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ambrel_blepgen <output.inc> | --report\n");
        return 2;
    }
    Design d;
    if (!design(d)) {
        std::fprintf(stderr, "ambrel_blepgen: the window fit is singular\n");
        return 1;
    }
    const Table table = tabulate(d);
    if (std::strcmp(argv[1], "--report") == 0) return report(d, table);
    return write(table, argv[1]);
}
