# The substitute maker server (HTTPS with the bed's own test CA) inside the desk namespace. Its files are in
# STATE/maker: ca.crt (the only certificate the tests trust), server.crt, server.key, server.log, pid, and
# untrusted.crt, untrusted.key: a self-signed certificate for the second port, which nothing trusts.
# shellcheck shell=bash

# A CA and a server certificate for MAKER_HOST, made anew at every `up`.
make_maker_certificates() {
    local dir=$STATE/maker
    mkdir -p "$dir"
    (
        cd "$dir" || exit 1
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
            -subj "/CN=ORVA test bed CA $BED_ID" -keyout ca.key -out ca.crt \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
        openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -subj "/CN=$MAKER_HOST" -keyout server.key -out server.csr 2>/dev/null
        printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
            "extendedKeyUsage=serverAuth" "subjectAltName=IP:$MAKER_HOST,DNS:localhost" \
            "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >server.ext
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 30 \
            -extfile server.ext -out server.crt 2>/dev/null
        rm -f server.csr server.ext ca.srl
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
            -subj "/CN=$MAKER_HOST" -addext "subjectAltName=IP:$MAKER_HOST,DNS:localhost" \
            -keyout untrusted.key -out untrusted.crt 2>/dev/null
        chmod 600 ca.key server.key untrusted.key
    )
}

start_maker() {
    local dir=$STATE/maker
    if [ ! -f "$dir/server.crt" ] || [ ! -f "$dir/untrusted.crt" ]; then make_maker_certificates; fi
    setsid nsenter --net="/run/netns/$DESK_NS" -- \
        /usr/bin/python3 "$BED_DIR/lib/maker_server.py" --state "$STATE" --host "$MAKER_HOST" --port "$MAKER_PORT" \
        --cert "$dir/server.crt" --key "$dir/server.key" --installer-dir "$BED_DIR/installer" \
        --untrusted-port "$MAKER_UNTRUSTED_PORT" --untrusted-cert "$dir/untrusted.crt" --untrusted-key "$dir/untrusted.key" \
        </dev/null >>"$dir/server.log" 2>&1 &
    record_started $! "$dir/pid"
}

stop_maker() {
    kill_recorded "$STATE/maker/pid"
}

wait_maker() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        recorded_pid "$STATE/maker/pid" >/dev/null || { tail -n 20 "$STATE/maker/server.log" >&2; die "the maker server did not start"; }
        nsenter --net="/run/netns/$DESK_NS" -- curl -s -o /dev/null --max-time 2 --cacert "$STATE/maker/ca.crt" \
            "https://$MAKER_HOST:$MAKER_PORT/install/version" && return 0
        sleep 0.1
    done
    die "the maker server did not answer within 10 s (log: $STATE/maker/server.log)"
}
