#!/usr/bin/python3
"""Start the local Quillbox server stack.

    /usr/bin/python3 tests/stack/run_stack.py --state-dir DIR [--port 0]

Makes a test CA and a localhost server certificate in DIR, binds the app
server and the object store on 127.0.0.1, prints one line of JSON describing
where everything is, then serves until SIGTERM or SIGINT.
"""

import argparse
import json
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quillbox_stack import tls  # noqa: E402
from quillbox_stack.appserver import AppServer  # noqa: E402
from quillbox_stack.https import make_ssl_context  # noqa: E402
from quillbox_stack.objectstore import (ObjectStoreServer, ObjectStoreState,  # noqa: E402
                                        make_credentials)
from quillbox_stack.state import SeedError, State  # noqa: E402


def parse_args(argv):
    p = argparse.ArgumentParser(description="Local stand-in of the Quillbox servers.")
    p.add_argument("--state-dir", required=True, help="folder for the CA, keys and certificates")
    p.add_argument("--port", type=int, default=0, help="app server port (0: a free one)")
    p.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1)")
    p.add_argument("--seed", help="JSON file to seed the state with at start-up")
    p.add_argument("--fresh-pki", action="store_true",
                   help="make a new CA even when the state folder holds a usable one")
    p.add_argument("--verbose", action="store_true", help="log every request to stderr")
    p.add_argument("--oss-port", type=int, default=0, help="object store port (0: a free one)")
    p.add_argument("--oss-bucket", default="quillboxoss", help="the object store's bucket")
    p.add_argument("--oss-key-id", help="object store access key id (default: made at start-up)")
    p.add_argument("--oss-secret", help="object store access key secret (default: made at start-up)")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    state_dir = os.path.abspath(args.state_dir)
    try:
        pki = tls.make_pki(state_dir, reuse=not args.fresh_pki)
    except (tls.PkiError, OSError) as exc:
        print("stack: cannot make the test PKI: %s" % exc, file=sys.stderr)
        return 2

    state = State()
    if args.seed:
        try:
            with open(args.seed, "r", encoding="utf-8") as f:
                state.seed(json.load(f))
        except (OSError, ValueError, SeedError) as exc:
            print("stack: cannot seed from %s: %s" % (args.seed, exc), file=sys.stderr)
            return 2

    # Both servers present the same localhost certificate.
    ssl_context = make_ssl_context(pki["cert_file"], pki["key_file"])
    server = AppServer((args.host, args.port), state, ssl_context, verbose=args.verbose)

    key_id, secret = make_credentials(args.oss_key_id, args.oss_secret)
    oss_state = ObjectStoreState(os.path.join(state_dir, "objectstore"), args.oss_bucket,
                                 key_id, secret)
    oss = ObjectStoreServer((args.host, args.oss_port), oss_state, ssl_context,
                            verbose=args.verbose)

    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    worker = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                              name="appserver", daemon=True)
    worker.start()
    oss_worker = threading.Thread(target=oss.serve_forever, kwargs={"poll_interval": 0.2},
                                  name="objectstore", daemon=True)
    oss_worker.start()

    # The object store's key id and secret are in the line for the tests; they
    # are made afresh at every start unless given.
    line = {"appserver": {"port": server.port, "base_url": server.base_url},
            "objectstore": oss.start_line(),
            "ca_file": pki["ca_file"]}
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()

    # Wake up now and then so signals are handled promptly.
    while not stop.wait(0.5):
        pass
    server.shutdown()
    oss.shutdown()
    server.server_close()
    oss.server_close()
    worker.join(timeout=5)
    oss_worker.join(timeout=5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
