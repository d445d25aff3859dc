#!/bin/sh
# Runs a command with a private session bus and a virtual X screen, as the desktop tests need, in a session of
# its own that is ended whole when the command ends: the bus's daemons, the screen and any application or
# WebKit process the command left behind end with it, also when it failed half-way.
exec "$(dirname "$0")/../../scripts/own_session.sh" dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
