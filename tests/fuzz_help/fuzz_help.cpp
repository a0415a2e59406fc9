// Fuzz entry for the help file reader: any bytes as a help file go through the line reader,
// the line preparation, the topic search and the page drawing without a fault, and what
// they produce stays inside the page and the link table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/button.h"
#include "help/help.h"
#include "host/machine.h"
#include "host/video.h"
#include "screen/board.h"
#include "window/win.h"

namespace {

// Aborts rather than asserts, so the checks also hold in builds with NDEBUG.
void require(bool ok) {
    if (!ok) std::abort();
}

// The entry is called many times in one process, so the set-up runs on the first call only;
// nothing here resets the help state between inputs.
void start_once() {
    static bool started = false;
    if (started) return;
    started = true;
    HostConfig cfg;
    cfg.headless = true;
    host_start(cfg);
    host_video_set_mode(0x12);
    button_screen_init();
    help_init();
}

void check_links(const HelpLinks& links, int row_min, int row_max) {
    require(links.count >= 0 && links.count <= HELP_LINKS);
    for (int i = 0; i < links.count; ++i) {
        const HelpLink& l = links.link[i];
        require(l.len >= 0 && l.row >= row_min && l.row <= row_max);
        require(l.col > HELP_FIRST_COL && l.col + l.len <= HELP_FIRST_COL + HELP_LINE_MAX);
        const int shown = help_link_shown(l);
        // A link of which nothing is shown may start past the last visible column, hence the
        // exemption for 0.
        require(shown >= 0 && shown <= l.len && (shown == 0 || l.col + shown <= HELP_LAST_COL + 1));
        for (int k = 0; k < shown; ++k) cell_char(static_cast<int16_t>(l.col + k), l.row);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_once();
    std::vector<uint8_t> bytes(data, data + size);
    // fmemopen works on the vector's own memory, so bytes must outlive the file. Empty input gets
    // a temporary file, because fmemopen may refuse a size of 0.
    FILE* file = size > 0 ? fmemopen(bytes.data(), size, "r") : std::tmpfile();
    if (!file) return 0;

    char line[HELP_LINE_BUF];
    HelpLinks links{};
    for (int n = 0; help_read_line(file, line); ++n) {
        require(std::strlen(line) <= HELP_LINE_MAX);
        // Emptied for each line, so that the check sees only this line's links, all on the row 8
        // passed in.
        links.count = 0;
        const int len = help_prepare_line_checked(line, links, HELP_FIRST_COL, 8);
        require(len == HELP_UNCLOSED_LINK || (len >= 0 && len == int(std::strlen(line))));
        check_links(links, 8, 8);
    }

    std::rewind(file);
    help_read_line(file, line);
    const int16_t max_top = help_parse_max(line);
    require(max_top >= 0);
    int16_t contents = 0;
    help_find_topic("Contents", file, &contents);
    int16_t first = 0;
    help_find_topic("", file, &first);
    require(contents >= 0 && first >= 0);

    help_draw_page_checked(file, -1);
    // max_top is parsed from the first line's text alone, so it may lie far past the last line,
    // and that page must still draw.
    for (int t : {0, int(contents), int(first), int(max_top), 1}) {
        help_draw_page_checked(file, t);
        check_links(help_state().links, 8, 26);
        const uint32_t bands = help_state().title_bands;
        // Bit n is row n: the mask catches rows 0 to 7, the shift rows 27 to 31.
        require((bands & 0xFFu) == 0 && (bands >> 27) == 0); // on page rows 8..26 only
    }
    std::fclose(file);
    return 0;
}
