// The serial ports found and the default device of each COM port.
#include "host/serial_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libserialport.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Builds a list of serial ports, either from libserialport or from a directory tree that an
// environment variable names, and works out which port each of four COM entries gets. Both sources
// fill SerialFound records, add by-id links to them and then sort, and that order decides which
// USB port is handed out first. The choice compares device paths as plain text, so aliases in the
// operator's entries have to go through serial_list_named before serial_list_defaults and
// serial_list_text see them. No state is kept between calls.
constexpr const char* TREE_ENV = "PELKORA_SERIAL_TREE";

// Device names with their numbers in numeric order: ttyUSB2 before ttyUSB10.
bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(uint8_t(a[i])) && std::isdigit(uint8_t(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(uint8_t(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(uint8_t(b[je]))) ++je;
            // Digit runs compare by value, so ttyUSB2 sorts before ttyUSB10 although '2' is
            // greater than '1' as a character. Runs of equal value, such as 1 and 01, are both
            // skipped and the comparison goes on behind them.
            unsigned long x = std::strtoul(a.substr(i, ie - i).c_str(), nullptr, 10);
            unsigned long y = std::strtoul(b.substr(j, je - j).c_str(), nullptr, 10);
            if (x != y) return x < y;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name ran out with no difference found, so the one with less left comes first: ttyS
    // before ttyS0.
    return a.size() - i < b.size() - j;
}

// Ports in the order the choice and the listing use: the computer's own ports, then USB ports
// by their by-id names (those without one last), then the rest.
void sort_found(std::vector<SerialFound>& found) {
    std::stable_sort(found.begin(), found.end(), [](const SerialFound& a, const SerialFound& b) {
        // Relies on the order of the SerialKind values; reordering that enum would change the
        // listing and the defaults.
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.kind == SERIAL_USB && a.by_id != b.by_id) {
            // The two names differ, so at most one is empty here, and the port that has a name
            // goes first.
            if (a.by_id.empty() || b.by_id.empty()) return !a.by_id.empty();
            return a.by_id < b.by_id;
        }
        return natural_less(a.device, b.device);
    });
}

// The links of a by-id directory, each resolved to the device it names (relative links from
// the directory's own place, the way /dev/serial/by-id holds them).
void read_by_id(const fs::path& dir, std::vector<SerialFound>& found) {
    std::error_code ec;
    // A directory that is missing or cannot be read sets ec, which skips the loop and leaves the
    // ports without by-id names.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        fs::path target = fs::read_symlink(it->path(), link_ec);
        if (link_ec) continue;
        if (target.is_relative()) target = dir / target;
        // Resolved as text: /dev/serial/by-id joined with ../../ttyUSB0 becomes /dev/ttyUSB0,
        // which can then be compared with the device path.
        const std::string device = target.lexically_normal().string();
        const std::string name = it->path().filename().string();
        for (SerialFound& p : found) {
            // When several links lead to one device the alphabetically smallest name wins, so the
            // result does not depend on the order in which the directory is read.
            if (p.device == device && (p.by_id.empty() || name < p.by_id)) {
                p.by_id = name;
                p.by_id_path = it->path().string();
            }
        }
    }
}

std::string usb_description(sp_port* port) {
    // The library returns null for details it does not have, and a std::string must not be built
    // from null.
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    std::string product = text(sp_get_port_usb_product(port));
    const std::string maker = text(sp_get_port_usb_manufacturer(port));
    const std::string serial = text(sp_get_port_usb_serial(port));
    if (product.empty()) product = text(sp_get_port_description(port));
    std::string extra = maker;
    // With maker FTDI and serial A10K3 this gives "FTDI, serial A10K3"; without a maker, just
    // "serial A10K3".
    if (!serial.empty()) extra += (extra.empty() ? "serial " : ", serial ") + serial;
    return extra.empty() ? product : product + " (" + extra + ")";
}

std::vector<SerialFound> from_library() {
    std::vector<SerialFound> found;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) return found;
    // The library ends the array with a null pointer instead of giving a count.
    for (sp_port** p = ports; *p; ++p) {
        const char* name = sp_get_port_name(*p);
        if (!name) continue;
        SerialFound f{name, SERIAL_OTHER, "", "", "", ""};
        switch (sp_get_port_transport(*p)) {
        case SP_TRANSPORT_NATIVE:
            f.kind = SERIAL_UART;
            f.description = "serial port of the computer";
            break;
        case SP_TRANSPORT_USB:
            f.kind = SERIAL_USB;
            f.description = usb_description(*p);
            if (const char* serial = sp_get_port_usb_serial(*p)) f.usb_serial = serial;
            break;
        case SP_TRANSPORT_BLUETOOTH: {
            const char* address = sp_get_port_bluetooth_address(*p);
            f.description = std::string("Bluetooth serial port") + (address ? " " : "") +
                            (address ? address : "");
            break;
        }
        }
        found.push_back(f);
    }
    // The names and details were copied into strings above, so the list can be released here.
    sp_free_port_list(ports);
    // By-id names must be filled in before sorting, since USB ports are ordered by them.
    read_by_id("/dev/serial/by-id", found);
    sort_found(found);
    return found;
}

