#!/usr/bin/python3
"""Write the demo company seed of the local service.

    /usr/bin/python3 tests/stack/gen_demo_company.py [--people 300] [--out FILE]

Without --out it rewrites tests/stack/demo_company.json, which the service
merges with --demo. The same arguments always give the same file.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from quillbox_stack import demo  # noqa: E402


def render(people=300, seed=7):
    return json.dumps(demo.generate(people, seed), ensure_ascii=False, indent=1) + "\n"


def main(argv=None):
    p = argparse.ArgumentParser(description="Write the demo company seed.")
    p.add_argument("--people", type=int, default=300)
    p.add_argument("--seed", type=int, default=7, help="random seed (default 7)")
    p.add_argument("--out", default=os.path.join(HERE, "demo_company.json"))
    args = p.parse_args(argv)
    if args.people < 30:
        p.error("--people must be at least 30")
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(render(args.people, args.seed))
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
