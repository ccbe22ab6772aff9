"""The client-facing API: one handler per endpoint path.

Each endpoint is declared with its method, how it authenticates, the keys
it must receive, the keys it may receive, the keys that the client sends in
normal form, and the form of its "result". The dispatcher (appserver.py)
checks all of that before the handler runs; handlers hold the state lock.

Authentication kinds:
  "common"  "d", "p" and "_LOCALE_": "d"/"p" must name a device user
  "dp"      "d" and "p" only (the notice calls): same check, no "_LOCALE_"
  "none"    no device user (sign-in, mail checks, reports, clock, version)
"""

import json
import uuid
import zlib

from . import directory as directory_mod
from .wire import (CODE_ALREADY_ADDED, CODE_AUTH, CODE_BAD_PASSWORD, CODE_BAD_VALUE, CODE_MISSING_KEY,
                   CODE_NOT_ALLOWED, CODE_NOT_FOUND, RESULT_BOOL, RESULT_NONE, RESULT_NONZERO,
                   RESULT_ONE, failure, json_bytes, json_copy, norm_address, parse_flag,
                   parse_int, parse_number, split_list, success)

LOCALE = "zh_CN"
HISTORY_LIFETIME = 7 * 24 * 3600


class Fail(Exception):
    """Raised by a handler to answer with the error envelope."""

    def __init__(self, code, error):
        super().__init__(error)
        self.code = code
        self.error = error


class Raw:
    """A handler reply that is not a plain JSON object (the directory)."""

    def __init__(self, body, content_type, compressed=False):
        self.body = body
        self.content_type = content_type
        self.compressed = compressed


class Endpoint:
    def __init__(self, path, method, auth, form, handler, required=(), optional=(),
                 normalized=(), nonempty=(), expect=None):
        self.path = path
        self.method = method
        self.auth = auth
        self.form = form
        self.handler = handler
        self.required = tuple(required)
        self.optional = tuple(optional)
        self.normalized = tuple(normalized)
        self.nonempty = tuple(nonempty)
        self.expect = dict(expect or {})
        if auth == "common":
            self.required = ("d", "p", "_LOCALE_") + self.required
            self.nonempty = ("d", "p") + self.nonempty
            self.expect.setdefault("_LOCALE_", (LOCALE,))
        elif auth == "dp":
            self.required = ("d", "p") + self.required
            self.nonempty = ("d", "p") + self.nonempty

    def known_keys(self):
        return set(self.required) | set(self.optional)


class Request:
    """What a handler sees: first value of every key, the state, the device
    user that "d"/"p" named (None for unauthenticated calls)."""

    def __init__(self, endpoint, keys, state, user):
        self.endpoint = endpoint
        self.keys = keys
        self.state = state
        self.user = user

    def k(self, key, default=None):
        return self.keys.get(key, default)

    def addr(self, key):
        return norm_address(self.keys.get(key, ""))

    def has(self, key):
        return key in self.keys

    def flag(self, key):
        v = parse_flag(self.keys.get(key))
        if v is None:
            raise Fail(CODE_BAD_VALUE, "%s must be 1 or 0" % key)
        return v

    def number(self, key):
        v = parse_number(self.keys.get(key))
        if v is None:
            raise Fail(CODE_BAD_VALUE, "%s must be a number" % key)
        return v

    def integer(self, key):
        v = parse_int(self.keys.get(key))
        if v is None:
            raise Fail(CODE_BAD_VALUE, "%s must be an integer" % key)
        return v

    def ok(self, **fields):
        return success(self.endpoint.form, **fields)


def need(req, *keys):
    """Keys that are required only in some forms of a call."""
    for key in keys:
        if key not in req.keys:
            raise Fail(CODE_MISSING_KEY, "missing key: %s" % key)


def known_mailbox(req, key):
    rec = req.state.mailbox(req.k(key))
    if rec is None:
        raise Fail(CODE_NOT_FOUND, "unknown mailbox: %s" % req.k(key))
    return rec


# ====================================================== user, account, application

def h_auth(req):
    st = req.state
    req.number("ts")
    d, p = req.k("d"), req.k("p")
    rec = st.device_users.get(d)
    if rec is None:
        if not st.settings.get("auth_creates_device_users", True):
            raise Fail(CODE_AUTH, "unknown device user")
        rec = st.add_device_user(d, p)
    elif rec.get("password") != p:
        raise Fail(CODE_AUTH, "wrong device user password")
    rec["client"] = {k: req.k(k) for k in ("type", "name", "cid", "to", "push", "ver")}
    rec["last_auth"] = st.now()
    return req.ok(user=st.user_reply(rec))


