# The bed's LAN: the desk namespace with the bridge, and one namespace per controller joined to it.
# Nothing is made in the machine's own network namespace.
# shellcheck shell=bash

our_namespaces() {
    ip netns list 2>/dev/null | awk '{print $1}' | grep "^$NS_PREFIX" || true
}

make_desk() {
    ip netns add "$DESK_NS" 2>/dev/null || return 1
    ip -n "$DESK_NS" link set lo up
    ip -n "$DESK_NS" link add br0 type bridge
    ip -n "$DESK_NS" addr add "$DESK_IP/$PREFIX_LENGTH" dev br0
    ip -n "$DESK_NS" link set br0 up
}

make_controller_net() {
    local name=$1 ns veth P_IP P_KIND
    ns=$(controller_ns "$name")
    veth=$(controller_veth "$name")
    eval "$(grep -E '^P_(IP|KIND)=' "$STATE/ctl/$name/profile.vars")"
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    # Both ends are created straight inside the two namespaces.
    ip -n "$DESK_NS" link add "$veth" type veth peer name eth0 netns "$ns"
    ip -n "$DESK_NS" link set "$veth" master br0 up
    ip -n "$ns" addr add "$P_IP/$PREFIX_LENGTH" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" route add default via "$DESK_IP"
    if [ "$P_KIND" = blackhole ]; then
        nsenter --net="/run/netns/$ns" -- nft -f - <<'NFT'
table inet orva_bed {
    chain input {
        type filter hook input priority 0; policy accept;
        tcp dport 22 drop
    }
}
NFT
    fi
}

# Packet loss on a controller's link. PERCENT: every packet in or out is dropped with PERCENT % chance
# (nftables numgen random). "alternate": every other SYN that reaches the controller and every other
# SYN-ACK it sends are dropped, each counted on its own, so one connect attempt may be lost but four in a
# row always open a connection; the loss is the same in every run. 0 ends either.
set_packet_loss() {
    local name=$1 loss=$2 ns synack_retries=5
    ns=/run/netns/$(controller_ns "$name")
    nsenter --net="$ns" -- nft delete table inet orva_bed_loss 2>/dev/null || true
    # A SYN-ACK sent again for a half-open connection would move the counter at a moment of its own,
    # so under alternate loss the controller answers each SYN once (the kernel's default is 5 retries).
    [ "$loss" = alternate ] && synack_retries=0
    nsenter --net="$ns" -- sysctl -q -w net.ipv4.tcp_synack_retries=$synack_retries
    case $loss in
        0) ;;
        alternate)
            # Only the link counts: the controller's own traffic on loopback must not move the counters.
            nsenter --net="$ns" -- nft -f - <<'NFT'
table inet orva_bed_loss {
    chain input {
        type filter hook input priority -10; policy accept;
        iifname "eth0" tcp flags & (syn | ack) == syn numgen inc mod 2 == 0 drop;
    }
    chain output {
        type filter hook output priority -10; policy accept;
        oifname "eth0" tcp flags & (syn | ack) == syn | ack numgen inc mod 2 == 0 drop;
    }
}
NFT
            ;;
        *)
            nsenter --net="$ns" -- nft -f - <<NFT
table inet orva_bed_loss {
    chain input { type filter hook input priority -10; policy accept; numgen random mod 100 < $loss drop; }
    chain output { type filter hook output priority -10; policy accept; numgen random mod 100 < $loss drop; }
}
NFT
            ;;
    esac
}

# Connects from the desk to IP port 22; with "banner", also wants the SSH version line.
desk_knock() {
    local ip=$1 want=$2
    # shellcheck disable=SC2016
    nsenter --net="/run/netns/$DESK_NS" -- timeout 3 bash -c '
        exec 3<>"/dev/tcp/$1/22" || exit 1
        [ "$2" = tcp ] && exit 0
        IFS= read -r -t 2 line <&3 && [[ $line == SSH-* ]]' _ "$ip" "$want" 2>/dev/null
}
