/*
 * Checks the tray's parts: the built-in 16×16 health glyphs, pixel by pixel and through a PNG
 * round trip read back with GdkPixbuf; the menu model's item ids; the GTK-backed Icon, its image
 * files in a private folder under XDG_RUNTIME_DIR, its labels and its shared activation queue; and
 * the resident Tray, which maps health to a glyph and menu activations to TrayCommand values. GTK
 * tests use the WithGtk fixture, which skips without DISPLAY, points XDG_RUNTIME_DIR at a fresh
 * folder and drains the activation queue before and after each test. Death tests run fresh
 * processes to cover GTK left uninitialised and a log being written.
 */
#include "tray/glyphs.hpp"
#include "tray/indicator.hpp"
#include "tray/tray.hpp"

#include "ipc/logging.hpp"

#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "tests/temp_dir.hpp"

using test_support::TempDir;

namespace {

namespace fs = std::filesystem;
namespace indicator = vantorel_tray::indicator;
using testing::ElementsAre;
using vantorel_ipc::payload::Health;
using vantorel_tray::glyphs::glyph;
using vantorel_tray::tray::TrayCommand;
using vantorel_tray::tray::linux::Tray;

// All five healths, used where each glyph must be written and read back.
constexpr Health all_health[] = {Health::Unknown, Health::Online, Health::OnBattery, Health::Alarm,
                                 Health::Unreachable};

using Rgba = std::array<std::uint8_t, 4>;

// Pixels are stored row-major at four bytes each, so with a side of 16, row 2 col 5 starts at byte
// (2·16+5)·4 = 148.
Rgba pixel(const indicator::Image& image, int row, int col) {
    const auto at = static_cast<std::size_t>((row * indicator::Image::side + col) * 4);
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// Splits 0xRRGGBB into its bytes with full alpha, for example 0x2EA043 becomes {0x2E, 0xA0, 0x43,
// 255}.
Rgba opaque(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            255};
}

// The PNG read back through GdkPixbuf, or none when it is not a 16×16 RGBA image.
std::optional<indicator::Image> read_png(const fs::path& path) {
    GError* error = nullptr;
    // A failed load records a test failure with GLib's message and returns none, so the caller's
    // comparison fails too.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (pixbuf == nullptr) {
        ADD_FAILURE() << path << ": " << (error != nullptr ? error->message : "unreadable");
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<indicator::Image> out;
    // Only an 8-bit RGBA 16×16 image is accepted; any other shape returns none without a failure
    // of its own, and the caller's equality check then fails.
    if (gdk_pixbuf_get_width(pixbuf) == 16 && gdk_pixbuf_get_height(pixbuf) == 16 &&
        gdk_pixbuf_get_n_channels(pixbuf) == 4 && gdk_pixbuf_get_has_alpha(pixbuf) &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        out.emplace();
        const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        // Rows are copied one at a time because the pixbuf's rowstride may pad each row beyond its
        // 64 bytes of pixel data.
        for (int row = 0; row < 16; ++row) {
            // 64 bytes are one row of 16 pixels at four channels.
            for (int b = 0; b < 64; ++b) {
                out->rgba[static_cast<std::size_t>(row * 64 + b)] = data[row * stride + b];
            }
        }
    }
    // The pixbuf is released on both paths once its bytes have been copied out.
    g_object_unref(pixbuf);
    return out;
}

// ---- glyph data

TEST(GlyphTest, PixelsFromTheTables) {
    struct Case {
        Health h;
        int row;
        int col;
        Rgba rgba;
    };
    const Rgba clear{0, 0, 0, 0};
    // Sampled pixels, checked by hand against the tables, that cover each colour and the
    // transparent pixels around the edges.
    const Case cases[] = {
        {Health::Unknown, 6, 2, opaque(0x7A8696)},
        {Health::Unknown, 6, 1, clear},
        {Health::Unknown, 7, 14, opaque(0x7A8696)},
        {Health::Unknown, 8, 5, clear},
        {Health::Unknown, 9, 13, opaque(0x7A8696)},
        {Health::Unknown, 10, 2, clear},
        {Health::Online, 0, 7, opaque(0x145A26)},
        {Health::Online, 0, 8, clear},
        {Health::Online, 2, 4, opaque(0x145A26)},
        {Health::Online, 2, 5, opaque(0x2EA043)},
        {Health::Online, 7, 0, opaque(0x145A26)},
        {Health::Online, 7, 14, opaque(0x145A26)},
        {Health::Online, 7, 15, clear},
        {Health::Online, 15, 7, clear},
        {Health::OnBattery, 2, 8, opaque(0x8C640A)},
        {Health::OnBattery, 5, 7, opaque(0xF0B414)},
        {Health::OnBattery, 6, 11, opaque(0x8C640A)},
        {Health::OnBattery, 7, 9, opaque(0xF0B414)},
        {Health::OnBattery, 8, 4, opaque(0x8C640A)},
        {Health::OnBattery, 13, 6, opaque(0x8C640A)},
        {Health::OnBattery, 13, 7, clear},
        {Health::Alarm, 2, 7, opaque(0x781414)},
        {Health::Alarm, 5, 7, opaque(0xFFFFFF)},
        {Health::Alarm, 7, 6, opaque(0xD62828)},
        {Health::Alarm, 10, 7, opaque(0xD62828)},
        {Health::Alarm, 12, 8, opaque(0xFFFFFF)},
        {Health::Alarm, 14, 1, opaque(0x781414)},
        {Health::Alarm, 14, 15, clear},
        {Health::Unreachable, 0, 7, opaque(0x5A5A60)},
        {Health::Unreachable, 2, 12, opaque(0x5A5A60)},
        {Health::Unreachable, 3, 5, clear},
        {Health::Unreachable, 5, 11, clear},
        {Health::Unreachable, 7, 0, opaque(0x5A5A60)},
        {Health::Unreachable, 10, 5, opaque(0x5A5A60)},
        {Health::Unreachable, 10, 6, clear},
        {Health::Unreachable, 14, 7, opaque(0x5A5A60)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pixel(glyph(c.h), c.row, c.col), c.rgba)
            << vantorel_ipc::json::debug_name(c.h) << " row " << c.row << " col " << c.col;
    }
}

// Opaque pixels per colour, counted from the tables by hand.
TEST(GlyphTest, ColourCountsAndCleanTransparency) {
    // Each health's opaque pixels grouped by colour; a colour missing from the map must not appear
    // at all.
    const std::map<Health, std::map<std::uint32_t, int>> counts = {
        {Health::Unknown, {{0x7A8696, 36}}},
        {Health::Online, {{0x145A26, 52}, {0x2EA043, 97}}},
        {Health::OnBattery, {{0x8C640A, 27}, {0xF0B414, 8}}},
        {Health::Alarm, {{0x781414, 58}, {0xFFFFFF, 14}, {0xD62828, 26}}},
        {Health::Unreachable, {{0x5A5A60, 101}}},
    };
    for (const auto& [h, want] : counts) {
        std::map<std::uint32_t, int> got;
        const auto& image = glyph(h);
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col < 16; ++col) {
                const Rgba p = pixel(image, row, col);
                // A transparent pixel must be all zeros, not only zero alpha, so the colour bytes
                // of transparent pixels never differ.
                if (p[3] == 0) {
                    EXPECT_EQ(p, (Rgba{0, 0, 0, 0})) << "row " << row << " col " << col;
                    continue;
                }
                // Any pixel that is not fully transparent must be fully opaque; no partial alpha
                // is allowed.
                EXPECT_EQ(p[3], 255) << "row " << row << " col " << col;
                // Packs the pixel back into 0xRRGGBB so it can be looked up against the table
                // above.
                ++got[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
            }
        }
        EXPECT_EQ(got, want) << vantorel_ipc::json::debug_name(h);
    }
}

