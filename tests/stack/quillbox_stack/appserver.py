"""The HTTPS app server: request parsing, checks, recording and dispatch.

One listener serves both the client API and the control API (under
/__control/). Every client request is recorded, decoded, before anything
can refuse it, so tests can always see what the client sent.
"""

import time
import zlib

from . import behaviors, control, https, oauth, signon
from . import directory as directory_mod
from .endpoints import BY_PATH, Fail, Raw, Request
from .wire import (CODE_AUTH, CODE_BAD_VALUE, CODE_MISSING_KEY, decode_form, failure,
                   first_values, is_normalized, json_bytes, normalize_path, pairs_to_keys)

FORM_TYPE = "application/x-www-form-urlencoded"


class Response:
    def __init__(self, status, body, content_type, compressed=False):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.compressed = compressed
        # Faulty transfers (behaviours): pieces written in place of the body, sent
        # chunked or under a Content-Length of their own, and a connection closed
        # after them.
        self.pieces = None
        self.chunked = False
        self.declared_length = None
        self.close_after = False


def _json_response(obj, status=200):
    return Response(status, json_bytes(obj), "application/json")


def _check_keys(ep, keys, problems):
    """Wire-format deviations that a lenient server would let through are
    recorded as problems; tests assert there are none."""
    for key, value in keys.items():
        if isinstance(value, list):
            problems.append("key %s sent %d times" % (key, len(value)))
    unexpected = sorted(set(keys) - ep.known_keys())
    if unexpected:
        problems.append("unexpected keys: %s" % ", ".join(unexpected))
    values = first_values(keys)
    for key in ep.normalized:
        if key in values and not is_normalized(values[key]):
            problems.append("key %s not in normal form: %r" % (key, values[key]))
    for key, allowed in ep.expect.items():
        if key in values and values[key] not in allowed:
            problems.append("key %s is %r, expected %s" % (key, values[key], " or ".join(allowed)))


def _process(state, ep, method, media_type, body, keys, problems):
    """Run the checks a real server makes, then the handler. Holds the lock."""
    if method != ep.method:
        return _json_response(failure(ep.form, CODE_BAD_VALUE, "use %s" % ep.method), 405)
    if method == "POST" and body and media_type != FORM_TYPE:
        return _json_response(failure(ep.form, CODE_BAD_VALUE,
                                      "content type must be %s" % FORM_TYPE), 415)
    _check_keys(ep, keys, problems)
    values = first_values(keys)
    missing = [k for k in ep.required if k not in values]
    if missing:
        return _json_response(failure(ep.form, CODE_MISSING_KEY, "missing keys: %s" % ", ".join(missing)))
    empty = [k for k in ep.nonempty if k in values and values[k] == ""]
    if empty:
        return _json_response(failure(ep.form, CODE_MISSING_KEY, "empty keys: %s" % ", ".join(empty)))
    user = None
    if ep.auth in ("common", "dp"):
        user = state.device_user(values["d"], values["p"])
        if user is None:
            return _json_response(failure(ep.form, CODE_AUTH, "device user not authenticated"))
    try:
        reply = ep.handler(Request(ep, values, state, user))
    except Fail as f:
        reply = failure(ep.form, f.code, f.error)
    if isinstance(reply, Raw):
        return Response(200, reply.body, reply.content_type, reply.compressed)
    return _json_response(reply)


def _shaped(ep, behavior):
    """The answer of a behaviour that replaces the endpoint altogether."""
    mode = behavior["mode"]
    if mode == "fail":
        status = behavior["status"]
        return _json_response({"result": False, "code": status, "error": "injected failure"}, status)
    if mode == "nonjson":
        return Response(200, behavior["body"].encode("utf-8"), behavior["content_type"])
    if mode == "code":
        reply = failure(ep.form if ep else "bool", behavior["code"], behavior["error"])
        if "result" in behavior:
            reply["result"] = behavior["result"]
        return _json_response(reply)
    if mode == "waiting":
        return _json_response(directory_mod.waiting_reply(
            behavior.get("result", directory_mod.WAITING_RESULT)))
    if mode == "huge":
        resp = Response(200, b"", behavior.get("content_type", "application/json"))
        resp.pieces = behaviors.huge_pieces(behavior["bytes"])
        resp.chunked = behavior["chunked"]
        resp.declared_length = behavior["bytes"]
        return resp
    return None


