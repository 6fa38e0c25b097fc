// Credential edits stored into the draft: which credential an edit lands
// in, and what stays in the draft while the rows do not show it.

#include "settings/page.hpp"
#include "settings/tests/consoles.hpp"

#include <gtest/gtest.h>

namespace {

namespace config = vantorel_ipc::config;
namespace drafts = vantorel_ipc::form;
namespace page = vantorel_settings::page;
using page::Credential;
using drafts::CredentialEdit;
using drafts::KeepCredential;
using drafts::RemoveCredential;
using drafts::ReplaceCredential;
using drafts::TargetId;

// The two-target view gives a draft whose target 0 has no SNMPv3 settings and whose target 1 has
// them, as the case names below rely on.
drafts::Draft draft_with_v2c_and_v3() { return drafts::draft_from(consoles::two_targets_view()); }

TEST(ConfigPageSecret, SetStoresTheEditOfTheNamedCredentialOnly) {
    struct Case {
        const char* name;
        page::Secret secret;
        bool changes;
    };
    // set stores an edit only where the named credential exists: v3 keys need a target with
    // SNMPv3. An unknown target or an out-of-range kind leaves the draft equal to before.
    const Case cases[] = {
        {"community of the v2c target", {Credential::Community, TargetId{0}}, true},
        {"community of the v3 target", {Credential::Community, TargetId{1}}, true},
        {"authentication key of the v3 target", {Credential::AuthenticationKey, TargetId{1}}, true},
        {"encryption key of the v3 target", {Credential::EncryptionKey, TargetId{1}}, true},
        {"authentication key of a target without SNMPv3", {Credential::AuthenticationKey, TargetId{0}}, false},
        {"encryption key of a target without SNMPv3", {Credential::EncryptionKey, TargetId{0}}, false},
        {"a target that does not exist", {Credential::Community, TargetId{2}}, false},
        {"a kind that does not exist", {static_cast<Credential>(3), TargetId{1}}, false},
    };
    for (const Case& c : cases) {
        const drafts::Draft before = draft_with_v2c_and_v3();
        drafts::Draft d = before;
        c.secret.set(d, ReplaceCredential{"n3w"});
        if (!c.changes) {
            EXPECT_EQ(d, before) << c.name;
            continue;
        }
        const drafts::DraftTarget& t = *drafts::find_target(d, c.secret.target);
        // Reads back the one field that the case's kind names.
        const CredentialEdit& stored = c.secret.kind == Credential::Community           ? t.community
                                       : c.secret.kind == Credential::AuthenticationKey ? t.v3->auth_key
                                                                                        : t.v3->priv_key;
        EXPECT_EQ(stored, CredentialEdit(ReplaceCredential{"n3w"})) << c.name;
        // Nothing else moved.
        drafts::Draft back = d;
        // Storing Keep into the same field must give back the draft as it was, which shows that
        // set moved nothing else. This relies on the fresh draft holding Keep there.
        c.secret.set(back, KeepCredential{});
        EXPECT_EQ(back, before) << c.name;
    }
}

TEST(ConfigPageSecret, KeyEditsStayInTheBlockWhileTheLevelHidesThem) {
    drafts::Draft d = draft_with_v2c_and_v3();
    page::Secret{Credential::EncryptionKey, TargetId{1}}.set(d, RemoveCredential{});
    // The level is lowered, which hides the keys, and then raised again; the stored removal of the
    // encryption key must outlast both steps.
    d.targets[1].v3->security_level = config::SecurityLevel::NoAuthNoPriv;
    d.targets[1].v3->security_level = config::SecurityLevel::AuthPriv;
    EXPECT_EQ(d.targets[1].v3->priv_key, CredentialEdit(RemoveCredential{}));
}

}  // namespace