def h_resend_auth(req):
    rec = known_mailbox(req, "e")
    rec["auth_mails_sent"] = int(rec.get("auth_mails_sent", 0)) + 1
    return req.ok()


def h_report(req):
    ok = req.flag("ok")
    if not ok:
        need(req, "code")
        req.integer("code")
    req.state.reports.append(dict(req.keys))
    return req.ok()


def h_pc_login(req):
    req.state.pc_logins.append(dict(req.keys, _device=req.user["device_id"]))
    return req.ok()


def h_mail_status(req):
    rec = known_mailbox(req, "e")
    return req.ok(status=rec.get("status", 0))


def h_emails(req):
    st = req.state
    return req.ok(emails=[st.account_obj(a) for a in req.user.get("emails", [])])


def h_admin_all(req):
    st = req.state
    rec = st.device_users.get(req.k("device_id"))
    if rec is None or rec.get("_id") != req.k("user_id"):
        raise Fail(CODE_NOT_FOUND, "unknown user")
    return req.ok(user=st.user_reply(rec), emails=[st.account_obj(a) for a in rec.get("emails", [])])


def _mail_setting_for(st, address):
    address = norm_address(address)
    conf = st.mail_settings.get(address)
    if conf is None and "@" in address:
        conf = st.mail_settings.get(address.rsplit("@", 1)[1])
    return conf


def h_mailsetting(req):
    req.flag("force")
    conf = _mail_setting_for(req.state, req.k("email"))
    if not conf:
        # The server has no settings for the domain: a bare result 1, which
        # the client turns into "Mail setting not found".
        return req.ok()
    return req.ok(**json_copy(conf))


def _parse_server(text, key):
    parts = (text or "").split("|")
    if len(parts) != 3 or not parts[0]:
        raise Fail(CODE_BAD_VALUE, "%s must be host|port|ssl" % key)
    port, ssl = parse_int(parts[1]), parse_int(parts[2])
    if port is None or ssl is None or ssl not in (0, 1, 2) or not 0 <= port <= 65535:
        raise Fail(CODE_BAD_VALUE, "%s must be host|port|ssl" % key)
    return {"host": parts[0], "port": port, "ssl": ssl}


def h_update_setting(req):
    st = req.state
    imap = _parse_server(req.k("imap"), "imap")
    smtp = _parse_server(req.k("smtp"), "smtp")
    address = req.addr("e")
    old = _mail_setting_for(st, address) or {}
    st.mail_settings[address] = {"imap": imap, "smtp": smtp,
                                 "type": old.get("type", address.rsplit("@", 1)[-1])}
    st.mail_updates.append({"e": req.k("e"), "imap": imap, "smtp": smtp})
    return req.ok()


def h_check72(req):
    rec = req.state.mailbox(req.k("email"))
    if not rec or not rec.get("hosted"):
        raise Fail(CODE_NOT_FOUND, "not a hosted mailbox")
    services = rec.get("services") or {}
    version = rec.get("version", "3.0" if "eis" in services else "2.0")
    return req.ok(version=version)


def h_verify_eis(req):
    st = req.state
    rec = st.mailbox(req.k("a"))
    if not rec or not rec.get("services"):
        raise Fail(CODE_NOT_FOUND, "no account service for %s" % req.k("a"))
    if rec.get("password", "") != req.k("p"):
        raise Fail(CODE_BAD_PASSWORD, "wrong mailbox password")
    reply = {"ts": int(st.now()), "data": {"services": json_copy(rec["services"])}}
    if isinstance(rec.get("permission"), dict):
        reply["permission"] = dict(rec["permission"])
    return req.ok(**reply)


def h_user_email(req):
    known_mailbox(req, "e")
    return req.ok(**req.state.account_obj(req.k("e")))


def h_add_mail(req):
    st = req.state
    req.flag("ev")
    req.flag("fk")
    address = req.addr("ae")
    emails = req.user.setdefault("emails", [])
    if address in emails:
        raise Fail(CODE_ALREADY_ADDED, "mailbox already added")
    rec = st.mailbox(address, create=True)
    if req.k("ap"):
        rec["password"] = req.k("ap")
    rec.setdefault("ts", st.now())
    emails.append(address)
    return req.ok(status=rec.get("status", 0))


def h_del_mail(req):
    # Unbinding is idempotent: a mailbox that is not bound is already gone.
    address = req.addr("de")
    emails = req.user.setdefault("emails", [])
    if address in emails:
        emails.remove(address)
    return req.ok()


def h_set_profile(req):
    rec = known_mailbox(req, "e")
    for key, field in (("na", "name"), ("co", "com"), ("de", "dep"), ("ti", "title")):
        if req.has(key):
            rec[field] = req.k(key)
    rec["ts"] = req.state.now()
    return req.ok()


