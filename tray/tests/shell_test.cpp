// app::Shell: the product name and health steps and the countdown steps,
// with real FLTK windows and events.

#include "ipc/logging.hpp"
#include "tray/shell.hpp"
#include "tray/glyphs.hpp"
#include "tray/state.hpp"

#include "chrome/tests/gui.hpp"  // after the kit and app headers: it brings in X11's macros

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <X11/Xutil.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "tests/temp_dir.hpp"

using test_support::TempDir;

namespace {

namespace fs = std::filesystem;
namespace ipc = vantorel_ipc;
namespace push = vantorel_ipc::payload::push;
using ipc::ClientEvent;
using ipc::ClientRequest;
using ipc::payload::DeviceState;
using ipc::payload::DeviceView;
using ipc::payload::Health;
using ipc::payload::ServiceStatus;
using ipc::shutdown::ShutdownCause;
using ipc::shutdown::ShutdownNotice;
using ipc::shutdown::ShutdownPhase;
using testing::ElementsAre;
using vantorel_chrome::CountdownWindow;
using vantorel_chrome::countdown::Answer;
using vantorel_tray::app::CountdownKey;
using vantorel_tray::app::Shell;
using vantorel_tray::state::Resident;

using Requests = std::vector<ClientRequest>;

// ---- helpers

// What the notifier thread was asked to show.
struct Shown {
    // Guards `calls`; Recorder takes it for each append, and wait_for and the test body take it to
    // read.
    std::mutex m;
    std::condition_variable cv;
    // One tuple per alert in arrival order: title, body and the critical flag.
    std::vector<std::tuple<std::string, std::string, bool>> calls;

    // Returns false if fewer than `n` alerts have arrived when the scaled five seconds run out.
    // The predicate form also returns at once when enough calls were recorded before the wait
    // began, and it sleeps again after a spurious wakeup.
    bool wait_for(std::size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, test_support::scaled(std::chrono::seconds(5)), [&] { return calls.size() >= n; });
    }
};

// The Notifier the Shell's AsyncNotifier is built around. Instead of showing anything, it records
// each alert into the shared Shown.
class Recorder final : public ipc::notify::Notifier {
public:
    // The Shown is shared so the test can still read it after the Shell and its notifier are gone.
    explicit Recorder(std::shared_ptr<Shown> shown) : shown_(std::move(shown)) {}
    // The views are copied into strings, because nothing shown says they outlive the call.
    void notify(std::string_view title, std::string_view body, bool critical) override {
        std::lock_guard lock(shown_->m);
        shown_->calls.emplace_back(std::string(title), std::string(body), critical);
        // The waiters are woken while the lock is still held, so wait_for sees the new size as
        // soon as it rechecks.
        shown_->cv.notify_all();
    }

private:
    std::shared_ptr<Shown> shown_;
};

// The factory lambda holds its own copy of the shared_ptr. Each Recorder it makes therefore keeps
// `shown` alive however long the AsyncNotifier keeps it.
ipc::notify::AsyncNotifier recording(std::shared_ptr<Shown> shown) {
    return ipc::notify::AsyncNotifier::spawn([shown] { return std::make_unique<Recorder>(shown); });
}

// A Shell without an icon, drawing with `fonts`.
Shell bare_shell(vantorel_chrome::font::Slots fonts = {}, std::shared_ptr<Shown> shown = std::make_shared<Shown>()) {
    // std::nullopt is the missing tray. "UPS" is the name the Shell reports until a status brings
    // a product name.
    return Shell("UPS", std::nullopt, recording(std::move(shown)), fonts);
}

// With `flags` empty the device gets no state at all. That is the "device without a reading" case
// the health test relies on. `model` defaults so countdown labels can name the UPS.
DeviceView device(std::string uid, std::optional<std::uint32_t> flags, std::optional<std::string> model = "Back-UPS 700") {
    DeviceView d;
    d.device_uid = std::move(uid);
    d.model = std::move(model);
    if (flags) {
        d.state = DeviceState{};
        d.state->status_flags = *flags;
    }
    return d;
}

// A status that carries nothing but a product name, enough to drive Shell::name().
ServiceStatus named(std::string name) {
    ServiceStatus s;
    s.branding.product_name = std::move(name);
    return s;
}

// Cause and device are fixed: LowBattery, and "ups-1", which is the device the fixtures register.
// `deadline` is in the same wall-clock seconds as now_s(). For example, now_ + 120 makes the
// window read 120 seconds.
ShutdownNotice notice(std::uint64_t episode, std::int64_t deadline, bool can_defer = true,
                      ShutdownPhase phase = ShutdownPhase::Counting) {
    return ShutdownNotice{episode, phase, ShutdownCause::LowBattery, "ups-1", deadline, can_defer};
}

// Wraps the notice exactly as an agent push arrives, so Resident::apply handles it like a real
// one.
ClientEvent pushed(const ShutdownNotice& n) { return ClientEvent::Pushed{push::Shutdown{n}}; }

// Wall-clock seconds since the epoch. This is the unit of ShutdownNotice deadlines and of the
// `now` that sync takes.
std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// FLTK children's x() and y() are relative to their window, so the middle of `w` is computed in
// `win`'s own coordinates. gui::reset is called before every click.
void click_center(Fl_Window& win, const Fl_Widget& w) {
    gui::reset();
    gui::click(win, w.x() + w.w() / 2, w.y() + w.h() / 2);
}

// ---- the health rule

