"""Test PKI: a throw-away CA and a server certificate for localhost.

Everything is made by the `openssl` command-line tool, called with argument
vectors (never through a shell), into the state folder given on the command
line. Nothing secret lives in the source tree.
"""

import os
import secrets
import subprocess

OPENSSL = "openssl"
VALID_DAYS = 30
# Keep a reused certificate only while it has at least this long to live.
REUSE_MARGIN_SECONDS = 24 * 3600

CA_CONFIG = """\
[req]
distinguished_name = dn
prompt = no

[dn]
CN = Quillbox stack test CA
O = Quillbox tests

[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
"""

SERVER_CONFIG = """\
[req]
distinguished_name = dn
prompt = no

[dn]
CN = localhost
O = Quillbox tests

[v3_server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
"""


class PkiError(RuntimeError):
    pass


def _run(args, cwd):
    proc = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise PkiError("%s failed: %s" % (" ".join(args[:3]),
                                          proc.stderr.decode("utf-8", "replace").strip()))
    return proc


def _ok(args, cwd):
    proc = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc.returncode == 0


def _paths(state_dir):
    return {
        "ca_file": os.path.join(state_dir, "ca.pem"),
        "ca_key": os.path.join(state_dir, "ca-key.pem"),
        "cert_file": os.path.join(state_dir, "server.pem"),
        "key_file": os.path.join(state_dir, "server-key.pem"),
    }


def _reusable(paths, state_dir):
    """A PKI left by an earlier run is kept, so a developer who trusted the CA
    once keeps a working setup; it must still verify and not be near expiry."""
    if not all(os.path.isfile(p) for p in paths.values()):
        return False
    return (_ok([OPENSSL, "verify", "-CAfile", paths["ca_file"], paths["cert_file"]], state_dir)
            and _ok([OPENSSL, "x509", "-noout", "-checkend", str(REUSE_MARGIN_SECONDS),
                     "-in", paths["cert_file"]], state_dir)
            and _ok([OPENSSL, "x509", "-noout", "-checkend", str(REUSE_MARGIN_SECONDS),
                     "-in", paths["ca_file"]], state_dir))


def _write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def make_pki(state_dir, reuse=True):
    """Make (or reuse) the CA and the localhost server certificate.

    Returns a dict with ca_file, ca_key, cert_file and key_file paths."""
    os.makedirs(state_dir, exist_ok=True)
    paths = _paths(state_dir)
    if reuse and _reusable(paths, state_dir):
        return paths

    ca_cnf = os.path.join(state_dir, "ca.cnf")
    server_cnf = os.path.join(state_dir, "server.cnf")
    csr = os.path.join(state_dir, "server.csr")
    _write(ca_cnf, CA_CONFIG)
    _write(server_cnf, SERVER_CONFIG)

    # Private keys are created with a restrictive umask so they are never
    # readable by others, not even for a moment.
    old_umask = os.umask(0o077)
    try:
        _run([OPENSSL, "req", "-x509", "-new", "-config", ca_cnf, "-extensions", "v3_ca",
              "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", paths["ca_key"], "-out", paths["ca_file"],
              "-days", str(VALID_DAYS), "-sha256"], state_dir)
        _run([OPENSSL, "req", "-new", "-config", server_cnf,
              "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", paths["key_file"], "-out", csr], state_dir)
        _run([OPENSSL, "x509", "-req", "-in", csr,
              "-CA", paths["ca_file"], "-CAkey", paths["ca_key"],
              "-set_serial", "0x" + secrets.token_hex(16),
              "-extfile", server_cnf, "-extensions", "v3_server",
              "-days", str(VALID_DAYS), "-sha256", "-out", paths["cert_file"]], state_dir)
    finally:
        os.umask(old_umask)
    for p in (paths["ca_file"], paths["cert_file"]):
        os.chmod(p, 0o644)
    try:
        os.remove(csr)
    except OSError:
        pass
    return paths
