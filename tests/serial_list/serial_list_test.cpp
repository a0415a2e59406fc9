// The serial ports found and the default device of each COM port: the choice over lists of
// ports, a fake device tree read as /dev is, the ports attached from it (pseudo-terminals
// playing the devices), and --list-ports on it.
#include <fcntl.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/ports.h"
#include "host/serial_list.h"
#include "host/serial_tty.h"
#include "host/uart.h"

namespace fs = std::filesystem;

namespace {

SerialFound uart(const std::string& name) {
    return {"/dev/" + name, SERIAL_UART, "serial port of the computer", "", "", ""};
}
SerialFound usb(const std::string& name, const std::string& by_id = "") {
    return {"/dev/" + name, SERIAL_USB, "USB serial", by_id, "", ""};
}

// One choice: the devices found, those named for COM1 to COM4 (empty when not given), and the
// defaults expected. A port that was named has an empty default, just like one for which nothing
// is left.
struct ChoiceCase {
    const char* machine;
    std::vector<SerialFound> found; // in the order serial_list_found gives
    ComDevices named;
    ComDevices expected;
};

TEST(SerialChoice, EachPortNotGivenGetsItsUartOrTheNextUsbDevice) {
    const ChoiceCase cases[] = {
        {"only USB serial devices",
         {usb("ttyUSB1", "usb-A"), usb("ttyUSB0", "usb-B"), usb("ttyACM0")},
         {},
         {"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyACM0", ""}},
        {"a UART at ttyS0 and a USB device",
         {uart("ttyS0"), usb("ttyUSB0", "usb-A")},
         {},
         {"/dev/ttyS0", "/dev/ttyUSB0", "", ""}},
        {"a UART at ttyS1 only: COM1 takes the USB device",
         {uart("ttyS1"), usb("ttyUSB0", "usb-A")},
         {},
         {"/dev/ttyUSB0", "/dev/ttyS1", "", ""}},
        {"COM1 named as a USB device: COM2 takes the next one",
         {uart("ttyS0"), usb("ttyUSB0", "usb-A"), usb("ttyUSB1", "usb-B")},
         {"/dev/ttyUSB0", "", "", ""},
         {"", "/dev/ttyUSB1", "", ""}},
        {"COM2 named: ttyS0 stays COM1's, ttyS1 nobody's default",
         {uart("ttyS0"), uart("ttyS1"), usb("ttyUSB0", "usb-A")},
         {"", "/dev/ttyUSB0", "", ""},
         {"/dev/ttyS0", "", "", ""}},
        {"the simulated counter: no defaults",
         {uart("ttyS0"), usb("ttyUSB0", "usb-A")},
         {"sim", "none", "none", "none"},
         {"", "", "", ""}},
        {"neither other ports nor UARTs past ttyS3 are defaults",
         {uart("ttyS4"), uart("ttyAMA0"), {"/dev/rfcomm0", SERIAL_OTHER, "Bluetooth", "", "", ""}},
         {},
         {"", "", "", ""}},
        {"five USB devices for four ports",
         {usb("ttyUSB0", "a"), usb("ttyUSB1", "b"), usb("ttyUSB2", "c"), usb("ttyUSB3", "d"),
          usb("ttyUSB4", "e")},
         {},
         {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3"}},
        {"nothing found", {}, {}, {"", "", "", ""}},
    };
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(serial_list_defaults(c.found, c.named), c.expected) << c.machine;
}

// A device tree standing for /dev in a scratch directory: DIR/ports as the serial library's
// answer, DIR/serial/by-id with the links, devices as files or links to pseudo-terminals.
class Tree : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so it needs a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/pelkora_serial_tree_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root / "serial" / "by-id");
    }
    void TearDown() override {
        // The machine goes first, so that it lets go of its devices before their master sides
        // close and the tree disappears. The variable is cleared so that no later test looks in a
        // deleted directory. remove_all deletes the links themselves, not the terminals they lead
        // to.
        host_shutdown();
        unsetenv("PELKORA_SERIAL_TREE");
        for (int fd : masters) close(fd);
        fs::remove_all(root);
    }

