"""HTTPS plumbing of the stand-ins: the TLS context, a handler that makes its
handshake in the connection's own thread, and a threaded server that stays
quiet about clients that go away.

The app server and the object store differ only in what they answer.
"""

import http.server
import socket
import ssl
import sys

HANDSHAKE_TIMEOUT = 10
IDLE_TIMEOUT = 120


def make_ssl_context(cert_file, key_file):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert_file, key_file)
    # HTTP/1.1 only: say so in ALPN so clients that prefer HTTP/2 fall back
    # at once.
    ctx.set_alpn_protocols(["http/1.1"])
    return ctx


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    sys_version = ""
    # Largest body a request may declare.
    max_body = 64 * 1024 * 1024

    def setup(self):
        # The TLS handshake runs here, in the connection's own thread, so a
        # slow or broken client never stalls the accept loop.
        self.request.settimeout(HANDSHAKE_TIMEOUT)
        self.request.do_handshake()
        self.request.settimeout(IDLE_TIMEOUT)
        super().setup()

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s: %s %s\n" % (self.server.log_name, self.address_string(),
                                              fmt % args))

    def content_length(self):
        """The declared body length; None for chunked bodies, a length that is
        not a number or one above max_body."""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            return None
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            return None
        return length if 0 <= length <= self.max_body else None


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64
    handler_class = Handler
    log_name = "stack"
    # Clients that drop the connection or fail the TLS handshake (a client
    # that does not trust our CA, a test of exactly that) are normal here;
    # only the unexpected is worth a traceback.
    quiet_errors = (ssl.SSLError, ConnectionError, socket.timeout, TimeoutError)

    def __init__(self, address, state, ssl_context, verbose=False):
        self.state = state
        self.ssl_context = ssl_context
        self.verbose = verbose
        super().__init__(address, self.handler_class)

    def get_request(self):
        sock, addr = self.socket.accept()
        # Replies go out as headers and body in separate writes; with Nagle's
        # algorithm on, the body waits for the client's delayed ACK (about
        # 40 ms on every request of a kept-alive connection).
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return self.ssl_context.wrap_socket(sock, server_side=True,
                                            do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, self.quiet_errors):
            if self.verbose:
                sys.stderr.write("%s: %s: %s\n" % (self.log_name, client_address[0], exc))
            return
        super().handle_error(request, client_address)

    @property
    def port(self):
        return self.server_address[1]