TEST(ResidentHealth, WorstReadingWhileTheLinkIsUp) {
    // A default Resident has not connected yet.
    Resident r;
    EXPECT_EQ(vantorel_tray::app::resident_health(r), Health::Unreachable) << "link not up yet";
    r.connected = true;
    EXPECT_EQ(vantorel_tray::app::resident_health(r), Health::Unknown) << "no devices";
    // The expected health for each single flag value comes from the resident_health rule under
    // test.
    r.devices = {device("a", 0x001)};
    EXPECT_EQ(vantorel_tray::app::resident_health(r), Health::Online);
    // Two devices with different readings give one health, the worst of them, as the test name
    // says.
    r.devices = {device("a", 0x002), device("b", 0x200)};
    EXPECT_EQ(vantorel_tray::app::resident_health(r), Health::Alarm);
    r.devices = {device("a", 0x010)};
    EXPECT_EQ(vantorel_tray::app::resident_health(r), Health::Unknown) << "charging alone";
    // Device "a" has no state and is skipped. The health comes from "b" and "c" alone.
    r.devices = {device("a", std::nullopt), device("b", 0x004), device("c", 0x001)};
    EXPECT_EQ(vantorel_tray::app::resident_health(r), Health::OnBattery) << "a device without a reading counts not";
    r.connected = false;
    EXPECT_EQ(vantorel_tray::app::resident_health(r), Health::Unreachable) << "whatever the devices say";
}

TEST(CountdownKeyTest, EpisodeDeadlineAndPostponeFlag) {
    // Episode 7, deadline 1000, postponing allowed.
    const ShutdownNotice n = notice(7, 1000, true);
    EXPECT_EQ(CountdownKey::of(n), (CountdownKey{7, 1000, true}));
    ShutdownNotice other = n;
    other.phase = ShutdownPhase::Deferred;
    other.device_uid = "ups-2";
    EXPECT_EQ(CountdownKey::of(other), CountdownKey::of(n)) << "phase and device are not part of the key";
    // can_defer alone is enough to change the key.
    other.can_defer = false;
    EXPECT_NE(CountdownKey::of(other), CountdownKey::of(n));
}

// ---- name, health and notifier without an icon (no display needed)

TEST(ShellTest, ProductNameFollowsTheStatus) {
    // No Resident has been synced yet, so the name is still the constructor's.
    Shell shell = bare_shell();
    Resident r;
    EXPECT_EQ(shell.name(), "UPS");
    // Built with no tray, so there is no icon object to inspect.
    EXPECT_EQ(shell.tray(), nullptr);
    // With no shutdown notice, a sync has no request to send.
    EXPECT_THAT(shell.sync(r, 0), testing::IsEmpty());
    EXPECT_EQ(shell.name(), "UPS");
    r.status = named("Rack Power");
    shell.sync(r, 0);
    EXPECT_EQ(shell.name(), "Rack Power");
    // Without a status the name falls back to the constructor's "UPS"; it does not keep the last
    // product name.
    r.status.reset();
    shell.sync(r, 0);
    EXPECT_EQ(shell.name(), "UPS");
}

TEST(ShellTest, HealthIsStoredWithoutAnIcon) {
    // Before the first sync the stored health is Unknown. Only a sync computes it from a Resident.
    Shell shell = bare_shell();
    Resident r;
    EXPECT_EQ(shell.health(), Health::Unknown);
    shell.sync(r, 0);
    EXPECT_EQ(shell.health(), Health::Unreachable);
    // Connected goes through Resident::apply, which sets `connected`, rather than setting the
    // field directly.
    r.apply(ClientEvent::Connected{"1.0", false});
    r.apply(ClientEvent::Devices{{device("a", 0x001)}});
    shell.sync(r, 0);
    EXPECT_EQ(shell.health(), Health::Online);
    r.apply(ClientEvent::Disconnected{});
    shell.sync(r, 0);
    EXPECT_EQ(shell.health(), Health::Unreachable);
}

TEST(ShellTest, NotifyQueuesTheAlertForTheNotifierThread) {
    auto shown = std::make_shared<Shown>();
    {
        Shell shell = bare_shell({}, shown);
        shell.notify({"On battery", "Back-UPS 700 switched to battery power.", true});
        shell.notify({"Back on mains", "Back-UPS 700 is back on mains power.", false});
        // Both alerts must have reached the Recorder before the Shell is destroyed; otherwise the
        // check below could race the notifier thread.
        ASSERT_TRUE(shown->wait_for(2));
    }
    std::lock_guard lock(shown->m);
    // The notifier keeps the order of notify() calls and passes the critical flag through
    // unchanged.
    EXPECT_THAT(shown->calls,
                ElementsAre(std::tuple<std::string, std::string, bool>{"On battery",
                                                                        "Back-UPS 700 switched to battery power.", true},
                            std::tuple<std::string, std::string, bool>{"Back on mains",
                                                                        "Back-UPS 700 is back on mains power.", false}));
}

TEST(ShellTest, NoNoticeNoWindow) {
    Shell shell = bare_shell();
    Resident r;
    r.connected = true;
    // Connected with no notice: a sync opens nothing and leaves no key.
    EXPECT_THAT(shell.sync(r, 0), testing::IsEmpty());
    EXPECT_EQ(shell.countdown(), nullptr);
    EXPECT_EQ(shell.countdown_key(), std::nullopt);
}

// ---- the countdown steps, with windows on the shared display and events
// through FLTK's own dispatch

