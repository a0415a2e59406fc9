// The counter's fixed tables: the dialogs step through them and the counter is sent the index
// of the chosen entry, not the value. The pause table is the program's own.
#pragma once
#include <array>
#include <cstdint>
#include <iterator>

namespace preset_detail {

// 0, then for each decade from `first` up to 100000: 1..9 times the decade.
template <size_t N> constexpr std::array<int32_t, N> decades(int32_t first) {
    std::array<int32_t, N> t{};
    size_t i = 1;
    for (int32_t decade = first; decade <= 100000; decade *= 10)
        for (int32_t k = 1; k <= 9; ++k) t[i++] = k * decade;
    return t;
}

} // namespace preset_detail

// Preset counting times in seconds: 0 (no preset), 1..9, 10..90, ... 100000..900000.
constexpr std::array<int32_t, 55> PRESET_TIME_TABLE = preset_detail::decades<55>(1);
// Preset counts and alarm points: 0, 10..90, 100..900, ... 100000..900000.
constexpr std::array<int32_t, 46> COUNTS_TABLE = preset_detail::decades<46>(10);

struct PauseEntry {
    uint16_t seconds;
    const char* label; // 10 characters, padded with spaces
};

constexpr PauseEntry PAUSE_TABLE[] = {
    {0, "Off       "},     {5, "5 seconds "},     {10, "10 seconds"},   {30, "30 seconds"},
    {45, "45 seconds"},    {60, "1 minute  "},    {300, "5 minutes "},  {600, "10 minutes"},
    {1800, "30 minutes"},  {3600, "1 hour    "},  {7200, "2 hours   "}, {18000, "5 hours   "},
    {36000, "10 hours  "}, {43200, "12 hours  "},
};

constexpr int PRESET_TIME_LAST = 54;
constexpr int COUNTS_LAST = 45;
constexpr int PAUSE_LAST = 13;

static_assert(std::size(PRESET_TIME_TABLE) == PRESET_TIME_LAST + 1);
static_assert(std::size(COUNTS_TABLE) == COUNTS_LAST + 1);
static_assert(std::size(PAUSE_TABLE) == PAUSE_LAST + 1);
static_assert(PRESET_TIME_TABLE[54] == 900000 && PRESET_TIME_TABLE[15] == 60);
static_assert(COUNTS_TABLE[45] == 900000 && COUNTS_TABLE[19] == 1000 && COUNTS_TABLE[14] == 500);
