"""OAuth 2.0 token service: refresh grants and token introspection.

A grant is seeded with the user (a mailbox address) it signs in, the client
it belongs to and its refresh token. `POST /oauth2/token` trades the refresh
token for an access token; `POST /oauth2/introspect` tells mail servers
(dovecot's oauth2 passdb, the test SMTP server) whether an access token is
live and whose it is. Expiry follows the stand-in's clock (`State.now`), so a
seeded `server_time_offset` ages tokens without waiting.

Errors are the OAuth error objects (`{"error", "error_description"}`), not
the app server's envelope.
"""

import base64
import binascii
import secrets
import urllib.parse
import uuid

from .wire import RESULT_NONE, norm_address

TOKEN_PATH = "oauth2/token"
INTROSPECT_PATH = "oauth2/introspect"
FORM_TYPE = "application/x-www-form-urlencoded"

DEFAULT_LIFETIME = 3600
DEFAULT_SCOPE = "mail"
REFRESH_GRANT = "refresh_token"

GRANT_KEYS = {"id", "user", "client_id", "client_secret", "refresh_token", "access_token",
              "expires_in", "scope", "rotate", "revoked"}


class GrantError(ValueError):
    pass


class Refusal(Exception):
    """An OAuth error answer: HTTP status and error object."""

    def __init__(self, status, error, description):
        super().__init__(description)
        self.status = status
        self.reply = {"error": error, "error_description": description}


class Endpoint:
    """An OAuth path. Requests to it are recorded and subject to behaviours
    like any other; `form` is what an injected error envelope uses."""

    method = "POST"
    form = RESULT_NONE

    def __init__(self, path, handler):
        self.path = path
        self.handler = handler

    def answer(self, state, method, media_type, keys, authorization):
        """(HTTP status, JSON object). Call with the state lock."""
        try:
            if method != self.method:
                raise Refusal(405, "invalid_request", "use POST")
            if media_type != FORM_TYPE:
                raise Refusal(400, "invalid_request", "the body must be %s" % FORM_TYPE)
            repeated = sorted(k for k, v in keys.items() if isinstance(v, list))
            if repeated:
                raise Refusal(400, "invalid_request", "sent more than once: %s" % ", ".join(repeated))
            return self.handler(state, keys, authorization)
        except Refusal as refusal:
            return refusal.status, refusal.reply


# ------------------------------------------------------------------ tokens

def _new_token(prefix):
    return prefix + secrets.token_urlsafe(24)


def _grant_by_id(state, grant_id):
    for grant in state.oauth_grants:
        if grant["id"] == grant_id:
            return grant
    return None


def _issue(state, grant, access_token=None):
    token = access_token or _new_token("at-")
    state.oauth_tokens[token] = {"access_token": token, "grant": grant["id"], "user": grant["user"],
                                 "client_id": grant["client_id"], "scope": grant["scope"],
                                 "exp": state.now() + grant["expires_in"]}
    return token


def _live(state, token):
    """The record of a live access token, else None: unknown, expired, or of a
    revoked or removed grant."""
    rec = state.oauth_tokens.get(token)
    if rec is None or state.now() >= rec["exp"]:
        return None
    grant = _grant_by_id(state, rec["grant"])
    if grant is None or grant["revoked"]:
        return None
    return rec


def _basic_credentials(authorization):
    """(client id, secret) of an HTTP Basic header; both parts are
    form-encoded inside the base64."""
    scheme, _, value = authorization.strip().partition(" ")
    if scheme.lower() != "basic":
        raise Refusal(401, "invalid_client", "unsupported client authentication: %s" % scheme)
    try:
        text = base64.b64decode(value.strip(), validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError):
        raise Refusal(401, "invalid_client", "malformed Basic credentials")
    client_id, colon, secret = text.partition(":")
    if not colon:
        raise Refusal(401, "invalid_client", "malformed Basic credentials")
    return urllib.parse.unquote_plus(client_id), urllib.parse.unquote_plus(secret)


def _client(state, keys, authorization):
    """The client id, once the client is authenticated: a secret, when its
    grants have one, must come either in the body or as Basic credentials."""
    client_id = keys.get("client_id")
    secret = keys.get("client_secret")
    if authorization:
        if secret is not None:
            raise Refusal(400, "invalid_request", "client secret sent both in the body and as Basic")
        basic_id, secret = _basic_credentials(authorization)
        if client_id is not None and client_id != basic_id:
            raise Refusal(401, "invalid_client", "client_id differs from the Basic credentials")
        client_id = basic_id
    if not client_id:
        raise Refusal(400, "invalid_request", "missing client_id")
    secrets_known = [g.get("client_secret") for g in state.oauth_grants
                     if g["client_id"] == client_id]
    if not secrets_known:
        raise Refusal(401, "invalid_client", "unknown client")
    if not any(s is None or (secret is not None and secrets.compare_digest(s, secret))
               for s in secrets_known):
        raise Refusal(401, "invalid_client", "wrong client secret")
    return client_id


