// The menu bar driven through the machine: keys into the keyboard buffer, Alt in the shift
// state, the mouse, at the moments the menu waits for input. Results are what menu_poll
// returns to the main loop; the screen is read back from the character layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "host/clock.h"
#include "host/keyboard.h"
#include "host/video.h"
#include "input/input.h"
#include "menu/menubar.h"
#include "menu_test_util.h"
#include "screen/board.h"
#include "window/win.h"

namespace {

// These are the attributes set_program_colours produces, background in the high half and
// foreground in the low: 0 with 15, 0xF0 with 0, and 0xF0 with 4. They must change together with
// that function.
constexpr int HIGHLIGHT = 0x0F, NORMAL = 0xF0, HOT = 0xF4;

class MenuBarTest : public ::testing::Test {
  protected:
    void SetUp() override { start_menu(); }
};

// Any window on the stack counts as an open menu, which holds here because the tests open no
// windows except through the menu.
bool menu_open() {
    return top_window() >= 0;
}

// menu_init is called again to drop the program's colours that SetUp has set. From there each
// setter replaces only its half: hot starts at 0x74, background 0 would make it 0x04, and
// foreground 7 then gives 0x07.
TEST_F(MenuBarTest, ColourSettersSetOneHalf) {
    menu_init();
    EXPECT_EQ(menu_normal_attr(), 0x70);
    EXPECT_EQ(menu_hot_attr(), 0x74);
    EXPECT_EQ(menu_highlight_attr(), 0x40);
    menu_set_normal_bg(0xF0);
    EXPECT_EQ(menu_normal_attr(), 0xF0);
    menu_set_hot_bg(0);
    menu_set_hot_fg(7);
    EXPECT_EQ(menu_hot_attr(), 0x07) << "the monochrome hot letters";
    menu_set_highlight_bg(0);
    EXPECT_EQ(menu_highlight_attr(), 0x00);
    menu_set_highlight_fg(15);
    EXPECT_EQ(menu_highlight_attr(), 0x0F);
}

// A key the menu has no use for comes back as its own code, while an accelerator comes back as its
// entry's command. Exit's command is 27, the same number as the Esc key, so the 27 here answers
// key 301 and not an Esc.
TEST_F(MenuBarTest, KeysTheMenuDoesNotUseAndAcceleratorsWhileClosed) {
    EXPECT_EQ(menu_poll(MENU_POLL), -1) << "no key";
    push_keys({'c'});
    EXPECT_EQ(poll_until_event(), 'c');
    push_keys({315});
    EXPECT_EQ(poll_until_event(), 5010) << "F1 is Help Contents";
    push_keys({301});
    EXPECT_EQ(poll_until_event(), 27) << "Alt+X is Exit";
    EXPECT_FALSE(menu_open());
}

// menu_poll does not return while the pull-down is open, so the driver's steps note what they see
// in flags that are checked afterwards. File's entries start on row 2: New 2, Save 3, a separator
// 4, Print 5.
TEST_F(MenuBarTest, AltFDownDownEnterChoosesPrint) {
    bool new_first = false, print_after = false, flags = false;
    IdleDriver d;
    d.then([] { push_keys({289}); })
        .when(menu_open,
              [&] {
                  new_first = cell_attr(2, 2) == HIGHLIGHT && cells_text(2, 2, 3) == "New";
                  flags = win_menu_active == 1 && win_drag_lock == 1;
                  push_keys({336, 336});
              })
        .when([] { return cell_attr(2, 5) == HIGHLIGHT; },
              [&] {
                  // Column 3 is read on Save's row because column 2 holds its hot letter, which
                  // has the HOT attribute even when the row is not highlighted.
                  print_after = cell_attr(3, 3) == NORMAL && cells_text(2, 5, 5) == "Print";
                  push_keys({13});
              });
    EXPECT_EQ(poll_until_event(), 4014);
    EXPECT_TRUE(new_first) << "New is highlighted when File opens";
    EXPECT_TRUE(print_after) << "Down, Down steps over the separator onto Print";
    EXPECT_TRUE(flags) << "menu active and drag lock while the pull-down is open";
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(win_menu_active, 0);
    EXPECT_EQ(win_drag_lock, 0);
    EXPECT_EQ(cell_attr(1, 0), HOT) << "the title is restored";
    EXPECT_EQ(cell_attr(2, 0), NORMAL);
}

// Both keys are queued before the poll: the first opens the pull-down and the second is read by
// the open menu. Lower-case p and upper-case F cover both cases.
TEST_F(MenuBarTest, HotLetterChoosesInEitherCase) {
    push_keys({289, 'p'});
    EXPECT_EQ(poll_until_event(), 4014);
    push_keys({306, 'F'});
    EXPECT_EQ(poll_until_event(), 4108);
}

// The z behind the Esc shows who took the Esc: had the menu passed it on, the first result would
// be 27.
TEST_F(MenuBarTest, EscClosesWithNothing) {
    push_keys({289, 27, 'z'});
    EXPECT_EQ(poll_until_event(), 'z') << "Esc closed File and was not passed on";
    EXPECT_FALSE(menu_open());
}

struct KeyRun {
    std::vector<int> keys;
    int result;
    const char* what;
};

TEST_F(MenuBarTest, KeyboardRunsThroughTheTitles) {
    // The bar's order is File, Mode, Presets, View, Help, and Left and Right wrap at its ends. A
    // newly opened pull-down highlights its first entry, so Enter straight after a move names the
    // title reached. View has eight entries that can be chosen: seven Downs reach 4316 and the
    // eighth wraps to 4302.
    const KeyRun runs[] = {
        {{289, 331, 13}, 5010, "Left from File opens Help"},
        {{291, 333, 13}, 4002, "Right from Help opens File"},
        {{289, 333, 333, 13}, 4202, "Right, Right from File opens Presets"},
        {{289, 306, 13}, 4106, "Mode's key while File is open opens Mode"},
        {{289, 315}, 5010, "F1 while File is open"},
        {{289, 301}, 27, "Alt+X while File is open"},
        {{289, 328, 13}, 27, "Up from New wraps to Exit"},
        {{289, 328, 328, 13}, 4014, "Up from Exit steps over the separator onto Print"},
        {{303, 336, 336, 336, 336, 336, 13}, 4312, "Down steps over View's separator onto Plot"},
        {{303, 336, 336, 336, 336, 336, 336, 336, 13}, 4316, "Down onto View's last entry, Rate"},
        {{303, 336, 336, 336, 336, 336, 336, 336, 336, 13}, 4302, "Down wraps past the last entry"},
    };
    // All runs share one machine, so each has to consume its keys and close the menu, or the next
    // run would start from the wrong state.
    for (const KeyRun& run : runs) {
        SCOPED_TRACE(run.what);
        push_keys(run.keys);
        EXPECT_EQ(poll_until_event(), run.result);
        EXPECT_FALSE(menu_open());
    }
}

// Press and release are separate steps because the menu has to see Alt down at one idle moment and
// up at a later one; set in a single step, the two would cancel out unseen.
TEST_F(MenuBarTest, AltAloneOpensFile) {
    bool opened = false;
    IdleDriver d;
    d.then([] { host_key_set_shift(KBD_ALT); })
        .then([] { host_key_set_shift(0); })
        .when(menu_open, [&] {
            opened = menu_current_title() == 0 && cell_attr(1, 0) == HIGHLIGHT;
            push_keys({13});
        });
    EXPECT_EQ(poll_until_event(), 4002);
    EXPECT_TRUE(opened);
}

// The accelerator's result returns to the test before the driver's third step has run, so Alt is
// still down at that point. The ASSERT secures this, since otherwise the following poll would not
// be the one that sees the release.
TEST_F(MenuBarTest, AltCombinationThenReleaseGivesNothing) {
    IdleDriver d;
    d.then([] { host_key_set_shift(KBD_ALT); }).then([] { push_keys({301}); }).then([] {
        host_key_set_shift(0);
    });
    EXPECT_EQ(poll_until_event(), 27);
    ASSERT_EQ(alt_held(), 1) << "Alt is still down after Alt+X";
    EXPECT_EQ(menu_poll(MENU_POLL), -1) << "the release ends the combination";
    EXPECT_FALSE(menu_open());
    push_keys({'z'});
    EXPECT_EQ(poll_until_event(), 'z') << "no pull-down took the next key";
}

// File is opened with Alt held and its key, and Alt is let go while the pull-down is open. The
// next lone press and release must then open nothing, and the one after that opens File again.
TEST_F(MenuBarTest, LoneAltAfterAnAltOpeningIsSwallowedOnce) {
    // The first flag starts as true and the second as false, the failing value of each, so a step
    // that never runs makes the test fail.
    bool first_lone_alt_opened = true, second_opened_file = false;
    IdleDriver d;
    d.then([] { host_key_set_shift(KBD_ALT); })
        .then([] { push_keys({289}); })
        .when(menu_open,
              [] {
                  host_key_set_shift(0);
                  push_keys({27});
              })
        .when([] { return !menu_open(); }, [] { host_key_set_shift(KBD_ALT); })
        .then([] { host_key_set_shift(0); })
        .then([&] {
            // This step looks one idle moment after the release, when a pull-down would already
            // show, and in the same moment starts the second Alt press.
            first_lone_alt_opened = menu_open();
            host_key_set_shift(KBD_ALT);
        })
        .then([] { host_key_set_shift(0); })
        .when(menu_open, [&] {
            second_opened_file = menu_current_title() == 0;
            push_keys({13});
        });
    EXPECT_EQ(poll_until_event(), 4002);
    EXPECT_FALSE(first_lone_alt_opened);
    EXPECT_TRUE(second_opened_file);
}

// Up from the first Presets entry wraps to the last one, KV910 Display, and Enter opens its
// submenu. The numbers follow from the pull-down's place: the triangle is at 13 + 17 = 30, the
// submenu's column is 13 + 17 / 2 + 1 = 22, and its row is 8 + 1 = 9.
TEST_F(MenuBarTest, PresetsSubmenuOpensToTheRight) {
    bool triangle = false, placed = false, first_highlighted = false, back_in_pulldown = false;
    IdleDriver d;
    d.then([] { push_keys({281}); })
        .when(menu_open,
              [&] {
                  // Presets: column 13, width 17; KV910 Display is entry 6, on row 8.
                  triangle = cell_char(30, 8) == 16 && cells_text(14, 8, 13) == "KV910 Display";
                  push_keys({328, 13});
              })
        .when([] { return win_stack_count() == 2; },
              [&] {
                  int w = top_window();
                  placed = win_column(int16_t(w)) == 22 && win_row(int16_t(w)) == 9 &&
                           win_width(int16_t(w)) == 19 && win_height(int16_t(w)) == 8;
                  first_highlighted =
                      cells_text(23, 10, 6) == "Counts" && cell_attr(23, 10) == HIGHLIGHT;
                  push_keys({27});
              })
        .when([] { return win_stack_count() == 1; },
              [&] {
                  back_in_pulldown = cell_attr(14, 8) == HIGHLIGHT;
                  // The hot letter opens the submenu a second time, with the highlight on Counts
                  // again, so two Downs reach its third entry, 4216.
                  push_keys({'k'});
              })
        .when([] { return win_stack_count() == 2; },
              [] {
                  push_keys({336, 336, 13});
              });
    EXPECT_EQ(poll_until_event(), 4216);
    EXPECT_TRUE(triangle) << "the entry with a submenu shows the triangle";
    EXPECT_TRUE(placed) << "opened at X + width / 2 + 1, one row below the entry";
    EXPECT_TRUE(first_highlighted);
    EXPECT_TRUE(back_in_pulldown) << "Esc in the submenu returns to the pull-down";
    EXPECT_EQ(win_stack_count(), 0);
}

// ---- mouse --------------------------------------------------------------------------------

struct Click {
    int col, row;
    bool down;
};

// Mouse states one after the other, each at the next moment the menu waits for input, then
// optionally a key once the pull-down shows.
void drive_mouse(IdleDriver& d, const std::vector<Click>& clicks) {
    // Each click is captured by value, because the step runs long after this call, when a list
    // written in the call's argument no longer exists.
    for (const Click& c : clicks) d.then([c] { mouse_at(c.col, c.row, c.down); });
}

// The press opens File and the release happens on the same title, which must not count as choosing
// or closing. The third step looks one idle moment later, so the menu has already handled the
// release.
TEST_F(MenuBarTest, ClickOnATitleLeavesItsPulldownOpen) {
    bool open_after_release = false;
    IdleDriver d;
    drive_mouse(d, {{2, 0, true}, {2, 0, false}});
    d.then([&] {
        open_after_release = menu_open() && cell_attr(2, 2) == HIGHLIGHT;
        push_keys({13});
    });
    EXPECT_EQ(poll_until_event(), 4002);
    EXPECT_TRUE(open_after_release);
}

struct MouseRun {
    std::vector<Click> clicks;
    int result; // what menu_poll returns (-1 checked with a key after it)
    const char* what;
};

TEST_F(MenuBarTest, ReleasesOnEntriesSeparatorsAndOutside) {
    // File's window covers columns 1 to 7, with New on row 2, Save on 3, a separator on 4 and
    // Print on 5. Column 1 and column 7 are therefore its edge cells, and column 8 is the first
    // cell outside.
    const MouseRun runs[] = {
        {{{2, 0, true}, {2, 0, false}, {3, 5, true}, {3, 5, false}},
         4014,
         "a click on Print chooses it"},
        {{{2, 0, true}, {3, 3, true}, {3, 5, true}, {3, 5, false}},
         4014,
         "pressed from the title down to Print and released there"},
        {{{2, 0, true}, {2, 0, false}, {3, 4, true}, {3, 4, false}},
         -1,
         "a release on a separator closes"},
        {{{2, 0, true}, {2, 0, false}, {60, 20, true}, {60, 20, false}},
         -1,
         "a release outside everything closes"},
        {{{2, 0, true}, {3, 4, true}, {3, 4, false}},
         -1,
         "pressed from the title onto a separator and released"},
        // The window's edge cells are part of each row, as the highlight shows them.
        {{{2, 0, true}, {2, 0, false}, {1, 3, true}, {1, 3, false}},
         4008,
         "a click on the left edge cell of Save chooses Save"},
        {{{2, 0, true}, {2, 0, false}, {7, 5, true}, {7, 5, false}},
         4014,
         "a click on the right edge cell of Print chooses Print"},
        {{{2, 0, true}, {3, 5, true}, {1, 3, true}, {1, 3, false}},
         4008,
         "pressed on Print, moved to the edge of Save and released there"},
        {{{2, 0, true}, {2, 0, false}, {3, 2, true}, {3, 3, false}},
         4008,
         "pressed on New and released on Save: the release chooses what is under it"},
        {{{2, 0, true}, {2, 0, false}, {8, 3, true}, {8, 3, false}},
         -1,
         "a click just right of the window closes"},
    };
    for (const MouseRun& run : runs) {
        SCOPED_TRACE(run.what);
        IdleDriver d;
        drive_mouse(d, run.clicks);
        // A menu that closes without a choice gives -1, the same as an idle poll. The z, pushed
        // only once the window is gone, turns that into a result that can be checked and shows
        // that the key reached the main loop.
        if (run.result == -1) d.when([] { return !menu_open(); }, [] { push_keys({'z'}); });
        EXPECT_EQ(poll_until_event(), run.result == -1 ? 'z' : run.result);
        EXPECT_FALSE(menu_open());
        EXPECT_EQ(win_drag_lock, 0);
    }
}

TEST_F(MenuBarTest, DraggingAlongTheBarOpensEachPulldownInTurn) {
    // Each title starts two cells after the end of the one before: File at 1, Mode at 1 + 4 + 2 =
    // 7, Presets at 7 + 4 + 2 = 13, View at 13 + 7 + 2 = 22, Help at 22 + 4 + 2 = 28.
    const int columns[] = {1, 7, 13, 22, 28};
    bool seen[5] = {};
    IdleDriver d;
    d.then([] { mouse_at(2, 0, true); });
    for (int t = 0; t < 5; t++) {
        // The pointer moves on only after title t's pull-down is open, so none can be skipped. t
        // is captured by value because the loop variable has changed or gone by the time the step
        // runs.
        d.when([t] { return menu_open() && menu_current_title() == t; },
               [&, t] {
                   int w = top_window();
                   seen[t] = win_column(int16_t(w)) == columns[t] &&
                             cell_attr(int16_t(columns[t]), 0) == HIGHLIGHT;
                   if (t < 4)
                       mouse_at(columns[t + 1] + 1, 0, true);
                   else
                       mouse_at(columns[t] + 1, 0, false);
               });
    }
    // The button was released on Help itself, so its pull-down stays open with the first entry
    // highlighted, and Enter is still needed to choose.
    d.when([] { return menu_open() && cell_attr(29, 2) == HIGHLIGHT; }, [] { push_keys({13}); });
    EXPECT_EQ(poll_until_event(), 5010);
    for (int t = 0; t < 5; t++) EXPECT_TRUE(seen[t]) << "title " << t;
}

TEST_F(MenuBarTest, ClickOnASubmenuEntryChoosesIt) {
    // Presets, then KV910 Display (row 8), then in the submenu (window columns 22..40) "Off"
    // (row 16) or "Counts" (row 10): on its text, or on the window's edge cell of its row.
    const struct {
        int col, row, command;
    } clicks[] = {{24, 16, 4224}, {22, 16, 4224}, {40, 10, 4212}};
    // The first four mouse states open Presets and then its submenu. The click on the submenu
    // waits for the second window, since before that the same cell would not belong to a submenu.
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.col);
        IdleDriver d;
        drive_mouse(d, {{14, 0, true}, {14, 0, false}, {15, 8, true}, {15, 8, false}});
        d.when([] { return win_stack_count() == 2; }, [c] { mouse_at(c.col, c.row, true); })
            .then([c] { mouse_at(c.col, c.row, false); });
        EXPECT_EQ(poll_until_event(), c.command);
        EXPECT_EQ(win_stack_count(), 0);
    }
}

