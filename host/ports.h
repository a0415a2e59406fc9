// The I/O port space. Devices plug in at a base address; every other port reads 0xFF, the
// floating bus, so the probe of an empty serial base fails by itself.
#pragma once
#include <cstdint>

struct PortDevice {
    virtual ~PortDevice() = default;
    virtual uint8_t port_in(uint16_t offset) = 0; // offset from the base
    virtual void port_out(uint16_t offset, uint8_t value) = 0;
};

uint8_t host_inportb(uint16_t port);
void host_outportb(uint16_t port, uint8_t value);

// Attaches a device to ports base .. base + count - 1 (the machine does not own it).
void host_ports_attach(uint16_t base, uint16_t count, PortDevice* device);
void host_ports_detach(uint16_t base);