TEST(GlyphTest, OutOfRangeHealthGetsUnknownsGlyph) {
    // Health values cast from 0 and 6 must both fall back to the Unknown glyph.
    EXPECT_EQ(glyph(static_cast<Health>(0)), glyph(Health::Unknown));
    EXPECT_EQ(glyph(static_cast<Health>(6)), glyph(Health::Unknown));
}

TEST(GlyphTest, PngRoundTripsToTheSameBytes) {
    TempDir dir;
    for (Health h : all_health) {
        const fs::path file = dir.path() / (vantorel_ipc::json::debug_name(h) + ".png");
        // write_png returns an expected-style result, whose error holds the reason for a failure.
        ASSERT_TRUE(indicator::write_png(glyph(h), file).has_value());
        const auto back = read_png(file);
        ASSERT_TRUE(back.has_value()) << file;
        EXPECT_EQ(*back, glyph(h)) << vantorel_ipc::json::debug_name(h);
    }
}

TEST(GlyphTest, PngWriteFailureCarriesTheReason) {
    TempDir dir;
    // The parent folder does not exist, so the write must fail and its error must carry the
    // system's reason text.
    const auto written = indicator::write_png(glyph(Health::Online), dir.path() / "absent" / "x.png");
    ASSERT_FALSE(written.has_value());
    EXPECT_THAT(written.error(), testing::HasSubstr("No such file or directory"));
}

