#!/usr/bin/env bash
# Enrolment end to end: "Connect to the cloud" opens the dialog over the
# main window, which keeps it above; the address and the code typed, the
# preview, "Connect" and "Connecting…"; hidden by its close control while
# the answer is awaited, shown again by "Connect to the cloud"; kept with the
# agent's text on a refusal, emptied with the warning shown on a success with
# a warning, closed on a plain success. On a link that is not privileged the
# enrolment goes through pkcheck with the configure action first.
#
# The answer is awaited twice over in the first attempt: while polkit asks
# for the password (pkcheck held for as long as the checks of the waiting
# dialog take: nothing times out there), then while the agent stays silent,
# until the link goes down. The window gives an agent 20 s to answer, so
# nothing that needs the answer to be still awaited is checked once the
# request has reached the agent.
source "$(dirname "$0")/harness.sh" "$@"

not_enrolled='"status": { "enrolled": false, "cloud_reachable": false,
  "branding": { "product_name": "UPS Monitor", "accent_color": "#5B8CFF" } }'
address=cloud.example.net
code=AB12CD34EF
# The connection code the window builds from the two fields.
expected=$(/usr/bin/python3 -c '
import base64, hashlib, sys
payload = ("{\"u\":\"https://%s\",\"c\":\"%s\"}" % (sys.argv[1], sys.argv[2])).encode()
b32 = lambda b: base64.b32encode(b).decode().rstrip("=")
print("UPS1" + b32(payload) + b32(hashlib.sha256(payload).digest())[:2])' "$address" "$code")
enrolments() { agent_saw "\"req\":{\"t\":\"enroll\",\"blob\":\"$expected\"}"; }
enrolled_times() { [ "$(enrolments)" -eq "$1" ]; }

# The dialog, once open; it stays the same window throughout.
d=""
field_box() { fields "$d" | sed -n "${1}p"; }
# Below the code field the hint (muted), the preview (secondary) and the
# status line (amber).
notes() { screen notes "$d" 2>/dev/null || echo 0 0; }
preview_shown() { [ "$(notes | cut -d' ' -f1)" -gt 50 ]; }
preview_empty() { [ "$(notes | cut -d' ' -f1)" -eq 0 ]; }
status_shown() { [ "$(notes | cut -d' ' -f2)" -gt 20 ]; }
enabled_buttons() { [ "$(button_count "$d")" -eq "$1" ]; }
connect_enabled() { enabled_buttons 2; }
# The focus ring is the first field's edge, its four sides whole.
address_focused() {
  local x y w h rx ry rw rh
  read -r x y w h <<<"$(field_box 1)"
  read -r rx ry rw rh <<<"$(screen ring "$d")"
  [ -n "${rh:-}" ] && [ "$rx $ry $rw $rh" = "$x $y $w $h" ]
}
type_both() {
  click_box "$d" "$(field_box 1)"
  xdotool type --delay 20 "$address"
  click_box "$d" "$(field_box 2)"
  xdotool type --delay 20 "$code"
}
reconnected() { subscribed "$1" && wait_for 20 connect_enabled; }

start_desktop
start_agent "{ $not_enrolled, \"answers\": { \"enroll\": { \"with\": \"silence\" } } }" --unprivileged
start_settings
wait_for 20 main_shown || fail "the main window opens"
w=$(main_window)
# The cloud card's button on a line of its own, above the two device
# cards' six and three.
cloud_button_shown() {
  [ "$(button_count "$w")" -eq 10 ] && [ "$(button "$w" 1 | cut -d' ' -f2)" != "$(button "$w" 2 | cut -d' ' -f2)" ]
}
check "an agent that is not enrolled is offered \"Connect to the cloud\"" wait_for 20 cloud_button_shown
shot status-not-enrolled "$w"

click_box "$w" "$(button "$w" 1)"
check "it opens the enrolment dialog" wait_for 20 dialog_shown
d=$(dialog_window)
check "it belongs to the main window" test "$(transient_for "$d")" = "$w"
check "and opens over it" inside "$d" "$w"
shot enrol-over-main root

two_fields() { [ "$(fields "$d" | grep -c .)" -eq 2 ]; }
check "with its two fields" wait_for 20 two_fields
check "the address field has the focus" wait_for 20 address_focused
check "\"Connect\" is disabled while nothing is typed" enabled_buttons 1
check "the preview is empty" preview_empty

# Another program's window over the main window's corner, clear of the
# dialog; a click low on the main window's page brings it to the front, and
# the dialog with it.
xlogo -geometry 200x120+760+640 >/dev/null 2>&1 &
other=$!
pids+=("$other")
covered_at() { ! shows_at "$@"; }
check "another window covers the main window's corner" wait_for 20 covered_at 820 700 "$w"
click_at "$w" 8 600
check "a click on the main window brings it to the front" wait_for 20 shows_at 820 700 "$w"
check "and leaves the dialog above it" shows_in_middle "$d"
kill "$other"
xdotool mousemove 1270 1010

# Beside the main window, as a user would drag it, so both can be clicked.
move_aside() {
  xdotool windowmove "$d" 800 120
  moved() { [ "$(xdotool getwindowgeometry --shell "$d" | sed -n 's/^X=//p')" = 800 ]; }
  wait_for 20 moved || fail "the dialog moves aside"
}
move_aside
click_box "$w" "$(button "$w" 1)"
check "pressing \"Connect to the cloud\" again opens no second dialog" test "$(dialog_count)" -eq 1

type_both
check "the preview names where the code leads" wait_for 20 preview_shown
check "and \"Connect\" is enabled" wait_for 20 connect_enabled
shot enrol-dialog "$d"

hold_pkcheck
click_box "$d" "$(button "$d" 2)"
asked() { [ "$(pkcheck_for it.morvex.vantorel.configure)" -eq 1 ]; }
check "\"Connect\" asks polkit first, for the configure action" wait_for 20 asked
check "\"Connecting…\" shows" wait_for 20 status_shown
check "both buttons are disabled while the answer is awaited" wait_for 20 enabled_buttons 0
shot enrol-connecting "$d"
click_box "$d" "$(buttons "$d" --disabled | head -n 1)"
check "a click on the disabled \"Cancel\" keeps the dialog" dialog_shown

# Its close control hides it; it goes on waiting out of sight, and
# "Connect to the cloud" shows it again, as it was.
click_close "$d"
check "the close control hides the dialog while the answer is awaited" wait_for 20 no_dialog
click_box "$w" "$(button "$w" 1)"
check "\"Connect to the cloud\" shows it again" wait_for 20 dialog_shown
check "one dialog" test "$(dialog_count)" -eq 1
d=$(dialog_window)
check "over the main window, which it belongs to" test "$(transient_for "$d")" = "$w"
check "still waiting: \"Connecting…\"" wait_for 20 status_shown
check "with both buttons disabled" wait_for 20 enabled_buttons 0
check "the enrolment is not sent again: polkit was asked once" test "$(pkcheck_calls)" -eq 1
check "and nothing reaches the agent before polkit answers" enrolled_times 0
shot enrol-shown-again "$d"
move_aside

# Authorised, the request reaches the agent, which goes without answering:
# the request fails with the link's text.
release_pkcheck
check "\"Connect\" sends the connection code made of the two fields" wait_for 20 enrolled_times 1
stop_agent
check "the unanswered enrolment fails once the link is down, and Cancel is offered" wait_for 20 enabled_buttons 1
check "the dialog stays, with the failure shown" status_shown

start_agent "{ $not_enrolled, \"answers\": { \"enroll\": { \"with\": \"error\", \"message\": \"the code has expired\" } } }" --privileged
check "back on a live link, \"Connect\" is offered again with what was typed" wait_for 30 reconnected 2
click_box "$d" "$(button "$d" 2)"
check "the second attempt reaches the agent" wait_for 20 enrolled_times 2
check "a refusal keeps the dialog, with what was typed, and \"Connect\" enabled again" wait_for 20 connect_enabled
check "and the agent's text shown" status_shown
shot enrol-refused "$d"

# An agent already enrolled accepts with a warning.
stop_agent
start_agent '{}' --privileged
check "a third agent" wait_for 30 reconnected 3
click_box "$d" "$(button "$d" 2)"
check "the third attempt reaches the agent" wait_for 20 enrolled_times 3
check "a success with a warning empties both fields, so \"Connect\" is disabled" wait_for 20 enabled_buttons 1
check "and the preview" preview_empty
check "the warning is shown" status_shown
check "the dialog stays" dialog_shown
shot enrol-warning "$d"

# A plain success, on a link that is not privileged.
stop_agent
start_agent "{ $not_enrolled }" --unprivileged
wait_for 30 subscribed 4 || fail "a fourth agent"
type_both
check "typed again, \"Connect\" is enabled" wait_for 20 connect_enabled
click_box "$d" "$(button "$d" 2)"
check "the fourth attempt reaches the agent" wait_for 20 enrolled_times 4
check "after pkcheck with the configure action" test "$(pkcheck_for it.morvex.vantorel.configure)" -eq 2
check "a success without warning closes the dialog" wait_for 20 no_dialog
not_offered() { [ "$(button_count "$w")" -eq 9 ]; }
check "and the enrolled agent is no longer offered \"Connect to the cloud\"" wait_for 20 not_offered
check "nothing else went through pkcheck (the first attempt's and this one)" test "$(pkcheck_calls)" -eq 2
done_testing