def h_set_avatar(req):
    rec = known_mailbox(req, "e")
    rec["checksum"] = req.k("av")
    rec["ts"] = req.state.now()
    return req.ok()


def h_userim(req):
    st = req.state
    rec = st.mailbox(req.k("to"))
    uses = rec.get("uses_product") if rec else None
    if uses is None:
        uses = st.bound_to_anyone(req.k("to"))
    if not uses:
        raise Fail(CODE_NOT_FOUND, "%s does not use Quillbox" % req.k("to"))
    return req.ok()


def h_permission(req):
    rec = req.state.mailbox(req.k("e"))
    if rec and isinstance(rec.get("permission"), dict):
        return req.ok(permission=dict(rec["permission"]))
    return req.ok()


def h_sys_time(req):
    return req.ok(time=req.state.now())


def h_app_mac(req):
    return req.ok(data=json_copy(req.state.app_version))


# ================================================================== contacts

DETAIL_KEYS = ("com", "dep", "title", "checksum", "name", "tel", "address", "other")


def h_contacts(req):
    st = req.state
    try:
        payload = json.loads(req.k("data"))
    except ValueError:
        raise Fail(CODE_BAD_VALUE, "data is not JSON")
    if not isinstance(payload, dict) or not isinstance(payload.get("data"), list):
        raise Fail(CODE_BAD_VALUE, "data must be {\"data\": [...]}")
    owner = req.addr("e")
    book = st.personal_contacts.setdefault(owner, {})
    since = {}
    for item in payload["data"]:
        if not isinstance(item, dict) or not isinstance(item.get("e"), str) or not item["e"]:
            raise Fail(CODE_BAD_VALUE, "each contact needs \"e\"")
        ts = item.get("ts", 0)
        if not isinstance(ts, (int, float)) or isinstance(ts, bool):
            raise Fail(CODE_BAD_VALUE, "\"ts\" of a contact must be a number")
        address = norm_address(item["e"])
        since[address] = ts
        book.setdefault(address, {"ts": st.now()})
    infos = []
    for address in book:
        prof = st.profile(address)
        if prof is None or float(prof.get("ts", 0) or 0) <= since.get(address, 0):
            continue
        info = {"email": address}
        info.update({k: prof[k] for k in DETAIL_KEYS if k in prof})
        infos.append(info)
    return req.ok(ts=st.now(), data=infos)


def _detail(prof):
    out = {k: prof[k] for k in DETAIL_KEYS if k in prof}
    out["pc_online"] = int(prof.get("pc_online", 0))
    out["mobile_online"] = int(prof.get("mobile_online", 0))
    return out


def h_get_user(req):
    prof = req.state.profile(req.k("e"))
    if prof is None:
        raise Fail(CODE_NOT_FOUND, "unknown user: %s" % req.k("e"))
    return req.ok(**_detail(prof))


def h_new_get_user(req):
    prof = req.state.profile(req.k("user"))
    if prof is None:
        raise Fail(CODE_NOT_FOUND, "unknown user: %s" % req.k("user"))
    out = _detail(prof)
    out["real_name"] = prof.get("real_name", prof.get("name", ""))
    out["com_tel"] = prof.get("com_tel", "")
    return req.ok(**out)


def directory_body(obj, compress):
    # The client inflates any directory body whose type is not exactly
    # application/json, so a compressed body goes out as octet-stream.
    if compress:
        return Raw(zlib.compress(json_bytes(obj)), "application/octet-stream", compressed=True)
    return Raw(json_bytes(obj), "application/json")


def h_eis_async(req):
    st = req.state
    cache_ts = req.number("cache_ts")
    if req.has("office") and req.k("office") != "1":
        raise Fail(CODE_BAD_VALUE, "office must be 1 when sent")
    opts = st.directory_options
    rec = st.mailbox(req.k("e"))
    if opts.get("disabled") or (rec and rec.get("directory_disabled")):
        return directory_mod.disabled_reply()
    if opts.get("waiting"):
        return directory_mod.waiting_reply(opts.get("waiting_result", directory_mod.WAITING_RESULT))
    d = st.directory
    if d is None:
        return {"result": 1, "name": "", "ts": 0}
    if d.get("ts") and cache_ts >= float(d["ts"]):
        return directory_body(directory_mod.unchanged_reply(d), opts.get("zlib"))
    # The full directory can be large (benchmarks use 100k people): encode it
    # once per directory version.
    cache = getattr(st, "_directory_cache", None)
    key = (st.directory_version, bool(opts.get("zlib")))
    if cache is None or cache[0] != key:
        raw = directory_body(directory_mod.full_reply(d), opts.get("zlib"))
        cache = (key, raw)
        st._directory_cache = cache
    return cache[1]