    // Each line is a device name, its kind (usb, uart or other) and a description, separated by
    // tabs.
    void ports(const std::string& lines) { std::ofstream(root / "ports") << lines; }
    void by_id(const std::string& name, const std::string& device) {
        // The target is relative to serial/by-id, so two steps up lead to the root of the tree.
        // The device need not exist, which lets a test make a dangling link.
        fs::create_symlink("../../" + device, root / "serial" / "by-id" / name);
    }
    // DIR/name becomes a pseudo-terminal; returns its master side.
    int pty(const std::string& name) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // The slave side cannot be opened until grantpt and unlockpt have run.
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        // Non-blocking, so a read with nothing to fetch fails instead of hanging the test.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fs::create_symlink(ptsname(master), root / name);
        // Kept open until TearDown, because closing the master would look to the machine like a
        // device that has gone.
        masters.push_back(master);
        return master;
    }
    std::string dev(const std::string& name) const { return (root / name).string(); }

    // Starts a machine whose ports are chosen as without --sim and --comN (named ones apart),
    // on this tree; returns what it said on standard error.
    std::string attach(const std::vector<std::string>& named = {}) {
        // Has to be set before host_start, so that the defaults come from this tree and not from
        // the real devices of the computer running the test.
        setenv("PELKORA_SERIAL_TREE", root.c_str(), 1);
        HostConfig cfg;
        cfg.headless = true;
        cfg.script = (root / "script.txt").string();
        // The long wait keeps the session going while the test works on the ports.
        std::ofstream(cfg.script) << "wait 100000000\nmove 1 1\n";
        for (int p = 0; p < 4; ++p) {
            // A port is left to its default when its entry is empty or beyond the end of the list:
            // {"", X} names COM2 alone and leaves COM1, COM3 and COM4 to the choice.
            cfg.com_default[p] = p >= int(named.size()) || named[p].empty();
            if (!cfg.com_default[p]) cfg.com[p] = named[p];
        }
        testing::internal::CaptureStderr();
        host_start(cfg);
        return testing::internal::GetCapturedStderr();
    }

    fs::path root;
    std::vector<int> masters;
};

// A byte sent from the UART at base arrives at this pseudo-terminal's master.
bool sends_to(uint16_t base, int master) {
    // Writing 0x03 to the line control register sets 8 data bits, no parity and 1 stop bit, and
    // clears the divisor latch bit. Without that the next write could go to the divisor instead of
    // being sent.
    host_outportb(base + 3, 0x03);
    host_outportb(base, 0x5A);
    pollfd p{master, POLLIN, 0};
    uint8_t b = 0;
    // Waits at most a second, so a port wired to another device or to none gives false and not a
    // hang.
    return poll(&p, 1, 1000) == 1 && read(master, &b, 1) == 1 && b == 0x5A;
}

// Serial ReLink's programming of the port at base: the divisor latch opened and closed.
void relink(uint16_t base) {
    host_outportb(base + 3, 0x80);
    host_outportb(base, 12);
    host_outportb(base + 1, 0);
    host_outportb(base + 3, 0x03);
}

