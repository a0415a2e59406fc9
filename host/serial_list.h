// The serial ports of this computer and the default device of each COM port: the ports the
// serial library finds, in the stable order of /dev/serial/by-id, and the choice made from
// them for each --comN the operator did not give (a pure function of the list).
//
// Sections: found ports · the choice · listing
#pragma once
#include <array>
#include <string>
#include <vector>

// ---- found ports --------------------------------------------------------------------------

enum SerialKind {
    SERIAL_UART,  // a serial port of the computer itself (ttyS0 on the board)
    SERIAL_USB,   // a USB serial adapter or a USB (ACM) instrument
    SERIAL_OTHER, // anything else the library reports (Bluetooth)
};

struct SerialFound {
    std::string device;      // its path: /dev/ttyUSB0
    SerialKind kind;         //
    std::string description; // for the operator: "FT232R USB UART (FTDI, serial A10K3)"
    std::string by_id;       // its name in /dev/serial/by-id, "" when it has none
    std::string by_id_path;  // that link itself, a name --comN takes: /dev/serial/by-id/usb-...
    std::string usb_serial;  // a USB device's serial number, "" when it has none
};

// The ports found, USB ports in the order of their /dev/serial/by-id names (those without one
// after them), the others by device name. Read from the serial library and /dev; when the
// environment names a fake device tree (PELKORA_SERIAL_TREE=DIR, for tests only), from that
// instead: DIR/ports lists what the library would report, one port a line
// "NAME<tab>uart|usb|other<tab>DESCRIPTION[<tab>USB SERIAL NUMBER]" with NAME a device under
// DIR, and DIR/serial/by-id holds the links, as /dev does.
std::vector<SerialFound> serial_list_found();

// The same from a device tree given directly: a root standing for /dev and the ports file.
std::vector<SerialFound> serial_list_from_tree(const std::string& root);

// The port found that path names (its device, or a link to it such as its by-id name), or
// nullptr: what is known of a device beyond its path.
const SerialFound* serial_list_match(const std::vector<SerialFound>& found,
                                     const std::string& path);

// ---- the choice ---------------------------------------------------------------------------

using ComDevices = std::array<std::string, 4>; // COM1-COM4

// The default devices: for each port whose named entry is "" (no --comN given), /dev/ttySn
// when that port has a UART of its own (found as a UART port), otherwise the next USB port
// in order that no other COM port has. Named entries (device paths, "sim", "none") are kept
// out of the choice: a named device is nobody's default. "" where nothing is left.
ComDevices serial_list_defaults(const std::vector<SerialFound>& found, const ComDevices& named);

// The named entries as the choice compares them: a device path that is one of the ports found
// by another name (a /dev/serial/by-id link is its tty) becomes that port's device; the rest
// stay as given.
ComDevices serial_list_named(const std::vector<SerialFound>& found, const ComDevices& given);

// ---- listing ------------------------------------------------------------------------------

// What --list-ports prints: each port found with its device, its by-id name ("-" when it has
// none), the COM port it would be (from the named and the default devices) and its
// description; a line saying so when none is.
std::string serial_list_text(const std::vector<SerialFound>& found, const ComDevices& named,
                             const ComDevices& defaults);