# ================================================================= chat, notices

CONV_INTERNAL = ("mts",)


def conv_out(conv):
    return {k: v for k, v in conv.items() if k not in CONV_INTERNAL}


def _chat_type(req):
    t = req.integer("type")
    if t < 0:
        raise Fail(CODE_BAD_VALUE, "type must not be negative")
    return t


def _may_read_group(req, gid):
    group = req.state.groups.get(norm_address(gid))
    if group is None:
        raise Fail(CODE_NOT_FOUND, "unknown group: %s" % gid)
    e = req.addr("e")
    if not (req.state.group_has_member(group, e) or e in group.get("gone", {})):
        raise Fail(CODE_NOT_ALLOWED, "not a member of %s" % gid)
    return group


def h_get_chats(req):
    st = req.state
    ts = req.number("ts")
    convs = st.conversations.get(req.addr("e"), {})
    changed = sorted((c for c in convs.values() if c.get("mts", 0) > ts),
                     key=lambda c: c.get("mts", 0))
    return req.ok(data=[conv_out(c) for c in changed], max_ts=max(ts, st.last_tick),
                  sys_time=st.now_ms())


def h_set_top(req):
    st = req.state
    t = _chat_type(req)
    top = req.flag("op")
    conv = st.conversation(req.k("e"), t, req.k("pid"), create=True)
    conv["top"] = top
    conv["top_ts"] = st.now() if top else 0
    conv["mts"] = st.tick()
    return req.ok()


def h_delete_chat(req):
    st = req.state
    t = _chat_type(req)
    conv = st.conversation(req.k("e"), t, req.k("pid"))
    if conv is None:
        raise Fail(CODE_NOT_FOUND, "no such conversation")
    conv["deleted"] = True
    conv["unread"] = 0
    # Deleting drops the pin too: a message that brings the conversation back shows it unpinned.
    conv["top"] = False
    conv["top_ts"] = 0
    conv["mts"] = st.tick()
    return req.ok()


def h_fetch_chat_log(req):
    st = req.state
    t = _chat_type(req)
    bound = req.number("msg_max_ts")
    count = req.integer("msg_count")
    order = req.integer("msg_ts_order")
    if count < 0:
        raise Fail(CODE_BAD_VALUE, "msg_count must not be negative")
    if t == 1:
        _may_read_group(req, req.k("pid"))
    # The log keeps messages in the order they came: of one time, the later came later, so a
    # page lists them in their order in either direction.
    msgs = [(float(m.get("ts", 0) or 0), arrival, m)
            for arrival, m in enumerate(st.conversation_messages(req.k("e"), t, req.k("pid")))]
    msgs = [entry for entry in msgs if entry[0] < bound]
    msgs.sort(key=lambda entry: entry[:2], reverse=True)
    page = [m for _, _, m in msgs[:count]]
    if order != 1:
        page.reverse()
    return req.ok(data=json_copy(page))


def h_chat_reset(req):
    st = req.state
    if req.has("type") != req.has("pid"):
        raise Fail(CODE_MISSING_KEY, "type and pid go together")
    convs = st.conversations.get(req.addr("e"), {})
    if req.has("type"):
        conv = st.conversation(req.k("e"), _chat_type(req), req.k("pid"))
        targets = [conv] if conv else []
    else:
        targets = list(convs.values())
    for conv in targets:
        if conv.get("unread"):
            conv["unread"] = 0
            conv["mts"] = st.tick()
    return req.ok()


def _message_in(req, mid):
    st = req.state
    t = _chat_type(req)
    if t == 1:
        _may_read_group(req, req.k("pid"))
    for env in st.conversation_messages(req.k("e"), t, req.k("pid")):
        if env.get("mid") == mid:
            return env
    raise Fail(CODE_NOT_FOUND, "no message %s in this conversation" % mid)


def h_chat_recall(req):
    env = _message_in(req, req.k("mid"))
    if norm_address(env.get("b", {}).get("f", "")) != req.addr("e"):
        raise Fail(CODE_NOT_ALLOWED, "only the sender may recall a message")
    req.state.messages[env["mid"]]["recall"] = True
    return req.ok()


def h_get_mail_state(req):
    states = req.state.client_states.get(req.addr("e"), [])
    return req.ok(data=json_copy(states))


def h_get_message(req):
    env = _message_in(req, req.k("mid"))
    return req.ok(data=json_copy(env))


def history_chat_key(st, requester, peer):
    """A record's chat key: a group's record is keyed by the group; a one-to-one
    chat's by its two addresses, the requester's first, joined by ":" (what
    receivers title the record by)."""
    if peer in st.groups:
        return peer
    return "%s:%s" % (requester, peer)


