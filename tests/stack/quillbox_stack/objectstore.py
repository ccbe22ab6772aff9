"""Stand-in of the OSS-style object store: one bucket served from a folder.

Path-style addresses (https://127.0.0.1:PORT/BUCKET/KEY) on its own HTTPS
port. It checks what the real service checks:

- version-1 request signatures: "OSS <key id>:<signature>" in Authorization,
  HMAC-SHA1 over verb, Content-MD5, Content-Type, Date, the canonical
  x-oss- headers and "/bucket/key" plus the signed sub-resources;
- the Date header within 15 minutes of its own clock;
- signed GET addresses (OSSAccessKeyId, Expires in the future, Signature);
- Content-MD5 of bodies, part numbers 1..10000, part order and sizes at
  completion.

Operations: HEAD, PUT, GET and DELETE of objects; initiate, upload part,
list parts, complete and abort of multipart uploads. Failures (HTTP errors,
delays, slow or corrupted bodies, dropped connections) and the clock are
set through its own control API under /__control/ on the same port.
"""

import base64
import copy
import email.utils
import hashlib
import hmac
import json
import os
import secrets
import shutil
import socket
import string
import threading
import time
import urllib.parse
import uuid
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from . import https

PREFIX = "__control"
SKEW_LIMIT_SECONDS = 15 * 60
MIN_PART_SIZE = 100 * 1024
MAX_PART_NUMBER = 10000
MAX_BODY = 2 * 1024 * 1024 * 1024
MAX_CONTROL_BODY = 64 * 1024 * 1024
DRAIN_LIMIT = 64 * 1024 * 1024
CHUNK = 64 * 1024
LIST_PARTS_DEFAULT = 1000
KEY_ID_LENGTH = 16
SECRET_LENGTH = 30

# Query parameters that are part of the signed resource.
SUBRESOURCES = {
    "acl", "uploads", "location", "cors", "logging", "website", "referer", "lifecycle",
    "delete", "append", "tagging", "objectMeta", "uploadId", "partNumber", "security-token",
    "position", "img", "style", "styleName", "replication", "replicationProgress",
    "replicationLocation", "cname", "bucketInfo", "comp", "qos", "live", "status", "vod",
    "startTime", "endTime", "symlink", "x-oss-process", "response-content-type",
    "response-content-language", "response-expires", "response-cache-control",
    "response-content-disposition", "response-content-encoding", "udf", "restore",
}
URL_SIGNATURE_KEYS = {"OSSAccessKeyId", "Expires", "Signature"}

OPS = ("head", "get", "put", "delete", "initiate", "upload_part", "list_parts", "complete",
       "abort", "*")
MODES = ("fail", "delay", "slow", "corrupt", "drop")


# ------------------------------------------------------------------ signing

def make_credentials(key_id=None, secret=None):
    """Access key id (16 letters and digits) and secret (30), made fresh at
    start-up unless given."""
    alphabet = string.ascii_letters + string.digits
    if not key_id:
        key_id = "".join(secrets.choice(alphabet) for _ in range(KEY_ID_LENGTH))
    if not secret:
        secret = "".join(secrets.choice(alphabet) for _ in range(SECRET_LENGTH))
    return key_id, secret


def sign(secret, text):
    digest = hmac.new(secret.encode("utf-8"), text.encode("utf-8"), hashlib.sha1).digest()
    return base64.b64encode(digest).decode("ascii")


def canonical_oss_headers(headers):
    """'x-oss-' headers, lower-cased names, sorted, one 'name:value\\n' each."""
    found = {}
    for name, value in headers:
        lower = name.lower()
        if lower.startswith("x-oss-"):
            found[lower] = value.strip()
    return "".join("%s:%s\n" % (k, found[k]) for k in sorted(found))


def canonical_resource(bucket, key, query_pairs):
    resource = "/%s/%s" % (bucket, key)
    subs = sorted((k, v) for k, v in query_pairs if k in SUBRESOURCES)
    if subs:
        resource += "?" + "&".join(k if v == "" else "%s=%s" % (k, v) for k, v in subs)
    return resource


def string_to_sign(verb, content_md5, content_type, date, oss_headers, resource):
    return "%s\n%s\n%s\n%s\n%s%s" % (verb, content_md5, content_type, date, oss_headers, resource)


