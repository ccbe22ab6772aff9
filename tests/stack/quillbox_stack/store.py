"""The local service's state on disk: one SQLite file in its folder.

Each part of the state a restart must keep (device users, mailboxes, groups,
conversations, chat logs, ...) is one row of JSON text in the seed form, so
loading is a seed. Requests, behaviours and the clock are test tools and are
not kept. Only parts whose text changed are written; the directory, which can
be big, is written only when its version moves.
"""

import json
import os
import sqlite3
import threading


# The parts kept, in the order they are seeded back.
KEPT = ("settings", "device_users", "mailboxes", "mail_settings", "conversations",
        "messages", "histories", "groups", "invitations", "personal_contacts",
        "directory", "directory_options", "notices", "notice_reads", "client_states",
        "app_version", "oauth_grants")

SCHEMA = """
CREATE TABLE IF NOT EXISTS "StatePart" (
    "name" TEXT PRIMARY KEY NOT NULL,
    "json" TEXT NOT NULL
)
"""


class StoreError(RuntimeError):
    pass


class StateStore:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        try:
            # Mail passwords of the stand-in's mailboxes live here: owner only.
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600))
            self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
            self.db.execute("PRAGMA journal_mode=WAL")
            # Survives the service being killed, not a power cut: answers are not held up by
            # a disk flush after every request.
            self.db.execute("PRAGMA synchronous=NORMAL")
            self.db.execute(SCHEMA)
        except (OSError, sqlite3.Error) as exc:
            raise StoreError("cannot open %s: %s" % (path, exc))
        self.saved = {}              # part -> JSON text last written
        self.directory_version = None

    def close(self):
        with self.lock:
            self.db.close()

    def load(self, state):
        """Seeds `state` with what was kept. Returns the names of the parts
        found. A part that does not parse is reported, not half-applied."""
        with self.lock:
            rows = dict(self.db.execute('SELECT "name", "json" FROM "StatePart"'))
        seed = {}
        for name in KEPT:
            if name in rows:
                try:
                    seed[name] = json.loads(rows[name])
                except ValueError as exc:
                    raise StoreError("the kept part %r is damaged: %s" % (name, exc))
        if seed:
            state.seed(seed)
        with state.lock:
            self.directory_version = state.directory_version
        self.saved = dict((k, v) for k, v in rows.items() if k in KEPT)
        return [n for n in KEPT if n in seed]

    def save(self, state):
        """Writes the parts that changed since the last save, in one
        transaction. Returns the names written."""
        with state.lock:
            with_directory = state.directory_version != self.directory_version
            texts = {name: json.dumps(value, ensure_ascii=False, sort_keys=True)
                     for name, value in state.seed_form(with_directory).items()}
            version = state.directory_version
        with self.lock:
            changed = {n: t for n, t in texts.items() if self.saved.get(n) != t}
            if not changed:
                self.directory_version = version
                return []
            try:
                self.db.execute("BEGIN IMMEDIATE")
                self.db.executemany(
                    'INSERT INTO "StatePart" ("name", "json") VALUES (?, ?) '
                    'ON CONFLICT("name") DO UPDATE SET "json" = excluded."json"',
                    sorted(changed.items()))
                self.db.execute("COMMIT")
            except sqlite3.Error as exc:
                if self.db.in_transaction:
                    self.db.execute("ROLLBACK")
                raise StoreError("cannot write %s: %s" % (self.path, exc))
            self.saved.update(changed)
            self.directory_version = version
            return sorted(changed)