// ---- menu model

TEST(TrayMenuTest, AssignedIdsAreUniqueAndGivenOnesKept) {
    // Items without an id get a unique, non-empty one; an id that is given is kept as it is.
    const auto a = indicator::Menu::item("A");
    const auto b = indicator::Menu::item("B");
    const auto sep = indicator::Menu::separator();
    const auto named = indicator::Menu::item("Quit", "resident-quit", true);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.id, sep.id);
    EXPECT_FALSE(a.id.empty());
    EXPECT_TRUE(sep.separator);
    EXPECT_FALSE(a.separator);
    EXPECT_EQ(named.id, "resident-quit");

    indicator::Menu menu;
    EXPECT_TRUE(menu.append(a).has_value());
    EXPECT_TRUE(menu.append(sep).has_value());
    EXPECT_TRUE(menu.append(named).has_value());
    // Appending a duplicate id is refused with this message and leaves the three earlier items as
    // they were.
    const auto again = menu.append(indicator::Menu::item("Other", "resident-quit"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "the menu already has an item with id resident-quit");
    ASSERT_EQ(menu.items().size(), 3u);
    EXPECT_EQ(menu.items()[0], a);
    EXPECT_EQ(menu.items()[2], named);
}

// ---- with GTK on a display

bool gtk_up() {
    // The static local runs gtk_init_check once per process; its result is cached and a failure is
    // never retried.
    static const bool up = gtk_init_check(nullptr, nullptr) != FALSE;
    return up;
}

// Runs pending GTK events without blocking and returns once none are left.
void pump() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

class WithGtk : public testing::Test {
protected:
    void SetUp() override {
        // Without DISPLAY the test is skipped before GTK is touched.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs DISPLAY";
        ASSERT_TRUE(gtk_up()) << "GTK could not open " << std::getenv("DISPLAY");
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // The activation queue is shared by every icon, so leftovers from an earlier test are
        // drained here and again in TearDown.
        indicator::take_activations();
    }
    void TearDown() override {
        if (gtk_up()) pump();
        indicator::take_activations();
    }

    // Constructed before SetUp runs and removed after TearDown.
    TempDir runtime_;
};

using TrayIconTest = WithGtk;

indicator::Menu menu_of(std::initializer_list<indicator::Item> items) {
    indicator::Menu menu;
    // Each append is expected to succeed; the menus built here never repeat an id.
    for (const auto& item : items) EXPECT_TRUE(menu.append(item).has_value());
    return menu;
}

TEST_F(TrayIconTest, ShowsTheMenuAndImageAsGiven) {
    const indicator::Menu menu = menu_of({indicator::Menu::item("Title", std::nullopt, false),
                                          indicator::Menu::separator(), indicator::Menu::item("Go", "go")});
    // build returns an expected-style result whose error is text.
    auto icon = indicator::Icon::build(menu, glyph(Health::Online), "Tip");
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_EQ(icon->shown_menu(), menu.items());

    // A private folder of its own under XDG_RUNTIME_DIR, holding the image
    // under the name the indicator was given.
    const fs::path dir = icon->image_dir();
    EXPECT_EQ(dir.parent_path(), runtime_.path());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // Only the owner may read, write or enter the image folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(icon->image_path().parent_path(), dir);
    // The indicator is given the image's file name without its extension.
    EXPECT_EQ(icon->shown_icon_name(), icon->image_path().stem().string());
    EXPECT_EQ(read_png(icon->image_path()), glyph(Health::Online));
}

