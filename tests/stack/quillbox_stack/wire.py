"""Wire helpers: form decoding, path normalisation and reply envelopes."""

import json
import re
import urllib.parse

# Error codes of this server. The client only gives meaning to 1 (mail
# settings), 2001 (mailbox already added) and 3002 (directory switched off);
# the rest are ours and only have to be non-zero and stable for tests.
CODE_AUTH = 1001          # device user unknown or wrong "p"
CODE_MISSING_KEY = 1002   # a required key is absent or empty
CODE_BAD_VALUE = 1003     # a key holds a value the call cannot use
CODE_NOT_FOUND = 1004     # mailbox, group, message ... unknown
CODE_NOT_ALLOWED = 1005   # the acting user may not do this
CODE_BAD_PASSWORD = 1006  # wrong mailbox password (account-service check)
CODE_ALREADY_ADDED = 2001 # mailbox already registered with this device user

# Result forms. Each endpoint's success test decides which form its
# "result" takes, so replies are written the way the client reads them.
RESULT_BOOL = "bool"        # tested as a boolean
RESULT_ONE = "one"          # tested as an integer equal to 1
RESULT_NONZERO = "nonzero"  # tested as a non-zero integer
RESULT_NONE = "none"        # not tested: we still send a boolean


def result_value(form, ok):
    if form in (RESULT_ONE, RESULT_NONZERO):
        return 1 if ok else 0
    return bool(ok)


def success(form, **fields):
    reply = {"result": result_value(form, True)}
    reply.update(fields)
    return reply


def failure(form, code, error):
    return {"result": result_value(form, False), "code": int(code), "error": str(error)}


_SLASHES = re.compile(r"/+")


def normalize_path(raw_path):
    """'//chat/get_notice?x=1' and 'chat/get_notice' name the same endpoint.

    The client writes some paths with a leading '/' against a base URL that
    already ends in '/', so doubled slashes are expected."""
    path = raw_path.split("?", 1)[0].split("#", 1)[0]
    path = urllib.parse.unquote(path)
    path = _SLASHES.sub("/", path).strip("/")
    return path


def decode_form(text):
    """Decode an application/x-www-form-urlencoded text.

    A literal '+' is a space (the client sends a real plus as %2B); percent
    escapes are UTF-8. Returns an ordered list of (key, value) pairs."""
    if not text:
        return []
    return urllib.parse.parse_qsl(text, keep_blank_values=True,
                                  encoding="utf-8", errors="replace")


def pairs_to_keys(pairs):
    """Pairs to a dict: a key sent once maps to its text, a repeated key to
    the list of its texts in order."""
    keys = {}
    for k, v in pairs:
        if k in keys:
            if isinstance(keys[k], list):
                keys[k].append(v)
            else:
                keys[k] = [keys[k], v]
        else:
            keys[k] = v
    return keys


def first_values(keys):
    """The handlers read one value per key: the first one when repeated."""
    return {k: (v[0] if isinstance(v, list) else v) for k, v in keys.items()}


def norm_address(text):
    """The client's normal form of an address: lower-cased, then trimmed of
    white space and line breaks."""
    return (text or "").lower().strip(" \t\r\n\f\v\u00a0\u2028\u2029")


def is_normalized(text):
    return text == norm_address(text)


def split_list(text):
    """A list parameter is its elements joined by ','; the empty text is an
    empty list."""
    if not text:
        return []
    return [item for item in text.split(",")]


def json_bytes(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def json_copy(obj):
    """A deep copy in JSON's own types, so a reply never shares (or leaks
    sets and tuples of) the state it was made from."""
    return json.loads(json.dumps(obj))


def parse_flag(text):
    """'1' / '0' flags; anything else is None so the caller can refuse it."""
    if text == "1":
        return True
    if text == "0":
        return False
    return None


# Numbers travel as plain decimal text. A server that reads them as such takes
# "1.7e+12" for 1 or refuses it, so exponents, "nan" and "inf" are refused here.
DECIMAL = re.compile(r"-?[0-9]+(\.[0-9]+)?")


def parse_number(text):
    if not isinstance(text, str) or not DECIMAL.fullmatch(text):
        return None
    return float(text)


def parse_int(text):
    value = parse_number(text)
    if value is None or value != int(value):
        return None
    return int(value)
