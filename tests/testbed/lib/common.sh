# Shared by the bed's scripts: messages, names derived from the state folder, and profile records.
# shellcheck shell=bash disable=SC2034

SKIP=77
# Root's PATH on a substitute controller: the shims folder comes first.
ROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

die() {
    echo "bed: $*" >&2
    exit 1
}

skip() {
    echo "bed: skipped: $*" >&2
    exit "$SKIP"
}

# Every name of a bed comes from a short hash of its state folder, so beds of two build folders can be up
# at the same time.
state_names() {
    STATE=$(realpath -m "$1")
    BED_ID=$(printf '%s' "$STATE" | sha256sum)
    BED_ID=${BED_ID:0:6}
    NS_PREFIX=orva-$BED_ID-
    DESK_NS=${NS_PREFIX}desk
}

controller_ns() { echo "${NS_PREFIX}c-$1"; }

# The desk end of a controller's veth pair is named after the last byte of its address.
controller_veth() {
    local P_IP
    P_IP=$(sed -n 's/^P_IP=//p' "$STATE/ctl/$1/profile.vars")
    echo "v${P_IP##*.}"
}

require_tools() {
    local tool missing=()
    for tool in ip nsenter unshare setsid /usr/sbin/sshd /usr/sbin/dropbear dropbearconvert ssh-keygen openssl \
        /usr/bin/python3 nft timeout pgrep curl dbus-daemon avahi-daemon; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ ${#missing[@]} -eq 0 ] || die "missing tools: ${missing[*]} (run tools/setup.sh)"
}

all_profiles() {
    local env
    for env in "$PROFILES_DIR"/*/profile.env; do
        [ -f "$env" ] && basename "$(dirname "$env")"
    done
}

# Reads profiles/NAME/profile.env (which may use the layout's names) into STATE/ctl/NAME/profile.vars.
prepare_profile() {
    local name=$1 dir=$PROFILES_DIR/$1
    [[ $name =~ ^[a-z0-9][a-z0-9-]*$ ]] || die "bad profile name '$name'"
    [ -f "$dir/profile.env" ] || die "no profile '$name' ($dir/profile.env)"
    mkdir -p "$STATE/ctl/$name"
    (
        unset IP PASSWORD HOSTNAME KIND HOST_KEY MDNS ROOT_TMPFS_SIZE OPT_TMPFS_SIZE RUN_TMPFS_SIZE
        # shellcheck disable=SC1091
        source "$dir/profile.env"
        [ -n "${IP:-}" ] || die "profile '$name' has no IP"
        [[ ($IP == "$SUBNET".* || $IP == "$OUTER_SUBNET".*) && ${IP##*.} =~ ^[0-9]+$ && ${IP##*.} -ge 2 &&
            ${IP##*.} -le 254 && $IP != "$DESK_IP" ]] ||
            die "profile '$name': IP $IP is not a controller address in $SUBNET.0/24 or $OUTER_SUBNET.0/24"
        case ${KIND:=sshd} in sshd | dropbear | silent | garbage | blackhole) ;; *) die "profile '$name': unknown KIND $KIND" ;; esac
        case ${HOST_KEY:=ed25519} in ed25519 | ecdsa | rsa) ;; *) die "profile '$name': unknown HOST_KEY $HOST_KEY" ;; esac
        case ${MDNS:=no} in yes) [ "$KIND" = sshd ] || die "profile '$name': MDNS=yes needs KIND=sshd" ;; no) ;;
            *) die "profile '$name': MDNS is yes or no" ;; esac
        {
            printf 'P_NAME=%q\n' "$name"
            printf 'P_DIR=%q\n' "$dir"
            printf 'P_IP=%q\n' "$IP"
            printf 'P_KIND=%q\n' "$KIND"
            printf 'P_HOST_KEY=%q\n' "$HOST_KEY"
            printf 'P_MDNS=%q\n' "$MDNS"
            printf 'P_PASSWORD=%q\n' "${PASSWORD:-}"
            printf 'P_HOSTNAME=%q\n' "${HOSTNAME:-$name}"
            printf 'P_ROOT_TMPFS_SIZE=%q\n' "${ROOT_TMPFS_SIZE:-64m}"
            printf 'P_OPT_TMPFS_SIZE=%q\n' "${OPT_TMPFS_SIZE:-64m}"
            printf 'P_RUN_TMPFS_SIZE=%q\n' "${RUN_TMPFS_SIZE:-64m}"
        } >"$STATE/ctl/$name/profile.vars"
    )
}

# Every address once, and every last byte once, since the desk's end of a controller's link is named after it.
check_addresses() {
    local name seen=" " ip
    for name in "$@"; do
        ip=$(sed -n 's/^P_IP=//p' "$STATE/ctl/$name/profile.vars")
        [[ $seen != *" ${ip##*.} "* ]] || die "two profiles' addresses end in .${ip##*.}"
        seen+="${ip##*.} "
    done
}

# avahi-daemon's configuration for the bed: IPv4 on the bed's links only, no limits on processes (they
# would count every avahi-daemon of the machine together), the rest as given (KEY=VALUE lines, each
# under its section: server.enable-dbus=no).
write_avahi_config() {
    local file=$1 setting section
    shift
    {
        for section in server publish wide-area; do
            echo "[$section]"
            case $section in
                server) printf '%s\n' use-ipv4=yes use-ipv6=no ;;
                wide-area) echo enable-wide-area=no ;;
            esac
            for setting in "$@"; do
                if [[ $setting == "$section".* ]]; then echo "${setting#"$section".}"; fi
            done
        done
    } >"$file"
}

# Waits until the avahi-daemon logging to FILE has claimed its host name and answers; fails when it
# did not within 20 s.
wait_avahi() {
    local log=$1 tries
    for ((tries = 0; tries < 200; tries++)); do
        grep -q 'Server startup complete' "$log" 2>/dev/null && return 0
        sleep 0.1
    done
    tail -n 20 "$log" >&2
    die "avahi-daemon did not start within 20 s (log: $log)"
}
