#!/bin/sh
# Ends the real demo every way a desktop can besides Escape (SIGINT,
# SIGTERM and SIGHUP in the mode dialog and while running, the close
# button under openbox, the X server stopped, XKillClient, the window
# destroyed, a FIFO or a directory as the model), and shiprain-saver every
# way a screensaver or a desktop can (the signals in --root, --window-id
# and its own window and during start-up, Escape, q, the close button, the
# window destroyed, the server stopped, XKillClient), [runs] times each
# (default 20) at random moments, each run in an Xvfb of its own, and
# prints a table of the outcomes. Fails if any run ended otherwise than
# stated, dumped core, left shared memory behind or took longer than 3 s
# to end (100 ms for a signal to the saver).
#
#   scripts/endings.sh [runs [way...]]     e.g. endings.sh 50 sigint_while_running
#
# Installs what is missing, like scripts/test.sh, and builds what it runs
# with the default preset (build/). ctest runs it with 5 runs a way against
# the build it belongs to (SHIPRAIN_ENDINGS_TABLE names the program, and
# nothing is built).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
runs=${1:-20}
if [ $# -gt 0 ]; then shift; fi

table=${SHIPRAIN_ENDINGS_TABLE:-}
if [ -z "$table" ]; then
    install_deps test
    build_with_preset default endings_table shiprain shiprain-saver
    table=$DEFAULT_BUILD/tests/endings_table
fi
exec "$table" "$runs" "$@"