def http_date(seconds):
    return email.utils.formatdate(seconds, usegmt=True)


def md5_base64_of_hex(md5_hex):
    return base64.b64encode(bytes.fromhex(md5_hex)).decode("ascii")


def md5_etag(md5_hex):
    """The ETag of a body stored in one piece (an object or a part)."""
    return '"%s"' % md5_hex.upper()


# -------------------------------------------------------------------- store

class StoreError(Exception):
    def __init__(self, status, code, message, **extra):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.extra = extra


def _object_name(key):
    # Keys are never used as paths: quoting every "/" and "." keeps any key
    # inside the folder.
    return urllib.parse.quote(key, safe="").replace(".", "%2E")


class Store:
    """Objects and multipart uploads in a folder. Call with the state lock
    for anything that changes the index; bodies are streamed outside it."""

    def __init__(self, root):
        self.root = root
        self.objects_dir = os.path.join(root, "objects")
        self.uploads_dir = os.path.join(root, "uploads")
        self.tmp_dir = os.path.join(root, "tmp")
        self.clear()

    def clear(self):
        for d in (self.objects_dir, self.uploads_dir, self.tmp_dir):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d, exist_ok=True)

    def _paths(self, key):
        base = os.path.join(self.objects_dir, _object_name(key))
        return base + ".data", base + ".json"

    def meta(self, key):
        _, meta_path = self._paths(key)
        try:
            with open(meta_path, "r", encoding="utf-8") as f:
                return json.load(f)
        except OSError:
            return None

    def data_path(self, key):
        return self._paths(key)[0]

    def temp_file(self):
        return os.path.join(self.tmp_dir, uuid.uuid4().hex)

    def commit(self, key, temp_path, size, md5_hex, etag, content_type, disposition, now):
        data_path, meta_path = self._paths(key)
        os.replace(temp_path, data_path)
        meta = {"key": key, "size": size, "md5": md5_hex, "etag": etag,
                "content_type": content_type, "content_disposition": disposition,
                "last_modified": now}
        with open(meta_path, "w", encoding="utf-8") as f:
            json.dump(meta, f)
        return meta

    def delete(self, key):
        for p in self._paths(key):
            try:
                os.remove(p)
            except OSError:
                pass

    def list(self):
        out = []
        for name in sorted(os.listdir(self.objects_dir)):
            if name.endswith(".json"):
                with open(os.path.join(self.objects_dir, name), "r", encoding="utf-8") as f:
                    out.append(json.load(f))
        return sorted(out, key=lambda m: m["key"])

    # Multipart uploads: uploads/<id>/upload.json and one file per part.
    def _upload_dir(self, upload_id):
        if not upload_id or not all(c in string.hexdigits for c in upload_id):
            return None
        return os.path.join(self.uploads_dir, upload_id)

    def initiate(self, key, content_type, disposition, now):
        upload_id = uuid.uuid4().hex.upper()
        d = self._upload_dir(upload_id)
        os.makedirs(d)
        with open(os.path.join(d, "upload.json"), "w", encoding="utf-8") as f:
            json.dump({"key": key, "upload_id": upload_id, "initiated": now,
                       "content_type": content_type, "content_disposition": disposition,
                       "parts": {}}, f)
        return upload_id

    def upload(self, upload_id, key):
        d = self._upload_dir(upload_id)
        if d is None or not os.path.isdir(d):
            raise StoreError(404, "NoSuchUpload", "The specified upload does not exist.")
        with open(os.path.join(d, "upload.json"), "r", encoding="utf-8") as f:
            up = json.load(f)
        if key is not None and up["key"] != key:
            raise StoreError(404, "NoSuchUpload", "The upload belongs to another key.")
        return up

    def _save_upload(self, up):
        d = self._upload_dir(up["upload_id"])
        with open(os.path.join(d, "upload.json"), "w", encoding="utf-8") as f:
            json.dump(up, f)

    def part_path(self, upload_id, number):
        return os.path.join(self._upload_dir(upload_id), "%d.part" % number)

    def add_part(self, up, number, temp_path, size, md5_hex, now):
        os.replace(temp_path, self.part_path(up["upload_id"], number))
        up["parts"][str(number)] = {"number": number, "size": size, "md5": md5_hex,
                                    "etag": md5_etag(md5_hex), "last_modified": now}
        self._save_upload(up)
        return up["parts"][str(number)]

    def remove_upload(self, upload_id):
        d = self._upload_dir(upload_id)
        if d:
            shutil.rmtree(d, ignore_errors=True)

    def uploads(self):
        out = []
        for name in sorted(os.listdir(self.uploads_dir)):
            try:
                up = self.upload(name, None)
            except StoreError:
                continue
            out.append({"upload_id": up["upload_id"], "key": up["key"],
                        "parts": sorted(int(n) for n in up["parts"])})
        return out


