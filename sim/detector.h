// The detector and counting electronics of the simulated counter: the Geiger–Müller tube's
// count rate as a function of its high voltage, the seeded random source behind every count,
// and the gate that accumulates counts and elapsed time and stops at a preset.
//
// Sections: tube · random source · gate
#pragma once
#include <cstdint>

// ---- tube ---------------------------------------------------------------------------------

constexpr int DET_START_V = 800;            // starting voltage: no count below it
constexpr double DET_BACKGROUND_CPS = 0.5;  // cosmic and natural background on the plateau
constexpr double DET_PLATEAU_SLOPE = 0.04;  // relative rise of the rate per 100 V
constexpr double DET_DISCHARGE_CPS = 10000; // continuous discharge: the tube's own pulse rate

// Counts per second the tube delivers at hv volts with a source giving source_cps on the
// plateau (at 900 V): zero below the starting voltage, a steep onset, a slowly rising
// plateau and a runaway into continuous discharge above about 1120 V.
double det_rate(double source_cps, int hv_volts);

// ---- random source ------------------------------------------------------------------------

// A small generator of our own (xoshiro256**), so a seed gives the same counts everywhere.
struct DetRandom {
    uint64_t s[4];
};
void det_seed(DetRandom& rng, uint64_t seed);
double det_uniform(DetRandom& rng);               // in (0, 1)
int64_t det_poisson(DetRandom& rng, double mean); // a Poisson variate of the given mean

// ---- gate ---------------------------------------------------------------------------------

constexpr int64_t DET_BUCKET_NS = 10000000; // the gate's time base: 10 ms, the elapsed unit
constexpr int DET_WINDOW_BUCKETS = 6000;    // one minute of buckets for the rate windows

// The counting gate: open while counting, it turns elapsed gate time into counts.
// Written by det_gate_* only; the protocol reads it.
struct DetGate {
    bool running = false;
    int64_t last_ns = 0;                      // session time the gate was last brought up to date
    int64_t gate_ns = 0;                      // gate time accumulated since the last reset
    int64_t count = 0;                        // counts since the last reset
    int64_t bucket_index[DET_WINDOW_BUCKETS]; // which 10 ms bucket a slot holds (-1 none)
    uint32_t bucket_count[DET_WINDOW_BUCKETS];
};

constexpr int64_t DET_COUNT_MAX = 2147483647; // the count register is full: the gate closes

void det_gate_reset(DetGate& g);               // count, elapsed and rates to zero
void det_gate_start(DetGate& g, int64_t t_ns); // opens the gate at t
void det_gate_stop(DetGate& g, int64_t t_ns);  // closes it at t (brought up to date first)
// Counts up to session time t at rate cps; closes the gate on its own when the preset time
// (gate nanoseconds, 0 none) or the preset count (0 none) is reached.
void det_gate_advance(DetGate& g, int64_t t_ns, double cps, int64_t preset_ns,
                      int64_t preset_counts, DetRandom& rng);
bool det_gate_preset_reached(const DetGate& g, int64_t preset_ns, int64_t preset_counts);
int32_t det_gate_elapsed_cs(const DetGate& g); // elapsed time in hundredths of a second
int32_t det_gate_cps(const DetGate& g);        // counts in the last second of gate time
int32_t det_gate_cpm(const DetGate& g);        // counts in the last minute of gate time
