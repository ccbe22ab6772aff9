"""Enterprise directory: the download reply, loading it from a file and a
deterministic generator for big directories (benchmarks, stress tests).

A directory is kept in the reply's own form:
  {"name": company, "ts": sync point, "deps": [...], "users": [...], "rels": [...]}
with branch objects {"i", "n", "p", "s", "cnt", "sub"}, employee objects
{"e", "n", "k", "a", "s", "ss", "tt", "mp", "wp", "hp"} and link objects
{"b", "u", "l"}.
"""

import json
import random
import zlib

DIRECTORY_KEYS = ("name", "ts", "deps", "users", "rels")

# The answer that tells the client the server is still building the
# directory. The client treats a "result" that is true as a boolean but 0 as
# an integer, together with the text "waiting", as "come back later"; 0.5 is
# the one JSON value that reads that way (non-zero number, integer part 0).
WAITING_RESULT = 0.5

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾萧田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈"
GIVEN = "伟芳娜秀敏静丽强磊军洋勇艳杰娟涛明超霞平刚桂英华玉兰萍红建国文志海燕云飞鹏宇浩然子涵欣怡思雨晨阳"
BRANCH_WORDS = ["研发", "市场", "销售", "财务", "人事", "行政", "客服", "法务", "采购", "运营",
                "产品", "设计", "测试", "数据", "安全", "质量", "物流", "培训", "战略", "公关"]


def empty_directory(name=""):
    return {"name": name, "ts": 0, "deps": [], "users": [], "rels": []}


def from_reply(obj):
    """Keep only the directory part of a download reply (or a seed object)."""
    if not isinstance(obj, dict):
        raise ValueError("a directory must be a JSON object")
    d = empty_directory()
    for key in DIRECTORY_KEYS:
        if key in obj:
            d[key] = obj[key]
    for key in ("deps", "users", "rels"):
        if not isinstance(d[key], list):
            raise ValueError("directory %r must be a list" % key)
    return d


def load_file(path):
    """A directory file holds a download reply as JSON text, or the same
    zlib-compressed (as gen_directory.py --zlib writes it)."""
    with open(path, "rb") as f:
        data = f.read()
    stripped = data.lstrip()
    if not stripped.startswith(b"{"):
        data = zlib.decompress(data)
    return from_reply(json.loads(data.decode("utf-8")))


def full_reply(directory):
    reply = {"result": 1}
    for key in DIRECTORY_KEYS:
        reply[key] = directory[key]
    return reply


def unchanged_reply(directory):
    """Nothing new since the client's cache time: no "deps", so the client
    only moves its sync time."""
    return {"result": 1, "name": directory["name"], "ts": directory["ts"]}


def waiting_reply(result=WAITING_RESULT):
    # No "ts": the client stores 0 as its sync time and asks for the whole
    # directory next time, which is what a server still building it wants.
    return {"result": result, "message": "waiting"}


def disabled_reply():
    return {"result": True, "disabled": True}


def set_leader(directory, branch_id, address):
    """Mark `address` as the leader of `branch_id`, adding the link if needed."""
    for rel in directory["rels"]:
        if rel.get("b") == branch_id and rel.get("u") == address:
            rel["l"] = True
            return
    directory["rels"].append({"b": branch_id, "u": address, "l": True})


def generate(employees, branches, seed=1, company="羽函测试科技有限公司",
             domain="corp.example.com", ts=1700000000):
    """A deterministic directory of `employees` people in `branches` branches.

    The same arguments always give the same directory. Every branch gets at
    least one employee when there are enough people; the first employee of a
    branch leads it; about one in ten people also sits in a second branch."""
    if employees < 0 or branches < 1:
        raise ValueError("need employees >= 0 and branches >= 1")
    rng = random.Random(seed)

    top = max(1, min(branches, 1 + branches // 50))
    deps = []
    children = [0] * branches
    sibling_count = {}
    for i in range(branches):
        parent = "0" if i < top else deps[rng.randrange(i)]["i"]
        if parent != "0":
            children[int(parent) - 1] += 1
        sibling_count[parent] = sibling_count.get(parent, 0) + 1
        word = BRANCH_WORDS[i % len(BRANCH_WORDS)]
        dep = {"i": str(i + 1), "n": "%s%d部" % (word, i + 1), "p": parent,
               "s": sibling_count[parent], "cnt": 0, "sub": 0}
        if i % 97 == 96:
            dep["s"] = None  # the client reads a null sort value as 1
        deps.append(dep)

    users = []
    rels = []
    counts = [0] * branches
    for i in range(employees):
        address = "e%06d@%s" % (i + 1, domain)
        name = rng.choice(SURNAMES) + rng.choice(GIVEN) + (rng.choice(GIVEN) if rng.random() < 0.7 else "")
        user = {"e": address, "n": name, "s": rng.random() < 0.6,
                "ss": i + 1, "tt": 1 if i % 500 == 0 else 0,
                "a": ("avatar/%032x" % rng.getrandbits(128)) if i % 2 == 0 else None,
                "mp": ["1%02d%08d" % (30 + rng.randrange(60), rng.randrange(10 ** 8))]}
        if i % 3 == 0:
            user["k"] = name + "小号"
        if i % 4 == 0:
            user["wp"] = ["010-%08d" % rng.randrange(10 ** 8)]
        if i % 25 == 0:
            user["hp"] = ["021-%08d" % rng.randrange(10 ** 8)]
        users.append(user)

        branch = i if i < branches else rng.randrange(branches)
        rels.append({"b": deps[branch]["i"], "u": address, "l": counts[branch] == 0})
        counts[branch] += 1
        if i % 10 == 9 and branches > 1:
            second = (branch + 1 + rng.randrange(branches - 1)) % branches
            rels.append({"b": deps[second]["i"], "u": address, "l": counts[second] == 0})
            counts[second] += 1

    for i, dep in enumerate(deps):
        dep["cnt"] = counts[i]
        dep["sub"] = children[i]
    return {"name": company, "ts": ts, "deps": deps, "users": users, "rels": rels}
