#!/bin/sh
# Runs a command with a private session bus and a virtual X screen, as the desktop tests need.
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