def h_token(state, keys, authorization):
    grant_type = keys.get("grant_type")
    if not grant_type:
        raise Refusal(400, "invalid_request", "missing grant_type")
    if grant_type != REFRESH_GRANT:
        raise Refusal(400, "unsupported_grant_type", "only refresh_token grants are served")
    refresh_token = keys.get("refresh_token")
    if not refresh_token:
        raise Refusal(400, "invalid_request", "missing refresh_token")
    client_id = _client(state, keys, authorization)
    grant = next((g for g in state.oauth_grants if g["refresh_token"] == refresh_token), None)
    if grant is None or grant["revoked"]:
        raise Refusal(400, "invalid_grant", "refresh token unknown, revoked or replaced")
    if grant["client_id"] != client_id:
        raise Refusal(400, "invalid_grant", "refresh token issued to another client")
    reply = {"access_token": _issue(state, grant), "token_type": "Bearer",
             "expires_in": grant["expires_in"], "id_token": _new_token("idt-"),
             "scope": grant["scope"]}
    if grant["rotate"]:
        grant["refresh_token"] = reply["refresh_token"] = _new_token("rt-")
    return 200, reply


def h_introspect(state, keys, authorization):
    token = keys.get("token")
    if not token:
        raise Refusal(400, "invalid_request", "missing token")
    rec = _live(state, token)
    if rec is None:
        return 200, {"active": False}
    return 200, {"active": True, "username": rec["user"], "email": rec["user"],
                 "scope": rec["scope"], "exp": int(rec["exp"]), "token_type": "Bearer",
                 "client_id": rec["client_id"]}


ENDPOINTS = [Endpoint(TOKEN_PATH, h_token), Endpoint(INTROSPECT_PATH, h_introspect)]
BY_PATH = {ep.path: ep for ep in ENDPOINTS}


# ------------------------------------------------------------ seed and dump

def _text(entry, key, required):
    value = entry.get(key)
    if value is None and not required:
        return None
    if not isinstance(value, str) or not value:
        raise GrantError("an OAuth grant's \"%s\" must be non-empty text" % key)
    return value


def _flag(entry, key):
    value = entry.get(key, False)
    if not isinstance(value, bool):
        raise GrantError("an OAuth grant's \"%s\" must be true or false" % key)
    return value


def _parse_grant(entry):
    if not isinstance(entry, dict):
        raise GrantError("an OAuth grant is a JSON object")
    unknown = sorted(set(entry) - GRANT_KEYS)
    if unknown:
        raise GrantError("unknown OAuth grant keys: %s" % ", ".join(unknown))
    lifetime = entry.get("expires_in", DEFAULT_LIFETIME)
    if not isinstance(lifetime, int) or isinstance(lifetime, bool) or lifetime < 0:
        raise GrantError("an OAuth grant's \"expires_in\" must be a count of seconds")
    grant = {"id": _text(entry, "id", False), "user": norm_address(_text(entry, "user", True)),
             "client_id": _text(entry, "client_id", True),
             "refresh_token": _text(entry, "refresh_token", True),
             "expires_in": lifetime,
             "scope": _text(entry, "scope", False) or DEFAULT_SCOPE,
             "rotate": _flag(entry, "rotate"), "revoked": _flag(entry, "revoked")}
    secret = _text(entry, "client_secret", False)
    if secret is not None:
        grant["client_secret"] = secret
    return grant, _text(entry, "access_token", False)


def seed_grants(state, value):
    """Adds grants; one with the id or refresh token of a known grant replaces
    it (keeping its id, so its access tokens follow a revocation). Nothing is
    applied when one entry is bad."""
    if not isinstance(value, list):
        raise GrantError("oauth_grants must be a JSON array")
    for grant, access_token in [_parse_grant(entry) for entry in value]:
        old = next((g for g in state.oauth_grants
                    if g["refresh_token"] == grant["refresh_token"]
                    or (grant["id"] and g["id"] == grant["id"])), None)
        grant["id"] = grant["id"] or (old["id"] if old else uuid.uuid4().hex)
        if old is not None:
            state.oauth_grants.remove(old)
        state.oauth_grants.append(grant)
        if access_token:
            _issue(state, grant, access_token)


def dump_grants(state):
    return [dict(g) for g in state.oauth_grants]


def dump_tokens(state):
    return [dict(rec, active=_live(state, token) is not None)
            for token, rec in state.oauth_tokens.items()]
