#!/usr/bin/env bash
# The icon follows the agent: its glyph shows the worst health of the devices
# and Unreachable while the agent is away; the menu carries the product name.
#
# The agent's timeline starts when the resident subscribes, so the resident
# starts first and the agent only once the desktop shows the icon: no change
# can happen before the desktop follows it.
source "$(dirname "$0")/harness.sh" "$@"

rack=snmp:10.20.0.15
desk=snmp:ups-lab.local
start_desktop
start_resident
check "without an agent the icon shows Unreachable" wait_for 20 glyph_is Unreachable

start_agent '{
  "timeline": [
    { "at": 1.0, "do": "sample", "device": "'$rack'", "state": { "status_flags": 34 } },
    { "at": 2.0, "do": "sample", "device": "'$desk'", "state": { "status_flags": 512 } },
    { "at": 3.0, "do": "sample", "device": "'$rack'", "state": { "status_flags": 17 } },
    { "at": 3.0, "do": "sample", "device": "'$desk'", "state": { "status_flags": 1 } },
    { "at": 4.0, "do": "sample", "state": { "status_flags": 16 } },
    { "at": 5.0, "do": "sample", "state": { "status_flags": 1 } }
  ]
}'
wait_for 30 glyph_is Online || fail "the icon shows Online once the devices are read"
check "the menu title and tooltip carry the agent's product name" wait_for 20 title_is "UPS Monitor"
menu=$(desk Menu)
want='[{"id": 2, "label": "UPS Monitor", "enabled": false, "type": "standard", "visible": true}, {"id": 3, "label": "", "enabled": false, "type": "separator", "visible": true}, {"id": 4, "label": "Open settings", "enabled": true, "type": "standard", "visible": true}, {"id": 5, "label": "Quit", "enabled": true, "type": "standard", "visible": true}]'
labels() { sed 's/"id": [0-9]*, //g' <<<"$1"; }
check "menu: title (disabled), separator, Open settings, Quit" test "$(labels "$menu")" = "$(labels "$want")"

# Every glyph shown while this agent runs, in order: on mains, on battery,
# then a fault on the other unit (the graver wins), both on mains, charging
# alone (no known state), mains. The icon may have shown Unknown before the
# first turn, and again between the welcome and the device list (which the
# desktop may find replaced already: "missing").
history() { glyph_history | tr '\n' ' ' | sed 's/^Unknown //; s/^Unreachable \(Unknown \|missing \)/Unreachable /'; }
readings="Unreachable Online OnBattery Alarm Online Unknown Online "
timeline_done() { [ "$(history)" = "$readings" ]; }
wait_for 30 timeline_done || true
check "glyphs in order: $readings(got: $(history))" timeline_done

stop_agent
check "the agent gone: Unreachable" wait_for 20 glyph_is Unreachable
start_agent '{
  "timeline": [ { "at": 0.0, "do": "status", "set": { "branding": { "product_name": "Power Desk" } } } ]
}'
check "the agent back: Online" wait_for 30 glyph_is Online
check "the menu title follows a new product name" wait_for 20 title_is "Power Desk"
first_label() { [[ $(desk Menu) == '[{"id": '[0-9]*', "label": "'"$1"'"'* ]]; }
check "so does the title item" wait_for 20 first_label "Power Desk"
check "and nothing else was shown: $readings""Unreachable Online" \
  test "$(history)" = "${readings}Unreachable Online "
check "the icon was replaced, never refused" test "$(logged "refused")" -eq 0

click Quit
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
done_testing