// The number n of /dev/ttySn (0-3), or -1.
int uart_number(const SerialFound& p) {
    if (p.kind != SERIAL_UART) return -1;
    const std::string name = fs::path(p.device).filename().string();
    // The length check rejects names such as ttyS10, which would otherwise pass as ttyS1.
    if (name.size() != 5 || name.compare(0, 4, "ttyS") != 0 || name[4] < '0' || name[4] > '3')
        return -1;
    return name[4] - '0';
}

// Whether two paths name one file (links followed): a device node and a link to it.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode number together identify a file. A path that cannot be looked up matches
    // nothing.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool is_device(const std::string& named) {
    return !named.empty() && named != "sim" && named != "none";
}

} // namespace

std::vector<SerialFound> serial_list_from_tree(const std::string& root) {
    std::vector<SerialFound> found;
    std::ifstream in(fs::path(root) / "ports");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, kind, description, serial;
        // A line needs at least a name and a kind; blank or shorter ones are skipped, while
        // description and serial number may be absent.
        if (!std::getline(fields, name, '\t') || !std::getline(fields, kind, '\t')) continue;
        std::getline(fields, description, '\t');
        std::getline(fields, serial);
        SerialKind k = kind == "uart" ? SERIAL_UART : kind == "usb" ? SERIAL_USB : SERIAL_OTHER;
        // Normalised in the same way as the link targets in read_by_id, so that the two compare
        // equal.
        found.push_back(
            {(fs::path(root) / name).lexically_normal().string(), k, description, "", "", serial});
    }
    read_by_id(fs::path(root) / "serial" / "by-id", found);
    sort_found(found);
    return found;
}

std::vector<SerialFound> serial_list_found() {
    const char* tree = std::getenv(TREE_ENV);
    // A variable that is set but empty counts as unset.
    if (tree && *tree) return serial_list_from_tree(tree);
    return from_library();
}

ComDevices serial_list_defaults(const std::vector<SerialFound>& found, const ComDevices& named) {
    // Runs parallel to found and marks ports already spoken for, so that no list entry is given
    // out twice.
    std::vector<bool> taken(found.size(), false);
    for (const std::string& n : named)
        for (size_t i = 0; i < found.size(); ++i)
            if (is_device(n) && found[i].device == n) taken[i] = true;
    ComDevices chosen;
    for (int port = 0; port < 4; ++port) {
        // "sim" and "none" also count as named, so such a port gets no default.
        if (!named[port].empty()) continue;
        size_t pick = found.size();
        // A UART goes only to the COM port of its own number. With ttyS0, ttyUSB0 and ttyUSB1
        // found and nothing named, COM1 gets ttyS0, COM2 ttyUSB0, COM3 ttyUSB1, and COM4 stays
        // empty.
        for (size_t i = 0; i < found.size() && pick == found.size(); ++i)
            if (!taken[i] && uart_number(found[i]) == port) pick = i;
        // Runs only if no UART was picked, and takes the first free USB port in list order.
        for (size_t i = 0; i < found.size() && pick == found.size(); ++i)
            if (!taken[i] && found[i].kind == SERIAL_USB) pick = i;
        if (pick == found.size()) continue;
        taken[pick] = true;
        chosen[port] = found[pick].device;
    }
    return chosen;
}

const SerialFound* serial_list_match(const std::vector<SerialFound>& found,
                                     const std::string& path) {
    // The pointer returned refers into found, so it holds only while that vector lives and is not
    // changed.
    for (const SerialFound& p : found)
        if (p.device == path || same_file(path, p.device)) return &p;
    return nullptr;
}

ComDevices serial_list_named(const std::vector<SerialFound>& found, const ComDevices& given) {
    ComDevices named = given;
    for (std::string& n : named)
        if (is_device(n))
            if (const SerialFound* p = serial_list_match(found, n)) n = p->device;
    return named;
}

std::string serial_list_text(const std::vector<SerialFound>& found, const ComDevices& named,
                             const ComDevices& defaults) {
    if (found.empty()) return "No serial ports found.\n";
    const std::string device_head = "DEVICE", by_id_head = "BY-ID NAME";
    size_t width = device_head.size(), by_id_width = by_id_head.size();
    for (const SerialFound& p : found) {
        width = std::max(width, p.device.size());
        by_id_width = std::max(by_id_width, p.by_id_path.size());
    }
    auto column = [](const std::string& s, size_t w) {
        // w must be at least the length of s, or the unsigned subtraction wraps round; the widths
        // above are maxima over the header and the rows for that reason.
        return s + std::string(w - s.size() + 2, ' ');
    };
    std::string text =
        column(device_head, width) + column(by_id_head, by_id_width) + "PORT  DESCRIPTION\n";
    for (const SerialFound& p : found) {
        std::string com = "-";
        for (int port = 0; port < 4; ++port)
            if ((is_device(named[port]) && named[port] == p.device) || defaults[port] == p.device)
                com = "COM" + std::to_string(port + 1);
        text += column(p.device, width) +
                column(p.by_id_path.empty() ? "-" : p.by_id_path, by_id_width) + column(com, 4) +
                p.description + "\n";
    }
    return text;
}