TEST_F(Tree, PortsAreReadInTheStableOrderOfTheirByIdNames) {
    ports("ttyUSB10\tusb\tCP2102 (Silicon Labs)\n"
          "ttyUSB2\tusb\tFT232R USB UART (FTDI, serial A1)\tA1\n"
          "ttyACM0\tusb\tcounter without a by-id name\n"
          "rfcomm0\tother\tBluetooth serial port\n"
          "ttyS1\tuart\tserial port of the computer\n"
          "ttyS0\tuart\tserial port of the computer\n"
          "a line that is no port\n");
    by_id("usb-Silicon_Labs_CP2102_0001-if00-port0", "ttyUSB10");
    by_id("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB2");
    by_id("usb-AAA_dangling-if00", "ttyUSB7");
    const std::vector<SerialFound> found = serial_list_from_tree(root.string());
    std::vector<std::string> devices, names;
    for (const SerialFound& p : found) {
        devices.push_back(p.device);
        names.push_back(p.by_id);
    }
    EXPECT_EQ(devices, (std::vector<std::string>{dev("ttyS0"), dev("ttyS1"), dev("ttyUSB2"),
                                                 dev("ttyUSB10"), dev("ttyACM0"), dev("rfcomm0")}));
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "usb-FTDI_FT232R_A1-if00-port0",
                                               "usb-Silicon_Labs_CP2102_0001-if00-port0", "", ""}));
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(found[2].kind, SERIAL_USB);
    EXPECT_EQ(found[2].description, "FT232R USB UART (FTDI, serial A1)");
    EXPECT_EQ(found[2].usb_serial, "A1");
    EXPECT_EQ(found[2].by_id_path, (root / "serial/by-id/usb-FTDI_FT232R_A1-if00-port0").string());
    EXPECT_EQ(found[3].usb_serial, "");
    EXPECT_EQ(found[4].by_id_path, "");
    EXPECT_EQ(found[5].kind, SERIAL_OTHER);
    // A device is known by its node and by its by-id link alike.
    std::ofstream(root / "ttyUSB2") << "";
    for (const std::string& path : {dev("ttyUSB2"), found[2].by_id_path})
        EXPECT_EQ(serial_list_match(found, path), &found[2]) << path;
    EXPECT_EQ(serial_list_match(found, dev("ttyUSB7")), nullptr);
}

TEST_F(Tree, AMachineWithOnlyUsbSerialDevicesGetsThemOnCom1AndCom2) {
    // The by-id names reverse the device numbers: ttyUSB1 is usb-A and so goes to COM1, although
    // ttyUSB0 is listed first.
    int first = pty("ttyUSB1"), second = pty("ttyUSB0");
    ports("ttyUSB0\tusb\tCP2102\nttyUSB1\tusb\tFT232R\n");
    by_id("usb-A-if00-port0", "ttyUSB1");
    by_id("usb-B-if00-port0", "ttyUSB0");
    EXPECT_EQ(attach(), "") << "ports with nothing found say nothing";
    EXPECT_TRUE(sends_to(COM_BASES[0], first));
    EXPECT_TRUE(sends_to(COM_BASES[1], second));
    // Offset 5 is the line status register. A port with nothing attached reads as 0xFF there.
    EXPECT_EQ(host_inportb(COM_BASES[2] + 5), 0xFF);
    EXPECT_EQ(host_inportb(COM_BASES[3] + 5), 0xFF);
}

TEST_F(Tree, AMachineWithARealTtyS0AndAUsbDeviceGetsTheUartOnCom1) {
    int uart = pty("ttyS0"), adapter = pty("ttyUSB0");
    // The USB device is listed first on purpose: the UART must get COM1 by its number and not by
    // its place in the list.
    ports("ttyUSB0\tusb\tFT232R\nttyS0\tuart\tserial port of the computer\n");
    by_id("usb-FTDI-if00-port0", "ttyUSB0");
    EXPECT_EQ(attach(), "");
    EXPECT_TRUE(sends_to(COM_BASES[0], uart));
    EXPECT_TRUE(sends_to(COM_BASES[1], adapter));
    EXPECT_EQ(host_inportb(COM_BASES[2] + 5), 0xFF);
}