// Column 23 lies in View, which starts at 22. Presets is still open when the click comes, so the
// last step also checks the title number; an open window alone would not show that View has
// replaced it.
TEST_F(MenuBarTest, ClickOutsideTheSubmenuOnAnotherTitleOpensIt) {
    IdleDriver d;
    drive_mouse(d, {{14, 0, true}, {14, 0, false}, {15, 8, true}, {15, 8, false}});
    d.when([] { return win_stack_count() == 2; }, [] { mouse_at(23, 0, true); })
        .then([] { mouse_at(23, 0, false); })
        .when([] { return menu_open() && menu_current_title() == 3; }, [] { push_keys({13}); });
    EXPECT_EQ(poll_until_event(), 4302) << "View opened; Enter chooses its first entry";
}

// Column 15 is left of the submenu's first column, 22, so the click can only hit the pull-down. It
// closes the submenu and moves the highlight without choosing, and the Enter that follows gives
// 4202.
TEST_F(MenuBarTest, ClickOnThePulldownWhileTheSubmenuIsOpenMovesTheHighlight) {
    bool moved = false;
    IdleDriver d;
    drive_mouse(d, {{14, 0, true}, {14, 0, false}, {15, 8, true}, {15, 8, false}});
    d.when([] { return win_stack_count() == 2; }, [] { mouse_at(15, 2, true); })
        .then([] { mouse_at(15, 2, false); })
        .when([] { return win_stack_count() == 1; },
              [&] {
                  moved = cell_attr(15, 2) == HIGHLIGHT && cell_attr(15, 8) != HIGHLIGHT;
                  push_keys({13});
              });
    EXPECT_EQ(poll_until_event(), 4202);
    EXPECT_TRUE(moved) << "the submenu closed and Preset Time is highlighted";
}

