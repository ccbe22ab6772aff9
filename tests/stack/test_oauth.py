"""Self-test of the stand-in's OAuth 2.0 token service (refresh grants and
introspection). Run with the other stack tests:

    /usr/bin/python3 -m unittest discover -s tests/stack -p 'test_*.py' -v
"""

import base64
import json
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from test_stack import RunningStackTest

USER = "alice@corp.example.com"
CLIENT = "quillbox-desktop"
SECRET = "s3cret+/="
PUBLIC_CLIENT = "quillbox-public"
FORM = "application/x-www-form-urlencoded"


def basic(client_id, secret):
    """Basic credentials with both parts form-encoded first, as OAuth asks."""
    pair = "%s:%s" % (urllib.parse.quote_plus(client_id), urllib.parse.quote_plus(secret))
    return "Basic " + base64.b64encode(pair.encode("utf-8")).decode("ascii")


class OAuthTest(RunningStackTest):

    def setUp(self):
        self.c.control("POST", "reset")
        self.c.control("POST", "seed", {"oauth_grants": [
            {"user": "Alice@Corp.Example.com", "client_id": CLIENT, "client_secret": SECRET,
             "refresh_token": "rt-alice", "scope": "https://mail.example/", "expires_in": 600},
            {"user": USER, "client_id": CLIENT, "client_secret": SECRET,
             "refresh_token": "rt-rotating", "rotate": True},
            {"user": "bob@corp.example.com", "client_id": PUBLIC_CLIENT,
             "refresh_token": "rt-bob", "access_token": "at-seeded-bob"},
        ]})

    def post(self, path, fields=None, raw=None, content_type=FORM, authorization=None,
             method="POST"):
        """(HTTP status, JSON reply)."""
        if raw is None:
            raw = urllib.parse.urlencode(fields or {}, quote_via=urllib.parse.quote, safe="")
        req = urllib.request.Request(self.c.base + path, data=raw.encode("utf-8"), method=method)
        req.add_header("Content-Type", content_type)
        if authorization:
            req.add_header("Authorization", authorization)
        try:
            with urllib.request.urlopen(req, context=self.c.ctx, timeout=15) as resp:
                return resp.status, json.loads(resp.read())
        except urllib.error.HTTPError as err:
            with err:
                return err.code, json.loads(err.read())

    def refresh(self, refresh_token="rt-alice", client_id=CLIENT, secret=SECRET, **extra):
        fields = {"grant_type": "refresh_token", "refresh_token": refresh_token,
                  "client_id": client_id}
        if secret is not None:
            fields["client_secret"] = secret
        fields.update(extra)
        return self.post("oauth2/token", fields)

    def introspect(self, token):
        status, reply = self.post("oauth2/introspect", {"token": token})
        self.assertEqual(status, 200, reply)
        return reply

    # ---------------------------------------------------------------- refresh

    def test_refresh_with_secret_in_body_or_basic(self):
        tokens = set()
        for fields, authorization in (
                ({"client_id": CLIENT, "client_secret": SECRET}, None),
                ({"client_id": CLIENT}, basic(CLIENT, SECRET)),
                ({}, basic(CLIENT, SECRET))):
            status, reply = self.post("oauth2/token", dict(
                fields, grant_type="refresh_token", refresh_token="rt-alice"),
                authorization=authorization)
            self.assertEqual(status, 200, reply)
            self.assertEqual(set(reply), {"access_token", "token_type", "expires_in", "id_token",
                                          "scope"})
            self.assertEqual((reply["token_type"], reply["expires_in"], reply["scope"]),
                             ("Bearer", 600, "https://mail.example/"))
            self.assertTrue(reply["id_token"])
            tokens.add(reply["access_token"])
        self.assertEqual(len(tokens), 3)  # a new token each time
        # A public client (no secret) needs only its id; the default lifetime applies.
        status, reply = self.refresh("rt-bob", PUBLIC_CLIENT, None)
        self.assertEqual((status, reply["expires_in"]), (200, 3600), reply)

        records = self.c.requests("oauth2/token")
        self.assertEqual([r["status"] for r in records], [200] * 4)
        self.assertEqual([r.get("authorization") for r in records], [None, "Basic", "Basic", None])
        self.assertEqual(records[0]["keys"]["refresh_token"], "rt-alice")
        dump = self.c.control("GET", "state")["state"]
        issued = {t["access_token"]: t for t in dump["oauth_tokens"]}
        self.assertTrue(tokens <= set(issued))
        self.assertTrue(all(issued[t]["active"] and issued[t]["user"] == USER for t in tokens))

    def test_rotation_replaces_the_refresh_token(self):
        status, first = self.refresh("rt-rotating")
        self.assertEqual(status, 200, first)
        self.assertNotEqual(first["refresh_token"], "rt-rotating")
        self.assertEqual(self.refresh("rt-rotating")[1]["error"], "invalid_grant")
        status, second = self.refresh(first["refresh_token"])
        self.assertEqual(status, 200, second)
        self.assertNotIn(second["refresh_token"], (first["refresh_token"], "rt-rotating"))
        # Access tokens issued before a rotation stay live until they expire.
        self.assertTrue(self.introspect(first["access_token"])["active"])
        grants = {g["client_id"] + "/" + g["user"]: g for g in
                  self.c.control("GET", "state")["state"]["oauth_grants"] if g["rotate"]}
        self.assertEqual(grants[CLIENT + "/" + USER]["refresh_token"], second["refresh_token"])
        # Without "rotate" the refresh token is kept and no new one is sent.
        for _ in range(2):
            status, reply = self.refresh("rt-alice")
            self.assertEqual(status, 200)
            self.assertNotIn("refresh_token", reply)

    def test_refusals(self):
        cases = [
            # (what, fields or raw body, content type, Basic, status, error)
            ("unknown refresh token", {"refresh_token": "rt-nobody"}, FORM, None, 400,
             "invalid_grant"),
            ("token of another client", {"refresh_token": "rt-bob"}, FORM, None, 400,
             "invalid_grant"),
            ("wrong secret", {"client_secret": "wrong"}, FORM, None, 401, "invalid_client"),
            ("missing secret", {"client_secret": None}, FORM, None, 401, "invalid_client"),
            ("wrong Basic secret", {"client_secret": None}, FORM, basic(CLIENT, "wrong"), 401,
             "invalid_client"),
            ("Basic of another id", {"client_secret": None}, FORM, basic(PUBLIC_CLIENT, ""), 401,
             "invalid_client"),
            ("malformed Basic", {"client_secret": None}, FORM, "Basic !!!", 401,
             "invalid_client"),
            ("unknown client", {"client_id": "someone"}, FORM, None, 401, "invalid_client"),
            ("password grant", {"grant_type": "password"}, FORM, None, 400,
             "unsupported_grant_type"),
            ("no grant type", {"grant_type": None}, FORM, None, 400, "invalid_request"),
            ("no refresh token", {"refresh_token": None}, FORM, None, 400, "invalid_request"),
            ("no client id", {"client_id": None}, FORM, None, 400, "invalid_request"),
            ("secret twice", {}, FORM, basic(CLIENT, SECRET), 400, "invalid_request"),
            ("JSON body", json.dumps({"grant_type": "refresh_token"}), "application/json", None,
             400, "invalid_request"),
            ("key sent twice", "grant_type=refresh_token&grant_type=refresh_token"
             "&refresh_token=rt-alice&client_id=%s" % CLIENT, FORM, None, 400, "invalid_request"),
        ]
        for what, given, ctype, authorization, status, error in cases:
            with self.subTest(what):
                if isinstance(given, str):
                    got = self.post("oauth2/token", raw=given, content_type=ctype,
                                    authorization=authorization)
                else:
                    fields = {"grant_type": "refresh_token", "refresh_token": "rt-alice",
                              "client_id": CLIENT, "client_secret": SECRET}
                    fields.update(given)
                    got = self.post("oauth2/token", {k: v for k, v in fields.items()
                                                     if v is not None},
                                    authorization=authorization)
                self.assertEqual((got[0], got[1].get("error")), (status, error), got)
                self.assertIn("error_description", got[1])
        self.assertEqual(self.post("oauth2/token", method="PUT")[0], 405)
        # None of that issued anything.
        self.assertEqual(len(self.c.control("GET", "state")["state"]["oauth_tokens"]), 1)

    def test_revoked_grant_refuses_refresh_and_its_tokens(self):
        status, reply = self.refresh()
        self.assertTrue(self.introspect(reply["access_token"])["active"])
        self.c.control("POST", "seed", {"oauth_grants": [
            {"user": USER, "client_id": CLIENT, "client_secret": SECRET,
             "refresh_token": "rt-alice", "revoked": True}]})
        self.assertEqual(self.refresh()[1]["error"], "invalid_grant")
        self.assertEqual(self.introspect(reply["access_token"]), {"active": False})

    # ---------------------------------------------------------- introspection

    def test_introspection(self):
        now = time.time()
        reply = self.introspect("at-seeded-bob")
        self.assertEqual({k: reply[k] for k in ("active", "username", "email", "token_type",
                                                 "scope", "client_id")},
                         {"active": True, "username": "bob@corp.example.com",
                          "email": "bob@corp.example.com", "token_type": "Bearer",
                          "scope": "mail", "client_id": PUBLIC_CLIENT})
        self.assertAlmostEqual(reply["exp"], now + 3600, delta=30)
        _, issued = self.refresh()
        reply = self.introspect(issued["access_token"])
        self.assertEqual((reply["username"], reply["scope"]), (USER, "https://mail.example/"))
        for token in ("at-nobody", "rt-alice", issued["id_token"]):
            self.assertEqual(self.introspect(token), {"active": False}, token)
        status, reply = self.post("oauth2/introspect", {"token_type_hint": "access_token"})
        self.assertEqual((status, reply["error"]), (400, "invalid_request"))

    def test_expired_tokens_are_inactive(self):
        # A lifetime of 0 is expired at once.
        self.c.control("POST", "seed", {"oauth_grants": [
            {"user": USER, "client_id": CLIENT, "refresh_token": "rt-short", "expires_in": 0,
             "access_token": "at-short"}]})
        self.assertEqual(self.introspect("at-short"), {"active": False})
        # The stand-in's clock moved past a token's lifetime.
        _, issued = self.refresh()
        self.assertTrue(self.introspect(issued["access_token"])["active"])
        self.c.control("POST", "seed", {"server_time_offset": 601})
        self.assertEqual(self.introspect(issued["access_token"]), {"active": False})
        self.assertTrue(self.introspect("at-seeded-bob")["active"])  # 3600 s

    # ------------------------------------------------------------- behaviours

    def test_behaviours_apply_to_the_token_service(self):
        c = self.c
        c.control("POST", "behavior", {"path": "oauth2/token", "mode": "fail", "once": True})
        self.assertEqual(self.refresh()[0], 500)
        self.assertEqual(self.refresh()[0], 200)
        c.control("POST", "behavior", {"path": "/oauth2/introspect", "mode": "fail",
                                       "status": 503, "once": True})
        self.assertEqual(self.post("oauth2/introspect", {"token": "at-seeded-bob"})[0], 503)
        c.control("POST", "behavior", {"path": "oauth2/token", "mode": "delay", "seconds": 0.3,
                                       "once": True})
        t0 = time.monotonic()
        self.assertEqual(self.refresh()[0], 200)
        self.assertGreaterEqual(time.monotonic() - t0, 0.3)
        self.assertEqual([r.get("behavior") for r in c.requests("oauth2/token")],
                         ["fail", None, "delay"])
        self.assertEqual([r["status"] for r in c.requests("oauth2/introspect")], [503])

    # ------------------------------------------------------------- seed, dump

    def test_seed_dump_reset(self):
        c = self.c
        _, issued = self.refresh("rt-rotating")
        dump = c.control("GET", "state")["state"]
        self.assertEqual(len(dump["oauth_grants"]), 3)
        self.assertEqual(len(dump["oauth_tokens"]), 2)
        self.assertNotIn("access_token", dump["oauth_grants"][0])
        # A dump seeds the same grants back (tokens are not carried over).
        c.control("POST", "reset")
        self.assertEqual(c.control("GET", "state")["state"]["oauth_grants"], [])
        self.assertEqual(self.introspect("at-seeded-bob"), {"active": False})
        c.control("POST", "seed", dump)
        self.assertEqual(c.control("GET", "state")["state"]["oauth_grants"], dump["oauth_grants"])
        self.assertEqual(self.refresh(issued["refresh_token"])[0], 200)
        for bad in ({"oauth_grants": {}}, {"oauth_grants": [{"user": USER}]},
                    {"oauth_grants": [{"user": USER, "client_id": CLIENT, "refresh_token": "x",
                                       "expires_in": -1}]},
                    {"oauth_grants": [{"user": USER, "client_id": CLIENT, "refresh_token": "x",
                                       "rotate": "yes"}]},
                    {"oauth_grants": [{"user": USER, "client_id": CLIENT, "refresh_token": "x",
                                       "lifetime": 5}]}):
            with self.assertRaises(AssertionError, msg=bad):
                c.control("POST", "seed", bad)
        self.assertEqual(len(c.control("GET", "state")["state"]["oauth_grants"]), 3)


if __name__ == "__main__":
    unittest.main()