class ShellCountdown : public ::testing::Test {
protected:
    // GUI_TEST_PRELUDE comes first, so the Shell is only built once the display checks have
    // passed. That is why shell_ is an optional.
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        // The last argument is the Shell's steady clock. It returns moment_, so only the test
        // moves time for the input guard, apart from the wall-clock `now` passed to sync.
        shell_.emplace("UPS", std::nullopt, recording(std::make_shared<Shown>()), gui::open_display(),
                       [this] { return moment_; });
        // Connected, with one device whose uid matches every notice() from this file. This lets
        // the window name its model.
        r_.apply(ClientEvent::Connected{"1.0", false});
        r_.apply(ClientEvent::Devices{{device("ups-1", 0x002)}});
    }
    // gui::reset is called again after each test, so no test starts with another's leftovers.
    void TearDown() override { gui::reset(); }

    // Each call is one Shell turn at the test's fixed wall-clock second now_.
    Requests sync() { return shell_->sync(r_, now_); }
    // The X server's events about the window handled: it is on screen.
    void on_screen() {
        ASSERT_NE(shell_->countdown(), nullptr);
        // pump_until runs the toolkit until the window reports it is on screen, or until its
        // bounded wait gives up.
        ASSERT_TRUE(gui::pump_until([&] { return window().on_screen(); })) << "the window never came on screen";
    }
    // The window comes on screen, its first second there passes, and the
    // next turn turns its buttons on.
    Requests past_guard() {
        // If no window exists, the wait for the screen is skipped and just the clock and one turn
        // happen.
        if (shell_->countdown() != nullptr) on_screen();
        // Moving the injected clock forward by exactly input_guard makes the next sync the first
        // turn past the guard.
        moment_ += vantorel_chrome::countdown::input_guard;
        return sync();
    }
    CountdownWindow& window() { return *shell_->countdown(); }

    // Fixed once per test, so deadlines written as now_ + N read exactly N seconds until a test
    // moves now_ itself.
    std::int64_t now_ = now_s();
    // A fixed, arbitrary steady-clock point rather than the real clock. Guard timing is then
    // decided only by the additions the tests make.
    std::chrono::steady_clock::time_point moment_{std::chrono::hours(1)};
    Resident r_;
    std::optional<Shell> shell_;
};

TEST_F(ShellCountdown, ANoticeOpensOneWindowAndTheSameNoticeAgainChangesNothing) {
    // Applying a new episode sets the raise flag, which the next sync consumes.
    r_.apply(pushed(notice(7, now_ + 120)));
    EXPECT_TRUE(r_.shutdown.raise);
    // Opening a window sends nothing to the agent.
    EXPECT_THAT(sync(), testing::IsEmpty());
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_EQ(shell_->countdown_key(), (CountdownKey{7, now_ + 120, true}));
    EXPECT_FALSE(r_.shutdown.raise) << "cleared when the window opens";
    CountdownWindow* first = shell_->countdown();
    Fl_Window* win = &first->window();
    EXPECT_TRUE(first->chrome().is_open());
    // child(4) is the window's body line, which names the cause and the device's model.
    EXPECT_STREQ(win->child(4)->label(),
                 "The power is out and the battery in UPS \u201c" "Back-UPS 700\u201d is nearly empty.");
    EXPECT_STREQ(first->countdown_line().label(), "This computer will shut down in 120 seconds.");
    // 120 = (now_ + 120) − now_, the deadline less the `now` given to sync.
    EXPECT_EQ(first->shown_seconds(), 120u);

    // The identical notice again: same episode, deadline and flag, so the key is unchanged.
    r_.apply(pushed(notice(7, now_ + 120)));
    EXPECT_FALSE(r_.shutdown.raise) << "same episode";
    EXPECT_THAT(sync(), testing::IsEmpty());
    // The window is compared by address: the Shell kept its window rather than rebuilding it.
    EXPECT_EQ(&shell_->countdown()->window(), win) << "the same window";
}

TEST_F(ShellCountdown, TheWindowIsTitledAndLabelledFromTheResident) {
    r_.status = named("Rack Power");
    // With the model cleared, the vendor names the UPS in the body line.
    r_.devices = {device("ups-1", 0x002, std::nullopt)};
    r_.devices[0].vendor = "APC";
    // TimeCap with can_defer false, to check the title, the cause wording and the disabled
    // Postpone together.
    r_.apply(pushed(ShutdownNotice{3, ShutdownPhase::Counting, ShutdownCause::TimeCap, "ups-1", now_ + 5, false}));
    sync();
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_STREQ(window().window().label(), "Rack Power");
    EXPECT_STREQ(window().window().child(4)->label(), "UPS \u201c" "APC\u201d has been on battery for too long.");
    past_guard();
    // Even after the guard, Postpone stays off because the notice forbids postponing. Ignore is
    // turned on.
    EXPECT_FALSE(window().postpone().state->enabled);
    EXPECT_TRUE(window().ignore().state->enabled);
}

TEST_F(ShellCountdown, TheRaiseFlagBringsTheSameWindowBack) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    CountdownWindow* w = shell_->countdown();
    // The user closes the window. The Shell keeps it, and the key does not change.
    w->close();
    EXPECT_FALSE(w->chrome().is_open());
    sync();
    EXPECT_FALSE(w->chrome().is_open()) << "no raise flag, no raise";
    r_.shutdown.raise = true;
    sync();
    // The same object is shown again, not a new one.
    EXPECT_EQ(shell_->countdown(), w);
    EXPECT_TRUE(w->chrome().is_open());
    EXPECT_FALSE(r_.shutdown.raise);
}

TEST_F(ShellCountdown, ANewDeadlineEpisodeOrPostponeFlagReplacesTheWindow) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    const CountdownKey k1 = *shell_->countdown_key();
    // Postponed: the agent reports the episode again, Deferred, later deadline.
    r_.apply(pushed(notice(7, now_ + 360, true, ShutdownPhase::Deferred)));
    EXPECT_FALSE(r_.shutdown.raise);
    sync();
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_NE(*shell_->countdown_key(), k1);
    EXPECT_EQ(shell_->countdown_key(), (CountdownKey{7, now_ + 360, true}));
    EXPECT_STREQ(window().countdown_line().label(), "This computer will shut down in 360 seconds.");

    // Only can_defer flips, which is again a different key and so another window.
    r_.apply(pushed(notice(7, now_ + 360, false, ShutdownPhase::Deferred)));
    sync();
    EXPECT_EQ(shell_->countdown_key(), (CountdownKey{7, now_ + 360, false}));
    EXPECT_FALSE(window().postpone().state->enabled);

    // A new episode number with the same deadline and flag.
    r_.apply(pushed(notice(8, now_ + 360, false)));
    sync();
    EXPECT_EQ(shell_->countdown_key(), (CountdownKey{8, now_ + 360, false}));
    EXPECT_TRUE(window().chrome().is_open());
}

