// Session time, the wall clock the program reads, and delivery of the timer tick.
#include "host/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "host/internal.h"
#include "host/machine.h"

namespace {

// A simulated host call costs this much session time.
constexpr int64_t SIM_STEP_US = 2;

void bios_tick() {} // the machine's own vector 0x1C handler: nothing to do

// Written by the clock functions only.
struct ClockState {
    bool virtual_time = false;
    int64_t sim_us = 0;
    std::chrono::steady_clock::time_point start;
    bool fixed_base = false; // the wall clock starts at a given value (--clock or simulated)
    int64_t base_epoch_us = 0;
    int64_t ticks = 0; // ticks delivered
    bool irq_enabled = true;
    bool in_tick = false;
    TickVector vector = bios_tick;
    bool each_tick = false; // the program times something by polling: wake on the next tick
} clk;

// The handlers' accounts of their work. They describe code, not a session, so they outlast
// a restart of the machine. Written by host_tick_work_set only.
struct TickAccount {
    TickVector handler = nullptr;
    TickWork work = nullptr;
};
TickAccount accounts[8];

int64_t tick_time_us(int64_t n) {
    return n * TICK_NUM_US / TICK_DEN;
}

// Seconds since the epoch of a broken-down time taken as it stands (no time zone).
int64_t epoch_of(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(timegm(&tm));
}

} // namespace

void clock_start(bool virtual_time, const std::string& start_clock) {
    clk = ClockState{};
    clk.virtual_time = virtual_time;
    clk.start = std::chrono::steady_clock::now();
    int y = 2000, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    if (!start_clock.empty())
        std::sscanf(start_clock.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    if (!start_clock.empty() || virtual_time) {
        // A simulated session without --clock starts at a fixed moment, so it repeats exactly.
        clk.fixed_base = true;
        clk.base_epoch_us = epoch_of(y, mo, d, h, mi, s) * 1000000;
    }
}

int64_t host_now_us() {
    if (clk.virtual_time) return clk.sim_us;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 clk.start)
        .count();
}

void host_advance_to(int64_t t_us) {
    if (clk.virtual_time && t_us > clk.sim_us) clk.sim_us = t_us;
}

void clock_step() {
    if (clk.virtual_time) clk.sim_us += SIM_STEP_US;
}

int64_t clock_next_tick_us() {
    return tick_time_us(clk.ticks + 1);
}

int64_t clock_next_wake_us() {
    // With only the machine's own handler on the vector the wait keeps the tick's pace: no
    // handler of the program's has said which ticks it needs.
    const bool every = clk.each_tick || clk.vector == bios_tick;
    const int64_t ahead = every ? 1 : host_tick_work(clk.vector);
    if (ahead == INT64_MAX) return INT64_MAX;
    return tick_time_us(clk.ticks + std::max<int64_t>(ahead, 1));
}

void clock_wait_done() {
    clk.each_tick = false;
}

void clock_deliver_ticks() {
    if (clk.in_tick || !clk.irq_enabled) return;
    int64_t now = host_now_us();
    while (tick_time_us(clk.ticks + 1) <= now && clk.irq_enabled) {
        ++clk.ticks;
        clk.in_tick = true;
        clk.vector();
        clk.in_tick = false;
    }
}

void clock_set_irq(bool enabled) {
    clk.irq_enabled = enabled;
}

HostStamp host_ftime() {
    host_service();
    int64_t wall_us;
    if (clk.fixed_base) {
        wall_us = clk.base_epoch_us + host_now_us();
    } else {
        wall_us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    }
    HostStamp st;
    st.time = static_cast<int32_t>(wall_us / 1000000);
    st.millitm = static_cast<uint16_t>((wall_us / 1000) % 1000);
    return st;
}

HostDateTime host_local_time() {
    host_service();
    std::tm tm{};
    int64_t wall_ms;
    int offset = 0;
    if (clk.fixed_base) {
        wall_ms = (clk.base_epoch_us + host_now_us()) / 1000;
        time_t t = static_cast<time_t>(wall_ms / 1000);
        gmtime_r(&t, &tm);
    } else {
        wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        time_t t = static_cast<time_t>(wall_ms / 1000);
        localtime_r(&t, &tm);
        offset = static_cast<int>(tm.tm_gmtoff);
    }
    HostDateTime now{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     tm.tm_wday};
    now.millisecond = static_cast<int>(wall_ms % 1000);
    now.utc_offset_s = offset;
    return now;
}

int host_days_in_month(int year, int month) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

HostDateTime host_time_after(const HostDateTime& t, int64_t ms) {
    HostDateTime r = t;
    const int64_t total = t.millisecond + ms;
    r.millisecond = static_cast<int>(total % 1000);
    int64_t carry = total / 1000 + t.second;
    r.second = static_cast<int>(carry % 60);
    carry = carry / 60 + t.minute;
    r.minute = static_cast<int>(carry % 60);
    carry = carry / 60 + t.hour;
    r.hour = static_cast<int>(carry % 24);
    const int64_t days = carry / 24;
    r.weekday = static_cast<int>((t.weekday + days) % 7);
    for (int64_t d = 0; d < days; ++d) {
        if (++r.day <= host_days_in_month(r.year, r.month)) continue;
        r.day = 1;
        if (++r.month > 12) {
            r.month = 1;
            ++r.year;
        }
    }
    return r;
}

TickVector host_tick_vector_get() {
    return clk.vector;
}

void host_tick_vector_set(TickVector handler) {
    clk.vector = handler ? handler : bios_tick;
}

int64_t host_ticks() {
    return clk.ticks;
}

void host_tick_work_set(TickVector handler, TickWork work) {
    TickAccount* free_slot = nullptr;
    for (TickAccount& a : accounts) {
        if (a.handler == handler) {
            a.work = work;
            return;
        }
        if (!a.handler && !free_slot) free_slot = &a;
    }
    // With every slot taken the handler keeps having no account: woken for on every tick.
    if (free_slot) *free_slot = TickAccount{handler, work};
}

int64_t host_tick_work(TickVector handler) {
    if (!handler || handler == bios_tick) return INT64_MAX;
    for (const TickAccount& a : accounts)
        if (a.handler == handler && a.work) return a.work();
    return 1;
}

void host_poll_each_tick() {
    clk.each_tick = true;
}