// ---- descriptors of their own -------------------------------------------------------------

class OwnMenu : public ::testing::Test {
  protected:
    // The menu reads entries from the table again when a pull-down opens, not just at loading. The
    // descriptor is therefore kept in the fixture, so that its strings live for the whole test.
    void load(std::vector<std::string> lines) {
        descriptor_ = std::make_unique<Descriptor>(std::move(lines));
        start_menu(descriptor_.get());
    }
    std::unique_ptr<Descriptor> descriptor_;
};

// B has no entry lines before the next title, so its key gives the title's own command, 4100, and
// opens no window. The titles are at columns 1, 4 and 7, which is why B's letter is read at column
// 4.
TEST_F(OwnMenu, EntrylessTitleByKeyGivesItsCommandAfter100ms) {
    load({"\"%^A\" 4000 286", "\"one\" 4002", "\"%^B\" 4100 304", "\"%^C\" 4200 302",
          "\"three\" 4202"});
    push_keys({304});
    HostStamp before = host_ftime();
    EXPECT_EQ(poll_until_event(), 4100);
    HostStamp after = host_ftime();
    // The seconds and the milliseconds are subtracted separately, and the second difference may be
    // negative: from 5 s 950 ms to 6 s 60 ms is 1000 + (60 - 950) = 110 ms.
    EXPECT_GE((after.time - before.time) * 1000 + (after.millitm - before.millitm), 100);
    EXPECT_EQ(cell_attr(4, 0), HOT) << "B is restored";
}

