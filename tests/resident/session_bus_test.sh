#!/usr/bin/env bash
# The session bus ends while a countdown is on screen: the resident says so
# once and carries on. The countdown stays, its answer still reaches the
# agent, and alerts go on failing one by one as with no bus at all. The
# session's accessibility bus is there too (started by the session bus, as
# on a desktop), so its bridge in GTK is in use when the bus goes.
source "$(dirname "$0")/harness.sh" "$@"
source "$(dirname "$0")/countdown.sh"

launcher=/usr/libexec/at-spi-bus-launcher
if [ -x "$launcher" ]; then
  mkdir -p "$work/services"
  printf '[D-BUS Service]\nName=org.a11y.Bus\nExec=%s\n' "$launcher" >"$work/services/org.a11y.Bus.service"
  bus_services=$work/services
  unset NO_AT_BRIDGE
fi
gone_text="WARN vantorel_tray::tray::linux: the session bus went away; carrying on without it"
alive() { kill -0 "$resident_pid" 2>/dev/null && ! zombie "$resident_pid"; }

start_desktop
xdotool mousemove 1279 1023
start_agent '{
  "timeline": [
    { "at": 0.5, "do": "shutdown", "device": "snmp:10.20.0.15", "cause": 1, "countdown_s": 300 }
  ]
}'
start_resident
check "the icon registers" wait_for 20 resident_ready
wait_for 20 window_shown || fail "the notice opens the countdown window"
first=$(window)
check "the countdown is drawn" wait_for 20 button_drawn "$first" 2

kill "$bus_pid"
check "the bus gone: one warning" wait_for 20 has_logged "$gone_text"
check "the resident runs on" alive
check "the countdown is still on screen" viewable "$first"
click_button "$first" 2 || fail "Ignore is offered"
check "Ignore still answers the agent" wait_for 20 answered shutdown_ignore 1
check "the window closes" wait_for 20 window_gone
check "the resident still runs" alive

# Alerts: each is logged and fails as with no bus at all. The new agent's
# product name and the link's ups and downs change the icon nobody sees.
stop_agent
start_agent '{ "status": { "branding": { "product_name": "Rack Power" } },
  "timeline": [ { "at": 0.5, "do": "event", "device": "snmp:10.20.0.15", "event_type": 1 } ] }'
check "an alert is still logged" wait_for 30 has_logged 'INFO vantorel_tray::app: notifying title="On battery" critical=true'
check "and fails with its warning" wait_for 20 has_logged "WARN vantorel_tray::notify: could not show a desktop notification error="
check "the bus warned once" test "$(logged "$gone_text")" -eq 1
check "the resident still runs at the end" alive
kill "$resident_pid"
wait_resident
check "it ends only when told to (SIGTERM from us)" test "$resident_exit" = 143
done_testing
