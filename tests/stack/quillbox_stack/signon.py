"""The sign-on pages of the web mail and OA sites.

The client opens "https://HOST/mailbox?PARAM" (web mail) or
"https://HOST/outerPostAction.do?actionType=9&p=PARAM" (OA) in a browser.
PARAM is standard Base64 of one RSA block (PKCS#1 v1.5) holding
"&u=ADDRESS&p=PASSWORD&t=SECONDS&f=quillbox", encrypted under the public
key of the deployment file. The service keeps the private key in its folder
(0600), decrypts the block, checks the address and password against its
mailboxes and the time against a short window, and answers with a small
page saying who signed in, or refuses.

The key pair and the decryption are the `openssl` command-line tool's,
called with argument vectors (never through a shell). Neither the parameter
nor its clear text is logged or recorded: both open the mailbox.
"""

import base64
import binascii
import html
import os
import subprocess
import time
import urllib.parse

from .wire import norm_address

OPENSSL = "openssl"
KEY_FILE = "signon-key.pem"
# The size the sites use: one 128-byte block, a 172-character parameter.
KEY_BITS = 1024
CLIENT_FLAG = "quillbox"
# A parameter is good this long after (and before, for clocks apart) its time.
LIFETIME_SECONDS = 600
MAIL_PATH = "mailbox"
OA_PATH = "outerPostAction.do"
OA_ACTION = "actionType=9"
PATHS = (MAIL_PATH, OA_PATH)


class SignOnError(RuntimeError):
    pass


def _openssl(args, stdin=b""):
    proc = subprocess.run([OPENSSL] + args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout


def make_key(folder):
    """The private key file of the folder (made once, 0600) and the public
    key's PEM text for the deployment file."""
    path = os.path.join(folder, KEY_FILE)
    if not os.path.exists(path):
        tmp = path + ".tmp"
        # Made only the owner's from the start: the key never exists readable by others.
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.close(fd)
        code, _ = _openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt",
                            "rsa_keygen_bits:%d" % KEY_BITS, "-out", tmp])
        if code != 0:
            os.remove(tmp)
            raise SignOnError("openssl could not make the sign-on key")
        os.chmod(tmp, 0o600)
        os.replace(tmp, path)
    code, public = _openssl(["pkey", "-in", path, "-pubout"])
    if code != 0:
        raise SignOnError("the sign-on key in %s cannot be read; remove it to make a new one"
                          % path)
    return path, public.decode("ascii")


def decrypt(key_file, parameter):
    """The clear text of a parameter, or None when it is no block of this key."""
    try:
        block = base64.b64decode(parameter.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        return None
    if not block:
        return None
    code, clear = _openssl(["pkeyutl", "-decrypt", "-inkey", key_file,
                            "-pkeyopt", "rsa_padding_mode:pkcs1"], block)
    if code != 0:
        return None
    try:
        return clear.decode("utf-8")
    except UnicodeDecodeError:
        return None


def read_clear_text(text):
    """(address, password, seconds, flag) of a clear text, or None. The
    pieces are read by position: the address up to the first "&p=", the
    password up to the last "&t=", which the flag follows."""
    if not text.startswith("&u="):
        return None
    rest = text[len("&u="):]
    address, sep, rest = rest.partition("&p=")
    if not sep:
        return None
    head, sep, flag_part = rest.rpartition("&f=")
    if not sep:
        return None
    password, sep, seconds = head.rpartition("&t=")
    if not sep or not seconds.isdigit():
        return None
    return address, password, int(seconds), flag_part


def parameter_of(path, raw_query):
    """The parameter of a sign-on address: the whole query of the web mail's,
    the "p" value of the OA's. Base64 is sent as it is; a browser may have
    percent-encoded some of it."""
    if path == MAIL_PATH:
        value = raw_query
    else:
        pairs = raw_query.split("&")
        if OA_ACTION not in pairs:
            return None
        values = [p[2:] for p in pairs if p.startswith("p=")]
        if len(values) != 1:
            return None
        value = values[0]
    # Only the percent escapes: a "+" of Base64 is no space here.
    return urllib.parse.unquote(value)


def check(state, key_file, path, raw_query, now=None):
    """(status, who, reason): 200 with the address signed in, or 403 with why."""
    parameter = parameter_of(path, raw_query)
    if not parameter:
        return 403, None, "no sign-on parameter"
    clear = decrypt(key_file, parameter)
    if clear is None:
        return 403, None, "the sign-on parameter is not signed with this service's key"
    pieces = read_clear_text(clear)
    if pieces is None:
        return 403, None, "the sign-on parameter is malformed"
    address, password, seconds, flag = pieces
    if flag != CLIENT_FLAG:
        return 403, None, "unknown client"
    now = time.time() if now is None else now
    if abs(now - seconds) > LIFETIME_SECONDS:
        return 403, None, "the sign-on parameter has expired"
    address = norm_address(address)
    with state.lock:
        box = state.mailboxes.get(address)
        known = isinstance(box, dict) and box.get("password") == password and password != ""
    if not known:
        return 403, None, "wrong address or password"
    return 200, address, None


PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{title}</title></head>
<body style="font-family: sans-serif; margin: 3em;">
<h1>{title}</h1>
<p>{text}</p>
<p style="color: #666;">Quillbox local service</p>
</body></html>
"""


def page(state, key_file, path, raw_query, now=None):
    """(status, html bytes) of a request for a sign-on page."""
    site = "web mail" if path == MAIL_PATH else "office site"
    if key_file is None:
        status, who, reason = 404, None, "this service has no sign-on key"
    else:
        status, who, reason = check(state, key_file, path, raw_query, now)
    if status == 200:
        title = "Signed in"
        text = "Signed in to the %s as %s." % (site, html.escape(who))
    else:
        title = "Sign-on refused"
        text = "The %s refused the sign-on: %s." % (site, html.escape(reason))
    return status, PAGE.format(title=title, text=text).encode("utf-8")