TEST_F(TrayIconTest, EachNewImageGetsANewFileAndTheOldOneGoes) {
    auto icon = indicator::Icon::build(menu_of({indicator::Menu::item("Go", "go")}), glyph(Health::Unknown), "Tip");
    ASSERT_TRUE(icon.has_value()) << icon.error();
    const fs::path first = icon->image_path();
    // Every new image goes to a new file name and the old file is deleted.
    ASSERT_TRUE(icon->set_image(glyph(Health::Alarm)).has_value());
    const fs::path second = icon->image_path();
    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(icon->shown_icon_name(), second.stem().string());
    EXPECT_EQ(read_png(second), glyph(Health::Alarm));

    // Removing the icon takes its folder with it.
    const fs::path dir = icon->image_dir();
    // Assigning an error destroys the Icon the expected held, and the Icon's folder goes with it.
    icon = std::unexpected("gone");
    EXPECT_FALSE(fs::exists(dir));
}

// The file GTK's icon theme gives for `name`, or an empty path.
fs::path theme_file(GtkIconTheme* theme, const std::string& name) {
    // Looks up the icon at size 16 with no flags; a name that is not found, or a result without a
    // file, gives an empty path.
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name.c_str(), 16, GtkIconLookupFlags{});
    if (info == nullptr) return {};
    const char* file = gtk_icon_info_get_filename(info);
    fs::path out = file != nullptr ? fs::path(file) : fs::path();
    g_object_unref(info);
    return out;
}

// The old-style tray icon finds the image by name through GTK's icon theme;
// a new file must be found there at once, not after the theme's own rescan.
TEST_F(TrayIconTest, GtkIconThemeFindsEachNewImageAtOnce) {
    auto icon = indicator::Icon::build(menu_of({indicator::Menu::item("Go", "go")}), glyph(Health::Unknown), "Tip");
    ASSERT_TRUE(icon.has_value()) << icon.error();
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    bool listed = false;
    // The image folder is added to the search path only if the theme does not already list it.
    for (gint i = 0; i < count; ++i) listed = listed || icon->image_dir() == path[i];
    g_strfreev(path);
    if (!listed) gtk_icon_theme_append_search_path(theme, icon->image_dir().c_str());
    EXPECT_EQ(theme_file(theme, icon->shown_icon_name()), icon->image_path());

    for (Health h : {Health::Online, Health::Alarm, Health::Unreachable}) {
        ASSERT_TRUE(icon->set_image(glyph(h)).has_value());
        // Each new image must resolve to its new file straight away.
        EXPECT_EQ(theme_file(theme, icon->shown_icon_name()), icon->image_path());
    }
}

TEST_F(TrayIconTest, LabelsChangeInTheShownMenu) {
    const auto title = indicator::Menu::item("Old", std::nullopt, false);
    auto icon =
        indicator::Icon::build(menu_of({title, indicator::Menu::item("Go", "go")}), glyph(Health::Unknown), "Tip");
    ASSERT_TRUE(icon.has_value()) << icon.error();
    // set_label returns true only when an item with that id exists; the item's enabled state is
    // left unchanged.
    EXPECT_TRUE(icon->set_label(title.id, "New — ünïcode"));
    EXPECT_FALSE(icon->set_label("no-such-item", "x"));
    const auto shown = icon->shown_menu();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].label, "New — ünïcode");
    EXPECT_FALSE(shown[0].enabled);
    EXPECT_EQ(shown[1].label, "Go");
}

