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
    BED_ID=$(printf '%s' "$STATE" | sha256sum | cut -c1-6)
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
    for tool in ip nsenter unshare setsid /usr/sbin/sshd /usr/sbin/dropbear dropbearconvert ssh-keygen openssl /usr/bin/python3 nft timeout pgrep curl; do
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
        unset IP PASSWORD HOSTNAME KIND HOST_KEY ROOT_TMPFS_SIZE OPT_TMPFS_SIZE RUN_TMPFS_SIZE
        # shellcheck disable=SC1091
        source "$dir/profile.env"
        [ -n "${IP:-}" ] || die "profile '$name' has no IP"
        [[ $IP == "$SUBNET".* && ${IP##*.} =~ ^[0-9]+$ && ${IP##*.} -ge 2 && ${IP##*.} -le 254 && $IP != "$DESK_IP" ]] ||
            die "profile '$name': IP $IP is not a controller address in $SUBNET.0/24"
        case ${KIND:=sshd} in sshd | dropbear | silent | garbage | blackhole) ;; *) die "profile '$name': unknown KIND $KIND" ;; esac
        case ${HOST_KEY:=ed25519} in ed25519 | ecdsa | rsa) ;; *) die "profile '$name': unknown HOST_KEY $HOST_KEY" ;; esac
        {
            printf 'P_NAME=%q\n' "$name"
            printf 'P_DIR=%q\n' "$dir"
            printf 'P_IP=%q\n' "$IP"
            printf 'P_KIND=%q\n' "$KIND"
            printf 'P_HOST_KEY=%q\n' "$HOST_KEY"
            printf 'P_PASSWORD=%q\n' "${PASSWORD:-}"
            printf 'P_HOSTNAME=%q\n' "${HOSTNAME:-$name}"
            printf 'P_ROOT_TMPFS_SIZE=%q\n' "${ROOT_TMPFS_SIZE:-64m}"
            printf 'P_OPT_TMPFS_SIZE=%q\n' "${OPT_TMPFS_SIZE:-64m}"
            printf 'P_RUN_TMPFS_SIZE=%q\n' "${RUN_TMPFS_SIZE:-64m}"
        } >"$STATE/ctl/$name/profile.vars"
    )
}

check_addresses() {
    local name seen=" " ip
    for name in "$@"; do
        ip=$(sed -n 's/^P_IP=//p' "$STATE/ctl/$name/profile.vars")
        [[ $seen != *" $ip "* ]] || die "two profiles use the address $ip"
        seen+="$ip "
    done
}
