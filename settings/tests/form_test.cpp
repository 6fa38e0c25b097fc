#include "settings/form.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace config = vantorel_ipc::config;
namespace drafts = vantorel_ipc::form;
namespace state = vantorel_settings::state;
using drafts::TargetId;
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

// The same with `n` targets, the ones after the first added here.
Form edited_with(std::size_t n) {
    Form f = edited();
    while (f.draft->targets.size() < n) drafts::add_target(*f.draft);
    return f;
}

TargetId id_at(const Form& f, std::size_t place) { return f.draft->targets.at(place).id; }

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
        {{probe_failed("no answer")}, true, ProbeNote{TargetId{1}, "no answer"}},
        {{probe_failed("no answer"), probed()}, true, std::nullopt},  // the report wins
        {{probed(), probe_failed("no answer")}, true, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        state::Console c;
        c.apply(probe_failed("old"), now);  // number 1, before the click
        Form f = edited();
        f.probing = Probing{TargetId{1}, c.probe_counter};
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
    f.probing = Probing{TargetId{0}, 0};
    c.apply(saved(std::nullopt), now);
    c.apply(probe_failed("unresolved"), now);
    EXPECT_TRUE(f.reconcile(c, true, true));
    EXPECT_TRUE(f.view_requested);
    EXPECT_EQ(f.note, "Configuration saved.");
    EXPECT_EQ(f.probe_failure, (ProbeNote{TargetId{0}, "unresolved"}));
    EXPECT_FALSE(f.saving || f.probing || f.draft || f.based_on);
}

TEST(FormAdopt, OnlyAViewWithAnotherToken) {
    Form f;
    EXPECT_TRUE(f.adopt(view("rev-1")));
    EXPECT_EQ(f.based_on, "rev-1");
    EXPECT_EQ(f.draft, vantorel_ipc::form::draft_from(view("rev-1")));

    f.draft->targets[0].host = "edited";
    f.probe_failure = ProbeNote{TargetId{0}, "no answer"};
    for (int turn = 0; turn < 5; ++turn) {
        EXPECT_FALSE(f.adopt(view("rev-1", "changed elsewhere")));
    }
    EXPECT_EQ(f.draft->targets[0].host, "edited");
    EXPECT_EQ(f.probe_failure, (ProbeNote{TargetId{0}, "no answer"}));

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
        // Ids apart from places: the place in the old draft is what counts.
        Form f = edited_with(3);
        f.remove_target(id_at(f, 0));
        f.probing = Probing{id_at(f, k.tested), c.probe_counter, "10.0.0.5", 161};
        ASSERT_TRUE(f.adopt(next));
        ASSERT_TRUE(f.probing.has_value()) << "Test stays off until the answer comes";
        EXPECT_EQ(f.probing->target.has_value(), k.follows.has_value()) << "forgotten without a target";
        if (k.follows) {
            EXPECT_EQ(f.probing->target, id_at(f, *k.follows));
        }

        c.apply(probe_failed("probe of 10.0.0.5 failed"), now);
        f.reconcile(c, true, true);
        EXPECT_FALSE(f.probing.has_value());
        if (k.follows) {
            EXPECT_EQ(f.probe_failure, (ProbeNote{id_at(f, *k.follows), "probe of 10.0.0.5 failed"}));
        } else {
            EXPECT_EQ(f.probe_failure, std::nullopt);
        }
    }
    // A probe already forgotten (its target removed) stays so.
    Form f = edited();
    f.probing = Probing{std::nullopt, 0, "10.0.0.5", 161};
    ASSERT_TRUE(f.adopt(view("rev-2")));
    EXPECT_FALSE(f.probing->target.has_value());
}