TEST_F(ShellCountdown, PhasesThatEndTheEpisodeCloseTheWindow) {
    // Episode 7 is reused each round; this works because the end phase of the round before removed
    // the window and its key.
    for (const ShutdownPhase end : {ShutdownPhase::Ignored, ShutdownPhase::Cancelled, ShutdownPhase::Expired}) {
        r_.apply(pushed(notice(7, now_ + 60)));
        sync();
        ASSERT_NE(shell_->countdown(), nullptr);
        r_.apply(pushed(notice(7, now_ + 60, true, end)));
        // Ending phases close the window without sending any request.
        EXPECT_THAT(sync(), testing::IsEmpty());
        EXPECT_EQ(shell_->countdown(), nullptr);
        EXPECT_EQ(shell_->countdown_key(), std::nullopt);
    }
    // An answer to get_shutdown_notice without a notice closes it too.
    r_.apply(pushed(notice(9, now_ + 60)));
    sync();
    ASSERT_NE(shell_->countdown(), nullptr);
    // A Notice event with no notice, as a get_shutdown_notice answer can carry, also drops the
    // window.
    r_.apply(ClientEvent::Notice{std::nullopt});
    sync();
    EXPECT_EQ(shell_->countdown(), nullptr);
}

TEST_F(ShellCountdown, IgnoreSendsTheAnswerAndNoWindowReturnsUntilTheAgentReportsAgain) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    // Past the guard so the click below is not swallowed.
    past_guard();
    click_center(window().window(), *window().ignore().widget);
    EXPECT_EQ(window().answer(), Answer::Ignore);
    // false is the Ignore answer; PostponeSendsADeferAnswer sends true for the same request.
    EXPECT_THAT(sync(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, false})));
    EXPECT_EQ(shell_->countdown(), nullptr);
    // Once answered, the notice is dropped from the Resident, so nothing reopens the window.
    EXPECT_EQ(r_.shutdown.notice, std::nullopt);
    // A second turn sends nothing: each answer goes out once.
    EXPECT_THAT(sync(), testing::IsEmpty());
    EXPECT_EQ(shell_->countdown(), nullptr);

    // Re-pushing the very same notice counts as new because the Resident had forgotten it, so a
    // fresh window opens with no answer.
    r_.apply(pushed(notice(7, now_ + 60)));
    EXPECT_THAT(sync(), testing::IsEmpty());
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_EQ(window().answer(), Answer::NoAnswer);
}

TEST_F(ShellCountdown, PostponeSendsADeferAnswer) {
    r_.apply(pushed(notice(12, now_ + 60)));
    sync();
    past_guard();
    // Same steps as the Ignore test; only the button and the request's flag differ.
    click_center(window().window(), *window().postpone().widget);
    EXPECT_THAT(sync(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{12, true})));
    EXPECT_EQ(shell_->countdown(), nullptr);
    EXPECT_EQ(r_.shutdown.notice, std::nullopt);
}

TEST_F(ShellCountdown, PostponeWithoutPostponingLeftClosesAndReopensInTheSameTurn) {
    r_.apply(pushed(notice(7, now_ + 60, true)));
    sync();
    past_guard();
    click_center(window().window(), *window().postpone().widget);
    ASSERT_EQ(window().answer(), Answer::Defer);
    // Before the Shell reads it, the agent withdraws postponing.
    r_.apply(pushed(notice(7, now_ + 60, false)));
    EXPECT_THAT(sync(), testing::IsEmpty());
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_EQ(window().answer(), Answer::NoAnswer) << "a fresh window";
    EXPECT_EQ(shell_->countdown_key(), (CountdownKey{7, now_ + 60, false}));
    // Nothing was answered, so the notice stays in the Resident for the fresh window.
    EXPECT_NE(r_.shutdown.notice, std::nullopt);
}

TEST_F(ShellCountdown, AnAnswerWithTheNoticeGoneSendsNothing) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    past_guard();
    click_center(window().window(), *window().ignore().widget);
    // The Shell finds an answer but no notice to answer. It sends nothing, and it still closes the
    // window.
    r_.shutdown.notice.reset();  // as if forgotten by other means in the same turn
    EXPECT_THAT(sync(), testing::IsEmpty());
    EXPECT_EQ(shell_->countdown(), nullptr);
}

