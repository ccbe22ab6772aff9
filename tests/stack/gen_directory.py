#!/usr/bin/python3
"""Write a big enterprise directory for benchmarks.

    /usr/bin/python3 tests/stack/gen_directory.py --employees 100000 --branches 800 \
        --out /tmp/dir.json [--zlib] [--seed 1]

The file is a complete directory download reply. The same arguments always
give the same file. Load it into a running stack with
POST /__control/seed {"directory_file": "/tmp/dir.json"}.
"""

import argparse
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quillbox_stack import directory  # noqa: E402
from quillbox_stack.wire import json_bytes  # noqa: E402


def main(argv=None):
    p = argparse.ArgumentParser(description="Generate a directory download reply.")
    p.add_argument("--employees", type=int, required=True)
    p.add_argument("--branches", type=int, required=True)
    p.add_argument("--out", required=True, help="file to write")
    p.add_argument("--zlib", action="store_true", help="write the reply zlib-compressed")
    p.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    p.add_argument("--company", default="羽函测试科技有限公司")
    p.add_argument("--domain", default="corp.example.com", help="mail domain of the employees")
    p.add_argument("--ts", type=float, default=1700000000.0, help="the directory's sync point")
    args = p.parse_args(argv)
    if args.employees < 0 or args.branches < 1:
        p.error("--employees must be >= 0 and --branches >= 1")

    d = directory.generate(args.employees, args.branches, seed=args.seed, company=args.company,
                           domain=args.domain, ts=int(args.ts) if args.ts.is_integer() else args.ts)
    data = json_bytes(directory.full_reply(d))
    if args.zlib:
        data = zlib.compress(data, 6)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