# ------------------------------------------------------------------ state

class ObjectStoreState:
    def __init__(self, root, bucket, key_id, secret):
        self.lock = threading.RLock()
        self.bucket = bucket
        self.key_id = key_id
        self.secret = secret
        self.store = Store(root)
        self.requests = []
        self.behaviors = []
        self.fixed_now = None
        self.offset = 0.0
        # Set on reset so requests held by a delay let go at once.
        self.wake = threading.Event()

    def now(self):
        with self.lock:
            base = self.fixed_now if self.fixed_now is not None else time.time()
            return base + self.offset

    def reset(self):
        with self.lock:
            self.store.clear()
            self.requests.clear()
            self.behaviors.clear()
            self.fixed_now = None
            self.offset = 0.0
            self.wake_all()

    def wake_all(self):
        """Lets go of every request held by a delay. Call with the lock."""
        self.wake.set()
        self.wake = threading.Event()

    def take_behavior(self, op, key):
        with self.lock:
            for i, b in enumerate(self.behaviors):
                if b["op"] not in ("*", op):
                    continue
                if b.get("key") not in (None, key):
                    continue
                if b["after"]:
                    b["after"] -= 1
                    continue
                if b["count"]:
                    b["count"] -= 1
                    if b["count"] == 0:
                        del self.behaviors[i]
                return dict(b)
        return None


def validate_behavior(given):
    if not isinstance(given, dict):
        raise ValueError("a behaviour is a JSON object")
    known = {"op", "mode", "status", "seconds", "rate", "count", "key", "after"}
    unknown = set(given) - known
    if unknown:
        raise ValueError("unknown behaviour keys: %s" % ", ".join(sorted(unknown)))
    op = given.get("op", "*")
    mode = given.get("mode")
    if op not in OPS:
        raise ValueError("\"op\" must be one of: %s" % ", ".join(OPS))
    if mode not in MODES:
        raise ValueError("\"mode\" must be one of: %s" % ", ".join(MODES))
    b = {"op": op, "mode": mode, "key": given.get("key")}
    count = given.get("count", 0)
    if not isinstance(count, int) or count < 0:
        raise ValueError("\"count\" must be a whole number, 0 for always")
    b["count"] = count
    after = given.get("after", 0)
    if not isinstance(after, int) or after < 0:
        raise ValueError("\"after\" must be a whole number of matching requests to let through")
    b["after"] = after
    status = given.get("status", 500)
    if not isinstance(status, int) or not 100 <= status <= 599:
        raise ValueError("\"status\" must be an HTTP status")
    b["status"] = status
    seconds = given.get("seconds", 1.0 if mode == "delay" else 0.0)
    if not isinstance(seconds, (int, float)) or not 0 <= seconds <= 600:
        raise ValueError("\"seconds\" must be a number from 0 to 600")
    b["seconds"] = float(seconds)
    rate = given.get("rate", 64 * 1024)
    if not isinstance(rate, int) or rate <= 0:
        raise ValueError("\"rate\" must be a positive number of bytes per second")
    b["rate"] = rate
    return b


# ---------------------------------------------------------------- replies

def error_xml(code, message, request_id, **extra):
    parts = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>",
             "<Code>%s</Code>" % escape(code), "<Message>%s</Message>" % escape(message),
             "<RequestId>%s</RequestId>" % request_id, "<HostId>127.0.0.1</HostId>"]
    for k, v in extra.items():
        parts.append("<%s>%s</%s>" % (k, escape(str(v)), k))
    parts.append("</Error>")
    return "".join(parts).encode("utf-8")