// One drain ends episode 7 and starts episode 8 before the click on 7's
// window is read: 8 was never shown, so it must not be answered.
TEST_F(ShellCountdown, AClickOnAnEndedEpisodesWindowAnswersNothingAndTheNextEpisodeOpens) {
    for (const bool postpone : {false, true}) {
        // The same steps run for each button; the trace names which round failed.
        SCOPED_TRACE(postpone ? "Postpone" : "Ignore");
        r_.apply(pushed(notice(7, now_ + 60)));
        sync();
        ASSERT_EQ(shell_->countdown_key(), (CountdownKey{7, now_ + 60, true}));
        past_guard();
        click_center(window().window(), postpone ? *window().postpone().widget : *window().ignore().widget);
        ASSERT_EQ(window().answer(), postpone ? Answer::Defer : Answer::Ignore);

        // Both pushes are applied before the sync, so one turn sees episode 7 cancelled and
        // episode 8 already pending.
        r_.apply(pushed(notice(7, now_ + 60, true, ShutdownPhase::Cancelled)));
        r_.apply(pushed(notice(8, now_ + 90)));
        EXPECT_THAT(sync(), testing::IsEmpty());
        ASSERT_NE(shell_->countdown(), nullptr);
        // The key proves the window belongs to episode 8, not a reopened 7.
        EXPECT_EQ(shell_->countdown_key(), (CountdownKey{8, now_ + 90, true})) << "the window for 8";
        EXPECT_EQ(window().answer(), Answer::NoAnswer) << "a fresh window, not 7's";
        EXPECT_TRUE(window().chrome().is_open());
        ASSERT_NE(r_.shutdown.notice, std::nullopt) << "8 is still to be answered";
        EXPECT_EQ(r_.shutdown.notice->episode, 8u);
        // A further turn still finds no answer to send for 8.
        EXPECT_THAT(sync(), testing::IsEmpty()) << "and stays unanswered";

        // Expiring 8 clears the window, so the next round starts like the first.
        r_.apply(pushed(notice(8, now_ + 90, true, ShutdownPhase::Expired)));
        sync();
        ASSERT_EQ(shell_->countdown(), nullptr);
    }
}

TEST_F(ShellCountdown, AFailedAnswerPutsTheWindowBack) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    past_guard();
    click_center(window().window(), *window().ignore().widget);
    // The request goes out and the window closes, as in the Ignore test.
    EXPECT_THAT(sync(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, false})));
    ASSERT_EQ(shell_->countdown(), nullptr);

    // The client reports that the answer did not reach the agent.
    r_.apply(ClientEvent::Failed{ipc::RequestKind::ShutdownAnswer, std::nullopt, "not sent"});
    EXPECT_TRUE(r_.shutdown.raise);
    EXPECT_THAT(sync(), testing::IsEmpty());
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_TRUE(window().chrome().is_open());
    // The reopened window carries the first key unchanged: same episode, deadline and flag.
    EXPECT_EQ(shell_->countdown_key(), (CountdownKey{7, now_ + 60, true}));
    EXPECT_FALSE(r_.shutdown.raise);

    // And it can be answered again.
    past_guard();
    click_center(window().window(), *window().postpone().widget);
    EXPECT_THAT(sync(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, true})));
}

TEST_F(ShellCountdown, OtherFailuresDoNotBringItBack) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    past_guard();
    click_center(window().window(), *window().ignore().widget);
    sync();
    // A failure of another request kind leaves raise unset, so the answered episode stays closed.
    r_.apply(ClientEvent::Failed{ipc::RequestKind::Snapshot, std::nullopt, "x"});
    sync();
    EXPECT_EQ(shell_->countdown(), nullptr);
}

TEST_F(ShellCountdown, TheLinkGoingDownShowsTheOfflineNote) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    past_guard();
    // Height of the window without the offline note, used as the baseline for growth.
    const int base = window().base_height();
    EXPECT_EQ(window().window().h(), base);
    // An unset label reads as null, which is treated as empty.
    EXPECT_STREQ(window().offline_note().label() ? window().offline_note().label() : "", "");

    // A Disconnected event with a reason and text; any disconnect turns on the note.
    r_.apply(ClientEvent::Disconnected{ipc::DisconnectReason::Closed, "gone"});
    sync();
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_STREQ(window().offline_note().label(), std::string(vantorel_chrome::countdown::offline_text).c_str());
    EXPECT_FALSE(window().postpone().state->enabled);
    EXPECT_FALSE(window().ignore().state->enabled);
    // The window grows by the note's own height and a fixed margin, and both buttons turn off.
    EXPECT_EQ(window().window().h(), base + window().offline_note().h() + 9);
    // The countdown keeps running from the last known deadline.
    now_ += 30;
    sync();
    EXPECT_STREQ(window().countdown_line().label(), "This computer will shut down in 30 seconds.");
    // Buttons cannot answer while offline.
    click_center(window().window(), *window().ignore().widget);
    EXPECT_THAT(sync(), testing::IsEmpty());

    // Reconnecting removes the note, turns the buttons back on and shrinks the window to its base
    // height.
    r_.apply(ClientEvent::Connected{"1.0", false});
    sync();
    EXPECT_STREQ(window().offline_note().label() ? window().offline_note().label() : "", "");
    EXPECT_TRUE(window().postpone().state->enabled);
    EXPECT_TRUE(window().ignore().state->enabled);
    EXPECT_EQ(window().window().h(), base);
}

TEST_F(ShellCountdown, ANewWindowOpenedOfflineShowsTheNoteAtOnce) {
    // The link is already down when the notice arrives.
    r_.apply(ClientEvent::Disconnected{});
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    past_guard();
    ASSERT_NE(shell_->countdown(), nullptr);
    EXPECT_FALSE(window().ignore().state->enabled);
    // offline_height is the full height the window has with the note shown from the start.
    EXPECT_EQ(window().window().h(), window().offline_height());
}

// An episode starts while the user clicks in another window: the click
// lands on the new window and answers nothing for its first second.
TEST_F(ShellCountdown, ClicksInTheWindowsFirstSecondSendNothing) {
    using std::chrono::milliseconds;
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    on_screen();
    // Two rounds: one at the moment the window came on screen, then 999 ms later. Clicks on both
    // buttons in each round send nothing.
    for (const milliseconds step : {milliseconds(0), milliseconds(999)}) {
        moment_ += step;
        EXPECT_THAT(sync(), testing::IsEmpty());
        click_center(window().window(), *window().postpone().widget);
        click_center(window().window(), *window().ignore().widget);
        EXPECT_THAT(sync(), testing::IsEmpty()) << step.count() << " ms";
    }
    // The last millisecond brings the total added to 0 + 999 + 1 = 1000 ms. This turn switches the
    // buttons on.
    moment_ += milliseconds(1);
    EXPECT_THAT(sync(), testing::IsEmpty());
    click_center(window().window(), *window().postpone().widget);
    EXPECT_THAT(sync(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, true})));
}

