"""Self-test of the object-store stand-in.

    /usr/bin/python3 -m unittest discover -s tests/stack -p 'test_*.py' -v

Signs its requests on its own (hmac + hashlib), so a stand-in that checks
the wrong string to sign fails here.
"""

import base64
import email.utils
import hashlib
import hmac
import http.client
import json
import os
import ssl
import tempfile
import time
import unittest
import urllib.parse

from test_stack import RunningStackTest, start_stack, stop_stack


def _sign(secret, text):
    return base64.b64encode(hmac.new(secret.encode(), text.encode(), hashlib.sha1).digest()).decode()


class OssClient:
    def __init__(self, info):
        oss = info["objectstore"]
        self.port = oss["port"]
        self.bucket = oss["bucket"]
        self.key_id = oss["access_key_id"]
        self.secret = oss["access_key_secret"]
        self.ctx = ssl.create_default_context(cafile=info["ca_file"])

    def _conn(self):
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=self.ctx, timeout=20)

    def raw(self, method, path, body=None, headers=None):
        conn = self._conn()
        try:
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, dict(resp.getheaders()), resp.read()
        finally:
            conn.close()

    def request(self, method, key, body=b"", sub="", content_type="", content_md5=None,
                date=None, secret=None, oss_headers=None, key_id=None):
        """A header-signed request; sub is the sub-resource query (already in
        canonical order)."""
        date = date or email.utils.formatdate(time.time(), usegmt=True)
        headers = {"Date": date}
        if content_type:
            headers["Content-Type"] = content_type
        if content_md5 is True:
            content_md5 = base64.b64encode(hashlib.md5(body).digest()).decode()
        if content_md5:
            headers["Content-MD5"] = content_md5
        canon_headers = ""
        for name in sorted(oss_headers or {}):
            headers[name] = oss_headers[name]
            canon_headers += "%s:%s\n" % (name.lower(), oss_headers[name].strip())
        resource = "/%s/%s" % (self.bucket, key) + ("?" + sub if sub else "")
        text = "%s\n%s\n%s\n%s\n%s%s" % (method, content_md5 or "", content_type, date,
                                         canon_headers, resource)
        headers["Authorization"] = "OSS %s:%s" % (key_id or self.key_id,
                                                 _sign(secret or self.secret, text))
        path = "/%s/%s" % (self.bucket, urllib.parse.quote(key)) + ("?" + sub if sub else "")
        if method in ("PUT", "POST"):
            headers["Content-Length"] = str(len(body))
        return self.raw(method, path, body if method in ("PUT", "POST") else None, headers)

    def signed_url_path(self, key, expires, secret=None):
        text = "GET\n\n\n%d\n/%s/%s" % (expires, self.bucket, key)
        sig = _sign(secret or self.secret, text)
        return "/%s/%s?OSSAccessKeyId=%s&Expires=%d&Signature=%s" % (
            self.bucket, key, self.key_id, expires, urllib.parse.quote(sig, safe=""))

    def control(self, method, call, body=None):
        data = json.dumps(body).encode() if body is not None else None
        status, _, out = self.raw(method, "/__control/" + call, data,
                                  {"Content-Type": "application/json"} if data else {})
        obj = json.loads(out)
        assert status == 200 and obj["ok"], (status, obj)
        return obj


KEY = "smallfile/" + hashlib.md5(b"hello object store").hexdigest()