def h_create_history(req):
    st = req.state
    mids = [m for m in split_list(req.k("m")) if m]
    found = [st.messages[m] for m in mids if m in st.messages]
    if not found:
        raise Fail(CODE_NOT_FOUND, "none of the messages is known")
    # One map of every sender's address to its names, the display name first.
    names = {}
    for env in found:
        sender = norm_address(env.get("b", {}).get("f", ""))
        if sender and sender not in names:
            names[sender] = [(st.profile(sender) or {}).get("name", "")]
    users = [names]
    hid = uuid.uuid4().hex
    rec = {"history_id": hid, "chat_key": history_chat_key(st, req.addr("e"), req.addr("pid")),
           "expire": int(st.now()) + HISTORY_LIFETIME, "users": users,
           "messages": json_copy(found), "summary": req.k("s"),
           "owner": req.addr("e"), "pid": req.k("pid")}
    st.histories[hid] = rec
    return req.ok(history_id=hid, chat_key=rec["chat_key"], expire=rec["expire"])


def h_get_history(req):
    st = req.state
    rec = st.histories.get(req.k("id"))
    if rec is None:
        raise Fail(CODE_NOT_FOUND, "unknown history")
    if rec.get("expire") and int(rec["expire"]) < st.now():
        raise Fail(CODE_NOT_FOUND, "history expired")
    return req.ok(**{k: json_copy(rec.get(k)) for k in
                     ("history_id", "chat_key", "expire", "users", "messages")})


def h_get_notice(req):
    st = req.state
    skip = req.integer("skip")
    if skip < 0:
        raise Fail(CODE_BAD_VALUE, "skip must not be negative")
    e = req.addr("e")
    read = st.notice_reads.get(e, set())
    size = int(st.settings.get("notice_page_size", 20))
    page = []
    for n in st.visible_notices(e)[skip:skip + size]:
        item = {k: v for k, v in n.items() if k != "to"}
        item["unread"] = n["_id"] not in read
        page.append(json_copy(item))
    return req.ok(data=page)


def h_read_notice(req):
    st = req.state
    e = req.addr("e")
    visible = {n["_id"] for n in st.visible_notices(e)}
    reads = st.notice_reads.setdefault(e, set())
    if req.has("id"):
        if req.k("id") not in visible:
            raise Fail(CODE_NOT_FOUND, "unknown notice")
        reads.add(req.k("id"))
    else:
        reads.update(visible)
    return req.ok()


# ===================================================================== groups

def _group(req, key):
    group = req.state.groups.get(req.addr(key))
    if group is None or group.get("dissolved"):
        raise Fail(CODE_NOT_FOUND, "unknown group: %s" % req.k(key))
    return group


def _member(req, group):
    e = req.addr("e")
    m = req.state.group_member(group, e)
    if m is None:
        raise Fail(CODE_NOT_ALLOWED, "not a member of the group")
    return m


def _is_owner(group, address):
    return group.get("creator") == address


def _require_admin(req, group):
    m = _member(req, group)
    if req.state.settings.get("group_role_checks", True) and not (
            m.get("is_admin") or _is_owner(group, m["email"])):
        raise Fail(CODE_NOT_ALLOWED, "only the owner or an admin may do this")
    return m


def _require_owner(req, group):
    m = _member(req, group)
    if req.state.settings.get("group_role_checks", True) and not _is_owner(group, m["email"]):
        raise Fail(CODE_NOT_ALLOWED, "only the owner may do this")
    return m


def h_create_group(req):
    st = req.state
    gid = req.addr("id")
    if gid in st.groups:
        raise Fail(CODE_BAD_VALUE, "group %s exists" % gid)
    e = req.addr("e")
    group = st.new_group(gid, e, req.k("name"))
    group["members"].append({"email": e, "is_admin": True,
                             "name": (st.profile(e) or {}).get("name", ""), "banned": False})
    for address in split_list(req.k("members")):
        address = norm_address(address)
        if address and address != e:
            st.invite(group, address, e)
    return req.ok(data=st.group_view(group, e))


def h_invitations(req):
    invs = req.state.invitations.get(req.addr("e"), [])
    return req.ok(invitations=json_copy(invs))


def h_groups(req):
    st = req.state
    m = req.k("m")
    if m not in ("1", "3"):
        raise Fail(CODE_BAD_VALUE, "m must be 1 or 3")
    ts = req.number("ts")
    e = req.addr("e")
    out = []
    for group in st.groups.values():
        if st.group_has_member(group, e) and not group.get("dissolved"):
            if group.get("mts", 0) > ts:
                out.append(st.group_view(group, e, include_members=(m == "1")))
        elif e in group.get("gone", {}) and group["gone"][e] > ts:
            out.append({"gid": group["gid"], "remove": 1})
    return req.ok(ts=max(ts, st.last_tick), data=out)


