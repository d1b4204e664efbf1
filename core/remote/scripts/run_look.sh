#!/bin/sh
# A light look at one operation's run on the controller, the one the program named $1: its state in the
# record and nothing else of the probe, for a screen that tells of the run while it goes on. Follows
# run_record.sh; read-only: a finished run is reported, not collected.
#
#   run_state=running|finished|gone   gone: no run of that name (collected, or the controller restarted),
#                                     or a record that does not read
#   run_elapsed=SECONDS               since it started, on the controller's clock since its boot
#   run_status=STATUS                 once finished; -1 when it ended without one
#   run_ended=SECONDS                 once finished, since it wrote its status
set -u

STATE=gone
run_is "${1:-}" && run_state "$ORVA_ACTIVE"
# A record that does not read is told as gone here: the check that follows tells what it is.
[ "$STATE" != broken ] || STATE=gone
echo "run_state=$STATE"
[ "$STATE" = gone ] && exit 0
echo "run_elapsed=$AGE"
[ "$STATE" = finished ] || exit 0
echo "run_status=$EXIT"
run_ended "$ORVA_ACTIVE"
[ -z "$ENDED" ] || echo "run_ended=$ENDED"
