"""The demo company of the local service: a few hundred people with Chinese
and Latin names in a branch tree, and a few groups. Deterministic: the same
arguments always give the same seed (demo_company.json is its output).
"""

import random

COMPANY = "羽函示例科技有限公司"
DOMAIN = "demo.example.com"
TS = 1760000000

# (name, id, parent id); "0" is the top.
BRANCHES = [
    ("总经办", "1", "0"),
    ("研发中心", "2", "0"),
    ("客户端组", "21", "2"),
    ("服务端组", "22", "2"),
    ("测试组", "23", "2"),
    ("设计组", "24", "2"),
    ("市场部", "3", "0"),
    ("品牌组", "31", "3"),
    ("销售部", "4", "0"),
    ("华北区", "41", "4"),
    ("华东区", "42", "4"),
    ("华南区", "43", "4"),
    ("财务部", "5", "0"),
    ("人事行政部", "6", "0"),
    ("International Office", "7", "0"),
    ("Europe", "71", "7"),
    ("North America", "72", "7"),
]
# Share of the people per branch (by id); the rest of a parent's people sit
# in the parent itself.
WEIGHTS = {"1": 2, "2": 4, "21": 10, "22": 10, "23": 6, "24": 4, "3": 3, "31": 4, "4": 3,
           "41": 8, "42": 8, "43": 8, "5": 5, "6": 5, "7": 2, "71": 5, "72": 5}
LATIN_BRANCHES = ("7", "71", "72")

SURNAMES = [("王", "wang"), ("李", "li"), ("张", "zhang"), ("刘", "liu"), ("陈", "chen"),
            ("杨", "yang"), ("黄", "huang"), ("赵", "zhao"), ("吴", "wu"), ("周", "zhou"),
            ("徐", "xu"), ("孙", "sun"), ("马", "ma"), ("朱", "zhu"), ("胡", "hu"),
            ("郭", "guo"), ("何", "he"), ("林", "lin"), ("罗", "luo"), ("郑", "zheng")]
GIVEN = [("伟", "wei"), ("芳", "fang"), ("娜", "na"), ("敏", "min"), ("静", "jing"),
         ("丽", "li"), ("强", "qiang"), ("磊", "lei"), ("军", "jun"), ("洋", "yang"),
         ("勇", "yong"), ("艳", "yan"), ("杰", "jie"), ("涛", "tao"), ("明", "ming"),
         ("超", "chao"), ("霞", "xia"), ("平", "ping"), ("华", "hua"), ("玉", "yu"),
         ("晨", "chen"), ("宇", "yu"), ("浩", "hao"), ("欣", "xin"), ("怡", "yi")]
FIRST = ["Anna", "Ben", "Clara", "David", "Emma", "Felix", "Grace", "Henry", "Iris", "Jonas",
         "Karin", "Lukas", "Maria", "Noah", "Olivia", "Paul", "Rosa", "Sven", "Tara", "Victor"]
LAST = ["Müller", "Smith", "Garcia", "Rossi", "Dubois", "Novak", "Jensen", "Brown",
        "Schmidt", "Martin", "Silva", "Kowalski", "Larsen", "Weber", "Moreau"]
ASCII = str.maketrans({"ü": "ue", "ö": "oe", "ä": "ae", "é": "e"})


def _pick_branches(rng, people):
    ids = [b[1] for b in BRANCHES]
    weights = [WEIGHTS[i] for i in ids]
    return [rng.choices(ids, weights)[0] for _ in range(people)]


def generate(people=300, seed=7):
    rng = random.Random(seed)
    used = set()
    users, rels, counts = [], [], {}
    for n, branch in enumerate(_pick_branches(rng, people)):
        if branch in LATIN_BRANCHES or rng.random() < 0.08:
            first, last = rng.choice(FIRST), rng.choice(LAST)
            name = "%s %s" % (first, last)
            local = ("%s.%s" % (first, last)).lower().translate(ASCII)
        else:
            (s, sp), (g, gp) = rng.choice(SURNAMES), rng.choice(GIVEN)
            name, local = s + g, sp + "." + gp
            if rng.random() < 0.5:
                g2, gp2 = rng.choice(GIVEN)
                name, local = name + g2, local + gp2
        address, k = "%s@%s" % (local, DOMAIN), 2
        while address in used:
            address, k = "%s%d@%s" % (local, k, DOMAIN), k + 1
        used.add(address)
        user = {"e": address, "n": name, "s": rng.random() < 0.8, "ss": n + 1, "tt": 0,
                "a": None, "mp": ["1%02d%08d" % (30 + rng.randrange(60), rng.randrange(10 ** 8))],
                "wp": ["010-%08d" % rng.randrange(10 ** 8)]}
        users.append(user)
        rels.append({"b": branch, "u": address, "l": counts.get(branch, 0) == 0})
        counts[branch] = counts.get(branch, 0) + 1

    deps = []
    sort = {}
    for name, i, parent in BRANCHES:
        sort[parent] = sort.get(parent, 0) + 1
        deps.append({"i": i, "n": name, "p": parent, "s": sort[parent], "cnt": counts.get(i, 0),
                     "sub": sum(1 for b in BRANCHES if b[2] == i)})
    directory = {"name": COMPANY, "ts": TS, "deps": deps, "users": users, "rels": rels}

    def members_of(*branches):
        return [r["u"] for r in rels if r["b"] in branches]

    everyone = [u["e"] for u in users]
    lead = {r["b"]: r["u"] for r in rels if r["l"]}
    groups = {}
    plans = [
        ("研发中心全员", lead["2"], members_of("2", "21", "22", "23", "24")),
        ("羽函发布小组", lead["21"], members_of("21", "23")[:12]),
        ("Coffee Club", lead["71"], rng.sample(everyone, 25)),
        ("International Office", lead["7"], members_of("7", "71", "72")),
    ]
    names = {u["e"]: u["n"] for u in users}
    for name, creator, members in plans:
        # Group ids look like the client's own: 32 lower-case hex digits.
        gid = "%032x" % rng.getrandbits(128)
        members = [creator] + [m for m in members if m != creator]
        groups[gid] = {"name": name, "avatar": "", "creator": creator, "banned": 0,
                       "add": True, "internal": True, "dissolved": False,
                       "members": [{"email": m, "is_admin": m == creator, "name": names[m],
                                    "banned": False} for m in members],
                       "invite": [], "gone": {}, "mts": TS * 1000}
    notices = [{"_id": "demo-notice-1", "subject": "欢迎使用羽函 / Welcome",
                "content": "这是本地演示服务的公告。"
                           "This is a notice of the local demo service.",
                "sender": lead["6"], "name": "人事行政部", "reply": False,
                "ts": TS * 1000, "type": 1}]
    return {"directory": directory, "groups": groups, "notices": notices}
