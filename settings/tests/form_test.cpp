#include "settings/form.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace config = vantorel_ipc::config;
namespace state = vantorel_settings::state;
using vantorel_ipc::ClientEvent;
using vantorel_ipc::RequestKind;
using vantorel_settings::form::Form;
using vantorel_settings::form::ProbeNote;
using vantorel_settings::form::Probing;

namespace {

constexpr std::int64_t now = 1'700'000'000;

config::ConfigView view(std::string token, std::string host = "10.0.0.5") {
    config::ConfigView v;
    v.based_on = std::move(token);
    v.source = config::SourceChoice::Snmp;
    config::SnmpTargetView t;
    t.host = std::move(host);
    t.port = 161;
    v.snmp_targets.push_back(t);
    return v;
}

ClientEvent saved(std::optional<std::string> warning) { return ClientEvent::ConfigSaved{std::move(warning)}; }

ClientEvent save_failed(std::string text) { return ClientEvent::Failed{RequestKind::SetConfig, {}, std::move(text)}; }

ClientEvent probe_failed(std::string text) { return ClientEvent::Failed{RequestKind::TestSnmp, {}, std::move(text)}; }

ClientEvent probed() { return ClientEvent::Probe{"10.0.0.5", 161, {}}; }

// A form with an edited draft of `view("rev-1")`.
Form edited() {
    Form f;
    EXPECT_TRUE(f.adopt(view("rev-1")));
    f.draft->targets[0].host = "10.0.0.9";
    return f;
}

}  // namespace

TEST(FormReconcile, AsksForTheViewOncePerConnection) {
    const state::Console c;
    struct Turn {
        bool connected;
        bool on_tab;
        bool link_went_down;  // what the main window does on such a turn
        bool load;
    };
    const std::vector<Turn> turns = {
        {true, false, false, false},  // another tab
        {false, true, true, false},   // link down: nothing
        {true, true, false, true},    // up on the tab
        {true, true, false, false},   // staying
        {true, false, false, false},  // tab switched away and back
        {true, true, false, false},
        {false, true, true, false},   // down again
        {true, false, false, false},
        {true, true, false, true},    // asked again on the new connection
    };
    Form f;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (turns[i].link_went_down) {
            f.view_requested = false;
        }
        EXPECT_EQ(f.reconcile(c, turns[i].connected, turns[i].on_tab), turns[i].load) << "turn " << i;
    }
}

TEST(FormReconcile, AnOutcomeWithNoSaveUnderWayChangesNothing) {
    state::Console c;
    c.apply(saved(std::nullopt), now);
    c.apply(probed(), now);
    Form f = edited();
    f.view_requested = true;
    const Form before = f;
    EXPECT_FALSE(f.reconcile(c, true, true));
    EXPECT_EQ(f, before);
}

TEST(FormReconcile, SaveOutcomes) {
    struct Case {
        ClientEvent outcome;
        std::string note;
        bool draft_kept;
    };
    const std::vector<Case> cases = {
        {saved(std::nullopt), "Configuration saved.", false},
        {saved("the agent restarts its reader"), "the agent restarts its reader", false},
        {save_failed("saving the configuration: not enough privileges"),
         "saving the configuration: not enough privileges", true},
    };
    for (const Case& k : cases) {
        state::Console c;
        c.apply(saved(std::nullopt), now);  // an earlier save: number 1
        Form f = edited();
        f.view_requested = true;
        f.saving = c.save_counter;

        // Nothing newer than the baseline yet: the save stays under way.
        const Form waiting = f;
        EXPECT_FALSE(f.reconcile(c, true, true));
        EXPECT_EQ(f, waiting);

        c.apply(k.outcome, now);
        // Read back even off the tab and with the link down.
        EXPECT_TRUE(f.reconcile(c, false, false)) << k.note;
        EXPECT_EQ(f.saving, std::nullopt);
        EXPECT_EQ(f.note, k.note);
        EXPECT_EQ(f.draft.has_value(), k.draft_kept) << k.note;
        EXPECT_EQ(f.based_on.has_value(), k.draft_kept) << k.note;
        if (k.draft_kept) {
            EXPECT_EQ(f.draft->targets[0].host, "10.0.0.9");
        }
        EXPECT_FALSE(f.reconcile(c, false, false));
    }
}