TEST_F(ShellCountdown, RaisedTheWindowGuardsItsButtonsAgain) {
    r_.apply(pushed(notice(7, now_ + 60)));
    sync();
    past_guard();
    ASSERT_TRUE(window().ignore().state->enabled);
    // Raising a window that is already open counts as showing it again.
    r_.shutdown.raise = true;
    sync();
    // The raise turned the buttons off even though the guard had passed before.
    EXPECT_FALSE(window().ignore().state->enabled);
    click_center(window().window(), *window().ignore().widget);
    EXPECT_THAT(sync(), testing::IsEmpty());
    // Only after a new guard period does a click answer.
    past_guard();
    click_center(window().window(), *window().ignore().widget);
    EXPECT_THAT(sync(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, false})));
}

TEST_F(ShellCountdown, TheLineCountsDownToShuttingDown) {
    const std::int64_t d = now_ + 2;
    r_.apply(pushed(notice(7, d)));
    sync();
    EXPECT_STREQ(window().countdown_line().label(), "This computer will shut down in 2 seconds.");
    // At one second left the line uses the singular "second".
    now_ = d - 1;
    sync();
    EXPECT_STREQ(window().countdown_line().label(), "This computer will shut down in 1 second.");
    // At the deadline and after it, the line reads "Shutting down…" instead of a count.
    now_ = d;
    sync();
    EXPECT_STREQ(window().countdown_line().label(), "Shutting down\u2026");
    now_ = d + 10;
    sync();
    EXPECT_STREQ(window().countdown_line().label(), "Shutting down\u2026");
    // A past deadline alone does not close the window; only an ending phase or a missing notice
    // does.
    EXPECT_TRUE(window().chrome().is_open()) << "until the notice goes";
}

// ---- with a real icon (GTK on the shared display)

bool gtk_up() {
    // A function-local static, so gtk_init_check runs once per process and every test sees its
    // first result.
    static const bool up = gtk_init_check(nullptr, nullptr) != FALSE;
    return up;
}

class ShellWithIcon : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        // A display GTK cannot open fails the test, not just skips it.
        ASSERT_TRUE(gtk_up()) << "GTK could not open " << std::getenv("DISPLAY");
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // Tray::create returns either a tray or an error with a `text`, which is printed when
        // creation fails.
        auto tray = Shell::Tray::create("UPS");
        ASSERT_TRUE(tray.has_value()) << tray.error().text;
        // No clock is passed here; these tests never open a countdown.
        shell_.emplace("UPS", std::move(*tray), recording(std::make_shared<Shown>()), gui::open_display());
    }
    void TearDown() override {
        // The Shell and its tray go first. Pending GTK events are then drained, so their teardown
        // is handled before the next test.
        shell_.reset();
        if (gtk_up()) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        }
    }

    // Reads the first entry of the menu the icon shows, which holds the product name.
    std::string menu_title() const { return shell_->tray()->icon().shown_menu().at(0).label; }

    TempDir runtime_;
    std::optional<Shell> shell_;
};

TEST_F(ShellWithIcon, TitleAndTooltipFollowTheProductName) {
    Resident r;
    // Before any sync the title is the constructor's name.
    EXPECT_EQ(menu_title(), "UPS");
    shell_->sync(r, 0);
    EXPECT_EQ(menu_title(), "UPS");
    r.status = named("Rack Power");
    shell_->sync(r, 0);
    EXPECT_EQ(menu_title(), "Rack Power");
    EXPECT_EQ(shell_->name(), "Rack Power");
}

TEST_F(ShellWithIcon, GlyphFollowsTheHealth) {
    Resident r;
    EXPECT_EQ(shell_->tray()->health(), Health::Unknown);
    shell_->sync(r, 0);
    EXPECT_EQ(shell_->tray()->health(), Health::Unreachable) << "link not up yet";
    // Kept so the alarm image can be checked to be a different file.
    const fs::path unreachable = shell_->tray()->icon().image_path();
    r.apply(ClientEvent::Connected{"1.0", false});
    shell_->sync(r, 0);
    EXPECT_EQ(shell_->tray()->health(), Health::Unknown) << "no devices";
    // Devices arrive through apply, just as the client delivers them.
    r.apply(ClientEvent::Devices{{device("a", 0x002), device("b", 0x200)}});
    shell_->sync(r, 0);
    EXPECT_EQ(shell_->tray()->health(), Health::Alarm);
    const fs::path alarm = shell_->tray()->icon().image_path();
    EXPECT_NE(alarm, unreachable);
    // An unchanged health leaves the icon alone.
    shell_->sync(r, 0);
    EXPECT_EQ(shell_->tray()->icon().image_path(), alarm);
}

}  // namespace

// ---- logging, in a fresh process each (the log can be set up once)

namespace {

// Reads the whole file; if the file cannot be opened the result is empty.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Shell::create without GTK: no icon, a warning; then one alert.
[[noreturn]] void create_without_gtk_and_notify() {
    // Everything to be checked is gathered into `out` and written to stderr once, after the Shell
    // and the log setup are done.
    std::string out;
    {
        // The log goes under this temporary state directory, at child/child.log.
        TempDir state;
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (state.path() / "no-bus").string()).c_str(), 1);
        // Logging is set up once, which is why this test runs in its own process.
        vantorel_ipc::logging::init("child");
        {
            // Shell::create runs with GTK never initialised in this process. It is expected to log
            // a warning and go on without a tray.
            Shell shell = Shell::create("UPS");
            out += shell.tray() == nullptr ? "no tray\n" : "tray\n";
            shell.notify({"On battery", "A switched to battery power.", true});
            Resident r;
            shell.sync(r, 0);
            // The health's debug name is appended for the matcher; here it is "Unreachable".
            out += "health=" + vantorel_ipc::json::debug_name(shell.health()) + "\n";
        }
        // The log is read after the Shell's scope ends, so its lines have been written by then.
        out += read_file(state.path() / "child" / "child.log");
    }
    // EXPECT_EXIT matches its patterns against the child's stderr.
    std::cerr << out;
    std::cerr.flush();
    // std::_Exit ends at once with code 0, skipping static destructors and atexit handlers. The
    // directory was already removed at the end of its scope.
    std::_Exit(0);
}

