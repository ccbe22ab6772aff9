"""The local service: app server stand-in, object store and a real mosquitto,
with its state kept in one folder so a restart picks up where it stopped.

Folder layout (all made on the first start, reused later):
  ca.pem, ca-key.pem, server.pem, server-key.pem   test CA and certificate
  broker-secret            the deployment's broker password text (0600)
  objectstore-keys.json    the object store's access key pair (0600)
  signon-key.pem           the private key of the sign-on pages (0600); its
                           public half is the deployment's signOnPublicKey
  state.sqlite             device users, mailboxes, groups, chat logs, ...
  objectstore/             the stored objects
  broker/                  mosquitto's configuration, password file, log, data
  mail/                    dovecot's configuration, passdb, log, maildirs
  deployment.json          the deployment file a client reads (0600)
  service.json             where the running service listens (removed at stop)
"""

import json
import os
import secrets
import string

from . import broker as broker_mod
from . import objectstore
from .wire import norm_address

SECRET_LENGTH = 16
OPERATOR_DOMAIN = "quillbox.local"
HELPER_ADDRESS = "helper@" + OPERATOR_DOMAIN
APP_PEER_ADDRESS = "oa@quillbox.local"
# The OA site of the operator's own addresses is named after this domain.
CORPORATE_DOMAIN = "corp.quillbox.local"


def write_private(path, text):
    """Writes a file only its owner can read, replacing it whole."""
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(tmp, 0o600)
    os.replace(tmp, path)


def open_to_broker(folder, who="the broker (user mosquitto)"):
    """Started as root, mosquitto reads the certificates in the folder as the
    user "mosquitto" (and dovecot's processes reach their folder as their own
    users): the folder must let others pass (its files keep their own modes,
    the secrets 0600), and so must every folder above it."""
    if os.geteuid() != 0:
        return
    mode = os.stat(folder).st_mode
    if not mode & 0o001:
        os.chmod(folder, (mode & 0o7777) | 0o001)
    parent = os.path.dirname(os.path.abspath(folder))
    while parent and parent != os.path.dirname(parent):
        if not os.stat(parent).st_mode & 0o001:
            raise OSError("%s cannot reach %s: %s is closed to other users; choose a "
                          "folder elsewhere" % (who, folder, parent))
        parent = os.path.dirname(parent)


def broker_secret(folder):
    """The 16-character broker text, made once and kept in the folder."""
    path = os.path.join(folder, "broker-secret")
    try:
        with open(path, "r", encoding="utf-8") as f:
            text = f.read().strip()
        if len(text) == SECRET_LENGTH:
            return text
    except FileNotFoundError:
        pass
    alphabet = string.ascii_letters + string.digits
    text = "".join(secrets.choice(alphabet) for _ in range(SECRET_LENGTH))
    write_private(path, text + "\n")
    return text


def objectstore_keys(folder, key_id=None, secret=None):
    """The object store's key pair, made once so a client's deployment file
    stays valid across restarts; given values replace the kept ones."""
    path = os.path.join(folder, "objectstore-keys.json")
    kept = {}
    try:
        with open(path, "r", encoding="utf-8") as f:
            kept = json.load(f)
    except (FileNotFoundError, ValueError):
        kept = {}
    key_id = key_id or kept.get("access_key_id")
    secret = secret or kept.get("access_key_secret")
    key_id, secret = objectstore.make_credentials(key_id, secret)
    if kept != {"access_key_id": key_id, "access_key_secret": secret}:
        write_private(path, json.dumps({"access_key_id": key_id, "access_key_secret": secret}))
    return key_id, secret


def broker_users(state, secret):
    """One broker account per device user, named by its server id."""
    with state.lock:
        ids = [rec.get("_id") for rec in state.device_users.values()]
    return {i: broker_mod.broker_password(i, secret) for i in ids if i}


def mail_accounts(state):
    """The mail server's accounts: every mailbox with a password."""
    with state.lock:
        return {address: rec["password"] for address, rec in state.mailboxes.items()
                if isinstance(rec.get("password"), str) and rec["password"]}


