"""In-memory state of the stand-in app server.

Everything the endpoints read or change lives here, behind one lock. The
control API seeds it (`seed`), dumps it (`dump`) and resets it (`reset`).
The dump uses the same shapes as the seed, so a dump can be fed back.
"""

import copy
import json
import threading
import time
import uuid

from . import directory as directory_mod
from . import oauth
from .wire import norm_address

# The chat message type of a recall; its "p"."rid" is the id of the message it takes back.
RECALL_TYPE = 15
PERMISSION_KEYS = ("external", "file", "group", "image", "login", "notice", "send")

DEFAULT_SETTINGS = {
    # "user/auth" with an unknown "d" registers that device user.
    "auth_creates_device_users": True,
    # "status" of a mailbox first seen by "user/add_mail" (1 = verified).
    "new_mailbox_status": 1,
    # Notices per "/chat/get_notice" page.
    "notice_page_size": 20,
    # Owner/admin checks on group changes.
    "group_role_checks": True,
}

DEFAULT_APP_VERSION = {"version": "1.0.0", "forced": False, "update": "",
                       "url": "https://quillbox.invalid/download"}

SEED_KEYS = ("settings", "device_users", "mailboxes", "mail_settings", "conversations",
             "messages", "histories", "groups", "invitations", "personal_contacts",
             "directory", "directory_file", "directory_options", "notices", "notice_reads",
             "client_states", "server_time", "server_time_offset", "app_version",
             # After the clock keys: seeded access tokens expire by the seeded clock.
             "oauth_grants")
# Keys that only a dump carries; a dump fed back as a seed skips them.
DUMP_ONLY_KEYS = ("now", "reports", "pc_logins", "mail_updates", "last_tick", "behaviors",
                  "oauth_tokens")


class SeedError(ValueError):
    pass


def conv_key(chat_type, peer_id):
    return "%d|%s" % (int(chat_type), peer_id)


def member_obj(entry):
    """Group members may be seeded as bare addresses."""
    if isinstance(entry, str):
        return {"email": norm_address(entry), "is_admin": False, "name": "", "banned": False}
    if not isinstance(entry, dict) or not entry.get("email"):
        raise SeedError("a group member needs an \"email\"")
    m = {"email": norm_address(entry["email"]), "is_admin": bool(entry.get("is_admin", False)),
         "name": entry.get("name", ""), "banned": bool(entry.get("banned", False))}
    return m


