"""Failure injection: per-path behaviours set through the control API.

A behaviour changes how one endpoint path (or "*" for every client path)
answers: an HTTP error, a delay, a body that is not JSON, an odd content
type, a zlib body, an error envelope, the directory's "waiting" answer, the
normal answer with some of its top-level keys dropped or changed, or a
faulty transfer: an answer that drips in one byte at a time, a huge answer
streamed without being held in memory, or one cut short.
Behaviours are kept in the order they were set; the first one whose path
matches is used, and one marked "once" is dropped after that use.
"""

import json
import time

from .wire import normalize_path

MODES = ("fail", "delay", "nonjson", "html-json", "png", "zlib", "code", "waiting",
         "drip", "huge", "cut", "patch")

# The huge answer is a JSON object of exactly the asked size: this frame around a
# run of "x".
HUGE_HEAD = b'{"result": true, "pad": "'
HUGE_TAIL = b'"}'
HUGE_DEFAULT_BYTES = 1536 * 1024 * 1024
HUGE_MAX_BYTES = 1 << 40
HUGE_BLOCK = 64 * 1024

DEFAULT_CONTENT_TYPES = {
    "nonjson": "text/plain",
    "html-json": "text/html",
    "png": "image/png",
    "zlib": "application/octet-stream",
}


class BehaviorError(ValueError):
    pass


def validate(given):
    """Check a behaviour from the control API and fill its defaults."""
    if not isinstance(given, dict):
        raise BehaviorError("a behaviour is a JSON object")
    path = given.get("path")
    mode = given.get("mode")
    if not isinstance(path, str) or not path:
        raise BehaviorError("\"path\" is required")
    if mode not in MODES:
        raise BehaviorError("\"mode\" must be one of: %s" % ", ".join(MODES))
    known = {"path", "mode", "once", "seconds", "status", "code", "error", "body",
             "content_type", "result", "interval", "bytes", "chunked", "drop", "set"}
    unknown = set(given) - known
    if unknown:
        raise BehaviorError("unknown behaviour keys: %s" % ", ".join(sorted(unknown)))
    b = {"path": "*" if path == "*" else normalize_path(path), "mode": mode,
         "once": bool(given.get("once", False))}
    seconds = given.get("seconds", 1.0 if mode == "delay" else 0.0)
    if not isinstance(seconds, (int, float)) or seconds < 0 or seconds > 600:
        raise BehaviorError("\"seconds\" must be a number from 0 to 600")
    b["seconds"] = float(seconds)
    if mode == "fail":
        status = given.get("status", 500)
        if not isinstance(status, int) or not 100 <= status <= 599:
            raise BehaviorError("\"status\" must be an HTTP status")
        b["status"] = status
    if mode == "code":
        if not isinstance(given.get("code", 0), int):
            raise BehaviorError("\"code\" must be an integer")
        b["code"] = given.get("code", 1)
        b["error"] = str(given.get("error", "injected error"))
    if mode == "nonjson":
        b["body"] = str(given.get("body", "<html><body>not json</body></html>"))
    if mode == "drip":
        interval = given.get("interval", 0.5)
        if not isinstance(interval, (int, float)) or isinstance(interval, bool) \
                or not 0 < interval <= 60:
            raise BehaviorError("\"interval\" must be a number of seconds above 0, at most 60")
        b["interval"] = float(interval)
    elif "interval" in given:
        raise BehaviorError("\"interval\" applies to the drip mode")
    if mode == "huge":
        size = given.get("bytes", HUGE_DEFAULT_BYTES)
        low = len(HUGE_HEAD) + len(HUGE_TAIL)
        if not _is_int(size) or not low <= size <= HUGE_MAX_BYTES:
            raise BehaviorError("\"bytes\" must be an integer from %d to %d" % (low, HUGE_MAX_BYTES))
        b["bytes"] = size
        if not isinstance(given.get("chunked", False), bool):
            raise BehaviorError("\"chunked\" must be true or false")
        b["chunked"] = given.get("chunked", False)
    elif "chunked" in given:
        raise BehaviorError("\"chunked\" applies to the huge mode")
    if mode == "cut":
        if "bytes" in given:
            if not _is_int(given["bytes"]) or given["bytes"] < 0:
                raise BehaviorError("\"bytes\" must be a count of bytes")
            b["bytes"] = given["bytes"]
    elif "bytes" in given and mode != "huge":
        raise BehaviorError("\"bytes\" applies to the huge and cut modes")
    if mode == "patch":
        drop = given.get("drop", [])
        changed = given.get("set", {})
        if not isinstance(drop, list) or not all(isinstance(k, str) for k in drop):
            raise BehaviorError("\"drop\" must be a list of keys")
        if not isinstance(changed, dict):
            raise BehaviorError("\"set\" must be a JSON object")
        if not drop and not changed:
            raise BehaviorError("the patch mode needs \"drop\" or \"set\"")
        b["drop"] = list(drop)
        b["set"] = dict(changed)
    elif "drop" in given or "set" in given:
        raise BehaviorError("\"drop\" and \"set\" apply to the patch mode")
    if "result" in given:
        if mode not in ("code", "waiting"):
            raise BehaviorError("\"result\" applies to the code and waiting modes")
        b["result"] = given["result"]
    if "content_type" in given:
        if not isinstance(given["content_type"], str):
            raise BehaviorError("\"content_type\" must be text")
        b["content_type"] = given["content_type"]
    elif mode in DEFAULT_CONTENT_TYPES:
        b["content_type"] = DEFAULT_CONTENT_TYPES[mode]
    return b


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def drip_pieces(body, interval):
    """The body one byte at a time, `interval` seconds apart."""
    for i in range(len(body)):
        if i:
            time.sleep(interval)
        yield body[i:i + 1]


def huge_pieces(size):
    """A JSON object of exactly `size` bytes, made as it is sent."""
    yield HUGE_HEAD
    left = size - len(HUGE_HEAD) - len(HUGE_TAIL)
    block = b"x" * HUGE_BLOCK
    while left > 0:
        piece = block if left >= len(block) else block[:left]
        left -= len(piece)
        yield piece
    yield HUGE_TAIL


def take(state, path):
    """The behaviour for a request to `path`, or None. Call with the lock."""
    for i, b in enumerate(state.behaviors):
        if b["path"] == "*" or b["path"] == path:
            if b["once"]:
                del state.behaviors[i]
            return b
    return None


def patched(body, behavior):
    """The JSON answer with the behaviour's keys dropped, then its "set" keys written; an
    answer that is not a JSON object is left as it is."""
    try:
        reply = json.loads(body)
    except ValueError:
        return body
    if not isinstance(reply, dict):
        return body
    for key in behavior["drop"]:
        reply.pop(key, None)
    reply.update(behavior["set"])
    return json.dumps(reply, ensure_ascii=False).encode("utf-8")