// activate returns false for an id that is not in that icon's menu and queues nothing; accepted
// ids from all icons join one queue in call order.
TEST_F(TrayIconTest, ActivationsFromEveryMenuQueueInOrder) {
    auto one = indicator::Icon::build(menu_of({indicator::Menu::item("A", "a"), indicator::Menu::item("B", "b")}),
                                      glyph(Health::Unknown), "One");
    auto two = indicator::Icon::build(menu_of({indicator::Menu::item("C", "c")}), glyph(Health::Unknown), "Two");
    ASSERT_TRUE(one.has_value()) << one.error();
    ASSERT_TRUE(two.has_value()) << two.error();
    EXPECT_TRUE(one->activate("b"));
    EXPECT_TRUE(two->activate("c"));
    EXPECT_TRUE(one->activate("a"));
    EXPECT_TRUE(one->activate("b"));
    EXPECT_FALSE(one->activate("c"));
    EXPECT_THAT(indicator::take_activations(), ElementsAre("b", "c", "a", "b"));
    // take_activations empties the queue, so a second call returns nothing.
    EXPECT_TRUE(indicator::take_activations().empty());
}

// ---- the resident's tray

using TrayTest = WithGtk;

// The title item is disabled and has an assigned id that differs from the separator's and from the
// two fixed ids.
TEST_F(TrayTest, MenuTopToBottom) {
    auto tray = Tray::create("Rack Power");
    ASSERT_TRUE(tray.has_value()) << tray.error().text;
    const auto shown = tray->icon().shown_menu();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].label, "Rack Power");
    EXPECT_FALSE(shown[0].enabled);
    EXPECT_FALSE(shown[0].separator);
    EXPECT_TRUE(shown[1].separator);
    EXPECT_EQ(shown[2], (indicator::Item{"resident-open", "Open settings", true, false}));
    EXPECT_EQ(shown[3], (indicator::Item{"resident-quit", "Quit", true, false}));
    EXPECT_NE(shown[0].id, shown[1].id);
    EXPECT_NE(shown[0].id, "resident-open");
    EXPECT_NE(shown[0].id, "resident-quit");
}

// set_product_name changes only the title's label.
TEST_F(TrayTest, ProductNameRelabelsOnlyTheTitle) {
    auto tray = Tray::create("UPS");
    ASSERT_TRUE(tray.has_value()) << tray.error().text;
    tray->set_product_name("Acme Guard");
    const auto shown = tray->icon().shown_menu();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].label, "Acme Guard");
    EXPECT_EQ(shown[2].label, "Open settings");
    EXPECT_EQ(shown[3].label, "Quit");
}

// A tray starts at Unknown; setting the health it already has writes no file, while each change
// writes a new one.
TEST_F(TrayTest, GlyphFollowsHealthAndAnEqualHealthTouchesNothing) {
    auto tray = Tray::create("UPS");
    ASSERT_TRUE(tray.has_value()) << tray.error().text;
    EXPECT_EQ(tray->health(), Health::Unknown);
    EXPECT_EQ(read_png(tray->icon().image_path()), glyph(Health::Unknown));

    const fs::path initial = tray->icon().image_path();
    tray->set_health(Health::Unknown);
    EXPECT_EQ(tray->icon().image_path(), initial);

    // The loop ends on Unknown coming from Alarm, so returning to the first health still counts as
    // a change.
    for (Health h : {Health::Unreachable, Health::Online, Health::OnBattery, Health::Alarm, Health::Unknown}) {
        const fs::path before = tray->icon().image_path();
        tray->set_health(h);
        EXPECT_EQ(tray->health(), h);
        EXPECT_NE(tray->icon().image_path(), before);
        EXPECT_EQ(tray->icon().shown_icon_name(), tray->icon().image_path().stem().string());
        EXPECT_EQ(read_png(tray->icon().image_path()), glyph(h)) << vantorel_ipc::json::debug_name(h);

        const fs::path shown = tray->icon().image_path();
        tray->set_health(h);
        EXPECT_EQ(tray->icon().image_path(), shown);
    }
}