TEST(ShellDeathTest, WithoutAnIconTheShellWarnsAndCarriesOn) {
    // Skipped rather than failed when there is no X display.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs DISPLAY for the fonts";
    // The "threadsafe" death-test style runs the test binary again for this test, so the child
    // starts with logging not yet set up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(create_without_gtk_and_notify(), testing::ExitedWithCode(0),
                testing::AllOf(testing::HasSubstr("no tray\n"), testing::HasSubstr("health=Unreachable\n"),
                               testing::HasSubstr(" WARN vantorel_tray::app: no notification-area icon; carrying on "
                                                  "without one error=the notification area refused the icon: GTK is "
                                                  "not initialised\n"),
                               testing::HasSubstr(" INFO vantorel_tray::app: notifying title=\"On battery\" "
                                                  "critical=true\n")));
}

}  // namespace

// ---- on a private X server (with_xvfb.sh): drawn pixels and real pointer
// clicks from the X server, read by the Shell's loop turn

namespace {

void xdotool(const std::string& args) {
    const std::string cmd = "xdotool " + args;
    // Fails on any nonzero status from the shell, including when xdotool is missing. The ASSERT
    // returns only from this helper.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

using gui::viewable;

class ShellScreen : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        // counting_dispatch counts the events FLTK handles; send() waits on those counts.
        Fl::event_dispatch(gui::counting_dispatch);
        // The pointer starts away from where the countdown window opens.
        xdotool("mousemove 1200 1000");
        shell_.emplace("UPS", std::nullopt, recording(std::make_shared<Shown>()), gui::open_display(),
                       [this] { return moment_; });
        r_.apply(ClientEvent::Connected{"1.0", false});
        r_.apply(ClientEvent::Devices{{device("ups-1", 0x006)}});
    }
    void TearDown() override {
        Fl::event_dispatch(nullptr);
        gui::reset();
    }

    // The countdown comes on screen, its first second there passes, and a
    // loop turn turns its buttons on.
    void past_guard() {
        ASSERT_NE(shell_->countdown(), nullptr);
        ASSERT_TRUE(gui::pump_until([&] { return shell_->countdown()->on_screen(); }))
            << "the window never came on screen";
        moment_ += vantorel_chrome::countdown::input_guard;
        // One turn past the guard. It turns the buttons on and must send nothing.
        EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    }

    // Real input from the X server, back once FLTK has handled that many
    // more button releases and key presses; loop turns meanwhile, none of
    // which may send anything.
    void send(const std::string& args, std::uint64_t releases, std::uint64_t keys) {
        // A snapshot of the counts before the input, so only events from this call are waited for.
        const gui::Handled before = gui::handled();
        xdotool(args);
        ASSERT_TRUE(gui::pump_until([&] {
            if (gui::handled().releases >= before.releases + releases && gui::handled().keys >= before.keys + keys) {
                return true;
            }
            // Each turn while waiting must stay silent; an answer here fails the test with its
            // input named.
            EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty()) << args;
            return false;
        })) << "not handled: " << args;
    }

    // Root coordinates: the window's position on screen plus the button's position inside it,
    // aiming at the button's middle.
    std::string click_args(const Fl_Widget& button) {
        Fl_Window& w = shell_->countdown()->window();
        return "mousemove " + std::to_string(w.x() + button.x() + button.w() / 2) + " " +
               std::to_string(w.y() + button.y() + button.h() / 2) + " click 1";
    }

    // Keys go to the countdown, as a window manager would have it.
    void give_keyboard() {
        // fl_xid gives the X window id. `--sync` makes xdotool wait until the focus change has
        // happened.
        xdotool("windowfocus --sync " + std::to_string(fl_xid(&shell_->countdown()->window())));
    }

    // Loop turns, as the run loop makes them (sync, then a short toolkit
    // wait), until the Shell returns requests; none once the wait gives up.
    Requests turns_until_requests() {
        Requests out;
        gui::pump_until([&] {
            out = shell_->sync(r_, now_s());
            // Stops at the first turn that returns requests.
            return !out.empty();
        });
        return out;
    }

    // FLTK draws a new window only once its first Expose has arrived; then
    // it is drawn in full, and XSync has the pixels there before anyone
    // reads them.
    void show_window() {
        ASSERT_NE(shell_->countdown(), nullptr);
        Fl_Window& w = shell_->countdown()->window();
        // The window must be viewable before an Expose can come.
        ASSERT_TRUE(gui::pump_until([&] { return viewable(w); }));
        w.wait_for_expose();
        w.redraw();
        Fl::flush();
        XSync(fl_display, False);
    }

    void click(const Fl_Widget& button) {
        Fl_Window& w = shell_->countdown()->window();
        const int x = w.x() + button.x() + button.w() / 2;
        const int y = w.y() + button.y() + button.h() / 2;
        // Unlike send(), this returns at once. The caller's turns must then pick up the answer.
        xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }

    std::chrono::steady_clock::time_point moment_{std::chrono::hours(1)};
    Resident r_;
    std::optional<Shell> shell_;
};

