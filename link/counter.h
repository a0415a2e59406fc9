// The counter command protocol: one-byte commands echoed by the counter, an optional data byte,
// and queries answered with 4 bytes, least significant first. The PC sends only while CTS is
// on and holds RTS on while it waits for each byte from the counter. The first failure shows
// an error window and disables the link until Serial ReLink.
//
// Sections: codes · messages · operations · link notice
#pragma once
#include <cstdint>

// ---- codes --------------------------------------------------------------------------------

constexpr uint8_t DATA_FLAG = 0x10; // a command with this bit carries one data byte after its echo

// Every command and query of the counter, by name: the only place their numbers appear.
// Commands (a DATA_FLAG command is followed by its data byte after the echo).
constexpr uint8_t CMD_SET_PRESET_TIME = 16;   // data: index into the preset time table
constexpr uint8_t CMD_SET_PRESET_COUNTS = 17; // data: index into the counts table
constexpr uint8_t CMD_SET_HIGH_VOLTAGE = 18;  // data: hv_step * 5 (5 V units)
constexpr uint8_t CMD_SET_ALARM = 19;         // data: index into the counts table
constexpr uint8_t CMD_DISPLAY_COUNTS = 32;    // the counter's own display shows the count
constexpr uint8_t CMD_DISPLAY_ELAPSED = 33;   // ... the elapsed time
constexpr uint8_t CMD_DISPLAY_CPS = 34;       // ... counts per second
constexpr uint8_t CMD_DISPLAY_CPM = 35;       // ... counts per minute
constexpr uint8_t CMD_DISPLAY_HV = 36;        // ... the high voltage
constexpr uint8_t CMD_DISPLAY_ALARM = 37;     // ... the alarm point
constexpr uint8_t CMD_DISPLAY_OFF = 38;       // ... nothing
constexpr uint8_t CMD_COUNT = 39;             // start counting
constexpr uint8_t CMD_STOP = 40;              // stop counting
constexpr uint8_t CMD_RESET = 41;             // count and elapsed time to zero
constexpr uint8_t CMD_STARTUP = 42;           // the first command of a session

// Queries; every reply is 4 bytes.
constexpr uint8_t QRY_GROSS_COUNT = 64;   // counts since the last reset
constexpr uint8_t QRY_PRESET_COUNTS = 65; // the preset number of counts
constexpr uint8_t QRY_ELAPSED_TIME = 66;  // hundredths of a second
constexpr uint8_t QRY_PRESET_TIME = 67;   // hundredths of a second
constexpr uint8_t QRY_CPS = 68;           // counts in the last second
constexpr uint8_t QRY_CPM = 69;           // counts in the last minute
constexpr uint8_t QRY_HIGH_VOLTAGE = 70;  // volts, in the first two bytes
constexpr uint8_t QRY_ALARM = 71;         // the alarm point, counts per second
constexpr uint8_t QRY_STATUS = 72;        // the state in the low 4 bits of the first byte

constexpr uint32_t STATUS_MASK = 0x0F; // the bits of the status reply that hold the state
constexpr int REPLY_SIZE = 4;

// ---- messages -----------------------------------------------------------------------------

constexpr const char* MSG_CANT_TRANSMIT = "Communications Error: Can't transmit.";
constexpr const char* MSG_NO_ECHO = "Communications Error: No command echo.";
constexpr const char* MSG_NO_DATA = "Communications Error: No data returned.";

// ---- operations ---------------------------------------------------------------------------

void counter_init();                             // fresh state: reply buffer cleared (tests)
int counter_command(uint8_t code, uint8_t data); // 1 when echoed (and the data byte sent)
int counter_query(uint8_t code);                 // 1 when the echo and all 4 reply bytes came
void reply_take(int32_t& destination);           // the reply as a 32-bit number
void reply_take(uint32_t& destination);
void reply_take(int16_t& destination); // the first two bytes as a 16-bit number

// ---- link notice --------------------------------------------------------------------------

constexpr int LINK_NOTICE_X = 472, LINK_NOTICE_Y = 20; // pixel position on the main screen
constexpr const char* LINK_NOTICE = "Serial Link Disabled";
constexpr uint8_t LINK_NOTICE_ERASE_ATTR = 0xF0;

// The notice's attribute is the alert attribute of the colour scheme (0x4F, or 0xF0 in
// monochrome); it is erased in the attribute of the text on that line (the label attribute:
// 0xF0, or 0x0F in monochrome, whose screen is black). Start-up sets both once the scheme is
// chosen.
void counter_set_notice_attr(uint8_t attr, uint8_t erase_attr = LINK_NOTICE_ERASE_ATTR);
void link_notice_erase(); // 20 spaces over the notice