// poll returns commands only for the tray's own two ids, in the order they were activated, and
// drains them; the disabled title and another icon's item give nothing.
TEST_F(TrayTest, PollGivesOurCommandsInOrderAndIgnoresOtherItems) {
    auto tray = Tray::create("UPS");
    ASSERT_TRUE(tray.has_value()) << tray.error().text;
    auto other =
        indicator::Icon::build(menu_of({indicator::Menu::item("Else", "elsewhere")}), glyph(Health::Unknown), "Other");
    ASSERT_TRUE(other.has_value()) << other.error();
    const auto shown = tray->icon().shown_menu();
    ASSERT_EQ(shown.size(), 4u);

    EXPECT_TRUE(tray->poll().empty());
    tray->icon().activate("resident-open");
    tray->icon().activate(shown[0].id);  // the disabled title
    other->activate("elsewhere");
    tray->icon().activate("resident-quit");
    tray->icon().activate("resident-open");
    EXPECT_THAT(tray->poll(), ElementsAre(TrayCommand::Open, TrayCommand::Quit, TrayCommand::Open));
    EXPECT_TRUE(tray->poll().empty());
}

// Pins the enum's numeric values.
TEST(TrayCommandTest, Values) {
    EXPECT_EQ(static_cast<int>(TrayCommand::Quit), 1);
    EXPECT_EQ(static_cast<int>(TrayCommand::Open), 2);
}

// ---- in fresh processes: GTK left uninitialised, or a log set up

std::string read_file(const fs::path& path) {
    // Reads the whole file as text; a file that cannot be opened gives an empty string.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs in the death-test child, where GTK was never initialised; std::_Exit skips destructors and
// exit handlers, so only the flushed stderr line reaches the parent.
[[noreturn]] void create_without_gtk() {
    auto tray = Tray::create("UPS");
    std::cerr << "[" << (tray ? std::string("made") : tray.error().text) << "]\n";
    std::cerr.flush();
    std::_Exit(0);
}

TEST(TrayDeathTest, WithoutGtkTheIconIsRefused) {
    // The threadsafe style re-runs the test binary for this test alone, so the child starts with
    // GTK uninitialised even after earlier tests brought it up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(create_without_gtk(), testing::ExitedWithCode(0),
                testing::HasSubstr("[the notification area refused the icon: GTK is not initialised]"));
}

// Builds a tray whose image folder has vanished and changes the health:
// Alarm twice, then Online. Writes the log and the final health to stderr.
[[noreturn]] void refuse_glyphs_and_print_the_log() {
    std::string out;
    {
        // The inner scopes close the tray before the log is read and remove the temporary folders
        // before anything is printed, which is why the text is gathered in out first.
        TempDir state;
        TempDir runtime;
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        // Logging goes under XDG_STATE_HOME, which is read back below as child/child.log.
        vantorel_ipc::logging::init("child");
        if (gtk_init_check(nullptr, nullptr) == FALSE) {
            std::cerr << "no gtk\n";
            std::_Exit(1);
        }
        {
            auto tray = Tray::create("UPS");
            if (!tray) {
                std::cerr << tray.error().text << "\n";
                std::_Exit(1);
            }
            // With the image folder gone, every later glyph write fails.
            fs::remove_all(tray->icon().image_dir());
            tray->set_health(Health::Alarm);
            // The repeated Alarm is an equal health and touches nothing, so it must not warn a
            // second time.
            tray->set_health(Health::Alarm);
            tray->set_health(Health::Online);
            // The health is still Online, as the check below requires, even though its glyph was
            // refused.
            out = "health=" + vantorel_ipc::json::debug_name(tray->health()) + "\n";
        }
        out += read_file(state.path() / "child" / "child.log");
    }
    std::cerr << out;
    std::cerr.flush();
    std::_Exit(0);
}

// Counts occurrences of needle, stepping one character past each match, so overlapping matches are
// counted too.
std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(TrayDeathTest, ARefusedGlyphIsWarnedOncePerChangeOfHealth) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs DISPLAY";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two WARN lines in all, both this refused-glyph warning, one ending with h=Alarm and one with
    // h=Online.
    const std::string warn = " WARN vantorel_tray::tray::linux: the notification area refused the new glyph error=";
    EXPECT_EXIT(refuse_glyphs_and_print_the_log(), testing::ExitedWithCode(0),
                testing::Truly([&](const std::string& err) {
                    const bool ok = count(err, " WARN ") == 2 && count(err, warn) == 2 &&
                                    count(err, "No such file or directory h=Alarm\n") == 1 &&
                                    count(err, "No such file or directory h=Online\n") == 1 &&
                                    count(err, "health=Online\n") == 1;
                    return ok;
                }));
}

}  // namespace
