// The I/O port space: attached devices answer their ports, the floating bus answers 0xFF.
#include "host/ports.h"

#include <map>

#include "host/machine.h"

namespace {

// Routes each port access to the attached device whose range covers it. Attach and detach edit one
// map keyed by base address, which both access calls search through find after running
// host_service.
struct Attachment {
    uint16_t count;
    PortDevice* device;
};
std::map<uint16_t, Attachment> attached; // by base address

PortDevice* find(uint16_t port, uint16_t& offset) {
    // The entry before the first base above port is the only candidate: with base 0x3F8 and count
    // 8, port 0x3FD gives offset 5.
    auto it = attached.upper_bound(port);
    if (it == attached.begin()) return nullptr;
    --it;
    if (port >= it->first + it->second.count) return nullptr;
    offset = static_cast<uint16_t>(port - it->first);
    return it->second.device;
}

} // namespace

uint8_t host_inportb(uint16_t port) {
    host_service();
    uint16_t offset;
    PortDevice* dev = find(port, offset);
    return dev ? dev->port_in(offset) : 0xFF;
}

void host_outportb(uint16_t port, uint8_t value) {
    host_service();
    uint16_t offset;
    if (PortDevice* dev = find(port, offset)) dev->port_out(offset, value);
}

void host_ports_attach(uint16_t base, uint16_t count, PortDevice* device) {
    attached[base] = Attachment{count, device};
}

void host_ports_detach(uint16_t base) {
    attached.erase(base);
}