class ObjectStoreTest(RunningStackTest):
    stack_args = ("--oss-key-id", "LTAIfixedkeyid16", "--oss-secret", "s" * 30)
    client_class = OssClient

    def setUp(self):
        self.c.control("POST", "reset")

    def requests(self):
        return self.c.control("GET", "requests")["requests"]

    def test_start_line(self):
        oss = self.info["objectstore"]
        self.assertEqual(oss["endpoint"], "https://127.0.0.1:%d" % oss["port"])
        self.assertEqual(oss["public_base_url"], oss["endpoint"] + "/" + oss["bucket"])
        self.assertEqual((oss["access_key_id"], oss["access_key_secret"]),
                         ("LTAIfixedkeyid16", "s" * 30))

    def test_generated_credentials(self):
        with tempfile.TemporaryDirectory(prefix="qbstack-") as tmp:
            proc, info = start_stack(tmp)
            try:
                oss = info["objectstore"]
                self.assertEqual(len(oss["access_key_id"]), 16)
                self.assertEqual(len(oss["access_key_secret"]), 30)
                self.assertTrue(oss["access_key_secret"].isalnum())
            finally:
                stop_stack(proc)

    def test_put_head_get_delete(self):
        c, body = self.c, b"hello object store"
        self.assertEqual(c.request("HEAD", KEY)[0], 404)
        status, headers, _ = c.request("PUT", KEY, body, content_type="application/octet-stream",
                                       content_md5=True,
                                       oss_headers={"x-oss-meta-note": " kept "})
        self.assertEqual(status, 200)
        self.assertEqual(headers["ETag"], '"%s"' % hashlib.md5(body).hexdigest().upper())
        status, headers, _ = c.request("HEAD", KEY)
        self.assertEqual((status, headers["Content-Length"]), (200, str(len(body))))
        status, _, got = c.request("GET", KEY)
        self.assertEqual((status, got), (200, body))
        objects = c.control("GET", "objects")["objects"]
        self.assertEqual([(o["key"], o["md5"]) for o in objects],
                         [(KEY, hashlib.md5(body).hexdigest())])
        self.assertEqual(c.request("DELETE", KEY)[0], 204)
        self.assertEqual(c.request("GET", KEY)[0], 404)
        self.assertEqual([r["op"] for r in self.requests()],
                         ["head", "put", "head", "get", "delete", "get"])

    def test_refusals(self):
        c = self.c
        c.request("PUT", KEY, b"x")
        cases = [
            ("wrong secret", dict(secret="t" * 30), 403, b"SignatureDoesNotMatch"),
            ("unknown key id", dict(key_id="nobody0000000000"), 403, b"InvalidAccessKeyId"),
            ("clock skew", dict(date=email.utils.formatdate(time.time() - 1000, usegmt=True)),
             403, b"RequestTimeTooSkewed"),
            ("ahead", dict(date=email.utils.formatdate(time.time() + 1000, usegmt=True)),
             403, b"RequestTimeTooSkewed"),
            ("bad date", dict(date="yesterday"), 403, b"AccessDenied"),
        ]
        for name, kwargs, status, code in cases:
            with self.subTest(name):
                got, _, body = c.request("GET", KEY, **kwargs)
                self.assertEqual(got, status)
                self.assertIn(code, body)
        status, _, body = c.raw("GET", "/%s/%s" % (c.bucket, KEY))
        self.assertEqual((status, b"AccessDenied" in body), (403, True))
        status, _, body = c.request("PUT", KEY, b"abc", content_md5=base64.b64encode(
            hashlib.md5(b"abd").digest()).decode())
        self.assertEqual((status, b"InvalidDigest" in body), (400, True))
        # The mismatching string to sign is shown, as the real service does.
        _, _, body = c.request("GET", KEY, secret="t" * 30)
        self.assertIn(("GET\n\n\n").encode(), body)

    def test_signed_url_lifetime_and_clock(self):
        c = self.c
        c.request("PUT", "image/" + "a" * 32, b"picture")
        now = int(time.time())
        path = c.signed_url_path("image/" + "a" * 32, now + 600)
        self.assertEqual(c.raw("GET", path)[0], 200)
        # Thumbnails sign "_small" into the resource.
        thumb = c.signed_url_path("image/" + "a" * 32 + "_small", now + 600)
        self.assertEqual(c.raw("GET", thumb)[:1], (200,))
        self.assertEqual(c.raw("GET", path.replace("image/" + "a" * 32,
                                                   "image/" + "a" * 32 + "_small"))[0], 403)
        c.control("POST", "clock", {"offset": 590})
        self.assertEqual(c.raw("GET", path)[0], 200)
        c.control("POST", "clock", {"offset": 610})
        status, _, body = c.raw("GET", path)
        self.assertEqual((status, b"Request has expired" in body), (403, True))
        c.control("POST", "clock", {"offset": 0})
        self.assertEqual(c.raw("GET", c.signed_url_path("image/" + "a" * 32, now + 600,
                                                        secret="t" * 30))[0], 403)
        self.assertEqual(c.raw("GET", path.replace("Expires=%d" % (now + 600),
                                                   "Expires=%d" % (now + 601)))[0], 403)
        self.assertEqual([r["auth"] for r in self.requests()][-1], "url")

    def test_multipart(self):
        c = self.c
        key = "bigfile/" + "b" * 32
        part1, part2 = os.urandom(100 * 1024), b"tail"
        status, _, body = c.request("POST", key, sub="uploads")
        self.assertEqual(status, 200)
        upload_id = body.split(b"<UploadId>")[1].split(b"</UploadId>")[0].decode()
        for number, data in ((2, part2), (1, part1)):
            status, headers, _ = c.request("PUT", key, data, content_md5=True,
                                           sub="partNumber=%d&uploadId=%s" % (number, upload_id))
            self.assertEqual(status, 200)
            self.assertEqual(headers["ETag"], '"%s"' % hashlib.md5(data).hexdigest().upper())
        status, _, body = c.request("PUT", key, b"x", sub="partNumber=0&uploadId=%s" % upload_id)
        self.assertEqual(status, 400)
        status, _, body = c.request("GET", key, sub="uploadId=%s" % upload_id)
        self.assertEqual(body.count(b"<Part>"), 2)
        self.assertLess(body.index(b"<PartNumber>1<"), body.index(b"<PartNumber>2<"))
        # Paged listing.
        status, _, body = c.raw("GET", "/%s/%s?uploadId=%s&max-parts=1" % (c.bucket, key, upload_id),
                                headers=self._signed_headers("GET", key, "uploadId=" + upload_id))
        self.assertIn(b"<IsTruncated>true</IsTruncated>", body)

        def complete(parts):
            xml = "<CompleteMultipartUpload>" + "".join(
                "<Part><PartNumber>%d</PartNumber><ETag>\"%s\"</ETag></Part>" % (
                    n, hashlib.md5(d).hexdigest().upper()) for n, d in parts) + \
                "</CompleteMultipartUpload>"
            return c.request("POST", key, xml.encode(), sub="uploadId=%s" % upload_id,
                             content_type="application/xml")

        self.assertEqual(complete([(2, part2), (1, part1)])[0], 400)  # order
        self.assertEqual(complete([(1, part1), (2, b"other")])[0], 400)  # etag
        self.assertEqual(c.control("GET", "uploads")["uploads"][0]["parts"], [1, 2])
        status, _, body = complete([(1, part1), (2, part2)])
        self.assertEqual(status, 200, body)
        self.assertEqual(c.request("GET", key)[2], part1 + part2)
        self.assertEqual(c.control("GET", "uploads")["uploads"], [])
        self.assertEqual(c.request("GET", key, sub="uploadId=%s" % upload_id)[0], 404)

    def test_small_parts_refused_and_abort(self):
        c = self.c
        key = "bigfile/" + "c" * 32
        _, _, body = c.request("POST", key, sub="uploads")
        upload_id = body.split(b"<UploadId>")[1].split(b"</UploadId>")[0].decode()
        for n in (1, 2):
            c.request("PUT", key, b"tiny", sub="partNumber=%d&uploadId=%s" % (n, upload_id))
        xml = ("<CompleteMultipartUpload>" + "".join(
            "<Part><PartNumber>%d</PartNumber><ETag>\"%s\"</ETag></Part>" % (
                n, hashlib.md5(b"tiny").hexdigest().upper()) for n in (1, 2)) +
            "</CompleteMultipartUpload>")
        status, _, body = c.request("POST", key, xml.encode(), sub="uploadId=" + upload_id)
        self.assertEqual((status, b"EntityTooSmall" in body), (400, True))
        self.assertEqual(c.request("DELETE", key, sub="uploadId=" + upload_id)[0], 204)
        self.assertEqual(c.control("GET", "uploads")["uploads"], [])

    def _signed_headers(self, method, key, sub):
        date = email.utils.formatdate(time.time(), usegmt=True)
        text = "%s\n\n\n%s\n/%s/%s?%s" % (method, date, self.c.bucket, key, sub)
        return {"Date": date, "Authorization": "OSS %s:%s" % (self.c.key_id,
                                                               _sign(self.c.secret, text))}

    def test_behaviors(self):
        c = self.c
        c.request("PUT", KEY, b"0123456789" * 1000)
        c.control("POST", "behavior", {"op": "get", "mode": "fail", "status": 503, "count": 2})
        self.assertEqual([c.request("GET", KEY)[0] for _ in range(3)], [503, 503, 200])
        c.control("POST", "behavior", {"op": "get", "mode": "corrupt", "count": 1})
        body = c.request("GET", KEY)[2]
        self.assertEqual(len(body), 10000)
        self.assertNotEqual(body, b"0123456789" * 1000)
        c.control("POST", "behavior", {"op": "get", "mode": "slow", "rate": 40000, "count": 1})
        t0 = time.monotonic()
        self.assertEqual(c.request("GET", KEY)[2], b"0123456789" * 1000)
        self.assertGreaterEqual(time.monotonic() - t0, 0.2)
        c.control("POST", "behavior", {"op": "head", "mode": "delay", "seconds": 0.3, "count": 1})
        t0 = time.monotonic()
        self.assertEqual(c.request("HEAD", KEY)[0], 200)
        self.assertGreaterEqual(time.monotonic() - t0, 0.3)
        c.control("POST", "behavior", {"op": "put", "mode": "fail", "count": 1})
        self.assertEqual(c.request("PUT", KEY, b"x" * 1000)[0], 500)
        c.control("POST", "behavior", {"op": "head", "mode": "fail", "status": 403, "after": 1,
                                       "count": 1})
        self.assertEqual([c.request("HEAD", KEY)[0] for _ in range(3)], [200, 403, 200])
        c.control("POST", "behavior", {"op": "head", "mode": "drop", "count": 1})
        with self.assertRaises((http.client.HTTPException, ConnectionError, OSError)):
            c.request("HEAD", KEY)
        self.assertEqual(c.request("HEAD", KEY)[0], 200)
        modes = [r["behavior"] for r in self.requests()]
        self.assertEqual(modes.count("fail"), 4)
        status, _, _ = c.raw("POST", "/__control/behavior", b'{"op": "get", "mode": "nope"}')
        self.assertEqual(status, 400)

    def test_control_objects_and_reset(self):
        c = self.c
        c.control("POST", "objects", {"key": KEY, "data_base64": base64.b64encode(b"seeded").decode()})
        self.assertEqual(c.request("GET", KEY)[2], b"seeded")
        c.control("POST", "reset")
        self.assertEqual(c.control("GET", "objects")["objects"], [])
        self.assertEqual(self.requests(), [])
        # Keys never escape the store's folder.
        c.request("PUT", "../../escape", b"x")
        self.assertEqual([o["key"] for o in c.control("GET", "objects")["objects"]], ["../../escape"])
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "escape")))


if __name__ == "__main__":
    unittest.main()