def _reshape(resp, behavior):
    """Behaviours that keep the endpoint's answer but change its form."""
    mode = behavior["mode"]
    if mode == "patch" and not resp.compressed:
        resp.body = behaviors.patched(resp.body, behavior)
    if mode == "zlib":
        if not resp.compressed:
            resp.body = zlib.compress(resp.body)
            resp.compressed = True
        resp.content_type = behavior["content_type"]
    elif "content_type" in behavior:
        resp.content_type = behavior["content_type"]
    if mode == "drip":
        resp.pieces = behaviors.drip_pieces(resp.body, behavior["interval"])
    elif mode == "cut":
        sent = min(behavior.get("bytes", len(resp.body) // 2), max(len(resp.body) - 1, 0))
        resp.pieces = (resp.body[:sent],)
        resp.close_after = True
    return resp


def _answer(state, ep, method, media_type, body, keys, problems, authorization):
    """The endpoint's own answer. Holds the lock."""
    if isinstance(ep, oauth.Endpoint):
        status, reply = ep.answer(state, method, media_type, keys, authorization)
        return _json_response(reply, status)
    return _process(state, ep, method, media_type, body, keys, problems)


def handle_client(state, method, raw_path, content_type, body, authorization=None):
    path = normalize_path(raw_path)
    query = raw_path.split("?", 1)[1] if "?" in raw_path else ""
    media_type = (content_type or "").split(";", 1)[0].strip().lower()
    problems = []
    if any(b > 0x7F for b in body) or any(ord(c) > 0x7F for c in query):
        problems.append("form data holds characters that are not percent-encoded")
    if "charset=" in (content_type or "").lower() and "utf-8" not in content_type.lower():
        problems.append("form charset is not UTF-8: %s" % content_type)
    body_text = body.decode("utf-8", "replace")
    query_keys = pairs_to_keys(decode_form(query))
    if method == "GET":
        keys = query_keys
        raw = query
    else:
        keys = pairs_to_keys(decode_form(body_text)) if media_type in (FORM_TYPE, "") else {}
        raw = body_text
        if query_keys:
            problems.append("%s with a query string" % method)

    with state.lock:
        record = {"seq": len(state.requests) + 1, "time": time.time(), "method": method,
                  "path": path, "raw_path": raw_path, "content_type": content_type or "",
                  "keys": keys, "raw": raw, "problems": problems, "status": None}
        if method != "GET" and query_keys:
            record["query_keys"] = query_keys
        if authorization:
            # The scheme only: the credentials stay out of the record.
            record["authorization"] = authorization.split(" ", 1)[0]
        state.requests.append(record)
        ep = BY_PATH.get(path) or oauth.BY_PATH.get(path)
        behavior = behaviors.take(state, path) if ep else None
        if behavior:
            record["behavior"] = behavior["mode"]

    if ep is None:
        resp = _json_response({"result": False, "code": 404, "error": "no such endpoint: %s" % path}, 404)
    else:
        if behavior and behavior["seconds"]:
            time.sleep(behavior["seconds"])
        resp = _shaped(ep, behavior) if behavior else None
        if resp is None:
            with state.lock:
                resp = _answer(state, ep, method, media_type, body, keys, problems,
                               authorization)
            if behavior:
                resp = _reshape(resp, behavior)
        elif "content_type" in behavior and behavior["mode"] != "nonjson":
            resp.content_type = behavior["content_type"]
    with state.lock:
        record["status"] = resp.status
    return resp


class Handler(https.Handler):
    server_version = "QuillboxStack/1"

    def _read_body(self):
        length = self.content_length()
        if length is None:
            return None
        return self.rfile.read(length) if length else b""

    def _send(self, resp):
        self.send_response(resp.status)
        self.send_header("Content-Type", resp.content_type)
        if resp.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            length = len(resp.body) if resp.declared_length is None else resp.declared_length
            self.send_header("Content-Length", str(length))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command == "HEAD":
            return
        if resp.pieces is None:
            self.wfile.write(resp.body)
            return
        # Written as made: a huge answer never sits in memory, a dripping one
        # shows each byte as it comes. A client that goes away ends the loop
        # with an error the server keeps quiet about.
        for piece in resp.pieces:
            if not piece:
                continue
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if resp.chunked else piece)
            self.wfile.flush()
        if resp.chunked:
            self.wfile.write(b"0\r\n\r\n")
        if resp.close_after:
            self.close_connection = True

    def _dispatch(self):
        body = self._read_body()
        if body is None:
            self.close_connection = True
            self._send(_json_response({"ok": False, "error": "bad or missing Content-Length"}, 400))
            return
        path = normalize_path(self.path)
        if path == control.PREFIX or path.startswith(control.PREFIX + "/"):
            status, obj = control.handle(self.server, self.command, self.path, body)
            resp = _json_response(obj, status)
        elif path in signon.PATHS and self.command in ("GET", "HEAD"):
            # A browser's page, not an API call: its parameter opens the mailbox, so the
            # request is not recorded.
            query = self.path.split("?", 1)[1] if "?" in self.path else ""
            status, page = signon.page(self.server.state, self.server.sign_on_key, path, query)
            resp = Response(status, page, "text/html; charset=utf-8")
        else:
            resp = handle_client(self.server.state, self.command, self.path,
                                 self.headers.get("Content-Type"), body,
                                 self.headers.get("Authorization"))
        # Before the answer: a client that got it finds the change kept.
        if self.server.after_request is not None:
            self.server.after_request()
        self._send(resp)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _dispatch


class AppServer(https.Server):
    handler_class = Handler
    # Called after every request, before its answer is sent (the local
    # service keeps its state on disk and tells the broker of new accounts).
    after_request = None
    # The private key file of the sign-on pages (none: they answer 404).
    sign_on_key = None

    @property
    def base_url(self):
        return "https://127.0.0.1:%d/" % self.port
