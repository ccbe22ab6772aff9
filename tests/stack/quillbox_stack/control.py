"""The control API: JSON calls under /__control/ on the same port.

Tests use it to reset and seed the state, read what the client sent and
make endpoints misbehave. The client's own paths never start with
"__control", so nothing here is reachable through them.
"""

import copy
import json
import urllib.parse

from . import behaviors
from .state import SeedError
from .wire import normalize_path

PREFIX = "__control"


def _ok(**fields):
    out = {"ok": True}
    out.update(fields)
    return 200, out


def _bad(status, error):
    return status, {"ok": False, "error": error}


def _json_body(body, default=None):
    if not body.strip():
        return default
    try:
        return json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as exc:
        raise ValueError("body is not JSON: %s" % exc)


def _requests(state, query):
    """Recorded requests, optionally only those to one path and/or after a
    given sequence number."""
    q = urllib.parse.parse_qs(query)
    path = normalize_path(q["path"][0]) if "path" in q else None
    since = int(q["since"][0]) if "since" in q else 0
    with state.lock:
        out = [copy.deepcopy(r) for r in state.requests
               if r["seq"] > since and (path is None or r["path"] == path)]
    return _ok(requests=out)


def handle(server, method, raw_path, body):
    state = server.state
    path = normalize_path(raw_path)
    query = raw_path.split("?", 1)[1] if "?" in raw_path else ""
    call = path[len(PREFIX):].strip("/")
    route = (method, call)
    try:
        if route == ("GET", "ping"):
            return _ok(base_url=server.base_url)
        if route == ("POST", "reset"):
            state.reset()
            return _ok()
        if route == ("POST", "seed"):
            applied = state.seed(_json_body(body, {}))
            return _ok(applied=applied)
        if route == ("GET", "state"):
            return _ok(state=state.dump())
        if route == ("GET", "requests"):
            return _requests(state, query)
        if route == ("POST", "requests/clear"):
            with state.lock:
                state.requests.clear()
            return _ok()
        if route == ("GET", "behavior"):
            with state.lock:
                return _ok(behaviors=copy.deepcopy(state.behaviors))
        if route == ("POST", "behavior"):
            given = behaviors.validate(_json_body(body))
            with state.lock:
                state.behaviors.append(given)
            return _ok(behavior=given)
        if route == ("POST", "behavior/clear"):
            given = _json_body(body, {}) or {}
            with state.lock:
                if given.get("path"):
                    target = normalize_path(given["path"]) if given["path"] != "*" else "*"
                    state.behaviors[:] = [b for b in state.behaviors if b["path"] != target]
                else:
                    state.behaviors.clear()
            return _ok()
        if route == ("POST", "deliver"):
            env = _json_body(body)
            with state.lock:
                state.deliver_message(env)
            return _ok()
    except (SeedError, behaviors.BehaviorError, ValueError, KeyError, TypeError) as exc:
        return _bad(400, str(exc))
    return _bad(404, "no control call %s /%s/%s" % (method, PREFIX, call))
