#!/usr/bin/env bash
# Makes the certificates of the TLS tests in DIR: a test authority (ca.crt) and, each with its
# key, a server certificate for localhost and 127.0.0.1 signed by it (good), one signed by it for
# another name (wrongname), and a self-signed one for localhost and 127.0.0.1 (selfsigned).
# Tests trust ca.crt through SSL_CERT_FILE, so nothing of the system changes.
set -euo pipefail
dir=${1:?usage: make-test-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Orvane Test Authority" \
  -keyout ca.key -out ca.crt -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
server() {  # name, subjectAltName
  q openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr"
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$2" >"$1.ext"
  q openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 3650 -extfile "$1.ext" -out "$1.crt"
}
server good "DNS:localhost,IP:127.0.0.1"
server wrongname "DNS:mail.example.invalid"
q openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" -keyout selfsigned.key \
  -out selfsigned.crt -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
chmod 644 ./*.key ./*.crt   # the servers' own users read them
