#!/usr/bin/env bash
# Makes a certificate authority for one demo run and a server certificate it
# signs for localhost and 127.0.0.1, with the openssl command, in the folder
# given: ca.pem (what corvane is told to trust through SSL_CERT_FILE),
# server.pem and server.key (what the demo service presents). Both live two
# days; the keys never leave the folder. Usage: make-demo-certificates.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

cat >ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca_ext
[dn]
CN = corvane demo authority
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
CNF
cat >server.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = localhost
CNF
cat >server-ext.cnf <<'CNF'
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
authorityKeyIdentifier = keyid
CNF

openssl req -x509 -config ca.cnf -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout ca.key -out ca.pem 2>/dev/null
openssl req -new -config server.cnf -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout server.key -out server.csr 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 2 \
    -extfile server-ext.cnf -out server.pem 2>/dev/null
rm -f ca.key server.csr
