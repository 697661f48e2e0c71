#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the certificates the HTTPS tests use, in OUTDIR, unless they are already there:
#   ca.pem            a test CA (the only certificate the tests trust)
#   server.pem/.key   signed by that CA for 127.0.0.1 and localhost
#   untrusted.pem/.key self-signed for the same names, signed by nobody the tests trust
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
if [ -s "$out/ca.pem" ] && [ -s "$out/server.pem" ] && [ -s "$out/server.key" ] \
    && [ -s "$out/untrusted.pem" ] && [ -s "$out/untrusted.key" ]; then
    exit 0
fi

# Build in a private directory and move into place at the end, so a reader never sees half a set.
work=$(mktemp -d "$out/.make-cert.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# EC keys: much quicker to make than RSA, and every TLS stack in use accepts them.
newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat > server.ext <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
EOF

newkey ca.key
openssl req -x509 -new -key ca.key -sha256 -days 3650 -subj "/CN=Belfrost Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out ca.pem 2>/dev/null

newkey server.key
openssl req -new -key server.key -subj "/CN=127.0.0.1" -out server.csr 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 3650 \
    -extfile server.ext -out server.pem 2>/dev/null

newkey untrusted.key
openssl req -x509 -new -key untrusted.key -sha256 -days 3650 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -out untrusted.pem 2>/dev/null

for f in ca.pem server.key server.pem untrusted.key untrusted.pem; do
    mv -f "$f" "$out/$f"
done
