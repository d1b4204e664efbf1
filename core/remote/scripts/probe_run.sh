#!/bin/sh
# The probe's lines about an operation's run on the controller; follows the probe and run_record.sh.
# Read-only like the rest of the probe: a finished run is reported, not collected. A broken record is
# reported as one: the program offers nothing for it, and the next start takes its place.
RUN_STATE=none
RUN_OPERATION=""
RUN_ELAPSED=""
RUN_STATUS=""
RUN_TOKEN=""
RUN_BACKUP=""
RUN_ENDED=""
run_state "$ORVA_ACTIVE"
if [ "$STATE" != gone ]; then
    RUN_STATE=$STATE
    run_operation "$ORVA_ACTIVE"
    RUN_OPERATION=$OPERATION
    RUN_ELAPSED=$AGE
    if [ "$STATE" = finished ]; then
        RUN_STATUS=$EXIT
        run_ended "$ORVA_ACTIVE"
        RUN_ENDED=$ENDED
    fi
    read -r RUN_TOKEN 2>/dev/null <"$ORVA_ACTIVE/token"
    if [ -e "$ORVA_ACTIVE/backup" ]; then
        # Named only as the backup lines name an archive.
        RUN_BACKUP=$(head -n 1 "$ORVA_ACTIVE/backup" 2>/dev/null | first_kib)
        listable_name "$RUN_BACKUP" || RUN_BACKUP=""
    fi
fi

printf '%s\n' \
    "run_state=$RUN_STATE" \
    "run_operation=$RUN_OPERATION" \
    "run_elapsed=$RUN_ELAPSED" \
    "run_status=$RUN_STATUS" \
    "run_token=$RUN_TOKEN"
# Only for a restore that named its archive, like the other lines that are not always there.
[ -z "$RUN_BACKUP" ] || printf 'run_backup=%s\n' "$RUN_BACKUP"
[ -z "$RUN_ENDED" ] || printf 'run_ended=%s\n' "$RUN_ENDED"