def result_xml(root, fields, children=()):
    parts = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%s>" % root]
    for k, v in fields:
        parts.append("<%s>%s</%s>" % (k, escape(str(v)), k))
    for child_name, child_fields in children:
        parts.append("<%s>" % child_name)
        for k, v in child_fields:
            parts.append("<%s>%s</%s>" % (k, escape(str(v)), k))
        parts.append("</%s>" % child_name)
    parts.append("</%s>" % root)
    return "".join(parts).encode("utf-8")


class Dropped(Exception):
    """The behaviour closes the connection without an answer."""


# ---------------------------------------------------------------- handler

class Handler(https.Handler):
    server_version = "QuillboxObjectStore/1"
    max_body = MAX_BODY

    # -- plumbing

    @property
    def state(self):
        return self.server.state

    def _drain(self):
        """Reads an unread body before an error answer, so the client sees the
        answer rather than a reset connection."""
        if self._body_read:
            return
        self._body_read = True
        length = self.content_length()
        if length and length <= DRAIN_LIMIT:
            try:
                self._read_body_to(None, length)
            except (OSError, ConnectionError):
                pass

    def _read_body_to(self, out, length, rate=None):
        """Streams the request body into a file object; returns (size, md5)."""
        self._body_read = True
        digest = hashlib.md5()
        left = length
        step = CHUNK if rate is None else max(1, min(CHUNK, rate // 10))
        while left > 0:
            chunk = self.rfile.read(min(step, left))
            if not chunk:
                raise ConnectionError("body ended early")
            digest.update(chunk)
            if out is not None:
                out.write(chunk)
            left -= len(chunk)
            if rate is not None:
                time.sleep(len(chunk) / rate)
        return length, digest.hexdigest()

    def _read_small_body(self, length):
        if length > MAX_CONTROL_BODY:
            raise StoreError(400, "EntityTooLarge", "body too large")
        self._body_read = True
        return self.rfile.read(length) if length else b""

    def _send(self, status, body=b"", content_type="application/xml", headers=None,
              length=None):
        self.send_response(status)
        rid = self._request_id
        self.send_header("x-oss-request-id", rid)
        self.send_header("Date", http_date(time.time()))
        if body or content_type:
            self.send_header("Content-Type", content_type)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def _error(self, status, code, message, **extra):
        body = b"" if self.command == "HEAD" else error_xml(code, message, self._request_id,
                                                               **extra)
        self._send(status, body, "application/xml", length=len(body))

    # -- dispatch

    def _dispatch(self):
        self._request_id = uuid.uuid4().hex.upper()[:24]
        raw_path = self.path
        path_part, _, query = raw_path.partition("?")
        segments = path_part.lstrip("/").split("/", 1)
        if segments[0] == PREFIX:
            self._control(segments[1] if len(segments) > 1 else "", query)
            return
        self._record = None
        self._body_read = False
        try:
            self._client(path_part, query)
        except StoreError as e:
            self._drain()
            self.close_connection = True
            self._error(e.status, e.code, e.message, **e.extra)
            record = self._record
            if record is not None:
                with self.state.lock:
                    record["status"] = e.status
                    record["error"] = e.code
        except Dropped:
            self.close_connection = True
            record = self._record
            if record is not None:
                with self.state.lock:
                    record["status"] = "dropped"
            try:
                self.request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = _dispatch

    def _client(self, path_part, query):
        state = self.state
        path = urllib.parse.unquote(path_part)
        if not path.startswith("/"):
            raise StoreError(400, "InvalidURI", "path must start with /")
        bucket, _, key = path[1:].partition("/")
        pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
        qdict = dict(pairs)
        op = self._operation(qdict)
        with state.lock:
            record = {"seq": len(state.requests) + 1, "time": time.time(),
                      "method": self.command, "op": op, "bucket": bucket, "key": key,
                      "query": sorted(k for k, _ in pairs),
                      "auth": "url" if "OSSAccessKeyId" in qdict else
                              ("header" if self.headers.get("Authorization") else "none"),
                      "content_type": self.headers.get("Content-Type", ""),
                      "content_disposition": self.headers.get("Content-Disposition", ""),
                      "bytes": int(self.headers.get("Content-Length") or 0),
                      "status": None, "behavior": None}
            state.requests.append(record)
        self._record = record
        behavior = state.take_behavior(op, key)
        if behavior:
            record["behavior"] = behavior["mode"]
            if behavior["seconds"]:
                state.wake.wait(behavior["seconds"])
            if behavior["mode"] == "drop":
                raise Dropped()
            if behavior["mode"] == "fail":
                raise StoreError(behavior["status"], "InternalError",
                                 "We encountered an internal error. Please try again.")
        if bucket != state.bucket:
            raise StoreError(404, "NoSuchBucket", "The specified bucket does not exist.")
        if not key:
            raise StoreError(400, "InvalidArgument", "this stand-in serves objects only")
        if op is None:
            raise StoreError(405, "MethodNotAllowed", "unsupported request")
        self._authenticate(bucket, key, pairs, qdict)
        status = getattr(self, "_op_" + op)(key, qdict, behavior)
        with state.lock:
            record["status"] = status
        return record

    def _operation(self, q):
        m = self.command
        if m == "HEAD":
            return "head"
        if m == "GET":
            return "list_parts" if "uploadId" in q else "get"
        if m == "PUT":
            return "upload_part" if "uploadId" in q or "partNumber" in q else "put"
        if m == "POST":
            if "uploads" in q:
                return "initiate"
            if "uploadId" in q:
                return "complete"
            return None
        if m == "DELETE":
            return "abort" if "uploadId" in q else "delete"
        return None

    # -- authentication

    def _authenticate(self, bucket, key, pairs, qdict):
        state = self.state
        resource = canonical_resource(bucket, key, pairs)
        content_md5 = self.headers.get("Content-MD5", "")
        content_type = self.headers.get("Content-Type", "")
        oss_headers = canonical_oss_headers(self.headers.items())
        now = state.now()
        if "OSSAccessKeyId" in qdict:
            if qdict["OSSAccessKeyId"] != state.key_id:
                raise StoreError(403, "InvalidAccessKeyId",
                                 "The OSS Access Key Id you provided does not exist in our records.")
            try:
                expires = int(qdict.get("Expires", ""))
            except ValueError:
                raise StoreError(403, "AccessDenied", "Expires is not a number.")
            if expires < now:
                raise StoreError(403, "AccessDenied", "Request has expired.",
                                 Expires=expires, ServerTime=int(now))
            text = string_to_sign(self.command, content_md5, content_type, str(expires),
                                  oss_headers, resource)
            given = qdict.get("Signature", "")
        else:
            auth = self.headers.get("Authorization")
            if not auth:
                raise StoreError(403, "AccessDenied", "You have no right to access this object.")
            if not auth.startswith("OSS ") or ":" not in auth:
                raise StoreError(400, "InvalidArgument", "Authorization header is invalid.")
            key_id, _, given = auth[4:].rpartition(":")
            if key_id != state.key_id:
                raise StoreError(403, "InvalidAccessKeyId",
                                 "The OSS Access Key Id you provided does not exist in our records.")
            date = self.headers.get("Date", "")
            try:
                when = email.utils.parsedate_to_datetime(date).timestamp()
            except (TypeError, ValueError, IndexError):
                raise StoreError(403, "AccessDenied", "Date header is missing or invalid.")
            if not date.endswith(" GMT"):
                raise StoreError(403, "AccessDenied", "Date header must be in GMT.")
            if abs(when - now) > SKEW_LIMIT_SECONDS:
                raise StoreError(403, "RequestTimeTooSkewed",
                                 "The difference between the request time and the current "
                                 "time is too large.", RequestTime=date, ServerTime=http_date(now))
            text = string_to_sign(self.command, content_md5, content_type, date, oss_headers,
                                  resource)
        expected = sign(state.secret, text)
        if not hmac.compare_digest(expected.encode("ascii"), given.encode("utf-8", "replace")):
            raise StoreError(403, "SignatureDoesNotMatch",
                             "The request signature we calculated does not match the "
                             "signature you provided.", StringToSign=text)

    # -- bodies

    def _receive(self, behavior):
        """Streams the body into a temp file; checks Content-MD5."""
        length = self.content_length()
        if length is None:
            raise StoreError(411, "MissingContentLength", "Content-Length is required.")
        rate = behavior["rate"] if behavior and behavior["mode"] == "slow" else None
        temp = self.state.store.temp_file()
        try:
            with open(temp, "wb") as out:
                size, md5_hex = self._read_body_to(out, length, rate)
            given = self.headers.get("Content-MD5")
            if given is not None:
                try:
                    ok = base64.b64decode(given, validate=True) == bytes.fromhex(md5_hex)
                except ValueError:
                    raise StoreError(400, "InvalidDigest", "Content-MD5 is not valid Base64.")
                if not ok:
                    raise StoreError(400, "InvalidDigest",
                                     "The Content-MD5 you specified was invalid.")
            return temp, size, md5_hex
        except BaseException:
            try:
                os.remove(temp)
            except OSError:
                pass
            raise

    def _send_file(self, path, size, headers, behavior):
        rate = behavior["rate"] if behavior and behavior["mode"] == "slow" else None
        corrupt = bool(behavior and behavior["mode"] == "corrupt")
        self._send(200, b"", headers.pop("Content-Type", "application/octet-stream"),
                   headers=headers, length=size)
        if self.command == "HEAD":
            return
        step = CHUNK if rate is None else max(1, min(CHUNK, rate // 10))
        first = True
        with open(path, "rb") as f:
            while True:
                chunk = f.read(step)
                if not chunk:
                    break
                if corrupt and first:
                    chunk = bytes([chunk[0] ^ 0xFF]) + chunk[1:]
                first = False
                self.wfile.write(chunk)
                self.wfile.flush()
                if rate is not None:
                    time.sleep(len(chunk) / rate)

    def _object_headers(self, meta):
        h = {"ETag": meta["etag"], "Last-Modified": http_date(meta["last_modified"]),
             "Content-Type": meta["content_type"] or "application/octet-stream"}
        if meta["content_disposition"]:
            h["Content-Disposition"] = meta["content_disposition"]
        return h

    def _lookup(self, key):
        meta = self.state.store.meta(key)
        if meta is None and key.endswith("_small"):
            # Thumbnails are made on the service side; here the image stands in.
            meta = self.state.store.meta(key[:-len("_small")])
        if meta is None:
            raise StoreError(404, "NoSuchKey", "The specified key does not exist.", Key=key)
        return meta

    # -- operations

    def _op_head(self, key, q, behavior):
        meta = self._lookup(key)
        self._send(200, b"", meta["content_type"] or "application/octet-stream",
                   headers={k: v for k, v in self._object_headers(meta).items()
                            if k != "Content-Type"}, length=meta["size"])
        return 200

    def _op_get(self, key, q, behavior):
        meta = self._lookup(key)
        self._send_file(self.state.store.data_path(meta["key"]), meta["size"],
                        self._object_headers(meta), behavior)
        return 200

    def _op_put(self, key, q, behavior):
        state = self.state
        temp, size, md5_hex = self._receive(behavior)
        with state.lock:
            meta = state.store.commit(key, temp, size, md5_hex, md5_etag(md5_hex),
                                      self.headers.get("Content-Type", ""),
                                      self.headers.get("Content-Disposition", ""), state.now())
        self._send(200, b"", "", headers={"ETag": meta["etag"],
                                          "Content-MD5": md5_base64_of_hex(md5_hex)})
        return 200

    def _op_delete(self, key, q, behavior):
        with self.state.lock:
            self.state.store.delete(key)
        self._send(204, b"", "")
        return 204

    def _op_initiate(self, key, q, behavior):
        state = self.state
        self._read_small_body(self.content_length() or 0)
        with state.lock:
            upload_id = state.store.initiate(key, self.headers.get("Content-Type", ""),
                                             self.headers.get("Content-Disposition", ""),
                                             state.now())
        self._send(200, result_xml("InitiateMultipartUploadResult",
                                   [("Bucket", state.bucket), ("Key", key),
                                    ("UploadId", upload_id)]))
        return 200

    def _part_number(self, q):
        try:
            n = int(q.get("partNumber", ""))
        except ValueError:
            raise StoreError(400, "InvalidArgument", "partNumber is not a number.")
        if not 1 <= n <= MAX_PART_NUMBER:
            raise StoreError(400, "InvalidArgument",
                             "Part number must be an integer between 1 and 10000, inclusive.")
        return n

    def _op_upload_part(self, key, q, behavior):
        state = self.state
        number = self._part_number(q)
        with state.lock:
            state.store.upload(q.get("uploadId"), key)
        temp, size, md5_hex = self._receive(behavior)
        with state.lock:
            try:
                up = state.store.upload(q.get("uploadId"), key)
            except StoreError:
                os.remove(temp)
                raise
            part = state.store.add_part(up, number, temp, size, md5_hex, state.now())
        self._send(200, b"", "", headers={"ETag": part["etag"]})
        return 200

    def _op_list_parts(self, key, q, behavior):
        state = self.state
        try:
            max_parts = int(q.get("max-parts", LIST_PARTS_DEFAULT))
            marker = int(q.get("part-number-marker", 0))
        except ValueError:
            raise StoreError(400, "InvalidArgument", "max-parts and part-number-marker are numbers.")
        max_parts = max(1, min(max_parts, LIST_PARTS_DEFAULT))
        with state.lock:
            up = state.store.upload(q.get("uploadId"), key)
        parts = sorted((p for p in up["parts"].values() if p["number"] > marker),
                       key=lambda p: p["number"])
        page, truncated = parts[:max_parts], len(parts) > max_parts
        fields = [("Bucket", state.bucket), ("Key", key), ("UploadId", up["upload_id"]),
                  ("PartNumberMarker", marker),
                  ("NextPartNumberMarker", page[-1]["number"] if page else marker),
                  ("MaxParts", max_parts), ("IsTruncated", "true" if truncated else "false")]
        children = [("Part", [("PartNumber", p["number"]),
                              ("LastModified", http_date(p["last_modified"])),
                              ("ETag", p["etag"]), ("Size", p["size"])]) for p in page]
        self._send(200, result_xml("ListPartsResult", fields, children))
        return 200

    def _op_complete(self, key, q, behavior):
        state = self.state
        body = self._read_small_body(self.content_length() or 0)
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            raise StoreError(400, "MalformedXML", "The XML you provided was not well-formed.")
        if root.tag != "CompleteMultipartUpload":
            raise StoreError(400, "MalformedXML", "expected CompleteMultipartUpload")
        wanted = []
        for part in root.findall("Part"):
            try:
                wanted.append((int(part.findtext("PartNumber", "")), part.findtext("ETag", "")))
            except ValueError:
                raise StoreError(400, "MalformedXML", "PartNumber is not a number.")
        if not wanted:
            raise StoreError(400, "MalformedXML", "no parts")
        numbers = [n for n, _ in wanted]
        if numbers != sorted(set(numbers)):
            raise StoreError(400, "InvalidPartOrder",
                             "The list of parts was not in ascending order.")
        with state.lock:
            up = state.store.upload(q.get("uploadId"), key)
            have = up["parts"]
            for i, (n, etag) in enumerate(wanted):
                p = have.get(str(n))
                if p is None or p["etag"].strip('"').upper() != etag.strip().strip('"').upper():
                    raise StoreError(400, "InvalidPart",
                                     "One or more of the specified parts could not be found.",
                                     PartNumber=n)
                if i < len(wanted) - 1 and p["size"] < MIN_PART_SIZE:
                    raise StoreError(400, "EntityTooSmall",
                                     "Your proposed upload is smaller than the minimum allowed "
                                     "size.", PartNumber=n)
            temp = state.store.temp_file()
            digest = hashlib.md5()
            part_digests = b""
            size = 0
            with open(temp, "wb") as out:
                for n, _ in wanted:
                    with open(state.store.part_path(up["upload_id"], n), "rb") as f:
                        part_digest = hashlib.md5()
                        while True:
                            chunk = f.read(CHUNK)
                            if not chunk:
                                break
                            out.write(chunk)
                            digest.update(chunk)
                            part_digest.update(chunk)
                            size += len(chunk)
                        part_digests += part_digest.digest()
            etag = '"%s-%d"' % (hashlib.md5(part_digests).hexdigest().upper(), len(wanted))
            meta = state.store.commit(key, temp, size, digest.hexdigest(), etag,
                                      up["content_type"], up["content_disposition"], state.now())
            state.store.remove_upload(up["upload_id"])
        self._send(200, result_xml("CompleteMultipartUploadResult",
                                   [("Location", "/%s/%s" % (state.bucket, key)),
                                    ("Bucket", state.bucket), ("Key", key),
                                    ("ETag", meta["etag"])]))
        return 200

    def _op_abort(self, key, q, behavior):
        state = self.state
        with state.lock:
            up = state.store.upload(q.get("uploadId"), key)
            state.store.remove_upload(up["upload_id"])
        self._send(204, b"", "")
        return 204

    # -- control API

    def _control(self, call, query):
        length = self.content_length()
        try:
            body = self._read_small_body(length or 0)
            status, obj = self._control_call(self.command, call.strip("/"), query, body)
        except (ValueError, KeyError, TypeError, StoreError) as exc:
            status, obj = 400, {"ok": False, "error": str(exc)}
        data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self._send(status, data, "application/json")

    def _control_call(self, method, call, query, body):
        state = self.state
        given = json.loads(body.decode("utf-8")) if body.strip() else {}
        route = (method, call)
        if route == ("GET", "ping"):
            return 200, {"ok": True, "endpoint": self.server.endpoint}
        if route == ("POST", "reset"):
            state.reset()
            return 200, {"ok": True}
        if route == ("GET", "objects"):
            with state.lock:
                return 200, {"ok": True, "objects": state.store.list()}
        if route == ("POST", "objects"):
            key = given["key"]
            data = base64.b64decode(given.get("data_base64", ""), validate=True)
            with state.lock:
                temp = state.store.temp_file()
                with open(temp, "wb") as f:
                    f.write(data)
                md5_hex = hashlib.md5(data).hexdigest()
                meta = state.store.commit(key, temp, len(data), md5_hex,
                                          md5_etag(md5_hex),
                                          given.get("content_type", ""),
                                          given.get("content_disposition", ""), state.now())
            return 200, {"ok": True, "object": meta}
        if route == ("POST", "objects/delete"):
            with state.lock:
                state.store.delete(given["key"])
            return 200, {"ok": True}
        if route == ("GET", "uploads"):
            with state.lock:
                return 200, {"ok": True, "uploads": state.store.uploads()}
        if route == ("GET", "requests"):
            q = urllib.parse.parse_qs(query)
            since = int(q["since"][0]) if "since" in q else 0
            with state.lock:
                out = [copy.deepcopy(r) for r in state.requests if r["seq"] > since]
            return 200, {"ok": True, "requests": out}
        if route == ("POST", "requests/clear"):
            with state.lock:
                state.requests.clear()
            return 200, {"ok": True}
        if route == ("POST", "behavior"):
            b = validate_behavior(given)
            with state.lock:
                state.behaviors.append(b)
            return 200, {"ok": True, "behavior": b}
        if route == ("GET", "behavior"):
            with state.lock:
                return 200, {"ok": True, "behaviors": copy.deepcopy(state.behaviors)}
        if route == ("POST", "behavior/clear"):
            with state.lock:
                state.behaviors.clear()
                state.wake_all()
            return 200, {"ok": True}
        if route == ("POST", "clock"):
            with state.lock:
                if "now" in given:
                    if given["now"] is not None and not isinstance(given["now"], (int, float)):
                        raise ValueError("\"now\" must be seconds since 1970 or null")
                    state.fixed_now = given["now"]
                if "offset" in given:
                    if not isinstance(given["offset"], (int, float)):
                        raise ValueError("\"offset\" must be a number of seconds")
                    state.offset = float(given["offset"])
            return 200, {"ok": True, "now": state.now()}
        if route == ("GET", "clock"):
            return 200, {"ok": True, "now": state.now()}
        return 404, {"ok": False, "error": "no control call %s /%s/%s" % (method, PREFIX, call)}


class ObjectStoreServer(https.Server):
    handler_class = Handler
    log_name = "objectstore"
    # Clients that cancel (abort a transfer) drop the connection mid-body;
    # that is a normal part of the tests.
    quiet_errors = (OSError,)

    @property
    def endpoint(self):
        return "https://127.0.0.1:%d" % self.port

    @property
    def public_base_url(self):
        return "%s/%s" % (self.endpoint, self.state.bucket)

    def start_line(self):
        return {"port": self.port, "endpoint": self.endpoint, "bucket": self.state.bucket,
                "public_base_url": self.public_base_url,
                "access_key_id": self.state.key_id, "access_key_secret": self.state.secret}
