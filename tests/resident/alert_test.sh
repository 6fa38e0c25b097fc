#!/usr/bin/env bash
# Device events pushed by the agent become desktop notifications: wording,
# urgency, one per device and kind within a minute, none for unworded kinds.
source "$(dirname "$0")/harness.sh" "$@"

rack=snmp:10.20.0.15
desk=snmp:ups-lab.local
ev() { echo '{ "at": '$1', "do": "event", "device": "'$2'", "event_type": '$3' },'; }
start_desktop
start_agent '{
  "timeline": [
    '"$(ev 1.0 $rack 1) $(ev 1.0 $rack 1) $(ev 1.0 $desk 1) $(ev 1.2 $rack 2) $(ev 1.2 $rack 6)
       $(ev 1.4 $rack 6) $(ev 1.4 $rack 3) $(ev 1.4 $rack 4) $(ev 1.4 $rack 5) $(ev 1.6 snmp:gone 7)
       $(ev 1.6 $desk 9) $(ev 1.6 $desk 10) $(ev 1.6 $desk 0) $(ev 1.8 $rack 1) $(ev 1.8 $desk 2)"'
    { "at": 2.0, "do": "event", "device": "'$desk'", "event_type": 8 }
  ]
}'
start_resident

# summary | body | critical
want=(
  "On battery|KS Rack 3000 switched to battery power.|true"
  "On battery|NW-1500 LCD switched to battery power.|true"
  "Back on mains|KS Rack 3000 is back on mains power.|false"
  "Battery low|The battery in KS Rack 3000 is running out.|true"
  "Fault|KS Rack 3000 reported a fault.|true"
  "Replace the battery|The battery in KS Rack 3000 needs replacing.|false"
  "Not answering|Lost communication with snmp:gone.|true"
  "Back on mains|NW-1500 LCD is back on mains power.|false"
  "Answering again|Communication with NW-1500 LCD is back.|false"
)
notified() { [ "$(wc -l <"$notes")" -ge "$1" ]; }
wait_for 30 notified ${#want[@]} || fail "${#want[@]} notifications arrive"
# The last event has arrived; anything coalesced wrongly would be before it.
check "exactly ${#want[@]} notifications" test "$(wc -l <"$notes")" -eq ${#want[@]}

/usr/bin/python3 - "$notes" "${want[@]}" <<'PY' || fail "the notifications as sent"
import json, sys
calls = [json.loads(l) for l in open(sys.argv[1])]
want = [w.split("|") for w in sys.argv[2:]]
bad = 0
for i, (call, (summary, body, critical)) in enumerate(zip(calls, want)):
    hints = {"urgency": "2"} if critical == "true" else {}
    types = {"urgency": "y"} if critical == "true" else {}
    got = (call["app_name"], call["replaces_id"], call["app_icon"], call["summary"], call["body"],
           call["actions"], call["hints"], call["hint_types"], call["expire_timeout"])
    exp = ("UPS", 0, "", summary, body, [], hints, types, -1)
    if got != exp:
        print(f"notification {i + 1}: got {got}, want {exp}")
        bad += 1
    else:
        print(f"ok   notification {i + 1}: {summary} / {body} / critical {critical}")
sys.exit(1 if bad else 0)
PY

for w in "${want[@]}"; do
  IFS='|' read -r summary _ critical <<<"$w"
  grep -qF "INFO vantorel_tray::app: notifying title=\"$summary\" critical=$critical" "$log" ||
    fail "logged: notifying title=\"$summary\" critical=$critical"
done
check "no notification failed" test "$(logged "could not show")" -eq 0

click Quit
wait_resident
check "Quit: status 0" test "$resident_exit" = 0
done_testing