def h_group(req):
    st = req.state
    m = req.k("m")
    if m not in ("0", "2"):
        raise Fail(CODE_BAD_VALUE, "m must be 2 or 0")
    group = st.groups.get(req.addr("id"))
    if group is None:
        raise Fail(CODE_NOT_FOUND, "unknown group: %s" % req.k("id"))
    e = req.addr("e")
    if not (st.group_has_member(group, e) or st.group_has_invitee(group, e)
            or e in group.get("gone", {})):
        raise Fail(CODE_NOT_ALLOWED, "not a member of the group")
    return req.ok(data=st.group_view(group, e, include_members=(m == "2")))


def _join(st, group, e):
    if st.group_has_member(group, e):
        return
    if not st.group_has_invitee(group, e):
        raise Fail(CODE_NOT_ALLOWED, "no invitation to this group")
    for i, m in enumerate(group["invite"]):
        if m["email"] == e:
            group["members"].append(group["invite"].pop(i))
            break
    st.drop_invitation(e, group["gid"])
    group.get("gone", {}).pop(e, None)
    group["mts"] = st.tick()


def h_join_group(req):
    st = req.state
    group = _group(req, "id")
    e = req.addr("e")
    _join(st, group, e)
    return req.ok(data=st.group_view(group, e))


def h_join_groups(req):
    st = req.state
    e = req.addr("e")
    data = {}
    for gid in split_list(req.k("ids")):
        gid = norm_address(gid)
        group = st.groups.get(gid)
        try:
            if group is None or group.get("dissolved"):
                raise Fail(CODE_NOT_FOUND, "unknown group: %s" % gid)
            _join(st, group, e)
            data[gid] = {"result": True, "data": st.group_view(group, e)}
        except Fail as f:
            data[gid] = failure(RESULT_BOOL, f.code, f.error)
    return req.ok(data=data)


def h_add_member(req):
    st = req.state
    group = _group(req, "id")
    m = _member(req, group)
    if group.get("add") and st.settings.get("group_role_checks", True) and not (
            m.get("is_admin") or _is_owner(group, m["email"])):
        raise Fail(CODE_NOT_ALLOWED, "only admins may add members to this group")
    for address in split_list(req.k("members")):
        if address:
            st.invite(group, address, m["email"])
    group["mts"] = st.tick()
    return req.ok()


def h_remove_member(req):
    st = req.state
    group = _group(req, "id")
    _require_admin(req, group)
    targets = [norm_address(a) for a in split_list(req.k("members")) if a]
    if any(_is_owner(group, a) for a in targets):
        raise Fail(CODE_NOT_ALLOWED, "the owner cannot be removed")
    stamp = st.tick()
    for address in targets:
        st.remove_from_group(group, address, stamp)
    group["mts"] = stamp
    return req.ok()


def h_leave_group(req):
    st = req.state
    group = _group(req, "id")
    e = req.addr("e")
    if _is_owner(group, e):
        raise Fail(CODE_NOT_ALLOWED, "the owner dismisses the group or hands it over first")
    stamp = st.tick()
    if not st.remove_from_group(group, e, stamp):
        raise Fail(CODE_NOT_ALLOWED, "not a member of the group")
    group["mts"] = stamp
    return req.ok()


def h_delete_group(req):
    st = req.state
    group = _group(req, "id")
    _require_owner(req, group)
    stamp = st.tick()
    for m in list(group["members"]) + list(group["invite"]):
        st.remove_from_group(group, m["email"], stamp)
    group["dissolved"] = True
    group["mts"] = stamp
    return req.ok()


def h_rename_group(req):
    st = req.state
    group = _group(req, "id")
    _member(req, group)
    group["name"] = req.k("name")
    group["mts"] = st.tick()
    return req.ok()


def h_set_notice(req):
    st = req.state
    group = _group(req, "id")
    _member(req, group)
    group["notice"] = req.k("notice")
    group["notice_email"] = req.addr("e")
    group["notice_ts"] = st.now_ms()
    group["mts"] = st.tick()
    return req.ok()


def h_group_ban(req):
    st = req.state
    group = _group(req, "gid")
    _require_admin(req, group)
    opt = req.k("opt")
    if opt == "0":
        need(req, "val")
        group["banned"] = 1 if req.flag("val") else 0
    elif opt == "1":
        need(req, "ban", "unban")
        banned = {norm_address(a) for a in split_list(req.k("ban")) if a}
        unbanned = {norm_address(a) for a in split_list(req.k("unban")) if a}
        group["banned"] = -1
        for m in group["members"]:
            if m["email"] in banned:
                m["banned"] = True
        for m in group["members"]:
            if m["email"] in unbanned:
                m["banned"] = False
    else:
        raise Fail(CODE_BAD_VALUE, "opt must be 0 or 1")
    group["mts"] = st.tick()
    return req.ok()


