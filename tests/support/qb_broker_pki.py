"""Makes a throw-away CA and a localhost server certificate for the test MQTT broker.

Usage: qb_broker_pki.py STATE_DIR. Prints the paths as one JSON line.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "stack"))

from quillbox_stack import tls  # noqa: E402


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: qb_broker_pki.py STATE_DIR\n")
        return 2
    print(json.dumps(tls.make_pki(sys.argv[1], reuse=False)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