class State:
    def __init__(self):
        self.lock = threading.RLock()
        self.reset()

    # ------------------------------------------------------------------ life

    def reset(self):
        with self.lock:
            self.settings = dict(DEFAULT_SETTINGS)
            self.device_users = {}      # device id -> record (password, emails, ...)
            self.mailboxes = {}         # address -> record
            self.mail_settings = {}     # address or domain -> {"imap", "smtp", "type"}
            self.conversations = {}     # owner -> {conv_key -> record}
            self.messages = {}          # mid -> envelope, in arrival order
            self.histories = {}         # history id -> merged record
            self.groups = {}            # gid -> group
            self.invitations = {}       # address -> [{"gid", "by", "ts"}]
            self.personal_contacts = {} # owner -> {address -> {"ts"}}
            self.directory = None
            self.directory_options = {"disabled": False, "zlib": False, "waiting": False,
                                      "waiting_result": directory_mod.WAITING_RESULT}
            # Never restarts, so a cached encoding of an older directory
            # can't be mistaken for the current one after a reset.
            self.directory_version = getattr(self, "directory_version", 0) + 1
            self.notices = []           # newest order is decided when listing
            self.notice_reads = {}      # address -> set of notice ids
            self.client_states = {}     # address -> [{"type", "ts", "cid"}]
            self.server_time = None
            self.server_time_offset = 0.0
            self.app_version = dict(DEFAULT_APP_VERSION)
            self.reports = []           # "app/report" bodies
            self.pc_logins = []         # "user/pc_login" bodies
            self.mail_updates = []      # "mail/update_setting" uploads
            self.last_tick = 0
            self.requests = []          # every client request, in order
            self.behaviors = []         # failure injection, see behaviors.py
            self.oauth_grants = []      # OAuth refresh grants, see oauth.py
            self.oauth_tokens = {}      # access token -> record, see oauth.py

    # ------------------------------------------------------------------ time

    def now(self):
        """Server clock, seconds since 1970 (fixed or offset when seeded)."""
        if self.server_time is not None:
            return float(self.server_time)
        return time.time() + self.server_time_offset

    def now_ms(self):
        return int(self.now() * 1000)

    def tick(self):
        """A change stamp: milliseconds of the server clock, strictly rising,
        so "changed since ts" never misses two changes in one millisecond."""
        self.last_tick = max(self.last_tick + 1, self.now_ms())
        return self.last_tick

    # ------------------------------------------------------------ device users

    def add_device_user(self, device_id, password, **extra):
        now = int(self.now())
        rec = {"device_id": device_id, "password": password,
               "_id": uuid.uuid4().hex[:24], "user_name": device_id,
               "reg_date": now, "create_date": now, "emails": []}
        rec.update(extra)
        rec["emails"] = [norm_address(e) for e in rec.get("emails") or []]
        self.device_users[device_id] = rec
        return rec

    def device_user(self, device_id, password):
        rec = self.device_users.get(device_id)
        if rec is None or rec.get("password") != password:
            return None
        return rec

    @staticmethod
    def user_reply(rec):
        return {k: rec.get(k) for k in ("_id", "device_id", "user_name", "reg_date", "create_date")}

    # --------------------------------------------------------------- mailboxes

    def mailbox(self, address, create=False):
        key = norm_address(address)
        rec = self.mailboxes.get(key)
        if rec is None and create:
            rec = {"email": key, "password": "", "status": self.settings["new_mailbox_status"]}
            self.mailboxes[key] = rec
        return rec

    def account_obj(self, address):
        rec = self.mailboxes.get(norm_address(address)) or {}
        return {"email": rec.get("email", norm_address(address)),
                "passwd": rec.get("password", ""),
                "name": rec.get("name", ""),
                "status": rec.get("status", 0),
                "checksum": rec.get("checksum")}

    def bound_to_anyone(self, address):
        key = norm_address(address)
        return any(key in u.get("emails", []) for u in self.device_users.values())

    def employee(self, address):
        if not self.directory:
            return None
        # Directories can hold 100k people: index them once per version.
        index = getattr(self, "_employee_index", None)
        if index is None or index[0] != self.directory_version:
            index = (self.directory_version,
                     {norm_address(u.get("e", "")): u for u in self.directory["users"]
                      if isinstance(u, dict)})
            self._employee_index = index
        return index[1].get(norm_address(address))

    def profile(self, address):
        """What the server knows of a person: its mailbox record, else its
        directory entry. None when neither exists."""
        rec = self.mailboxes.get(norm_address(address))
        emp = self.employee(address)
        if rec is None and emp is None:
            return None
        prof = {}
        if emp is not None:
            prof["name"] = emp.get("n") or ""
            prof["real_name"] = emp.get("n") or ""
            if emp.get("a"):
                prof["checksum"] = emp["a"]
            if emp.get("wp"):
                prof["com_tel"] = ",".join(emp["wp"])
            if self.directory.get("name"):
                prof["com"] = self.directory["name"]
            prof["ts"] = self.directory.get("ts") or 0
        if rec is not None:
            for k in ("name", "title", "dep", "com", "checksum", "tel", "address", "other",
                      "pc_online", "mobile_online", "real_name", "com_tel", "ts"):
                if k in rec:
                    prof[k] = rec[k]
        return prof

    # --------------------------------------------------------------- messages

    @staticmethod
    def _body(env):
        b = env.get("b")
        return b if isinstance(b, dict) else {}

    def add_message(self, env):
        if not isinstance(env, dict) or not env.get("mid"):
            raise SeedError("a message needs a \"mid\"")
        self.messages[env["mid"]] = copy.deepcopy(env)

    def conversation_messages(self, owner, chat_type, peer_id):
        """The chat log of one conversation as `owner` sees it."""
        owner = norm_address(owner)
        pid = norm_address(peer_id)
        out = []
        for env in self.messages.values():
            b = self._body(env)
            try:
                tt = int(b.get("tt", 0))
            except (TypeError, ValueError):
                continue
            if tt != chat_type:
                continue
            f, to = norm_address(b.get("f", "")), norm_address(b.get("to", ""))
            if chat_type == 1:
                if to == pid:
                    out.append(env)
            elif (f == owner and to == pid) or (f == pid and to == owner):
                out.append(env)
        return out

    @staticmethod
    def message_text(env):
        p = State._body(env).get("p")
        if isinstance(p, dict) and isinstance(p.get("c"), str):
            return p["c"]
        if isinstance(p, dict):
            return json.dumps(p, ensure_ascii=False, separators=(",", ":"))
        return ""

    @staticmethod
    def _recalled_id(body):
        """The id a recall takes back; None for any other message."""
        if body.get("t") != RECALL_TYPE:
            return None
        p = body.get("p")
        rid = p.get("rid") if isinstance(p, dict) else None
        return rid if isinstance(rid, str) and rid else ""

    def deliver_message(self, env):
        """What the broker side does with a chat message: keep it in the chat
        log and move the conversations of everyone who sees it."""
        self.add_message(env)
        b = self._body(env)
        tt = int(b.get("tt", 0))
        sender = norm_address(b.get("f", ""))
        to = norm_address(b.get("to", ""))
        if tt == 1:
            group = self.groups.get(to)
            owners = [m["email"] for m in group["members"]] if group else [sender]
            views = [(o, to) for o in owners]
        else:
            views = [(sender, to), (to, sender)]
        recalled = self._recalled_id(b)
        for owner, pid in views:
            conv = self.conversation(owner, tt, pid, create=True)
            if recalled is not None:
                # A recall is no new message: nobody has it to read, and it stands as the last
                # line only in place of the message it takes back, as clients show it.
                if not recalled or conv.get("last_mid") != recalled:
                    continue
                conv.update({"last_type": RECALL_TYPE, "last_mid": env["mid"],
                             "last_message": recalled, "last_sender": b.get("f", ""),
                             "last_ts": env.get("ts", self.now_ms())})
                conv["mts"] = self.tick()
                continue
            conv.update({"last_type": int(b.get("t", 1)), "last_mid": env["mid"],
                         "last_message": self.message_text(env), "last_sender": b.get("f", ""),
                         "last_ts": env.get("ts", self.now_ms()), "deleted": False, "remove": False})
            if owner != sender:
                conv["unread"] = int(conv.get("unread", 0)) + 1
            conv["mts"] = self.tick()

    # ---------------------------------------------------------- conversations

    def conversation(self, owner, chat_type, peer_id, create=False):
        owner = norm_address(owner)
        convs = self.conversations.setdefault(owner, {})
        key = conv_key(chat_type, norm_address(peer_id))
        conv = convs.get(key)
        if conv is None and create:
            conv = {"chat_type": int(chat_type), "peer_id": peer_id, "last_type": 1,
                    "last_mid": "", "last_message": "", "last_sender": "", "last_ts": 0,
                    "deleted": False, "remove": False, "unread": 0, "top": False,
                    "top_ts": 0, "mts": self.tick()}
            convs[key] = conv
        return conv

    # ------------------------------------------------------------------ groups

    def group_has_member(self, group, address):
        return any(m["email"] == address for m in group["members"])

    def group_has_invitee(self, group, address):
        return any(m["email"] == address for m in group["invite"])

    def group_member(self, group, address):
        for m in group["members"]:
            if m["email"] == address:
                return m
        return None

    def group_view(self, group, viewer, include_members=True):
        viewer = norm_address(viewer)
        if group.get("dissolved") or (viewer in group.get("gone", {})
                                      and not self.group_has_member(group, viewer)
                                      and not self.group_has_invitee(group, viewer)):
            return {"gid": group["gid"], "remove": 1}
        view = {"gid": group["gid"], "name": group.get("name", ""),
                "avatar": group.get("avatar", ""), "creator": group.get("creator", ""),
                "banned": int(group.get("banned", 0)), "add": bool(group.get("add", False)),
                "internal": bool(group.get("internal", False))}
        if group.get("notice") is not None:
            view["notice"] = group["notice"]
            view["notice_email"] = group.get("notice_email", "")
            view["notice_ts"] = int(group.get("notice_ts", 0))
        if include_members:
            view["members"] = copy.deepcopy(group["members"])
            view["invite"] = copy.deepcopy(group["invite"])
        return view

    def new_group(self, gid, creator, name):
        group = {"gid": gid, "name": name, "avatar": "", "creator": creator, "banned": 0,
                 "add": False, "internal": False, "notice": None, "members": [],
                 "invite": [], "gone": {}, "dissolved": False, "mts": self.tick()}
        self.groups[gid] = group
        return group

    def invite(self, group, address, by):
        address = norm_address(address)
        if self.group_has_member(group, address) or self.group_has_invitee(group, address):
            return
        prof = self.profile(address) or {}
        group["invite"].append({"email": address, "is_admin": False,
                                "name": prof.get("name", ""), "banned": False})
        group.get("gone", {}).pop(address, None)
        invs = self.invitations.setdefault(address, [])
        invs[:] = [i for i in invs if i.get("gid") != group["gid"]]
        invs.append({"gid": group["gid"], "by": by, "ts": self.now_ms()})

    def drop_invitation(self, address, gid):
        invs = self.invitations.get(address)
        if invs:
            invs[:] = [i for i in invs if i.get("gid") != gid]

    def remove_from_group(self, group, address, stamp):
        address = norm_address(address)
        before = len(group["members"]) + len(group["invite"])
        group["members"] = [m for m in group["members"] if m["email"] != address]
        group["invite"] = [m for m in group["invite"] if m["email"] != address]
        self.drop_invitation(address, group["gid"])
        if len(group["members"]) + len(group["invite"]) != before:
            group.setdefault("gone", {})[address] = stamp
            return True
        return False

    # ----------------------------------------------------------------- notices

    def visible_notices(self, address):
        address = norm_address(address)
        out = []
        for n in self.notices:
            to = n.get("to")
            if to is None or address in [norm_address(a) for a in to]:
                out.append(n)
        out.sort(key=lambda n: -float(n.get("ts", 0) or 0))
        return out

    # -------------------------------------------------------------- directory

    def set_directory(self, d):
        self.directory = d
        self.directory_version += 1

    # ------------------------------------------------------------------- seed

    def seed(self, obj):
        """Merge a seed object into the state. Returns the keys applied."""
        if not isinstance(obj, dict):
            raise SeedError("the seed must be a JSON object")
        unknown = sorted(set(obj) - set(SEED_KEYS) - set(DUMP_ONLY_KEYS))
        if unknown:
            raise SeedError("unknown seed keys: %s" % ", ".join(unknown))
        with self.lock:
            for key in SEED_KEYS:
                if key in obj:
                    getattr(self, "_seed_" + key)(obj[key])
        return [k for k in SEED_KEYS if k in obj]

    @staticmethod
    def _need(value, kind, what):
        if not isinstance(value, kind):
            raise SeedError("%s must be a %s" % (what, "JSON object" if kind is dict else "JSON array"))

    def _seed_settings(self, value):
        self._need(value, dict, "settings")
        self.settings.update(value)

    def _seed_device_users(self, value):
        if isinstance(value, dict):
            value = [dict(v, device_id=k) for k, v in value.items()]
        self._need(value, list, "device_users")
        for entry in value:
            if not isinstance(entry, dict) or not entry.get("device_id") or "password" not in entry:
                raise SeedError("a device user needs \"device_id\" and \"password\"")
            rec = self.device_users.get(entry["device_id"])
            if rec is None:
                extra = {k: v for k, v in entry.items() if k not in ("device_id", "password")}
                self.add_device_user(entry["device_id"], entry["password"], **extra)
            else:
                rec.update(entry)
                rec["emails"] = [norm_address(e) for e in rec.get("emails") or []]

    def _seed_mailboxes(self, value):
        self._need(value, dict, "mailboxes")
        for address, fields in value.items():
            self._need(fields, dict, "mailbox %r" % address)
            rec = self.mailbox(address, create=True)
            rec.update(copy.deepcopy(fields))
            rec["email"] = norm_address(address)
            rec.setdefault("ts", self.now())

    def _seed_mail_settings(self, value):
        self._need(value, dict, "mail_settings")
        for key, conf in value.items():
            self._need(conf, dict, "mail setting %r" % key)
            self.mail_settings[norm_address(key)] = copy.deepcopy(conf)

    def _seed_conversations(self, value):
        self._need(value, dict, "conversations")
        for owner, convs in value.items():
            self._need(convs, list, "conversations of %r" % owner)
            for c in convs:
                if not isinstance(c, dict) or "chat_type" not in c or "peer_id" not in c:
                    raise SeedError("a conversation needs \"chat_type\" and \"peer_id\"")
                conv = self.conversation(owner, c["chat_type"], c["peer_id"], create=True)
                conv.update(copy.deepcopy(c))
                if "mts" not in c:
                    conv["mts"] = self.tick()
                else:
                    self.last_tick = max(self.last_tick, int(c["mts"]))

    def _seed_messages(self, value):
        self._need(value, list, "messages")
        for env in value:
            self.add_message(env)

    def _seed_histories(self, value):
        self._need(value, dict, "histories")
        for hid, rec in value.items():
            self._need(rec, dict, "history %r" % hid)
            rec = copy.deepcopy(rec)
            rec["history_id"] = hid
            self.histories[hid] = rec

    def _seed_groups(self, value):
        self._need(value, dict, "groups")
        for gid, g in value.items():
            self._need(g, dict, "group %r" % gid)
            gid_n = norm_address(gid)
            group = self.groups.get(gid_n) or self.new_group(gid_n, "", "")
            g = copy.deepcopy(g)
            for k in ("members", "invite"):
                if k in g:
                    g[k] = [member_obj(m) for m in g[k]]
            if "creator" in g:
                g["creator"] = norm_address(g["creator"])
            if "gone" in g:
                g["gone"] = {norm_address(a): int(t) for a, t in g["gone"].items()}
            group.update(g)
            group["gid"] = gid_n
            if "mts" in g:
                self.last_tick = max(self.last_tick, int(g["mts"]))
            else:
                group["mts"] = self.tick()

    def _seed_invitations(self, value):
        self._need(value, dict, "invitations")
        for address, invs in value.items():
            self._need(invs, list, "invitations of %r" % address)
            self.invitations[norm_address(address)] = copy.deepcopy(invs)

    def _seed_personal_contacts(self, value):
        self._need(value, dict, "personal_contacts")
        for owner, entries in value.items():
            self._need(entries, list, "personal contacts of %r" % owner)
            book = self.personal_contacts.setdefault(norm_address(owner), {})
            for e in entries:
                if isinstance(e, str):
                    book[norm_address(e)] = {"ts": 0}
                elif isinstance(e, dict) and e.get("email"):
                    book[norm_address(e["email"])] = {"ts": e.get("ts", 0)}
                else:
                    raise SeedError("a personal contact is an address or {\"email\", \"ts\"}")

    def _seed_directory(self, value):
        if value is None:
            self.set_directory(None)
            return
        self._need(value, dict, "directory")
        try:
            d = directory_mod.from_reply(copy.deepcopy(value))
        except ValueError as exc:
            raise SeedError(str(exc))
        leaders = value.get("leader") or []
        if isinstance(leaders, dict):
            leaders = [leaders]
        for leader in leaders:
            if not isinstance(leader, dict) or "branch" not in leader or "email" not in leader:
                raise SeedError("a directory leader is {\"branch\", \"email\"}")
            directory_mod.set_leader(d, leader["branch"], leader["email"])
        self.set_directory(d)

    def _seed_directory_file(self, value):
        if not isinstance(value, str):
            raise SeedError("directory_file must be a path")
        try:
            self.set_directory(directory_mod.load_file(value))
        except (OSError, ValueError) as exc:
            raise SeedError("cannot load %s: %s" % (value, exc))

    def _seed_directory_options(self, value):
        self._need(value, dict, "directory_options")
        unknown = set(value) - set(self.directory_options)
        if unknown:
            raise SeedError("unknown directory options: %s" % ", ".join(sorted(unknown)))
        self.directory_options.update(value)
        self.directory_version += 1

    def _seed_notices(self, value):
        self._need(value, list, "notices")
        for n in value:
            if not isinstance(n, dict) or not n.get("_id"):
                raise SeedError("a notice needs an \"_id\"")
            self.notices = [x for x in self.notices if x.get("_id") != n["_id"]]
            self.notices.append(copy.deepcopy(n))

    def _seed_notice_reads(self, value):
        self._need(value, dict, "notice_reads")
        for address, ids in value.items():
            self._need(ids, list, "notice reads of %r" % address)
            self.notice_reads.setdefault(norm_address(address), set()).update(ids)

    def _seed_client_states(self, value):
        self._need(value, dict, "client_states")
        for address, states in value.items():
            self._need(states, list, "client states of %r" % address)
            self.client_states[norm_address(address)] = copy.deepcopy(states)

    def _seed_server_time(self, value):
        if value is not None and not isinstance(value, (int, float)):
            raise SeedError("server_time must be a number or null")
        self.server_time = value

    def _seed_server_time_offset(self, value):
        if not isinstance(value, (int, float)):
            raise SeedError("server_time_offset must be a number")
        self.server_time_offset = float(value)

    def _seed_app_version(self, value):
        self._need(value, dict, "app_version")
        self.app_version = copy.deepcopy(value)

    def _seed_oauth_grants(self, value):
        try:
            oauth.seed_grants(self, value)
        except oauth.GrantError as exc:
            raise SeedError(str(exc))

    # ------------------------------------------------------------------- dump

    def seed_form(self, with_directory=True):
        """The parts a restart keeps, in seed form (not copied). Call with the
        lock held."""
        parts = {
            "settings": self.settings,
            "device_users": list(self.device_users.values()),
            "mailboxes": self.mailboxes,
            "mail_settings": self.mail_settings,
            "conversations": {o: list(c.values()) for o, c in self.conversations.items()},
            "messages": list(self.messages.values()),
            "histories": self.histories,
            "groups": self.groups,
            "invitations": self.invitations,
            "personal_contacts": {o: [dict(email=a, **v) for a, v in book.items()]
                                  for o, book in self.personal_contacts.items()},
            "directory_options": self.directory_options,
            "notices": self.notices,
            "notice_reads": {a: sorted(ids) for a, ids in self.notice_reads.items()},
            "client_states": self.client_states,
            "app_version": self.app_version,
            "oauth_grants": oauth.dump_grants(self),
        }
        if with_directory:
            parts["directory"] = self.directory
        return parts

    def dump(self):
        with self.lock:
            return copy.deepcopy(dict(
                self.seed_form(),
                server_time=self.server_time,
                server_time_offset=self.server_time_offset,
                now=self.now(),
                reports=self.reports,
                pc_logins=self.pc_logins,
                mail_updates=self.mail_updates,
                last_tick=self.last_tick,
                behaviors=self.behaviors,
                oauth_tokens=oauth.dump_tokens(self),
            ))
