// The page keys: a page is built again exactly when its key changes, so
// each case says which changes must and must not change the key. The
// window asks a memo that builds a key again only when what it reads
// changed: after each change the memo's key must be the key of the
// changed state at once.

#include "settings/page.hpp"
#include "settings/page_key_memo.hpp"
#include "settings/tests/consoles.hpp"
#include "settings/words.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace page = vantorel_settings::page;
namespace words = vantorel_settings::words;
namespace payload = vantorel_ipc::payload;
namespace config = vantorel_ipc::config;
namespace ipc_form = vantorel_ipc::form;
using consoles::NOW;
using vantorel_ipc::DisconnectReason;
using vantorel_settings::form::Form;
using vantorel_settings::CommandCode;
using vantorel_settings::state::CommandOutcome;
using vantorel_settings::state::Console;
using vantorel_settings::state::Link;
using vantorel_settings::state::NoView;

namespace {

// The text words::percent gives for a missing value, compared in the Rounded test below.
const std::string dash = "\xE2\x80\x94";

// A default console has a connecting link and no service status, so both parts read from the
// status come out Unknown and no card parts follow.
TEST(StatusKey, FirstTurnBeforeAnyEvent) { EXPECT_EQ(page::status_key(Console{}, NOW), "status|connecting|Unknown|Unknown"); }

TEST(StatusKey, SpellsOutLinkShutdownEnrolmentAndEachCard) {
    // Starts from the fixture's battery-and-shutdown state and adds a source-unavailable text, so
    // that every part of the key is present at once.
    Console c = consoles::on_battery_and_silent();
    c.status->source_unavailable = "No USB.";
    // Free texts carry their byte length in front, so "unavailable7:No USB." holds the 7 bytes of
    // its text and "5:ups-a12:Back-UPS 700" holds the 5 of the uid and the 12 of the label.
    // Readings go in as the card shows them, with a whole percent and minutes and seconds, and a
    // device without a reading writes "none" before its capability list.
    EXPECT_EQ(page::status_key(c, NOW),
              "status|up+priv|On(\"ups-a\")|Enrolled { host: \"cloud.example.net\", agent_id: \"agt-7f3a\" }"
              "|unavailable7:No USB."
              "|5:ups-a12:Back-UPS 700~34~97%~45 min 25 s~23%~230 V~229.6 V~31.5 \u00b0C~[3, 4]"
              "|5:ups-b14:Smart-UPS 1500~none~[1, 2, 3, 4, 5, 6]");
}

TEST(StatusKey, LinkParts) {
    // Only the link part is checked here: a connected link writes up+priv or up by its privilege,
    // and a dropped one writes down followed by its reason's number, so Refused and Other give
    // different keys.
    const std::vector<std::pair<Link, std::string>> cases = {
        {Link{}, "status|connecting|"},
        {consoles::connected(true), "status|up+priv|"},
        {consoles::connected(false), "status|up|"},
        {Link{Link::Down{DisconnectReason::Refused, "refused"}}, "status|down2|"},
        {Link{Link::Down{DisconnectReason::Other, "other"}}, "status|down5|"},
    };
    for (const auto& [link, prefix] : cases) {
        Console c;
        c.link = link;
        // rfind with a start of 0 can only match at the front, so this checks that the key begins
        // with the prefix.
        EXPECT_EQ(page::status_key(c, NOW).rfind(prefix, 0), 0u) << prefix;
    }
}

// Each change applied to the three-device console, and whether the Status
// page must be built again for it.
struct Change {
    // `what` names the case in failure messages, `apply` makes the change on the console, and
    // `rebuilds` says whether the key must differ afterwards.
    const char* what;
    std::function<void(Console&)> apply;
    bool rebuilds;
};

TEST(StatusKey, ChangesThatRebuildAndChangesThatDoNot) {
    // Returns a change that sets the first device's input voltage, so one value can serve as a
    // case's change and another as its starting point.
    auto set_input = [](double v) { return [v](Console& c) { c.devices[0].state->input_voltage = v; }; };
    // Each case pairs a change with an optional setup, run before the old key is taken, that puts
    // a value at a chosen start; nullptr keeps the fixture as it is. Worked: 230.0 V to 230.4 V
    // changes the shown volts and 230.01 V to 230.02 V does not. Charges of 97.2 and 96.8 both
    // round to 97%, while 97.4 to 97.5 goes from 97% to 98% because halves round away from zero.
    // Runtimes of 3600 s and 3659 s must give the same key.
    const std::vector<std::pair<Change, std::function<void(Console&)>>> cases = {
        {{"230.0 V to 230.4 V", set_input(230.4), true}, set_input(230.0)},
        {{"230.01 V to 230.02 V", set_input(230.02), false}, set_input(230.01)},
        {{"charge 97.2 to 96.8 (both 97%)", [](Console& c) { c.devices[0].state->battery_charge = 96.8; }, false},
         [](Console& c) { c.devices[0].state->battery_charge = 97.2; }},
        {{"charge 97.4 to 97.5", [](Console& c) { c.devices[0].state->battery_charge = 97.5; }, true},
         [](Console& c) { c.devices[0].state->battery_charge = 97.4; }},
        {{"runtime seconds dropped past an hour", [](Console& c) { c.devices[0].state->battery_runtime_s = 3659; },
          false},
         [](Console& c) { c.devices[0].state->battery_runtime_s = 3600; }},
        {{"runtime 45 min to 30 min", [](Console& c) { c.devices[0].state->battery_runtime_s = 1800; }, true},
         nullptr},
        {{"another UPS of the same model in its place", [](Console& c) { c.devices[0].device_uid = "ups-z"; }, true},
         nullptr},
        {{"time stamp only", [](Console& c) { c.devices[0].state->ts += 5; }, false}, nullptr},
        {{"battery voltage (not shown)", [](Console& c) { c.devices[0].state->battery_voltage = 13.1; }, false},
         nullptr},
        {{"status flags", [](Console& c) { c.devices[0].state->status_flags |= payload::flag::charging; }, true},
         nullptr},
        {{"load", [](Console& c) { c.devices[0].state->load_pct = 41.0; }, true}, nullptr},
        {{"output voltage", [](Console& c) { c.devices[0].state->output_voltage = 212.0; }, true}, nullptr},
        {{"temperature", [](Console& c) { c.devices[0].state->temperature = 40.0; }, true}, nullptr},
        {{"input frequency (not shown)", [](Console& c) { c.devices[0].state->input_frequency = 49.9; }, false},
         nullptr},
        {{"label from vendor to uid", [](Console& c) { c.devices[2].vendor.reset(); }, true},
         [](Console& c) { c.devices[2].model.reset(); }},
        {{"a capability added", [](Console& c) { c.devices[1].capabilities.push_back("beeper_mute"); }, true},
         nullptr},
        {{"an unknown capability added", [](Console& c) { c.devices[1].capabilities.push_back("self_destruct"); },
          false},
         nullptr},
        {{"a device removed", [](Console& c) { c.devices.pop_back(); }, true}, nullptr},
        {{"label from model to vendor", [](Console& c) { c.devices[2].model.reset(); }, true}, nullptr},
        {{"reading lost", [](Console& c) { c.devices[2].state.reset(); }, true}, nullptr},
        {{"privilege lost", [](Console& c) { c.link = consoles::connected(false); }, true}, nullptr},
        {{"agent version only", [](Console& c) { c.link = Link{Link::Connected{true, "2.2.0"}}; }, false}, nullptr},
        {{"link down", [](Console& c) { c.link = Link{Link::Down{DisconnectReason::Closed, "closed"}}; }, true},
         nullptr},
        {{"shutdown on", [](Console& c) { c.status->shutdown = payload::ShutdownStatus{true, "ups-a"}; }, true},
         nullptr},
        {{"shutdown on with an empty device (still off)",
          [](Console& c) { c.status->shutdown = payload::ShutdownStatus{true, ""}; }, true},
         nullptr},
        {{"not enrolled", [](Console& c) { c.status->enrolled = false; }, true}, nullptr},
        {{"source unavailable", [](Console& c) { c.status->source_unavailable = "gone"; }, true}, nullptr},
        {{"queue depth", [](Console& c) { c.status->buffer_depth = 40; }, false}, nullptr},
        {{"an event line", [](Console& c) { c.events.push_back({"ups-a", NOW, 1}); }, false}, nullptr},
    };
    // Every case starts from a fresh three-device console, so no change carries into the next
    // case.
    for (const auto& [change, before] : cases) {
        Console c = consoles::three_devices();
        if (before) before(c);
        const std::string old_key = page::status_key(c, NOW);
        // A fresh memo is primed with the state before the change. Its second call must see the
        // change and return what the plain function returns, not the key it built first.
        page::StatusKeyMemo memo;
        ASSERT_EQ(memo.key(c, NOW), old_key);
        change.apply(c);
        // The plain key decides whether the page is built again, so it must differ for exactly the
        // changes marked as rebuilding.
        EXPECT_EQ(page::status_key(c, NOW) != old_key, change.rebuilds) << change.what;
        EXPECT_EQ(memo.key(c, NOW), page::status_key(c, NOW)) << change.what;
    }
}

// States that joined into one key while their texts ran into each other:
// the page kept the first one's cards (and their buttons' device uids).
TEST(StatusKey, NoTwoStatesShareAKey) {
    using payload::DeviceView;
    // Builds a device with one capability, no reading and no vendor, named by the model text
    // given.
    const auto unit = [](std::string uid, std::string model) {
        DeviceView d = consoles::device(std::move(uid), std::move(model), {"beeper_enable"}, std::nullopt);
        d.vendor.reset();
        return d;
    };
    struct Pair {
        const char* what;
        std::function<void(Console&)> first;
        std::function<void(Console&)> second;
    };
    // Each pair holds two states whose texts would read the same if they were simply joined. For
    // example, uid "ups-a" with label "Lumen 1500" and uid "ups-aL" with label "umen 1500" both
    // join to "ups-aLumen 1500". With lengths in front they become "5:ups-a10:Lumen 1500" and
    // "6:ups-aL9:umen 1500".
    const std::vector<Pair> pairs = {
        {"a uid running into its label",
         [&](Console& c) { c.devices = {unit("ups-a", "Lumen 1500")}; },
         [&](Console& c) { c.devices = {unit("ups-aL", "umen 1500")}; }},
        {"a label holding a reading and another card",
         [&](Console& c) { c.devices = {unit("u", "M~none~[1]|vN")}; },
         [&](Console& c) { c.devices = {unit("u", "M"), unit("v", "N")}; }},
        {"a label holding a card's readings and the next card",
         [&](Console& c) { c.devices = {unit("u", "M~1~97%~45 min 25 s~23%~230 V~229.6 V~31.5 \u00b0C~[1]|vN")}; },
         [&](Console& c) {
             // The second state gives its first card a reading, so that its readings line up with
             // the ones the first state's label spells out.
             c.devices = {unit("u", "M"), unit("v", "N")};
             c.devices[0].state = consoles::reading(1);
         }},
        {"the source-unavailable text holding a card",
         [&](Console& c) {
             // The unavailable text copies a card's part with no devices listed, set against a
             // state that has that very card and no such text.
             c.status->source_unavailable = "|uM~none~[1]";
             c.devices.clear();
         },
         [&](Console& c) { c.devices = {unit("u", "M")}; }},
        {"an outcome's uid running into its command",
         [](Console& c) {
             // The outcome's uid and its command sit side by side in the key, so only the uid's
             // length keeps "ups-a1" with one command apart from "ups-a" with another.
             c.command_outcome = CommandOutcome{"ups-a1", CommandCode::BeeperDisable, true, std::nullopt, NOW};
         },
         [](Console& c) { c.command_outcome = CommandOutcome{"ups-a", CommandCode{12}, true, std::nullopt, NOW}; }},
    };
    for (const Pair& p : pairs) {
        Console a = consoles::three_devices();
        p.first(a);
        Console b = consoles::three_devices();
        p.second(b);
        // The plain function alone must already keep the two states apart.
        EXPECT_NE(page::status_key(a, NOW), page::status_key(b, NOW)) << p.what;
        // The memo is fed a and then b, so it must notice that b differs instead of keeping a's
        // key.
        page::StatusKeyMemo memo;
        const std::string first = memo.key(a, NOW);
        EXPECT_NE(memo.key(b, NOW), first) << p.what;
    }
}

// An outcome dated NOW shows at NOW, NOW+1 and NOW+4 and is gone from NOW+5 on, so it lasts five
// whole seconds.
TEST(StatusKey, OutcomeIsPartOfTheKeyForFiveSeconds) {
    Console c = consoles::three_devices();
    const std::string without = page::status_key(c, NOW);
    c.command_outcome = CommandOutcome{"ups-a", CommandCode::BeeperMute, true, std::nullopt, NOW};
    const std::vector<std::pair<std::int64_t, bool>> cases = {
        {NOW, true}, {NOW + 1, true}, {NOW + 4, true}, {NOW + 5, false}, {NOW + 60, false},
        {NOW - 1, false},  // dated after now: a clock that went back
    };
    // One memo through the whole table: the outcome comes, expires, and
    // comes back when the clock goes back, with nothing else changing.
    page::StatusKeyMemo memo;
    for (const auto& [now, shown] : cases) {
        const std::string key = page::status_key(c, now);
        // The shown outcome is appended as "|out" with the uid's length and the uid, then the rest
        // of the outcome with its success flag, and after "@" its time.
        EXPECT_EQ(key, shown ? without + "|out5:ups-a3true@1700000000" : without) << "now " << now - NOW;
        // The console stays the same across the whole table, so the memo must read the time itself
        // to drop the outcome and bring it back.
        EXPECT_EQ(memo.key(c, now), key) << "now " << now - NOW;
    }
    // A failure without a command writes its empty uid as "0:", and the failure text follows "~"
    // with its own length, as in "7:refused".
    c.command_outcome = CommandOutcome{"", CommandCode{}, false, "refused", NOW};
    EXPECT_EQ(page::status_key(c, NOW), without + "|out0:0false@1700000000~7:refused");
}

// A second outcome of the same command within the five seconds of the
// first is news of its own: the card shows it, for its own five seconds.
TEST(StatusKey, ASecondOutcomeOfTheSameCommandChangesTheKey) {
    // The first outcome is a failure dated NOW. The keys below are taken at NOW+2, within five
    // seconds of it and of every second outcome.
    const CommandOutcome first{"ups-a", CommandCode::QuickBatteryTest, false, "refused", NOW};
    struct Case {
        const char* what;
        CommandOutcome second;
        bool rebuilds;
    };
    const std::vector<Case> cases = {
        {"another text, a second later", {"ups-a", CommandCode::QuickBatteryTest, false, "timed out", NOW + 1}, true},
        {"another text, the same second", {"ups-a", CommandCode::QuickBatteryTest, false, "timed out", NOW}, true},
        {"the same text, a second later", {"ups-a", CommandCode::QuickBatteryTest, false, "refused", NOW + 1}, true},
        {"a success after a failure", {"ups-a", CommandCode::QuickBatteryTest, true, std::nullopt, NOW + 2}, true},
        {"the very same outcome again", first, false},
    };
    for (const Case& k : cases) {
        Console c = consoles::three_devices();
        c.command_outcome = first;
        // Taken at NOW+2, when both outcomes would still show, so the key must tell them apart by
        // text, success and time, not only by whose command they are.
        const std::string before = page::status_key(c, NOW + 2);
        page::StatusKeyMemo memo;
        ASSERT_EQ(memo.key(c, NOW + 2), before);
        c.command_outcome = k.second;
        EXPECT_EQ(page::status_key(c, NOW + 2) != before, k.rebuilds) << k.what;
        // The memo, primed with the first outcome, must pick up the second one on the same call.
        EXPECT_EQ(memo.key(c, NOW + 2), page::status_key(c, NOW + 2)) << k.what;
    }
    // The second shows until five seconds after itself.
    Console c = consoles::three_devices();
    // Worked: an outcome dated NOW+3 still shows at NOW+7, four seconds on, and is gone at NOW+8,
    // five seconds on.
    const std::string without = page::status_key(c, NOW);
    c.command_outcome = CommandOutcome{"ups-a", CommandCode::QuickBatteryTest, false, "timed out", NOW + 3};
    EXPECT_NE(page::status_key(c, NOW + 7), without);
    EXPECT_EQ(page::status_key(c, NOW + 8), without);
}

TEST(StatusKey, ExtremeTimesDoNotOverflow) {
    Console c = consoles::three_devices();
    // The key without an outcome, taken at time 0. The check below expects the same text at the
    // largest time, so without an outcome the time plays no part in the key.
    const std::string without = page::status_key(c, 0);
    // An outcome at the smallest time is seen at the largest. The gap between the two does not fit
    // in a signed 64-bit value, and the key must still treat the outcome as expired.
    c.command_outcome = CommandOutcome{"ups-a", CommandCode::BeeperMute, true, std::nullopt,
                                       std::numeric_limits<std::int64_t>::min()};
    EXPECT_EQ(page::status_key(c, std::numeric_limits<std::int64_t>::max()), without);
}

TEST(Rounded, HalvesAwayFromZeroAndSaturates) {
    // Halves round away from zero (2.5 gives 3, -0.5 gives -1) and NaN gives 0. Values beyond the
    // 64-bit range, infinity included, clamp to the range's ends. 9223372036854775808.0 is 2^63,
    // one past the largest value, so it clamps to the maximum.
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {49.5, 50},
        {49.4999, 49},
        {-0.5, -1},
        {-0.4, 0},
        {2.5, 3},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
        {9223372036854775808.0, std::numeric_limits<std::int64_t>::max()},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(words::rounded(v), want) << v;
    // percent rounds by the same rule, so 49.5 reads "50%".
    EXPECT_EQ(words::percent(49.5), "50%");
    // A missing value reads as the dash instead of a number.
    EXPECT_EQ(words::percent(std::nullopt), dash);
}

// ---- Configuration

ipc_form::DraftTarget target(config::SnmpVersionChoice version) {
    // A fresh target with a fixed host and an empty v3 block, whatever its version, so both
    // targets carry a v3 block.
    ipc_form::DraftTarget t = ipc_form::DraftTarget::new_empty();
    t.host = "10.0.0.9";
    t.version = version;
    t.v3 = ipc_form::DraftV3{};
    return t;
}

// config_key reads both the console and the form, so the tests edit the two together.
struct Editing {
    Console console;
    Form form;
};

Editing editing() {
    // The view and the draft are based on the same token "tok-1". The draft has a v2c target and a
    // v3 target, at indices 0 and 1, which the cases below edit.
    Editing e{consoles::three_devices(), Form{}};
    config::ConfigView v;
    v.based_on = "tok-1";
    v.source = config::SourceChoice::Snmp;
    e.console.view = v;
    ipc_form::Draft d;
    d.targets = {target(config::SnmpVersionChoice::V2c), target(config::SnmpVersionChoice::V3)};
    e.form.draft = d;
    e.form.based_on = "tok-1";
    return e;
}

TEST(ConfigKey, SpellsOutLinkEnrolmentViewAndDraft) {
    Editing e = editing();
    // Sets each kind of credential edit on the v3 target, with one typed credential among them,
    // and names a mains UPS that is not in the device list.
    e.form.draft->targets[1].v3->security_level = config::SecurityLevel::AuthPriv;
    e.form.draft->targets[1].v3->auth_key = ipc_form::ReplaceCredential{"secret"};
    e.form.draft->targets[1].v3->priv_key = ipc_form::RemoveCredential{};
    e.form.draft->shutdown.mains_device_id = "ups-z";
    e.console.view->shutdown.mains_device_id = "ups-z";
    const std::string key = page::config_key(e.console, e.form);
    // The key starts with the link, the enrolment and the editor part holding the length-prefixed
    // view token, then each target in order.
    EXPECT_EQ(key.rfind("config|up+priv|Enrolled { host: \"cloud.example.net\", agent_id: \"agt-7f3a\" }|editor|5:tok-1|"
                        "none|n2|V2c|u|V3|u|AuthPriv|t|c",
                        0),
              0u)
        << key;
    EXPECT_NE(key.find("|5:ups-a12:Back-UPS 700+"), std::string::npos) << key;
    // A UPS named in the configuration but missing from the device list still gets an entry, named
    // by its uid.
    EXPECT_NE(key.find("|5:ups-z5:ups-z-"), std::string::npos) << "configured, not listed: " << key;
    EXPECT_EQ(key.find("secret"), std::string::npos) << "a typed credential never reaches the key";

    // With a default console and form, the config key writes the link as down where the status key
    // writes connecting. With no view, the last part is the no-view state's debug text.
    EXPECT_EQ(page::config_key(Console{}, Form{}), "config|down|Unknown|no-editor|Loading");
    Console failed;
    failed.link = consoles::connected(false);
    failed.no_view = NoView{NoView::Failed{"denied"}};
    // A failed read shows up through the same debug text, with its quotes.
    EXPECT_EQ(page::config_key(failed, Form{}), "config|up|Unknown|no-editor|Failed(\"denied\")");
}

TEST(ConfigKey, NoTwoStatesShareAKey) {
    struct Pair {
        const char* what;
        std::function<void(Editing&)> first;
        std::function<void(Editing&)> second;
    };
    // The uid "a+|b" holds characters the key uses as separators, so one uid could pass for the
    // two entries "a" and "b" unless its length is written first.
    const std::vector<Pair> pairs = {
        {"a uid holding another choice",
         [](Editing& e) { e.console.devices = {consoles::listed("a+|b", std::nullopt)}; },
         [](Editing& e) { e.console.devices = {consoles::listed("a", std::nullopt), consoles::listed("b", std::nullopt)}; }},
        {"a uid running into its name",
         [](Editing& e) { e.console.devices = {consoles::listed("ups-a", "Lumen 1500")}; },
         [](Editing& e) { e.console.devices = {consoles::listed("ups-aL", "umen 1500")}; }},
    };
    for (const Pair& p : pairs) {
        Editing a = editing();
        p.first(a);
        Editing b = editing();
        p.second(b);
        EXPECT_NE(page::config_key(a.console, a.form), page::config_key(b.console, b.form)) << p.what;
        page::ConfigKeyMemo memo;
        // The memo is fed a and then b, and it must not keep a's key.
        const std::string first = memo.key(a.console, a.form);
        EXPECT_NE(memo.key(b.console, b.form), first) << p.what;
    }
}

TEST(ConfigKey, StructuralEditsRebuildAndTypingDoesNot) {
    using Edit = std::function<void(Editing&)>;
    // Typing into fields the editor already shows leaves the key alone, while edits that add,
    // remove or reshape fields change it. A vendor change keeps the key while the model still
    // names the UPS, but clearing the model renames the UPS to its vendor and so changes the key.
    const std::vector<std::tuple<const char*, Edit, bool>> cases = {
        {"host typed", [](Editing& e) { e.form.draft->targets[0].host = "10.0.0.10"; }, false},
        {"port typed", [](Editing& e) { e.form.draft->targets[0].port = "1161"; }, false},
        {"name typed", [](Editing& e) { e.form.draft->targets[0].name = "rack"; }, false},
        {"v3 user typed", [](Editing& e) { e.form.draft->targets[1].v3->user = "ops"; }, false},
        {"countdown typed", [](Editing& e) { e.form.draft->shutdown.countdown = "90"; }, false},
        {"community typed into its open field",
         [](Editing& e) { e.form.draft->targets[0].community = ipc_form::ReplaceCredential{"p"}; }, false},
        {"community kept again",
         [](Editing& e) { e.form.draft->targets[0].community = ipc_form::KeepCredential{}; }, true},
        {"version switched",
         [](Editing& e) { e.form.draft->targets[0].version = config::SnmpVersionChoice::V3; }, true},
        {"community to be removed",
         [](Editing& e) { e.form.draft->targets[0].community = ipc_form::RemoveCredential{}; }, true},
        {"auth key replaced",
         [](Editing& e) { e.form.draft->targets[1].v3->auth_key = ipc_form::ReplaceCredential{}; }, true},
        {"security level",
         [](Editing& e) { e.form.draft->targets[1].v3->security_level = config::SecurityLevel::AuthNoPriv; }, true},
        {"target added",
         [](Editing& e) { e.form.draft->targets.push_back(target(config::SnmpVersionChoice::V2c)); }, true},
        {"target removed", [](Editing& e) { e.form.draft->targets.pop_back(); }, true},
        {"new view token", [](Editing& e) { e.console.view->based_on = "tok-2"; }, true},
        {"unofferable source", [](Editing& e) { e.console.view->source = config::SourceChoice::Mock; }, true},
        {"a configured UPS leaves the list", [](Editing& e) { e.console.devices.pop_back(); }, true},
        {"another UPS in the place of one", [](Editing& e) { e.console.devices[0].device_uid = "ups-y"; }, true},
        {"a UPS renamed", [](Editing& e) { e.console.devices[0].model = "Back-UPS 700 XL"; }, true},
        {"a UPS named by its vendor renamed", [](Editing& e) { e.console.devices[0].model.reset(); }, true},
        {"the vendor behind a model (the name stays)", [](Editing& e) { e.console.devices[0].vendor = "Other"; },
         false},
        {"draft dropped", [](Editing& e) { e.form.draft.reset(); }, true},
        {"a reading changes", [](Editing& e) { e.console.devices[0].state->input_voltage = 240.0; }, false},
        {"save note", [](Editing& e) { e.form.note = "Configuration saved."; }, false},
        {"probe under way",
         [](Editing& e) { e.form.probing = vantorel_settings::form::Probing{ipc_form::TargetId{0}, 3}; }, false},
        {"save under way (the editor is built disabled)", [](Editing& e) { e.form.saving = 3; }, true},
        {"privilege lost", [](Editing& e) { e.console.link = consoles::connected(false); }, true},
        {"not enrolled", [](Editing& e) { e.console.status->enrolled = false; }, true},
    };
    // Each case starts from its own fresh editing state.
    for (const auto& [what, edit, rebuilds] : cases) {
        Editing e = editing();
        // With ReplaceCredential{} the community field starts open, so typing "p" into it only
        // changes text. Going back to Keep closes the field and changes the key.
        e.form.draft->targets[0].community = ipc_form::ReplaceCredential{};  // its field is open
        const std::string old_key = page::config_key(e.console, e.form);
        page::ConfigKeyMemo memo;
        ASSERT_EQ(memo.key(e.console, e.form), old_key);
        edit(e);
        EXPECT_EQ(page::config_key(e.console, e.form) != old_key, rebuilds) << what;
        // The memo must agree with the plain key after every edit, including the edits that leave
        // the key alone.
        EXPECT_EQ(memo.key(e.console, e.form), page::config_key(e.console, e.form)) << what;
    }
}

}  // namespace
