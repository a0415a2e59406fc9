// A PC side for the tests: programs the UART and talks to the counter the way the program's
// link does (CTS before a byte, RTS on while waiting for one, off as soon as it came).
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/clock.h"
#include "host/machine.h"
#include "host/ports.h"

constexpr int64_t LINK_WAIT_US = 75LL * 65536 * 1000000 / 1193182; // 75 ticks

inline std::string test_file(const std::string& stem) {
    static int n = 0;
    return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// A machine on simulated time with the simulated counter on COM1.
inline HostConfig sim_config(const std::string& set = "", const std::string& fault = "",
                             uint32_t seed = 1) {
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = test_file("sim_script") + ".txt";
    std::ofstream(cfg.script) << "wait 100000000\nmove 1 1\n"; // keeps the session going
    cfg.com[0] = "sim";
    cfg.sim.set = set;
    cfg.sim.fault = fault;
    cfg.sim.seed = seed;
    return cfg;
}

struct PcLink {
    uint16_t base = 0x3F8;

    void program() {
        host_outportb(base + 1, 0x00);
        host_outportb(base + 3, 0x80);
        host_outportb(base + 1, 0x00);
        host_outportb(base + 0, 0x0C);
        host_outportb(base + 3, 0x03);
        host_outportb(base + 1, 0x00);
        for (int i = 0; i < 3; ++i) host_inportb(base);
    }

    void rts(bool on) {
        uint8_t mcr = host_inportb(base + 4);
        host_outportb(base + 4, static_cast<uint8_t>(on ? (mcr | 0x02) : (mcr & ~0x02)));
    }

    bool send(uint8_t b) {
        int64_t until = host_now_us() + LINK_WAIT_US;
        while (!(host_inportb(base + 6) & 0x10))
            if (host_now_us() >= until) return false;
        until = host_now_us() + LINK_WAIT_US;
        while (!(host_inportb(base + 5) & 0x20))
            if (host_now_us() >= until) return false;
        host_outportb(base, b);
        return true;
    }

    bool receive(uint8_t& b) {
        int64_t until = host_now_us() + LINK_WAIT_US;
        while (host_now_us() < until) {
            uint8_t mcr = host_inportb(base + 4);
            host_outportb(base + 4, mcr | 0x02);
            if (host_inportb(base + 5) & 0x01) {
                rts(false);
                b = host_inportb(base);
                return true;
            }
        }
        return false;
    }

    // 0 done, 1 could not send, 2 no or wrong echo, 3 data byte not sent
    int command(uint8_t code, uint8_t data = 0) {
        rts(false);
        if (!send(code)) return 1;
        uint8_t echo;
        if (!receive(echo) || echo != code) return 2;
        if ((code & 0x10) && !send(data)) return 3;
        return 0;
    }

    // Number of reply bytes received (4 when the query succeeded); -1 when the command failed.
    int query(uint8_t code, uint32_t& value) {
        if (command(code) != 0) return -1;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!receive(b)) return i;
            value |= static_cast<uint32_t>(b) << (8 * i);
        }
        return 4;
    }

    uint32_t ask(uint8_t code) {
        uint32_t v = 0xDEADBEEF;
        query(code, v);
        return v;
    }
};

inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
