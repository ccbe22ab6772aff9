"""A test SMTP server (aiosmtpd) that keeps every message it accepts as files.

Usage: qb_smtp_server.py --port N --out DIR --mode starttls|tls|plain
                         [--cert PEM --key PEM] [--user NAME --password TEXT]
                         [--oauth-introspect URL --ca-file PEM]

starttls: STARTTLS offered and required before AUTH and mail; tls: TLS from the first byte;
plain: no TLS at all. With a user, AUTH LOGIN (or PLAIN) is required before MAIL. With an
introspection URL, AUTH XOAUTH2 is offered too: the access token is POSTed to the URL (RFC 7662,
trusting only the CA file), which must find it active and name the user who logs in; a refusal
is a 334 JSON error challenge, then 535, as Gmail answers. Each accepted message becomes
DIR/N.eml with DIR/N.json ({"from", "to"}) written after it. Prints "ready" once the server
accepts connections, then runs until stdin closes or it is terminated.
"""

import argparse
import asyncio
import base64
import binascii
import json
import os
import ssl
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword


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


class OAuthKeeper(Keeper):
    """Also takes AUTH XOAUTH2: "user=ADDR\\x01auth=Bearer TOKEN\\x01\\x01", base64."""

    INTROSPECT_TIMEOUT = 10
    # What Gmail answers for a token it does not take; the client then sends an empty line.
    REFUSAL = base64.b64encode(json.dumps(
        {"status": "401", "schemes": "Bearer", "scope": "https://mail.google.com/"}).encode())

    def __init__(self, out, introspect_url, ca_file):
        super().__init__(out)
        self.introspect_url = introspect_url
        self.context = ssl.create_default_context(cafile=ca_file)

    def introspect(self, token):
        """The introspection answer (a JSON object); raises when there is none."""
        body = urllib.parse.urlencode({"token": token}).encode("ascii")
        req = urllib.request.Request(self.introspect_url, data=body, method="POST")
        req.add_header("Content-Type", "application/x-www-form-urlencoded")
        with urllib.request.urlopen(req, context=self.context,
                                    timeout=self.INTROSPECT_TIMEOUT) as resp:
            reply = json.loads(resp.read())
        if not isinstance(reply, dict):
            raise ValueError("introspection answer is not a JSON object")
        return reply

    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1].encode(), validate=True)
            except binascii.Error:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        else:
            blob = await server.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        fields = dict(part.split("=", 1) for part in blob.decode("utf-8", "replace").split("\x01")
                      if "=" in part)
        user = fields.get("user", "")
        scheme, _, token = fields.get("auth", "").partition(" ")
        if not user or scheme.lower() != "bearer" or not token:
            await server.push("501 5.5.2 Malformed XOAUTH2 response")
            return AuthResult(success=False, handled=True)
        try:
            # In a worker thread: a slow introspection must not stall other connections.
            reply = await asyncio.get_running_loop().run_in_executor(None, self.introspect, token)
        except (OSError, ValueError, urllib.error.URLError) as exc:
            print("introspection failed: %s" % exc, file=sys.stderr, flush=True)
            await server.push("454 4.7.0 Temporary authentication failure")
            return AuthResult(success=False, handled=True)
        if reply.get("active") is True and \
                str(reply.get("username", "")).casefold() == user.casefold():
            return AuthResult(success=True, auth_data=user)
        # The client answers the error challenge with an empty line; the refusal follows.
        if await server.challenge_auth(self.REFUSAL, encode_to_b64=False) is MISSING:
            return AuthResult(success=False, handled=True)  # aborted: answered already
        return AuthResult(success=False, handled=False)  # aiosmtpd answers 535


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword) or user is None:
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
    parser.add_argument("--oauth-introspect", metavar="URL")
    parser.add_argument("--ca-file", help="the CA of the introspection server")
    args = parser.parse_args()
    if args.oauth_introspect and not args.ca_file:
        parser.error("--oauth-introspect needs --ca-file")

    os.makedirs(args.out, exist_ok=True)
    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    kwargs = {"hostname": "127.0.0.1", "port": args.port}
    smtp = {}
    keeper = Keeper(args.out)
    if args.oauth_introspect:
        keeper = OAuthKeeper(args.out, args.oauth_introspect, args.ca_file)
    if args.user is not None or args.oauth_introspect:
        # Without a user only XOAUTH2 can succeed.
        smtp["authenticator"] = make_authenticator(args.user, args.password or "")
        # In "tls" mode the whole connection is TLS, which aiosmtpd's own check does not see.
        smtp["auth_require_tls"] = args.mode == "starttls"
    else:
        smtp["auth_require_tls"] = False
    if args.mode == "starttls":
        smtp["tls_context"] = context
        smtp["require_starttls"] = True
        controller = Controller(keeper, **kwargs, **smtp)
    elif args.mode == "tls":
        controller = TlsController(keeper, ssl_context=context, **kwargs, **smtp)
    else:
        controller = Controller(keeper, **kwargs, **smtp)
    controller.start()
    print("ready", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