// Copies the pixels of the current screen height, so that later drawing cannot change a saved
// picture. Comparing pixels also catches differences that the character layer does not show.
std::vector<uint8_t> picture() {
    return std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * host_video_height());
}

// A pull-down drawn ahead of the menu: for a key that opens a title with entries it is the
// very picture the menu then opens, and its end puts the screen back; a title without entries,
// an accelerator, a key of no title and no key draw nothing. The key stays for the menu.
TEST_F(OwnMenu, APreviewIsThePulldownItsKeyOpensAndItsEndRestores) {
    load({"\"%^A\" 4000 286", "\"one\" 4002 315", "\"%^B\" 4100 304", "\"%^C\" 4200 302",
          "\"three\" 4202"});
    mouse_show(); // as on the main screen: the pointer is up before any window opens
    const std::vector<uint8_t> before = picture();
    const struct {
        const char* what;
        int key, drawn;
    } cases[] = {{"title with entries", 286, 1},
                 {"title without entries", 304, 0},
                 {"accelerator", 315, 0},
                 {"key of no title", 'x', 0},
                 {"no key", KEY_NONE, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(menu_preview(c.key), c.drawn) << c.what;
        EXPECT_EQ(picture() != before, c.drawn == 1) << c.what;
        // The end is called after the cases that drew nothing as well, and there it has to leave
        // the screen as it is.
        menu_preview_end();
        EXPECT_EQ(picture(), before) << c.what << ": not put back";
        EXPECT_FALSE(menu_open()) << c.what;
    }
    ASSERT_EQ(menu_preview(286), 1);
    const std::vector<uint8_t> preview = picture();
    menu_preview_end();
    std::vector<uint8_t> opened;
    IdleDriver d;
    // The picture is taken at the first idle moment with the pull-down open, before any key moves
    // the highlight. Esc then closes it, and the z brings poll_until_event back.
    d.when(menu_open, [&] {
        opened = picture();
        push_keys({27, 'z'});
    });
    push_keys({286});
    EXPECT_EQ(poll_until_event(), 'z');
    EXPECT_EQ(opened, preview) << "the menu's pull-down differs from the preview";
    EXPECT_EQ(picture(), before);
}

// Column 5 is the blank after B, which stands at column 4, and a click there still counts as B.
// Press and release come at separate idle moments.
TEST_F(OwnMenu, EntrylessTitleByMouseGivesItsCommandOnRelease) {
    load({"\"%^A\" 4000 286", "\"one\" 4002", "\"%^B\" 4100 304", "\"%^C\" 4200 302",
          "\"three\" 4202"});
    IdleDriver d;
    d.then([] { mouse_at(5, 0, true); }).then([] { mouse_at(5, 0, false); });
    EXPECT_EQ(poll_until_event(), 4100);
    EXPECT_FALSE(menu_open());
}

// Down puts the highlight on two before Left and Right. If either of them reopened the pull-down,
// the highlight would be back on one and Enter would give 4002.
TEST_F(OwnMenu, SingleTitleIgnoresLeftAndRight) {
    load({"\"%^Only\" 4000 286", "\"one\" 4002", "\"two\" 4004"});
    push_keys({286, 336, 331, 333, 13});
    EXPECT_EQ(poll_until_event(), 4004) << "the highlight stayed on two";
}

// Five titles with twenty entries each give accelerators 400 to 499, counted across all the
// titles. Key 498 belongs to the ninety-ninth entry and works; 499 belongs to the hundredth and
// comes back as a key. That entry is then reached through the fifth title, key 286 + 4 = 290, with
// Up wrapping to the last entry, 6099.
TEST_F(OwnMenu, HundredthAcceleratorDoesNothingButItsEntryWorks) {
    std::vector<std::string> lines;
    for (int t = 0; t < 5; t++) {
        lines.push_back("\"%^" + std::string(1, char('A' + t)) + "\" " + std::to_string(4000 + t) +
                        " " + std::to_string(286 + t));
        for (int i = 0; i < 20; i++) {
            int n = t * 20 + i;
            lines.push_back("\"e" + std::to_string(n) + "\" " + std::to_string(6000 + n) + " " +
                            std::to_string(400 + n));
        }
    }
    load(lines);
    push_keys({498});
    EXPECT_EQ(poll_until_event(), 6098);
    push_keys({499});
    EXPECT_EQ(poll_until_event(), 499) << "passed on as a plain key";
    push_keys({290, 328, 13});
    EXPECT_EQ(poll_until_event(), 6099);
}

// Labels of 17 characters put the titles at 1, 20, 39 and 58. The entry of 20 characters would not
// fit from column 58, so the pull-down starts at 76 - 20 = 56. Its submenu, also 20 wide, would
// start at 67 and pass column 80, so it goes to 67 - 23 = 44.
TEST_F(OwnMenu, SubmenuNearTheRightEdgeOpensToTheLeft) {
    const std::string wide(17, 'a');
    load({"\"%^" + wide + "\" 4000 286", "\"x\" 1", "\"%^" + wide + "\" 4100 287", "\"x\" 2",
          "\"%^" + wide + "\" 4200 288", "\"x\" 3", "\"%^D\" 4300 289", "\"^Twenty characters!!!\"",
          "SUBMENU", "\"Sub entry number one\" 4302", "\"Sub entry number two\" 4304", "END"});
    ASSERT_EQ(menu_tables().titles[3].column, 58);
    int pull_col = -1, sub_col = -1, sub_row = -1;
    IdleDriver d;
    d.then([] { push_keys({289}); })
        .when(menu_open,
              [&] {
                  pull_col = win_column(int16_t(top_window()));
                  push_keys({13});
              })
        .when([] { return win_stack_count() == 2; },
              [&] {
                  sub_col = win_column(int16_t(top_window()));
                  sub_row = win_row(int16_t(top_window()));
                  push_keys({336, 13});
              });
    EXPECT_EQ(poll_until_event(), 4304);
    EXPECT_EQ(pull_col, 56) << "the pull-down moves left to fit: 76 - width";
    EXPECT_EQ(sub_col, 44) << "column 56 + 10 + 1 = 67 is too far right: 67 - (20 + 3)";
    EXPECT_EQ(sub_row, 3);
}

// Twenty entries put the last one on row 21, and a submenu one row below it has no room for ten
// entries on 30 rows. It moves up to row 17. Up is used twice to wrap to the last entry, first in
// the pull-down and then in the submenu.
TEST_F(OwnMenu, SubmenuNearTheBottomMovesUp) {
    std::vector<std::string> lines = {"\"%^A\" 4000 286"};
    for (int i = 0; i < 19; i++)
        lines.push_back("\"e" + std::to_string(i) + "\" " + std::to_string(5000 + i));
    lines.push_back("\"^last\"");
    lines.push_back("SUBMENU");
    for (int i = 0; i < 10; i++)
        lines.push_back("\"s" + std::to_string(i) + "\" " + std::to_string(6000 + i));
    lines.push_back("END");
    load(lines);
    int sub_row = -1;
    IdleDriver d;
    d.then([] {
         push_keys({286, 328, 13});
     })
        .when([] { return win_stack_count() == 2; },
              [&] {
                  sub_row = win_row(int16_t(top_window()));
                  push_keys({328, 13});
              });
    EXPECT_EQ(poll_until_event(), 6009);
    EXPECT_EQ(sub_row, 30 - 10 - 3) << "row 1 + 19 + 2 = 22 would pass the screen's end";
}

// Each level waits for its own window count before keys are sent. The second run shows that a
// parent skips the whole block between SUBMENU and its matching END, inner block included: one
// Down from Outer lands on the entry after it.
TEST_F(OwnMenu, NestedSubmenus) {
    load({"\"%^A\" 4000 286", "\"^Outer\"", "SUBMENU", "\"first\" 4100", "\"inner\"", "SUBMENU",
          "; a comment inside a block", "\"deep one\" 4200", "LINE", "\"deep two\" 4202", "END",
          "\"last\" 4104", "END", "\"after\" 4006"});
    IdleDriver d;
    d.then([] {
         push_keys({286, 13});
     })
        .when([] { return win_stack_count() == 2; },
              [] {
                  push_keys({336, 13});
              })
        .when([] { return win_stack_count() == 3; },
              [] {
                  push_keys({336, 13});
              });
    EXPECT_EQ(poll_until_event(), 4202) << "Down steps over the separator in a submenu";
    push_keys({286, 336, 13});
    EXPECT_EQ(poll_until_event(), 4006);
}

TEST_F(OwnMenu, ReleaseOnASubmenuSeparatorChoosesNothing) {
    load({"\"%^A\" 4000 286", "\"^Outer\"", "SUBMENU", "\"first\" 4100", "\"inner\"", "SUBMENU",
          "\"deep one\" 4200", "LINE", "\"deep two\" 4202", "END", "\"last\" 4104", "END"});
    bool still_open = false;
    IdleDriver d;
    // Outer opens at column 4, row 3; inner at column 7, row 6: its separator is on row 8.
    d.then([] {
         push_keys({286, 13});
     })
        .when([] { return win_stack_count() == 2; },
              [] {
                  push_keys({336, 13});
              })
        .when([] { return win_stack_count() == 3; }, [] { mouse_at(9, 8, true); })
        .then([] { mouse_at(9, 8, false); })
        .then([] {})
        .then([&] {
            still_open = win_stack_count() == 3 && win_column(int16_t(top_window())) == 7;
            // One Esc is needed for each of the three windows. Nothing is chosen, so
            // poll_until_event runs out of turns and returns -1.
            push_keys({27, 27, 27});
        });
    EXPECT_EQ(poll_until_event(), -1);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(win_stack_count(), 0);
}

// The 32 cells written over the bar cover all the titles, so the text can only come back through
// MENU_REDRAW. Column 7 is the M of Mode, a hot letter.
TEST_F(OwnMenu, RedrawPutsTheBarBack) {
    load(builtin_lines());
    text_put(0, 0, "################################", 0x1F);
    EXPECT_EQ(menu_poll(MENU_REDRAW), -1);
    EXPECT_EQ(cells_text(0, 0, 33), " File  Mode  Presets  View  Help ");
    EXPECT_EQ(cell_attr(7, 0), HOT);
}

// Labels of 18 characters put the titles at 1, 21, 41, 61 and 81. The fourth ends at column 78
// with a blank at 79, the last column, and the fifth lies wholly outside. Drawn without a cut, it
// would run on into row 1.
TEST_F(OwnMenu, TitlesPastTheBarsEndAreCut) {
    const std::string wide(18, 'w');
    std::vector<std::string> lines;
    for (int t = 0; t < 5; t++) {
        lines.push_back("\"%^" + std::string(1, char('A' + t)) + wide.substr(1) + "\" " +
                        std::to_string(4000 + t) + " " + std::to_string(286 + t));
        lines.push_back("\"x\" " + std::to_string(5000 + t));
    }
    load(lines);
    EXPECT_EQ(menu_tables().titles[4].column, 81);
    EXPECT_EQ(cells_text(61, 0, 19), "D" + std::string(17, 'w') + " ");
    EXPECT_EQ(cell_char(0, 1), 0) << "nothing spilled into the next row";
    push_keys({290, 13});
    EXPECT_EQ(poll_until_event(), 5004) << "a title off the bar still opens with its key";
}

// ---- fatal messages of the pull-downs -----------------------------------------------------

void console_on_stderr() {
    // EXPECT_EXIT compares only what the child writes to stderr, so stdout is sent there too.
    dup2(2, 1);
    // The driver is never deleted, because it has to go on working after this function returns,
    // until the child process exits.
    static IdleDriver* driver = new IdleDriver;
    // A blank cell with attribute 7 at the top left shows that the bar has given way to the text
    // console. The marker goes out just before the key, so a message followed by it proves that
    // the program waited for a key after printing.
    driver->when([] { return cell_attr(0, 0) == 7 && cell_char(0, 0) == ' '; },
                 [] {
                     std::fputs("[waiting for a key]", stderr);
                     push_keys({13});
                 });
}

struct FatalCase {
    std::vector<std::string> lines;
    std::vector<int> keys;
    const char* message; // regular expression
};

// Every fifth line is a separator and counts towards n as well: with_entries(24) has 20 entries
// and 4 separators.
std::vector<std::string> with_entries(int n) {
    std::vector<std::string> lines = {"\"%^A\" 4000 286"};
    for (int i = 0; i < n; i++) lines.push_back(i % 5 == 4 ? "LINE" : "\"e\" 5000");
    return lines;
}

std::vector<std::string> with_submenu(int n, const std::string& label = "s") {
    std::vector<std::string> lines = {"\"%^A\" 4000 286", "\"^sub\"", "SUBMENU"};
    for (int i = 0; i < n; i++) lines.push_back("\"" + label + "\" 5000");
    lines.push_back("END");
    return lines;
}

TEST_F(OwnMenu, PulldownAndSubmenuErrorsAreFatal) {
    // The counts lie one above the limits: 25 lines in a pull-down and 16 in a submenu. The caret
    // counts towards a label's length, so a caret with 39 letters is refused just like 40 plain
    // letters. An END outside a block is read as an entry line and has no quotes, hence s=0.
    const FatalCase cases[] = {
        {with_entries(25), {286}, "\n too many entries for the title=%A\\[waiting for a key\\]"},
        {{"\"%^A\" 4000 286", "\"x\"", "SUBMENU", "\"y\" 1", "SUBMENU", "END"},
         {286},
         "\n ERROR   SUBMENU without an END \\[waiting for a key\\]"},
        {{"\"%^A\" 4000 286", "\"x\" 1", "END"},
         {286},
         "is illegal\n var s=0 and \\^END\\^\\[waiting for a key\\]"},
        {with_submenu(16),
         {286, 13},
         "\n too many entries for the submenu=sub\\[waiting for a key\\]"},
        {with_submenu(1, std::string(40, 'm')), {286, 13}, "label too long for the menu"},
        {with_submenu(1, "^" + std::string(39, 'm')), {286, 13}, "label too long for the menu"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.message);
        load(c.lines);
        // The keys are pushed in the parent, and the forked child inherits them in its copy of the
        // keyboard buffer. Loading succeeds for all these descriptors; the error comes when the
        // pull-down or submenu opens.
        push_keys(c.keys);
        EXPECT_EXIT(
            {
                console_on_stderr();
                poll_until_event();
            },
            ::testing::ExitedWithCode(255), c.message);
    }
}

// These are the largest sizes that do not end the program. Most entries share command 5000, so the
// result shows that the menu opened and gave a choice, not which entry it was.
TEST_F(OwnMenu, LimitsThatStillFit) {
    load(with_entries(24));
    push_keys({286, 328, 328, 13});
    EXPECT_EQ(poll_until_event(), 5000) << "24 entries in a pull-down";
    load(with_submenu(15));
    push_keys({286, 13, 328, 13});
    EXPECT_EQ(poll_until_event(), 5000) << "15 entries in a submenu";
    load(with_submenu(2, std::string(38, 'm')));
    push_keys({286, 13, 13});
    EXPECT_EQ(poll_until_event(), 5000) << "a submenu label of 38 characters";
}

// The descriptor allows a submenu label of 39 characters (40 bytes with the zero), with or
// without a caret, also beside an entry that opens a further submenu and takes the mark.
TEST_F(OwnMenu, ThirtyNineCharacterSubmenuLabelsLoadAndShow) {
    const std::string plain(39, 'm'), hot = "^h" + std::string(37, 'q');
    load({"\"%^A\" 4000 286", "\"^sub\"", "SUBMENU", "\"" + plain + "\" 5001",
          "\"" + hot + "\" 5002", "\"^inner\"", "SUBMENU", "\"x\" 5003", "END", "END"});
    std::string shown_plain, shown_hot, shown_inner;
    IdleDriver d;
    d.then([] {
         push_keys({286, 13});
     })
        .when([] { return win_stack_count() == 2; },
              [&] {
                  const int w = top_window();
                  // The text starts one cell inside the window, both across and down.
                  const int x = win_column(int16_t(w)) + 1, y = win_row(int16_t(w)) + 1;
                  shown_plain = cells_text(x, y, 39);
                  shown_hot = cells_text(x, y + 1, 39);
                  shown_inner = cells_text(x, y + 2, 39);
                  push_keys({'h'});
              });
    EXPECT_EQ(poll_until_event(), 5002);
    EXPECT_EQ(shown_plain, plain);
    EXPECT_EQ(shown_hot, "H" + hot.substr(2) + " "); // the hot letter shows in upper case
    // The submenu is 39 cells wide inside: five letters, 33 blanks and the mark in the last cell.
    // The label with a caret shows only 38 characters, which is why a blank follows it above.
    EXPECT_EQ(shown_inner, "Inner" + std::string(33, ' ') + "\x10");
}

TEST_F(OwnMenu, ShortScreenFitsTwentyThreeEntries) {
    descriptor_ = std::make_unique<Descriptor>(with_entries(23));
    descriptor_->lines.back() = "\"last\" 5999";
    // Assigning the last line leaves the pointer table out of step with the strings, so the
    // descriptor is built anew from the changed lines.
    descriptor_ = std::make_unique<Descriptor>(descriptor_->lines);
    // start_menu always takes the default video mode, so its steps are repeated here by hand, in
    // the same order, for mode 0x10.
    start_screen(0x10);
    descriptor_->use();
    set_program_colours();
    menu_poll(MENU_LOAD);
    push_keys({286, 328, 13});
    EXPECT_EQ(poll_until_event(), 5999) << "the window ends on the last of 25 rows";
}

// The same 24 lines fit on the 30-row screen in LimitsThatStillFit, so the limit also depends on
// the screen's height; with 25 rows, 23 is the most.
TEST_F(OwnMenu, ShortScreenTakesFewerPulldownEntries) {
    descriptor_ = std::make_unique<Descriptor>(with_entries(24));
    start_screen(0x10);
    descriptor_->use();
    set_program_colours();
    menu_poll(MENU_LOAD);
    push_keys({286});
    EXPECT_EXIT(
        {
            console_on_stderr();
            poll_until_event();
        },
        ::testing::ExitedWithCode(255), "too many entries for the title=%A");
}

TEST_F(OwnMenu, FileGoneWhenAPulldownOpensIsFatalWithoutKeyWait) {
    std::string text;
    for (const std::string& l : builtin_lines()) text += l + "\n";
    std::string path = write_file("gone.txt", text);
    start_screen();
    menu_use_file(path.c_str());
    set_program_colours();
    menu_poll(MENU_LOAD);
    // The titles must have loaded from the file first; otherwise the failure below would come from
    // loading and not from opening the pull-down.
    ASSERT_EQ(menu_tables().title_count, 5);
    std::remove(path.c_str());
    push_keys({289});
    EXPECT_EXIT(
        {
            console_on_stderr();
            poll_until_event();
        },
        ::testing::ExitedWithCode(255), "\n cannot open file " + path + " $");
}

TEST_F(OwnMenu, FileDescriptorDrivesThePulldowns) {
    std::string text;
    // The indent and the CR LF endings are deliberate. menu_line_kind ignores a line that starts
    // with blanks, so the titles and entries are found only if the file source drops the indent
    // first.
    for (const std::string& l : builtin_lines()) text += "  " + l + "\r\n";
    std::string path = write_file("menu.txt", text);
    start_screen();
    menu_use_file(path.c_str());
    set_program_colours();
    menu_poll(MENU_LOAD);
    // These keys take the same way as in the Presets submenu test: Up wraps to KV910 Display,
    // Enter opens its submenu, and two Downs reach 4216. The file must still exist here, as it is
    // read again for each pull-down.
    push_keys({281, 328, 13, 336, 336, 13});
    EXPECT_EQ(poll_until_event(), 4216);
    push_keys({289, 336, 336, 13});
    EXPECT_EQ(poll_until_event(), 4014);
    std::remove(path.c_str());
}

} // namespace
