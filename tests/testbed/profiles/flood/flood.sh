#!/bin/sh
# The session command of the flood controller (sshd's ForceCommand). The commands that start, follow
# and collect an operation's run pass as they are, so an operation's own script runs (and floods
# through the substitute installer's installer-flood switch). For every other session, the probe's
# among them, the first line of /run/orva-bed/flood chooses what it does, so a test switches it
# without a restart:
#   (no file)     prints on standard output without end
#   out [BYTES]   prints on standard output, without end or BYTES bytes and then exits 0
#   err [BYTES]   the same on standard error
#   drain [BYTES] exits 0 at once while a background process goes on printing on standard output
#   pass          runs the command the client asked for
#   ansi          prints text in terminal colours, with cursor moves, a bell and a right-to-left
#                 override, and exits 0
set -u
# The run control is given its command's name after the quoted control script.
case ${SSH_ORIGINAL_COMMAND:-} in
    *"' orva-start '"* | *"' orva-follow '"* | *"' orva-collect '"*) exec /bin/sh -c "$SSH_ORIGINAL_COMMAND" ;;
esac
mode=out
bytes=
[ -r /run/orva-bed/flood ] && read -r mode bytes </run/orva-bed/flood
line='flood flood flood flood flood flood flood flood flood flood flood'

flood() {
    if [ -n "$bytes" ]; then
        yes "$line" | head -c "$bytes"
    else
        yes "$line"
    fi
}

case $mode in
    pass) exec /bin/sh -c "$SSH_ORIGINAL_COMMAND" ;;
    ansi) printf '\033[1;32mORVA\033[0m backup\a done\033[2K\r\n\033[?25l\342\200\256tab\there\n' ;;
    err) flood >&2 ;;
    drain) flood & ;;
    *) flood ;;
esac