TEST(FormReconcile, ProbeOutcomes) {
    struct Case {
        std::vector<ClientEvent> arrivals;
        bool ended;
        std::optional<ProbeNote> failure;
    };
    const std::vector<Case> cases = {
        {{}, false, std::nullopt},
        {{probed()}, true, std::nullopt},
        {{probe_failed("no answer")}, true, ProbeNote{1, "no answer"}},
        {{probe_failed("no answer"), probed()}, true, std::nullopt},  // the report wins
        {{probed(), probe_failed("no answer")}, true, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        state::Console c;
        c.apply(probe_failed("old"), now);  // number 1, before the click
        Form f = edited();
        f.probing = Probing{1, c.probe_counter};
        for (const ClientEvent& e : cases[i].arrivals) {
            c.apply(e, now);
        }
        EXPECT_FALSE(f.reconcile(c, true, false));
        EXPECT_EQ(f.probing.has_value(), !cases[i].ended) << "case " << i;
        EXPECT_EQ(f.probe_failure, cases[i].failure) << "case " << i;
        EXPECT_EQ(f.draft->targets[0].host, "10.0.0.9");  // a probe never touches the draft
    }
}

TEST(FormReconcile, StepsOfOneTurnTogether) {
    state::Console c;
    Form f = edited();
    f.saving = 0;
    f.probing = Probing{0, 0};
    c.apply(saved(std::nullopt), now);
    c.apply(probe_failed("unresolved"), now);
    EXPECT_TRUE(f.reconcile(c, true, true));
    EXPECT_TRUE(f.view_requested);
    EXPECT_EQ(f.note, "Configuration saved.");
    EXPECT_EQ(f.probe_failure, (ProbeNote{0, "unresolved"}));
    EXPECT_FALSE(f.saving || f.probing || f.draft || f.based_on);
}

TEST(FormAdopt, OnlyAViewWithAnotherToken) {
    Form f;
    EXPECT_TRUE(f.adopt(view("rev-1")));
    EXPECT_EQ(f.based_on, "rev-1");
    EXPECT_EQ(f.draft, vantorel_ipc::form::draft_from(view("rev-1")));

    f.draft->targets[0].host = "edited";
    f.probe_failure = ProbeNote{0, "no answer"};
    for (int turn = 0; turn < 5; ++turn) {
        EXPECT_FALSE(f.adopt(view("rev-1", "changed elsewhere")));
    }
    EXPECT_EQ(f.draft->targets[0].host, "edited");
    EXPECT_EQ(f.probe_failure, (ProbeNote{0, "no answer"}));

    EXPECT_TRUE(f.adopt(view("rev-2", "10.0.0.7")));
    EXPECT_EQ(f.based_on, "rev-2");
    EXPECT_EQ(f.draft->targets[0].host, "10.0.0.7");
    EXPECT_EQ(f.probe_failure, std::nullopt);
    EXPECT_FALSE(f.adopt(view("rev-2")));
    EXPECT_TRUE(f.adopt(view("rev-2 ")));  // byte for byte
}

TEST(FormAdopt, AfterASaveTheHeldViewAndThenTheReReadOne) {
    state::Console c;
    c.apply(ClientEvent::Config{view("rev-1")}, now);
    Form f;
    ASSERT_TRUE(f.adopt(*c.view));
    f.draft->targets[0].host = "10.0.0.9";
    f.saving = c.save_counter;
    c.apply(saved(std::nullopt), now);

    EXPECT_TRUE(f.reconcile(c, true, true));
    EXPECT_TRUE(f.adopt(*c.view));  // same turn: a fresh draft of the view still held
    EXPECT_EQ(f.draft->targets[0].host, "10.0.0.5");
    c.apply(ClientEvent::Config{view("rev-2", "10.0.0.9")}, now);
    EXPECT_TRUE(f.adopt(*c.view));
    EXPECT_EQ(f.draft->targets[0].host, "10.0.0.9");
}

TEST(FormAdopt, AFailedSaveKeepsTheEditsUnlessTheTokenMoved) {
    state::Console c;
    Form f = edited();
    f.saving = 0;
    c.apply(save_failed("rejected"), now);
    EXPECT_TRUE(f.reconcile(c, true, true));
    EXPECT_FALSE(f.adopt(view("rev-1")));
    EXPECT_EQ(f.draft->targets[0].host, "10.0.0.9");
    EXPECT_EQ(f.note, "rejected");
}

// A view saved elsewhere replaces the draft while a probe of 10.0.0.5:161
// waits: the probe follows the target at the address it tested, and its
// failure is shown under that target, or under none when it is gone.
TEST(FormAdopt, AProbeUnderWayFollowsItsTargetIntoTheNewDraft) {
    using Address = std::pair<std::string, std::uint16_t>;
    struct Case {
        const char* what;
        std::vector<Address> targets;  // of the new view
        std::size_t tested;             // where the tested target stood
        std::optional<std::size_t> follows;  // none: forgotten
    };
    const std::vector<Case> cases = {
        {"the same order", {{"10.0.0.5", 161}, {"10.0.0.9", 161}}, 0, 0},
        {"reordered", {{"10.0.0.9", 161}, {"10.0.0.5", 161}}, 0, 1},
        {"a target added before it", {{"10.0.0.7", 161}, {"10.0.0.9", 161}, {"10.0.0.5", 161}}, 1, 2},
        {"the tested target gone", {{"10.0.0.9", 161}}, 0, std::nullopt},
        {"its host at another port", {{"10.0.0.9", 161}, {"10.0.0.5", 1161}}, 0, std::nullopt},
        {"no target left", {}, 1, std::nullopt},
        {"two at the address: it keeps its place", {{"10.0.0.5", 161}, {"10.0.0.5", 161}}, 1, 1},
        {"two at the address, its place taken: the first", {{"10.0.0.5", 161}, {"10.0.0.9", 161}, {"10.0.0.5", 161}},
         1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        config::ConfigView next = view("rev-2");
        next.snmp_targets.clear();
        for (const auto& [host, port] : k.targets) {
            config::SnmpTargetView t;
            t.host = host;
            t.port = port;
            next.snmp_targets.push_back(t);
        }
        state::Console c;
        Form f = edited();
        f.probing = Probing{k.tested, c.probe_counter, false, "10.0.0.5", 161};
        ASSERT_TRUE(f.adopt(next));
        ASSERT_TRUE(f.probing.has_value()) << "Test stays off until the answer comes";
        EXPECT_EQ(f.probing->forgotten, !k.follows.has_value());
        if (k.follows) {
            EXPECT_EQ(f.probing->index, *k.follows);
        }

        c.apply(probe_failed("probe of 10.0.0.5 failed"), now);
        f.reconcile(c, true, true);
        EXPECT_FALSE(f.probing.has_value());
        if (k.follows) {
            EXPECT_EQ(f.probe_failure, (ProbeNote{*k.follows, "probe of 10.0.0.5 failed"}));
        } else {
            EXPECT_EQ(f.probe_failure, std::nullopt);
        }
    }
    // A probe already forgotten (its target removed) stays so.
    Form f = edited();
    f.probing = Probing{0, 0, true, "10.0.0.5", 161};
    ASSERT_TRUE(f.adopt(view("rev-2")));
    EXPECT_TRUE(f.probing->forgotten);
}

// The probe state follows its target when one is removed: the tested target
// gone, its probe is forgotten; an earlier one gone, the index moves down.
TEST(FormRemoveTarget, TheProbeStateFollowsItsTarget) {
    struct Case {
        const char* what;
        std::size_t removed;
        std::optional<Probing> probing;
        std::optional<ProbeNote> failure;
    };
    const std::vector<Case> cases = {
        {"the tested target", 1, Probing{1, 4, true}, std::nullopt},
        {"an earlier target", 0, Probing{0, 4, false}, ProbeNote{0, "no answer"}},
        {"a later target", 2, Probing{1, 4, false}, ProbeNote{1, "no answer"}},
        {"no such target", 7, Probing{1, 4, false}, ProbeNote{1, "no answer"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Form f = edited();
        f.draft->targets.resize(3);
        f.probing = Probing{1, 4};
        f.remove_target(k.removed);
        EXPECT_EQ(f.draft->targets.size(), k.removed < 3 ? 2u : 3u);
        EXPECT_EQ(f.probing, k.probing);

        Form g = edited();
        g.draft->targets.resize(3);
        g.probe_failure = ProbeNote{1, "no answer"};
        g.remove_target(k.removed);
        EXPECT_EQ(g.probe_failure, k.failure);
    }
}

// The answer to a forgotten probe ends it and is shown under no target.
TEST(FormRemoveTarget, TheAnswerToAForgottenProbeShowsNowhere) {
    for (bool failed : {true, false}) {
        state::Console c;
        Form f = edited();
        f.draft->targets.resize(2);
        f.probing = Probing{0, c.probe_counter};
        f.remove_target(0);
        ASSERT_TRUE(f.probing.has_value()) << "Test stays off until the answer comes";
        c.apply(failed ? probe_failed("Timeout talking to 10.0.0.1.") : probed(), now);
        f.reconcile(c, true, true);
        EXPECT_FALSE(f.probing.has_value());
        EXPECT_EQ(f.probe_failure, std::nullopt);
    }
}