TEST_F(ShellScreen, AShutdownEpisodeOpensTheCountdownAndRealClicksAnswerIt) {
    // The deadline is in real wall-clock seconds, as is every sync here.
    r_.apply(pushed(notice(7, now_s() + 300)));
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    past_guard();
    show_window();
    CountdownWindow& w = *shell_->countdown();
    // The screenshot records the drawn window for later inspection.
    gui::screenshot(w.window(), "shell-countdown");
    // Counts pixels in each colour inside a widget to check that it was drawn; 30 or 100 is the
    // lower bound each check sets.
    EXPECT_GT(gui::lit_pixels(w.window(), w.countdown_line(), vantorel_chrome::SET_A.DANGER), 30)
        << "the countdown line is drawn";
    EXPECT_GT(gui::lit_pixels(w.window(), *w.window().child(3), vantorel_chrome::SET_A.TEXT), 30) << "the heading";
    EXPECT_GT(gui::lit_pixels(w.window(), *w.postpone().widget, vantorel_chrome::SET_A.CONTROL), 100) << "Postpone";

    click(*w.postpone().widget);
    EXPECT_THAT(turns_until_requests(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, true})));
    EXPECT_EQ(shell_->countdown(), nullptr);

    // The agent reports the postponed episode again; this time Ignore.
    r_.apply(pushed(notice(7, now_s() + 600, true, ShutdownPhase::Deferred)));
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    past_guard();
    show_window();
    click(*shell_->countdown()->ignore().widget);
    EXPECT_THAT(turns_until_requests(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, false})));
    EXPECT_EQ(shell_->countdown(), nullptr);
}

// An episode starts while the user types and clicks: in the window's first
// second, real clicks on its buttons and keys typed into it (Return, Space,
// Tab then Space) send nothing. After it, keys typed on still reach no
// button; a click answers, and so do Tab then Space.
TEST_F(ShellScreen, RealInputInTheFirstSecondSendsNothingAndAfterItAnswers) {
    r_.apply(pushed(notice(7, now_s() + 300)));
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    show_window();
    give_keyboard();
    CountdownWindow& w = *shell_->countdown();
    // Each click must yield one button release handled by FLTK.
    send(click_args(*w.postpone().widget), 1, 0);
    send(click_args(*w.ignore().widget), 1, 0);
    // "see you" is seven characters, so seven key presses are expected.
    send("type --delay 20 'see you'", 0, 7);
    // Six key presses named one by one. None of them may answer inside the guard.
    send("key Return Tab space Tab Tab Return", 0, 6);
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    EXPECT_EQ(w.answer(), Answer::NoAnswer);
    gui::screenshot(w.window(), "shell-countdown-guarded");

    past_guard();
    // Past the guard, keys still answer nothing until Tab gives a button the keyboard.
    send("key space Return s", 0, 3);
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty()) << "no button has the keyboard";
    send("key Tab space", 0, 2);
    // Tab reaches Postpone first, and Space presses it, so the answer is a Defer (true).
    EXPECT_THAT(shell_->sync(r_, now_s()), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, true})));
    EXPECT_EQ(shell_->countdown(), nullptr);

    // The postponed episode again: a click in its first second, then after.
    r_.apply(pushed(notice(7, now_s() + 600, true, ShutdownPhase::Deferred)));
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    show_window();
    CountdownWindow& again = *shell_->countdown();
    send(click_args(*again.ignore().widget), 1, 0);
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    past_guard();
    // xdotool is called directly here: send() expects every turn to be silent, but this click must
    // answer.
    xdotool(click_args(*again.ignore().widget));
    EXPECT_THAT(turns_until_requests(), ElementsAre(ClientRequest(ClientRequest::AnswerShutdown{7, false})));
}

TEST_F(ShellScreen, OfflineTheNoteShowsAndClicksAnswerNothing) {
    r_.apply(pushed(notice(7, now_s() + 300)));
    // The link drops after the notice arrives, so the window opens offline.
    r_.apply(ClientEvent::Disconnected{ipc::DisconnectReason::NotRunning, "no agent"});
    shell_->sync(r_, now_s());
    past_guard();
    show_window();
    CountdownWindow& w = *shell_->countdown();
    XWindowAttributes a{};
    // The height asked of the X server shows the window was actually sized with the note, not just
    // FLTK's idea of it.
    XGetWindowAttributes(fl_display, fl_xid(&w.window()), &a);
    EXPECT_EQ(a.height, w.offline_height());
    gui::screenshot(w.window(), "shell-countdown-offline");
    EXPECT_GT(gui::lit_pixels(w.window(), w.offline_note(), vantorel_chrome::SET_A.WARNING), 100) << "the offline note";

    // The pointer then moves to a spot of its own in the window: once FLTK
    // has seen it get there, it has handled the click before it.
    click(*w.ignore().widget);
    // A point a few pixels inside the window's corner, away from the buttons.
    const int mark_x = w.window().x() + 7;
    const int mark_y = w.window().y() + 5;
    xdotool("mousemove " + std::to_string(mark_x) + " " + std::to_string(mark_y));
    // X delivers events in order, so once FLTK reports the pointer at the mark, the earlier click
    // has been handled.
    gui::pump_until([&] {
        if (Fl::event_x_root() == mark_x && Fl::event_y_root() == mark_y) return true;
        EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
        return false;
    });
    ASSERT_EQ(Fl::event_x_root(), mark_x) << "the pointer's move did not arrive";
    ASSERT_EQ(Fl::event_y_root(), mark_y);
    // A final turn after the click has been handled still sends nothing, and the window's answer
    // is untouched.
    EXPECT_THAT(shell_->sync(r_, now_s()), testing::IsEmpty());
    EXPECT_EQ(w.answer(), Answer::NoAnswer);
}

}  // namespace