def h_group_setting(req):
    st = req.state
    group = _group(req, "gid")
    _require_admin(req, group)
    opt = req.k("opt")
    if opt not in ("add", "internal"):
        raise Fail(CODE_BAD_VALUE, "opt must be add or internal")
    group[opt] = req.flag("val")
    group["mts"] = st.tick()
    return req.ok()


def h_transfer_group(req):
    st = req.state
    group = _group(req, "gid")
    _require_owner(req, group)
    new_owner = req.addr("to")
    # Handing over to someone outside the member list is accepted: the
    # client copes with it (the new owner simply has no member row).
    old = st.group_member(group, group.get("creator"))
    if old is not None:
        old["is_admin"] = False
    group["creator"] = new_owner
    m = st.group_member(group, new_owner)
    if m is not None:
        m["is_admin"] = True
        # The owner is never muted: no picker lists him to lift it later.
        m["banned"] = False
    group["mts"] = st.tick()
    return req.ok()


# ====================================================================== table

E = Endpoint
B, ONE, NZ, NONE = RESULT_BOOL, RESULT_ONE, RESULT_NONZERO, RESULT_NONE

ENDPOINTS = [
    # user, account and application
    E("user/resend_auth", "POST", "common", NONE, h_resend_auth, ["e"], normalized=["e"], nonempty=["e"]),
    E("app/report", "POST", "none", NONE, h_report, ["email", "client", "ok", "ver"], ["code", "info"],
      nonempty=["email"], expect={"client": ("mac",)}),
    E("user/pc_login", "POST", "common", NONE, h_pc_login, ["email", "type", "cid", "ver"], ["to"],
      normalized=["email"], nonempty=["email"], expect={"type": ("mac",)}),
    E("user/get_mail_status", "POST", "common", B, h_mail_status, ["e"], normalized=["e"], nonempty=["e"]),
    E("user/auth", "POST", "none", NONE, h_auth,
      ["d", "p", "ts", "type", "name", "cid", "to", "push", "ver"], nonempty=["d", "p"],
      expect={"type": ("mac",), "push": ("apns",)}),
    E("user/emails", "POST", "common", B, h_emails),
    E("admin/all", "POST", "none", NONE, h_admin_all, ["user_id", "device_id"],
      nonempty=["user_id", "device_id"]),
    E("mail/mailsetting", "POST", "none", ONE, h_mailsetting, ["email", "force"], nonempty=["email"]),
    E("mail/update_setting", "POST", "common", NONE, h_update_setting, ["e", "imap", "smtp"], nonempty=["e"]),
    E("mail/check72", "POST", "none", NZ, h_check72, ["email"], nonempty=["email"]),
    E("open/verify_eis", "POST", "none", B, h_verify_eis, ["a", "p"], normalized=["a"], nonempty=["a"]),
    E("user/email", "POST", "common", NZ, h_user_email, ["e"], nonempty=["e"]),
    E("user/add_mail", "POST", "common", B, h_add_mail, ["ae", "ap", "ev", "fk"], ["auth_code"],
      normalized=["ae"], nonempty=["ae", "auth_code"]),
    E("user/del_mail", "POST", "common", B, h_del_mail, ["de"], normalized=["de"], nonempty=["de"]),
    E("user/set_profile", "POST", "common", B, h_set_profile, ["e"], ["na", "co", "de", "ti"],
      normalized=["e"], nonempty=["e"]),
    E("user/set_avatar", "POST", "common", NONE, h_set_avatar, ["e", "av"], nonempty=["e"]),
    E("chat/userim", "POST", "common", B, h_userim, ["e", "to", "op"], normalized=["e", "to"],
      nonempty=["e", "to"], expect={"op": ("1",)}),
    E("user/permission", "POST", "common", NONE, h_permission, ["e"], normalized=["e"], nonempty=["e"]),
    E("app/sys_time", "GET", "none", NONE, h_sys_time),
    E("app/mac", "POST", "none", NONE, h_app_mac, ["c", "v"], expect={"c": ("officialwebsite",)}),
    # contacts and directory
    E("user/contacts", "POST", "common", ONE, h_contacts, ["e", "data"], nonempty=["e"]),
    E("user/get_user", "POST", "common", ONE, h_get_user, ["e"], normalized=["e"], nonempty=["e"]),
    E("user/new_get_user", "POST", "common", ONE, h_new_get_user, ["e", "user"],
      normalized=["e", "user"], nonempty=["e", "user"]),
    E("user/eis_async", "GET", "common", B, h_eis_async, ["e", "cache_ts"], ["office"], nonempty=["e"]),
    # chat and notices
    E("chat/get_chats", "POST", "common", NONE, h_get_chats, ["e", "ts"], normalized=["e"], nonempty=["e"]),
    E("chat/set_top", "POST", "common", NONE, h_set_top, ["e", "type", "pid", "op"], nonempty=["e", "pid"]),
    E("chat/delete_chat", "POST", "common", NONE, h_delete_chat, ["e", "type", "pid"], nonempty=["e", "pid"]),
    E("chat/fetch_chat_log", "POST", "common", B, h_fetch_chat_log,
      ["e", "type", "pid", "msg_max_ts", "msg_count", "msg_ts_order"], nonempty=["e", "pid"],
      expect={"msg_ts_order": ("1",)}),
    E("chat/chat_reset", "POST", "common", NONE, h_chat_reset, ["e"], ["type", "pid"], nonempty=["e"]),
    E("chat/chat_recall", "POST", "common", B, h_chat_recall, ["e", "type", "pid", "mid"],
      nonempty=["e", "pid", "mid"]),
    E("user/get_mail_state", "POST", "common", B, h_get_mail_state, ["e"], normalized=["e"], nonempty=["e"]),
    E("chat/get_message", "POST", "common", B, h_get_message, ["e", "type", "pid", "mid"],
      normalized=["e"], nonempty=["e", "pid", "mid"]),
    E("chat/create_history", "POST", "common", B, h_create_history, ["e", "pid", "m", "s"],
      normalized=["e"], nonempty=["e", "pid", "m"]),
    E("chat/get_history", "POST", "common", B, h_get_history, ["e", "pid", "id"], normalized=["e"],
      nonempty=["e", "id"]),
    E("chat/get_notice", "GET", "dp", B, h_get_notice, ["skip", "e"], nonempty=["e"]),
    E("chat/read_notice", "GET", "dp", B, h_read_notice, ["e"], ["id"], nonempty=["e"]),
    # groups
    E("chat/create_group", "POST", "common", B, h_create_group, ["e", "id", "name", "members"],
      normalized=["e"], nonempty=["e", "id"]),
    E("user/invitations", "POST", "common", B, h_invitations, ["e"], normalized=["e"], nonempty=["e"]),
    E("chat/groups", "POST", "common", B, h_groups, ["e", "m", "ts"], normalized=["e"], nonempty=["e"]),
    E("chat/group", "POST", "common", B, h_group, ["e", "id", "m"], normalized=["e", "id"],
      nonempty=["e", "id"]),
    E("chat/join_group", "POST", "common", B, h_join_group, ["e", "id"], normalized=["e", "id"],
      nonempty=["e", "id"]),
    E("chat/join_groups", "POST", "common", B, h_join_groups, ["e", "ids"], normalized=["e"], nonempty=["e"]),
    E("chat/add_member", "POST", "common", B, h_add_member, ["e", "id", "members"],
      normalized=["e", "id"], nonempty=["e", "id"]),
    E("chat/remove_member", "POST", "common", B, h_remove_member, ["e", "id", "members"],
      normalized=["e", "id"], nonempty=["e", "id"]),
    E("chat/leave_group", "POST", "common", B, h_leave_group, ["e", "id"], normalized=["e", "id"],
      nonempty=["e", "id"]),
    E("chat/delete_group", "POST", "common", B, h_delete_group, ["e", "id"], normalized=["e", "id"],
      nonempty=["e", "id"]),
    E("chat/rename_group", "POST", "common", B, h_rename_group, ["id", "name", "e"],
      normalized=["e", "id"], nonempty=["e", "id"]),
    E("chat/set_notice", "POST", "common", B, h_set_notice, ["id", "notice", "e"],
      normalized=["e", "id"], nonempty=["e", "id"]),
    E("chat/group_ban", "POST", "common", B, h_group_ban, ["gid", "e", "opt"], ["val", "ban", "unban"],
      normalized=["e", "gid"], nonempty=["e", "gid"]),
    E("chat/group_setting", "POST", "common", B, h_group_setting, ["gid", "e", "opt", "val"],
      normalized=["e", "gid"], nonempty=["e", "gid"]),
    E("chat/transfer_group", "POST", "common", B, h_transfer_group, ["gid", "to", "e"],
      normalized=["e", "gid"], nonempty=["e", "gid", "to"]),
]

BY_PATH = {ep.path: ep for ep in ENDPOINTS}
