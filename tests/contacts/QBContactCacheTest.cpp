/*
 * Pins down when the contact cache marks an instance dirty: when it held the instance and then let
 * it go, not when it merely turned one away. Most checks compare pointers rather than addresses,
 * since two instances of one address are exactly what the cache has to tell apart. A table of
 * single operations covers the rule, the registry tests show how managers of one account come to
 * share a cache, and a threaded run checks that the rule holds under concurrent use.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "model/accounts/QBAccount.h"
#include "contacts/QBContactCache.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactManager.h"
#include "model/contacts/QBContactModel.h"

namespace {

using Contact = std::shared_ptr<QBContactModel>;

// Makes a new instance on each call, so two calls with one address give two contacts that differ
// by pointer alone.
Contact contact(const QString& email) {
    return QBContactModel::contactWithEmail(email, QString());
}

std::shared_ptr<QBAccount> account(const QString& email) {
    auto made = std::make_shared<QBAccount>();
    made->setEmail(email);
    return made;
}

const QString kPeer = QStringLiteral("peer@example.com");

// What one cache operation does to the instance cached before (old) and the one passed (fresh).
struct DirtyCase {
    const char* label;
    bool cacheOldFirst;
    std::function<void(QBContactCache&, const Contact& old, const Contact& fresh)> operation;
    bool oldDirty;
    bool freshDirty;
    // Which instance the cache holds for the address afterwards: 0 none, 1 old, 2 fresh.
    int cachedAfter;
};

// Each case runs on its own cache and checks the flags of both instances as well as which one is
// cached afterwards.
TEST(QBContactCacheTest, MarksEveryInstanceItLetsGoDirty) {
    const DirtyCase cases[] = {
        {"add replaces a different instance", true,
         [](QBContactCache& c, const Contact&, const Contact& f) { c.addContact(f); }, true, false,
         2},
        {"add of the cached instance again", true,
         [](QBContactCache& c, const Contact& o, const Contact&) { c.addContact(o); }, false, false,
         1},
        {"add to an empty cache", false,
         [](QBContactCache& c, const Contact&, const Contact& f) { c.addContact(f); }, false, false,
         2},
        {"add-if-absent keeps the cached one", true,
         [](QBContactCache& c, const Contact& o, const Contact& f) {
             // The returned contact is the cached one, not the argument, so a caller has to go on
             // with the result.
             EXPECT_EQ(c.addContactIfAbsent(f), o);
         },
         false, false, 1},
        {"batch add-if-absent keeps the cached one", true,
         [](QBContactCache& c, const Contact& o, const Contact& f) {
             // The result matches the input position by position, and a null entry stays a null
             // entry.
             EXPECT_EQ(c.addContactsIfAbsent({f, nullptr}), (QList<Contact>{o, nullptr}));
         },
         false, false, 1},
        {"batch add-if-absent: the first of two new instances wins", false,
         [](QBContactCache& c, const Contact&, const Contact& f) {
             const Contact second = contact(kPeer);
             // Both entries have the same address, so the second position gets the first instance
             // back. The loser was never cached and therefore stays clean.
             EXPECT_EQ(c.addContactsIfAbsent({f, second}), (QList<Contact>{f, f}));
             EXPECT_FALSE(second->isDirty());
         },
         false, false, 2},
        {"update replaces a different instance", true,
         [](QBContactCache& c, const Contact&, const Contact& f) { c.updateContact(f); }, true,
         false, 2},
        {"update does not add an uncached address", false,
         [](QBContactCache& c, const Contact&, const Contact& f) { c.updateContact(f); }, false,
         false, 0},
        {"update with the cached instance", true,
         [](QBContactCache& c, const Contact& o, const Contact&) { c.updateContact(o); }, false,
         false, 1},
        {"remove", true,
         [](QBContactCache& c, const Contact&, const Contact&) { c.removeContactWithEmail(kPeer); },
         true, false, 0},
        {"remove of an uncached address", false,
         [](QBContactCache& c, const Contact&, const Contact&) { c.removeContactWithEmail(kPeer); },
         false, false, 0},
        {"clear", true, [](QBContactCache& c, const Contact&, const Contact&) { c.clearCaches(); },
         true, false, 0},
    };
    for (const DirtyCase& test : cases) {
        SCOPED_TRACE(test.label);
        // Its account address differs from the peer's, and it starts empty, which the cases
        // without a cached contact rely on.
        QBContactCache cache(account(QStringLiteral("me@example.com")));
        const Contact old = contact(kPeer);
        const Contact fresh = contact(kPeer);
        if (test.cacheOldFirst) {
            cache.addContact(old);
        }
        test.operation(cache, old, fresh);
        EXPECT_EQ(old->isDirty(), test.oldDirty);
        EXPECT_EQ(fresh->isDirty(), test.freshDirty);
        const Contact expected = test.cachedAfter == 1   ? old
                                 : test.cachedAfter == 2 ? fresh
                                                         : nullptr;
        EXPECT_EQ(cache.contactWithEmail(kPeer), expected);
        // With one address in play, the cache has content exactly when the lookup is expected to
        // find something.
        EXPECT_EQ(cache.hasCache(), expected != nullptr);
    }
}

TEST(QBContactCacheTest, LookupsRecordTheActiveTime) {
    QBContactCache cache(account(QStringLiteral("me@example.com")));
    EXPECT_FALSE(cache.activeTime().isValid());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // A lookup that finds nothing still counts as activity.
    EXPECT_EQ(cache.contactWithEmail(kPeer), nullptr);
    const QDateTime looked = cache.activeTime();
    EXPECT_GE(looked, before);
    EXPECT_LE(looked, QDateTime::currentDateTimeUtc());
}

TEST(QBContactCacheTest, SetContactsMarksTheInstancesItDrops) {
    QBContactCache cache(account(QStringLiteral("me@example.com")));
    const Contact kept = contact(QStringLiteral("kept@example.com"));
    const Contact dropped = contact(QStringLiteral("dropped@example.com"));
    cache.addContact(kept);
    cache.addContact(dropped);
    // Replaces the whole content, keyed by address. The instance found in both the old and the new
    // content stays clean.
    cache.setContacts({{kept->account(), kept}});
    EXPECT_FALSE(kept->isDirty());
    EXPECT_TRUE(dropped->isDirty());
    EXPECT_EQ(cache.contacts().size(), 1);
}

TEST(QBContactCacheTest, TheRegistryKeepsOneCachePerAccountAddress) {
    QBContactCacheManager registry;
    const auto first = registry.cacheWithAccount(account(QStringLiteral("me@example.com")));
    // Another case and a trailing space still lead to the same cache.
    const auto again = registry.cacheWithAccount(account(QStringLiteral("ME@example.com ")));
    const auto other = registry.cacheWithAccount(account(QStringLiteral("you@example.com")));
    const auto none = registry.cacheWithAccount(nullptr);
    // An account without an address shares a cache with no account at all, under the empty key;
    // that makes three caches in total.
    const auto noAddress = registry.cacheWithAccount(std::make_shared<QBAccount>());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(none, noAddress);
    EXPECT_NE(none, first);
    EXPECT_EQ(registry.caches().size(), 3);
    EXPECT_TRUE(registry.caches().contains(QStringLiteral("")));
}

TEST(QBContactCacheTest, TwoManagersOfOneAccountShareTheCache) {
    QBContactCacheManager registry;
    QBContactContext context;  // no database: anything found comes from the cache
    context.caches = &registry;
    const auto me = account(QStringLiteral("me@example.com"));
    QBContactManager first(me, context);
    // Built from a separate account object, so the shared cache must come from the equal address
    // and not from the same pointer.
    QBContactManager second(account(QStringLiteral("me@example.com")), context);
    EXPECT_EQ(first.cache(), second.cache());
    const Contact peer = contact(kPeer);
    first.cache()->addContact(peer);
    EXPECT_EQ(second.getContactWithEmail(kPeer), peer);
    QBContactManager stranger(account(QStringLiteral("you@example.com")), context);
    EXPECT_EQ(stranger.getContactWithEmail(kPeer), nullptr);
}

// Several threads adding, replacing, looking up and dropping the same few addresses: the
// instances the cache still holds are not dirty (and ThreadSanitizer sees no race).
TEST(QBContactCacheTest, ConcurrentUseKeepsOneInstancePerAddress) {
    QBContactCache cache(account(QStringLiteral("me@example.com")));
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    // Keeps every contact alive to the end, so no freed instance's pointer can be reused and
    // mistaken for a held one. The outer vector is sized up front and each thread appends to its
    // own inner one, so no lock is needed.
    std::vector<std::vector<Contact>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Seven addresses against five kinds of step: as 5 and 7 share no factor, each
                // kind meets each address within 35 rounds.
                const QString email = QStringLiteral("p%1@example.com").arg(i % 7);
                Contact fresh = contact(email);
                made[static_cast<size_t>(t)].push_back(fresh);
                switch (i % 5) {
                    case 0:
                        cache.addContact(fresh);
                        break;
                    case 1:
                        cache.updateContact(fresh);
                        break;
                    case 2:
                        cache.addContactIfAbsent(fresh);
                        break;
                    case 3:
                        (void)cache.contactWithEmail(email);
                        break;
                    default:
                        // Rounds 4, 54, 104 and so on remove, 40 times per thread; the other
                        // rounds of this branch do nothing.
                        if (i % 50 == 4) cache.removeContactWithEmail(email);
                        break;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const auto held = cache.contacts();
    for (const auto& list : made) {
        for (const Contact& c : list) {
            // An address that is no longer cached gives a null pointer, which never equals a made
            // contact. Nothing is asserted about contacts that aren't held, because one the cache
            // turned away was never marked.
            const bool isHeld = held.value(c->account()) == c;
            if (isHeld) {
                EXPECT_FALSE(c->isDirty());
            }
        }
    }
    for (const Contact& c : held) {
        EXPECT_FALSE(c->isDirty());
    }
}

}  // namespace