def point_mail_domains(state, host, port, owned):
    """Points the mail settings of every domain of a mailbox or of the
    directory that has none at the service's mail server (IMAPS; the same for
    SMTP, which it does not run), and again those it pointed before (`owned`),
    as the port may have moved. Returns the domains it points now."""
    server = {"host": host, "port": port, "ssl": 2}
    with state.lock:
        addresses = list(state.mailboxes)
        if state.directory:
            addresses.extend(norm_address(u.get("e") or "")
                             for u in state.directory.get("users") or () if isinstance(u, dict))
        domains = {a.rsplit("@", 1)[1] for a in addresses if "@" in a}
        domains.discard("")
        ours = set(owned)
        for domain in sorted(domains):
            if domain in ours or domain not in state.mail_settings:
                conf = {"imap": dict(server), "smtp": dict(server), "type": domain}
                if state.mail_settings.get(domain) != conf:
                    state.mail_settings[domain] = conf
                ours.add(domain)
    return ours


def _topic_rules(address):
    """Topics a device user may write for one of its addresses."""
    c = address[:1]
    return ["quillbox/msg/%s/%s/+/chat" % (c, address),
            "quillbox/mail/%s/%s/sys" % (c, address)]


def broker_acl(state):
    """mosquitto access rules: everyone may read; a device user may write only
    as its own addresses (its chat and system topics), into its groups, and
    to the system topics of people (group commands and client states). Who
    left a group, or was removed, or saw it dissolved may still write its
    system topic: a departure is announced there after the server agreed to
    it. Only members chat."""
    lines = ["# made by the local service; rewritten when device users or groups change",
             # Patterns hold for every user; plain topics only for the user above them.
             "pattern read quillbox/#",
             "pattern write quillbox/mail/+/+/sys", ""]
    with state.lock:
        users = [(rec.get("_id"), list(rec.get("emails") or []))
                 for rec in state.device_users.values()]
        groups = {gid: ([] if g.get("dissolved") else [m["email"] for m in g.get("members", [])],
                        [m["email"] for m in g.get("members", [])]
                        + [norm_address(a) for a in g.get("gone", {})]
                        + [norm_address(g.get("creator", ""))])
                  for gid, g in state.groups.items()}
    for server_id, emails in sorted((u for u in users if u[0]), key=lambda u: u[0]):
        lines.append("user %s" % server_id)
        for address in sorted(set(norm_address(e) for e in emails)):
            if not address or any(ch in address for ch in "+#/\n "):
                continue
            lines.extend("topic write %s" % t for t in _topic_rules(address))
            for gid, (chatting, announcing) in sorted(groups.items()):
                if not gid[:1]:
                    continue
                if address in chatting:
                    lines.append("topic write quillbox/group/%s/%s/chat" % (gid[:1], gid))
                if address in announcing:
                    lines.append("topic write quillbox/group/%s/%s/sys" % (gid[:1], gid))
        lines.append("")
    return "\n".join(lines) + "\n"


def deployment(host, api_port, mqtt_port, ca_file, oss_line, secret, sign_on_public_key=None):
    api = "%s:%d" % (host, api_port)
    values = {
        "apiHost": {"production": api, "test": api},
        "mqttHost": {"production": host, "test": host},
        "mqttPort": mqtt_port,
        "caFile": ca_file,
        "objectStore": {"endpoint": oss_line["endpoint"], "bucket": oss_line["bucket"],
                        "publicBaseUrl": oss_line["public_base_url"],
                        "accessKeyId": oss_line["access_key_id"],
                        "accessKeySecret": oss_line["access_key_secret"]},
        "brokerPasswordSecret": secret,
        "operatorMailDomain": OPERATOR_DOMAIN,
        "corporateDomain": CORPORATE_DOMAIN,
        "helperAddress": HELPER_ADDRESS,
        "appPeerAddress": APP_PEER_ADDRESS,
    }
    if sign_on_public_key:
        # The app server serves both sign-on pages in place of mail.DOMAIN and oa.DOMAIN.
        values.update(signOnPublicKey=sign_on_public_key, webMailSignOnHost=api,
                      oaSignOnHost=api)
    return values