TEST_F(Tree, ANamedDeviceThatIsMissingIsReportedAndAnAbsentDefaultIsNot) {
    // The tree lists a USB device whose node has gone (unplugged after the listing).
    ports("ttyUSB3\tusb\tFT232R\n");
    // COM1 is named and fails aloud. ttyUSB3 becomes the default of COM2, but nobody asked for it,
    // so failing to open it is passed over in silence.
    const std::string err = attach({"/nonexistent/ttyUSB9"});
    EXPECT_NE(err.find("cannot open /nonexistent/ttyUSB9 for COM1: No such file"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("COM2"), std::string::npos) << err;
    EXPECT_EQ(err.find("ttyUSB3"), std::string::npos) << err;
    // One newline means one message in all, whatever other wording a second one might have.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (uint16_t base : COM_BASES) EXPECT_EQ(host_inportb(base + 5), 0xFF);
}

// The whole program: --com1 names a device that is not there; the other three ports, named by
// nobody, find nothing and say nothing.
TEST_F(Tree, OnlyTheNamedPortIsReportedByTheProgram) {
    ports("");
    std::ofstream(root / "script.txt")
        << "wait 500\nkey enter\nwait 6000\nkey enter\nwait 300\nkey enter\nkey esc\n";
    const std::string cmd = "cd '" + root.string() + "' && PELKORA_SERIAL_TREE='" + root.string() +
                            "' '" PELKORA_BINARY_DIR "/pelkora' --headless --script script.txt "
                            "--com1 /nonexistent/ttyUSB9 > out.txt 2> err.txt";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 3);
    std::ifstream in(root / "err.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
    EXPECT_NE(lines[0].find("cannot open /nonexistent/ttyUSB9 for COM1"), std::string::npos)
        << lines[0];
}

TEST_F(Tree, ADeviceNamedByItsByIdLinkIsNoOtherPortsDefault) {
    int adapter = pty("ttyUSB0"), other = pty("ttyUSB1");
    ports("ttyUSB0\tusb\tFT232R\nttyUSB1\tusb\tCP2102\n");
    by_id("usb-A-if00-port0", "ttyUSB0");
    by_id("usb-B-if00-port0", "ttyUSB1");
    // COM2 is given the link and not the device's own name, so the choice has to see that both
    // lead to the same terminal. Comparing the text alone would make ttyUSB0 the default of COM1
    // too, since usb-A sorts first.
    EXPECT_EQ(attach({"", (root / "serial/by-id/usb-A-if00-port0").string()}), "");
    EXPECT_TRUE(sends_to(COM_BASES[1], adapter));
    EXPECT_TRUE(sends_to(COM_BASES[0], other));
}

// A USB device unplugged from COM1 and plugged in again, at the same node or a new one: Serial
// ReLink opens it again by what is known of it, and says where; a node that another device
// has taken meanwhile is not opened in its place.
TEST_F(Tree, ReLinkFindsARepluggedDeviceByWhatIsKnownOfIt) {
    const struct {
        const char* name;
        std::string ports, by_id; // the device at ttyUSB0 before, its by-id link or ""
        std::string named;        // COM1's --com1 under the tree, "" for the default device
        std::string back_at;      // the node it comes back at, "" when it does not
        std::string ports_after;
        std::string other; // a device of another serial number that took ttyUSB0, or ""
        std::string found; // where it is found again, under the tree ("": not found)
    } cases[] = {
        {"named by its by-id link, back at a new node", "ttyUSB0\tusb\tFT232R\tA1\n", "usb-A",
         "serial/by-id/usb-A", "ttyUSB1", "ttyUSB1\tusb\tFT232R\tA1\n", "", "serial/by-id/usb-A"},
        {"the default device, by the by-id link found at start-up", "ttyUSB0\tusb\tFT232R\tA1\n",
         "usb-A", "", "ttyUSB1", "ttyUSB1\tusb\tFT232R\tA1\n", "", "serial/by-id/usb-A"},
        {"by its serial number at a new node", "ttyUSB0\tusb\tFT232R\tA1\n", "", "ttyUSB0",
         "ttyUSB1", "ttyUSB1\tusb\tFT232R\tA1\n", "", "ttyUSB1"},
        {"not the other device that took its node", "ttyUSB0\tusb\tFT232R\tA1\n", "", "ttyUSB0", "",
         "ttyUSB0\tusb\tCP2102\tB2\n", "ttyUSB0", ""},
        {"nothing known of it: by its path", "", "", "ttyUSB0", "ttyUSB0", "", "", "ttyUSB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root / "serial" / "by-id");
        ports(c.ports);
        const int first = pty("ttyUSB0");
        if (!c.by_id.empty()) by_id(c.by_id, "ttyUSB0");
        EXPECT_EQ(attach({c.named.empty() ? "" : dev(c.named)}), "");
        EXPECT_TRUE(sends_to(COM_BASES[0], first));

        // Unplugged: its side closes and its node goes; COM1 finds it gone.
        close(first);
        masters.erase(std::find(masters.begin(), masters.end(), first));
        fs::remove(root / "ttyUSB0");
        testing::internal::CaptureStderr();
        for (int i = 0; i < 5; ++i) host_inportb(COM_BASES[0] + 5);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(host_serial_notice().find("has gone away"), std::string::npos);

        // Plugged in again (or not), and another device perhaps at the old node.
        ports(c.ports_after);
        const int back = c.back_at.empty() ? -1 : pty(c.back_at);
        const int other = c.other.empty() ? -1 : pty(c.other);
        if (!c.by_id.empty() && back >= 0) {
            fs::remove(root / "serial" / "by-id" / c.by_id);
            by_id(c.by_id, c.back_at);
        }
        testing::internal::CaptureStderr();
        relink(COM_BASES[0]);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string notice = host_serial_notice();
        EXPECT_EQ("pelkora: " + notice + "\n", err);
        if (!c.found.empty()) {
            EXPECT_EQ(notice,
                      "COM1 is connected again, to " + dev(c.found) + " (" + ptsname(back) + ").");
            EXPECT_TRUE(sends_to(COM_BASES[0], back));
        } else {
            EXPECT_EQ(notice, serial_tty_open_failure(dev(c.named), "COM1", ENODEV));
            host_outportb(COM_BASES[0], 0x5A);
            pollfd p{other, POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 100), 0) << "the other device got a byte";
        }
        host_shutdown();
        for (int fd : masters) close(fd);
        masters.clear();
    }
}

TEST_F(Tree, ListPortsPrintsEachPortItsComPortAndDescriptionAndExits0) {
    pty("ttyUSB0");
    ports("ttyS0\tuart\tserial port of the computer\n"
          "ttyUSB0\tusb\tFT232R USB UART (FTDI, serial A1)\n"
          "ttyUSB1\tusb\tCP2102 (Silicon Labs)\n"
          "rfcomm0\tother\tBluetooth serial port\n");
    by_id("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0");
    by_id("usb-Silicon_Labs_CP2102-if00-port0", "ttyUSB1");
    auto run = [&](const std::string& args) {
        std::string out = (root / "out.txt").string();
        std::string cmd = "PELKORA_SERIAL_TREE='" + root.string() +
                          "' '" PELKORA_BINARY_DIR "/pelkora' --list-ports " + args + " > '" + out +
                          "' 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::make_pair(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text);
    };
    const std::string r = root.string();
    auto [status, text] = run("");
    EXPECT_EQ(status, 0);
    // The device column is as wide as r + "/ttyUSB0", the by-id column as its longest link,
    // each two spaces more.
    const std::string ftdi = r + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
    const std::string cp2102 = r + "/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0";
    const std::string none(cp2102.size() + 1, ' '), ftdi_pad(cp2102.size() - ftdi.size() + 2, ' ');
    EXPECT_EQ(text, "DEVICE" + std::string(r.size() + 4, ' ') + "BY-ID NAME" +
                        std::string(cp2102.size() - 8, ' ') + "PORT  DESCRIPTION\n" + r +
                        "/ttyS0    -" + none + "COM1  serial port of the computer\n" + r +
                        "/ttyUSB0  " + ftdi + ftdi_pad +
                        "COM2  FT232R USB UART (FTDI, serial A1)\n" + r + "/ttyUSB1  " + cp2102 +
                        "  COM3  CP2102 (Silicon Labs)\n" + r + "/rfcomm0  -" + none +
                        "-     Bluetooth serial port\n");
    // The by-id name printed is one --comN takes: the port is then the one named, and nobody
    // else's default.
    auto [named_status, named] = run("--com4 " + ftdi);
    EXPECT_EQ(named_status, 0);
    EXPECT_NE(named.find(r + "/ttyUSB0  " + ftdi + ftdi_pad + "COM4"), std::string::npos) << named;
    EXPECT_NE(named.find(r + "/ttyUSB1  " + cp2102 + "  COM2"), std::string::npos) << named;
    auto [sim_status, sim] = run("--sim");
    EXPECT_EQ(sim_status, 0);
    EXPECT_EQ(sim.find("COM"), std::string::npos) << sim;

    fs::remove(root / "ports");
    EXPECT_EQ(run("").second, "No serial ports found.\n");
}

} // namespace