// A save that ends while a probe waits drops the draft; the view still held
// and then the one read back (listing the targets as they were sent) make
// the next drafts, and the probe goes on naming the target at its place.
TEST(FormAdopt, AProbeUnderWayFollowsItsTargetAcrossASave) {
    config::ConfigView held = view("rev-1");
    held.snmp_targets.push_back(held.snmp_targets[0]);  // two at 10.0.0.5
    state::Console c;
    Form f;
    ASSERT_TRUE(f.adopt(held));
    drafts::add_target(*f.draft);
    f.remove_target(id_at(f, 0));
    f.draft->targets[1].host = "10.0.0.5";  // the added one, now at place 1
    f.probing = Probing{id_at(f, 1), c.probe_counter, "10.0.0.5", 161};
    f.saving = c.save_counter;
    c.apply(saved(std::nullopt), now);
    EXPECT_TRUE(f.reconcile(c, true, true));
    ASSERT_FALSE(f.draft.has_value());

    ASSERT_TRUE(f.adopt(held));  // the same turn
    EXPECT_EQ(f.probing->target, id_at(f, 1)) << "its place, not the first at the address";
    config::ConfigView read_back = held;
    read_back.based_on = "rev-2";
    ASSERT_TRUE(f.adopt(read_back));
    EXPECT_EQ(f.probing->target, id_at(f, 1));
    c.apply(probe_failed("probe of 10.0.0.5 failed"), now);
    f.reconcile(c, true, true);
    EXPECT_EQ(f.probe_failure, (ProbeNote{id_at(f, 1), "probe of 10.0.0.5 failed"}));
}

// The probe state follows its target when one is removed: the tested target
// gone, its probe is forgotten; another gone, the probe and its note still
// name the target tested, wherever it stands now.
TEST(FormRemoveTarget, TheProbeStateFollowsItsTarget) {
    struct Case {
        const char* what;
        std::optional<std::size_t> removed;  // none: a target that is not there
        bool forgotten;
        std::size_t tested_after;  // where the tested target stands after
    };
    const std::vector<Case> cases = {
        {"the tested target", 1, true, 0},
        {"an earlier target", 0, false, 0},
        {"a later target", 2, false, 1},
        {"no such target", std::nullopt, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Form f = edited_with(3);
        const TargetId tested = id_at(f, 1);
        const TargetId removed = k.removed ? id_at(f, *k.removed) : TargetId{7};
        f.probing = Probing{tested, 4};
        f.remove_target(removed);
        EXPECT_EQ(f.draft->targets.size(), k.removed ? 2u : 3u);
        EXPECT_EQ(f.probing, (Probing{k.forgotten ? std::nullopt : std::optional(tested), 4}));
        if (!k.forgotten) {
            EXPECT_EQ(id_at(f, k.tested_after), tested);
        }

        Form g = edited_with(3);
        g.probe_failure = ProbeNote{tested, "no answer"};
        g.remove_target(removed);
        EXPECT_EQ(g.probe_failure, k.forgotten ? std::nullopt : std::optional(ProbeNote{tested, "no answer"}));
    }
}

// The answer to a forgotten probe ends it and is shown under no target.
TEST(FormRemoveTarget, TheAnswerToAForgottenProbeShowsNowhere) {
    for (bool failed : {true, false}) {
        state::Console c;
        Form f = edited_with(2);
        f.probing = Probing{id_at(f, 0), c.probe_counter};
        f.remove_target(id_at(f, 0));
        ASSERT_TRUE(f.probing.has_value()) << "Test stays off until the answer comes";
        c.apply(failed ? probe_failed("Timeout talking to 10.0.0.1.") : probed(), now);
        f.reconcile(c, true, true);
        EXPECT_FALSE(f.probing.has_value());
        EXPECT_EQ(f.probe_failure, std::nullopt);
    }
}

// "Remove" clicked twice, or queued for a target already gone: the second
// finds nothing to remove, though another target now stands in its place,
// and the probe of that other target goes on naming it. A target added
// afterwards takes a new id, never the removed one's.
TEST(FormRemoveTarget, ARemoveForATargetAlreadyGoneRemovesNothing) {
    Form f = edited_with(3);
    const TargetId first = id_at(f, 0);
    const TargetId second = id_at(f, 1);
    f.probing = Probing{second, 4};
    f.remove_target(first);
    const Form once = f;
    f.remove_target(first);
    EXPECT_EQ(f, once);
    EXPECT_EQ(id_at(f, 0), second);
    EXPECT_EQ(f.probing, (Probing{second, 4}));

    const TargetId added = drafts::add_target(*f.draft);
    EXPECT_NE(added, first);
    f.remove_target(first);
    EXPECT_EQ(f.draft->targets.size(), 3u);
    EXPECT_EQ(f.draft->targets.back().id, added);
}
