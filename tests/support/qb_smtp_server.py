"""A test SMTP server (aiosmtpd) that keeps every message it accepts as files.

Usage: qb_smtp_server.py --port N --out DIR --mode starttls|tls|plain
                         [--cert PEM --key PEM] [--user NAME --password TEXT]

starttls: STARTTLS offered and required before AUTH and mail; tls: TLS from the first byte;
plain: no TLS at all. With a user, AUTH LOGIN (or PLAIN) is required before MAIL. Each accepted
message becomes DIR/N.eml with DIR/N.json ({"from", "to"}) written after it. Prints "ready" once
the server accepts connections, then runs until stdin closes or it is terminated.
"""

import argparse
import json
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Keeper:
    def __init__(self, out):
        self.out = out
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        base = os.path.join(self.out, "%d" % n)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        # The JSON file last: a reader that sees it finds the message complete.
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos}, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 OK"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = (auth_data.login.decode("utf-8", "replace") == user
              and auth_data.password.decode("utf-8", "replace") == password)
        # handled=False: aiosmtpd answers a refusal with 535 itself.
        return AuthResult(success=ok, handled=False)
    return authenticate


class TlsController(Controller):
    """Serves TLS from the first byte; the readiness probe is a plain TCP connection."""

    def _trigger_server(self):
        import socket
        with socket.create_connection((self.hostname, self.port), 1.0):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--mode", choices=("starttls", "tls", "plain"), default="starttls")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    kwargs = {"hostname": "127.0.0.1", "port": args.port}
    smtp = {}
    if args.user is not None:
        smtp["authenticator"] = make_authenticator(args.user, args.password or "")
        # In "tls" mode the whole connection is TLS, which aiosmtpd's own check does not see.
        smtp["auth_require_tls"] = args.mode == "starttls"
    else:
        smtp["auth_require_tls"] = False
    if args.mode == "starttls":
        smtp["tls_context"] = context
        smtp["require_starttls"] = True
        controller = Controller(Keeper(args.out), **kwargs, **smtp)
    elif args.mode == "tls":
        controller = TlsController(Keeper(args.out), ssl_context=context, **kwargs, **smtp)
    else:
        controller = Controller(Keeper(args.out), **kwargs, **smtp)
    controller.start()
    print("ready", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
