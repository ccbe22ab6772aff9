"""Failure injection: per-path behaviours set through the control API.

A behaviour changes how one endpoint path (or "*" for every client path)
answers: an HTTP error, a delay, a body that is not JSON, an odd content
type, a zlib body, an error envelope, or the directory's "waiting" answer.
Behaviours are kept in the order they were set; the first one whose path
matches is used, and one marked "once" is dropped after that use.
"""

from .wire import normalize_path

MODES = ("fail", "delay", "nonjson", "html-json", "png", "zlib", "code", "waiting")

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
             "content_type", "result"}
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


def take(state, path):
    """The behaviour for a request to `path`, or None. Call with the lock."""
    for i, b in enumerate(state.behaviors):
        if b["path"] == "*" or b["path"] == path:
            if b["once"]:
                del state.behaviors[i]
            return b
    return None
