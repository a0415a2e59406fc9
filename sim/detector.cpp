// The tube's plateau curve, the random source and the counting gate of the simulated counter.
#include "sim/detector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// ---- tube ---------------------------------------------------------------------------------

double det_rate(double source_cps, int hv_volts) {
    if (hv_volts < DET_START_V || source_cps < 0) return 0.0;
    double v = hv_volts;
    // Above the starting voltage more and more pulses reach the counting threshold.
    double x = (v - DET_START_V) / 30.0;
    double onset = 1.0 - std::exp(-x * x);
    double plateau = 1.0 + DET_PLATEAU_SLOPE * (v - 900.0) / 100.0;
    // Near the top of the range the quenching fails and the tube discharges on its own.
    double discharge = DET_DISCHARGE_CPS / (1.0 + std::exp(-(v - 1170.0) / 10.0));
    return (source_cps + DET_BACKGROUND_CPS) * onset * plateau + discharge;
}

// ---- random source ------------------------------------------------------------------------

namespace {

uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

uint64_t next_u64(DetRandom& r) {
    uint64_t result = rotl(r.s[1] * 5, 7) * 9;
    uint64_t t = r.s[1] << 17;
    r.s[2] ^= r.s[0];
    r.s[3] ^= r.s[1];
    r.s[1] ^= r.s[2];
    r.s[0] ^= r.s[3];
    r.s[2] ^= t;
    r.s[3] = rotl(r.s[3], 45);
    return result;
}

// Transformed rejection with squeeze (Hörmann), exact for means of 10 and more.
int64_t poisson_ptrs(DetRandom& rng, double mean) {
    double slam = std::sqrt(mean);
    double loglam = std::log(mean);
    double b = 0.931 + 2.53 * slam;
    double a = -0.059 + 0.02483 * b;
    double invalpha = 1.1239 + 1.1328 / (b - 3.4);
    double vr = 0.9277 - 3.6224 / (b - 2.0);
    for (;;) {
        double u = det_uniform(rng) - 0.5;
        double v = det_uniform(rng);
        double us = 0.5 - std::fabs(u);
        double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
        if (us >= 0.07 && v <= vr) return static_cast<int64_t>(k);
        if (k < 0 || (us < 0.013 && v > us)) continue;
        if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
            -mean + k * loglam - std::lgamma(k + 1.0))
            return static_cast<int64_t>(k);
    }
}

} // namespace

void det_seed(DetRandom& rng, uint64_t seed) {
    uint64_t x = seed;
    for (uint64_t& word : rng.s) word = splitmix64(x);
}

double det_uniform(DetRandom& rng) {
    // 53 random bits, shifted by half a unit so neither 0 nor 1 comes out.
    return (static_cast<double>(next_u64(rng) >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

int64_t det_poisson(DetRandom& rng, double mean) {
    if (!(mean > 0)) return 0;
    if (mean >= 10.0) return poisson_ptrs(rng, mean);
    double limit = std::exp(-mean);
    int64_t k = 0;
    double p = det_uniform(rng);
    while (p > limit) {
        ++k;
        p *= det_uniform(rng);
    }
    return k;
}

// ---- gate ---------------------------------------------------------------------------------

namespace {

void add_to_bucket(DetGate& g, int64_t n) {
    int64_t b = g.gate_ns / DET_BUCKET_NS;
    int slot = static_cast<int>(b % DET_WINDOW_BUCKETS);
    if (g.bucket_index[slot] != b) {
        g.bucket_index[slot] = b;
        g.bucket_count[slot] = 0;
    }
    g.bucket_count[slot] += static_cast<uint32_t>(n);
    g.count += n;
}

// Counts in the last `buckets` whole buckets of gate time; before that much time has passed,
// the count so far scaled to the window.
int32_t window_rate(const DetGate& g, int buckets) {
    int64_t full = g.gate_ns / DET_BUCKET_NS;
    double value;
    if (full >= buckets) {
        int64_t sum = 0;
        for (int64_t b = full - buckets; b < full; ++b) {
            int slot = static_cast<int>(b % DET_WINDOW_BUCKETS);
            if (g.bucket_index[slot] == b) sum += g.bucket_count[slot];
        }
        value = static_cast<double>(sum);
    } else if (g.gate_ns > 0) {
        value = std::round(static_cast<double>(g.count) * buckets * DET_BUCKET_NS /
                           static_cast<double>(g.gate_ns));
    } else {
        value = 0;
    }
    return static_cast<int32_t>(std::min(value, 2147483647.0));
}

} // namespace

void det_gate_reset(DetGate& g) {
    g.gate_ns = 0;
    g.count = 0;
    std::fill(std::begin(g.bucket_index), std::end(g.bucket_index), -1);
    std::fill(std::begin(g.bucket_count), std::end(g.bucket_count), 0u);
}

void det_gate_start(DetGate& g, int64_t t_ns) {
    if (g.running) return;
    g.running = true;
    g.last_ns = t_ns;
}

void det_gate_stop(DetGate& g, int64_t t_ns) {
    g.running = false;
    g.last_ns = t_ns;
}

bool det_gate_preset_reached(const DetGate& g, int64_t preset_ns, int64_t preset_counts) {
    return (preset_ns > 0 && g.gate_ns >= preset_ns) ||
           (preset_counts > 0 && g.count >= preset_counts) || g.count >= DET_COUNT_MAX;
}

void det_gate_advance(DetGate& g, int64_t t_ns, double cps, int64_t preset_ns,
                      int64_t preset_counts, DetRandom& rng) {
    if (!g.running) return;
    if (det_gate_preset_reached(g, preset_ns, preset_counts)) {
        g.running = false;
        return;
    }
    int64_t limit = DET_COUNT_MAX;
    if (preset_counts > 0) limit = std::min(limit, preset_counts);
    while (g.running && g.last_ns < t_ns) {
        int64_t step = t_ns - g.last_ns;
        if (preset_ns > 0) step = std::min(step, preset_ns - g.gate_ns);
        if (cps <= 0) {
            // Nothing to count: the gate time simply runs on.
            g.gate_ns += step;
            g.last_ns += step;
        } else {
            step = std::min(step, DET_BUCKET_NS - g.gate_ns % DET_BUCKET_NS);
            int64_t n = det_poisson(rng, cps * static_cast<double>(step) * 1e-9);
            if (g.count + n >= limit) {
                // The pulse that fills the preset closes the gate; the n pulses of the step
                // are spread evenly over it.
                int64_t k = limit - g.count;
                int64_t part = std::max<int64_t>(1, step * k / (n + 1));
                add_to_bucket(g, k);
                g.gate_ns += part;
                g.last_ns += part;
                g.running = false;
                break;
            }
            add_to_bucket(g, n);
            g.gate_ns += step;
            g.last_ns += step;
        }
        if (preset_ns > 0 && g.gate_ns >= preset_ns) g.running = false;
    }
}

int32_t det_gate_elapsed_cs(const DetGate& g) {
    return static_cast<int32_t>(std::min<int64_t>(g.gate_ns / DET_BUCKET_NS, DET_COUNT_MAX));
}

int32_t det_gate_cps(const DetGate& g) {
    return window_rate(g, 100);
}
int32_t det_gate_cpm(const DetGate& g) {
    return window_rate(g, DET_WINDOW_BUCKETS);
}
