/*
 * Checks how avatar addresses are signed and how letter avatars are drawn. The address tests rest
 * on static settings, so they hold a SignerScope, which installs a recording signer, and where the
 * expiry matters a ClockScope, which pins the time; both undo their change on destruction. The
 * address is then taken apart with QUrl and QUrlQuery and compared with what the signer was
 * handed. The drawing tests need neither scope: they render an image and measure its near-white
 * pixels to find where the text landed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <thread>

#include "contacts/QBAvatarHelper.h"
#include "foundation/QBClock.h"
#include "foundation/QBColor.h"
#include "model/im/QBIMModelEnvironment.h"
#include "support/QBTestSupport.h"

namespace {

// The pinned time in whole seconds since the epoch. With the ten-minute lifetime the expected
// expiry is 1700000600.
constexpr qint64 kPinnedSeconds = 1700000000;

// What the signer was asked, and a signature with every character a query must escape.
struct SignerCall {
    // The bare object key: no leading slash and no "_small" suffix, both of which appear in the
    // path of the address instead.
    QString key;
    bool thumbnail = false;
    qint64 expires = 0;
};

// Declare it before the first address is asked for and keep it alive until the last one is made,
// because its destructor takes the signer away again.
class SignerScope {
public:
    SignerScope() {
        // The two hosts differ so that the host check can tell which of them avatar addresses use.
        QBIMModelEnvironment::setObjectStoreAddresses(QStringLiteral("https://img.quillbox.test"),
                                                      QStringLiteral("https://oss.quillbox.test"));
        // The id holds a space and a plus sign, so it survives the query only when escaped. The
        // lambda captures its own copy of the shared pointer, which keeps the list alive for as
        // long as the signer is installed.
        QBIMModelEnvironment::setUrlSigner(
            QStringLiteral("KEY ID+1"),
            [calls = calls](const QString& key, bool thumbnail, qint64 expires) {
                calls->append({key, thumbnail, expires});
                // The expiry is part of the signature, so 1700000600 gives "s+g/1700000600=" and a
                // signature made for another expiry can't pass the comparison.
                return QStringLiteral("s+g/%1=").arg(expires);
            });
    }
    ~SignerScope() {
        QBIMModelEnvironment::setUrlSigner(QString(), {});
        QBIMModelEnvironment::setObjectStoreAddresses(QString(), QString());
    }
    // Set up by its initializer before the constructor body runs, so the lambda there already
    // captures a valid list.
    std::shared_ptr<QList<SignerCall>> calls = std::make_shared<QList<SignerCall>>();
};

class ClockScope {
public:
    // The time is shared with the test, which can move the clock on by changing the number while
    // the scope is alive.
    explicit ClockScope(std::shared_ptr<qint64> seconds) {
        // The extra 999 ms puts the clock at the very end of the second: 1700000000 becomes
        // 1700000000999 ms. An expiry rounded up instead of cut to whole seconds would come out
        // one too high.
        QBClock::setSourceForTesting(
            [seconds] { return QDateTime::fromMSecsSinceEpoch(*seconds * 1000 + 999); });
    }
    ~ClockScope() { QBClock::resetSource(); }
};

TEST(QBAvatarHelperTest, TheElevenColoursInTheirOrder) {
    EXPECT_EQ(QBAvatarHelper::colors(),
              (QStringList{"5e97f6", "5ec9f6", "3bc2b5", "7dda70", "5c6bc0", "f65e8d", "bd84cd",
                           "ff943e", "ffd254", "ff5d5d", "ff8e6b"}));
    // Equal addresses show that both calls return a reference to one list rather than building a
    // new one.
    EXPECT_EQ(&QBAvatarHelper::colors(), &QBAvatarHelper::colors());
}

TEST(QBAvatarHelperTest, RandomColoursComeFromTheTableOnly) {
    const QStringList table = QBAvatarHelper::colors();
    QHash<QString, int> counts;
    // Four threads make 1100 draws each; spread over eleven colours that is 400 per colour.
    constexpr int kDraws = 4400;
    // Drawn on several threads at once: the helper keeps no state to race on.
    std::vector<std::thread> threads;
    // Guards the counts alone. The draw happens before the lock is taken, so calls into the helper
    // really do overlap.
    std::mutex mutex;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kDraws / 4; ++i) {
                const QString colour = QBAvatarHelper::randomColorHexString();
                std::lock_guard lock(mutex);
                ++counts[colour];
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Together with the membership check in the loop, equal sizes mean that no colour of the table
    // was left out.
    EXPECT_EQ(counts.size(), table.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        EXPECT_TRUE(table.contains(it.key())) << it.key().toStdString();
        // 400 expected each; far outside chance only if the choice is skewed.
        EXPECT_GT(it.value(), 250) << it.key().toStdString();
    }
}

TEST(QBAvatarHelperTest, SignedAddressesNameTheObjectAndExpireInTenMinutes) {
    SignerScope signer;
    auto now = std::make_shared<qint64>(kPinnedSeconds);
    ClockScope clock(now);
    // The small variant differs in its path, while the signer gets the same key for both and
    // learns the variant from the flag.
    const struct {
        const char* name;
        bool small;
        QString path;
    } cases[] = {
        {"small", true, QStringLiteral("/avatar/0123abcd_small")},
        {"large", false, QStringLiteral("/avatar/0123abcd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that the count of one below means exactly one signature per
        // address.
        signer.calls->clear();
        const QString text = c.small
                                 ? QBAvatarHelper::avatarUrlWithChecksum("avatar/0123abcd")
                                 : QBAvatarHelper::largeAvatarUrlWithChecksum("avatar/0123abcd");
        // Strict parsing makes a badly escaped address invalid, where the default tolerant mode
        // would quietly repair it.
        const QUrl url(text, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << text.toStdString();
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.host(), QStringLiteral("img.quillbox.test"));
        EXPECT_EQ(url.path(), c.path);
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue("OSSAccessKeyId", QUrl::FullyDecoded),
                  QStringLiteral("KEY ID+1"));
        EXPECT_EQ(query.queryItemValue("Expires"), QString::number(kPinnedSeconds + 600));
        // QUrlQuery doesn't turn a plus sign into a space, so this comparison can't show whether
        // the plus was escaped; that is why the raw text is searched as well.
        EXPECT_EQ(query.queryItemValue("Signature", QUrl::FullyDecoded),
                  QStringLiteral("s+g/%1=").arg(kPinnedSeconds + 600));
        // The signature's "+" must not reach the server as a space.
        EXPECT_TRUE(text.contains(QStringLiteral("Signature=s%2Bg")));
        EXPECT_TRUE(text.startsWith(QStringLiteral("https://img.quillbox.test") + c.path +
                                    QStringLiteral("?OSSAccessKeyId=")));
        // Fatal, because first() must not be called on an empty list.
        ASSERT_EQ(signer.calls->size(), 1);
        EXPECT_EQ(signer.calls->first().key, QStringLiteral("avatar/0123abcd"));
        EXPECT_EQ(signer.calls->first().thumbnail, c.small);
        EXPECT_EQ(signer.calls->first().expires, kPinnedSeconds + 600);
    }
}

TEST(QBAvatarHelperTest, AddressesMadeInDifferentSecondsDifferOnlyInExpiryAndSignature) {
    SignerScope signer;
    auto now = std::make_shared<qint64>(kPinnedSeconds);
    ClockScope clock(now);
    const QString first = QBAvatarHelper::avatarUrlWithChecksum(QStringLiteral("avatar/k"));
    *now += 1;
    // The clock now reads 1700000001, so the expiry moves from 1700000600 to 1700000601 and the
    // signature built from it changes too.
    const QString second = QBAvatarHelper::avatarUrlWithChecksum(QStringLiteral("avatar/k"));
    ASSERT_NE(first, second);
    const QUrl a(first);
    const QUrl b(second);
    EXPECT_EQ(a.adjusted(QUrl::RemoveQuery), b.adjusted(QUrl::RemoveQuery));
    QUrlQuery qa(a);
    QUrlQuery qb(b);
    EXPECT_EQ(qa.queryItemValue("OSSAccessKeyId"), qb.queryItemValue("OSSAccessKeyId"));
    EXPECT_EQ(qb.queryItemValue("Expires").toLongLong(),
              qa.queryItemValue("Expires").toLongLong() + 1);
    EXPECT_NE(qa.queryItemValue("Signature"), qb.queryItemValue("Signature"));
}

TEST(QBAvatarHelperTest, NoKeyOrNoSignerGivesNoAddress) {
    {
        // The inner block ends the signer's life early, so the last two calls of the test run with
        // none installed.
        SignerScope signer;
        // isNull() is stricter than isEmpty(): an empty but non-null string would fail here.
        EXPECT_TRUE(QBAvatarHelper::avatarUrlWithChecksum(QString()).isNull());
        EXPECT_TRUE(QBAvatarHelper::avatarUrlWithChecksum(QStringLiteral("")).isNull());
        EXPECT_TRUE(QBAvatarHelper::largeAvatarUrlWithChecksum(QString()).isNull());
        EXPECT_TRUE(signer.calls->isEmpty());
        // A key that holds query syntax stays inside the path.
        const QUrl odd(QBAvatarHelper::largeAvatarUrlWithChecksum(QStringLiteral("a/b?c#d")));
        // path() returns the decoded form. Unescaped, the "?" would have ended the path at "/a/b",
        // and the "#" would have started a fragment.
        EXPECT_EQ(odd.path(), QStringLiteral("/a/b?c#d"));
        EXPECT_EQ(QUrlQuery(odd).queryItems().size(), 3);
    }
    // Never an unsigned address.
    EXPECT_TRUE(QBAvatarHelper::avatarUrlWithChecksum(QStringLiteral("avatar/k")).isNull());
    EXPECT_TRUE(QBAvatarHelper::largeAvatarUrlWithChecksum(QStringLiteral("avatar/k")).isNull());
}

// The rectangle of the white (text) pixels; empty when there are none.
QRect whiteBounds(const QImage& image) {
    // Starts as a null rectangle, which united() ignores, so the first white pixel alone sets the
    // bounds.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The limit of 240 lets slightly blended pixels count as text. No background used here
            // reaches it in all three channels; ffd254, for one, has a blue of 84.
            if (pixel.red() >= 240 && pixel.green() >= 240 && pixel.blue() >= 240) {
                bounds = bounds.united(QRect(x, y, 1, 1));
            }
        }
    }
    return bounds;
}

// Into a temp folder removed at exit, or into QB_TEST_PNG_DIR when set, to look at them later.
QString savePng(const QImage& image, const QString& name) {
    // Chosen once per process, so the images of one run end up together. If the wanted folder
    // can't be made, the temp folder is used.
    static const QString dir = [] {
        const QString kept = qEnvironmentVariable("QB_TEST_PNG_DIR");
        if (!kept.isEmpty() && QDir().mkpath(kept)) {
            return kept;
        }
        return QBTest::makeTempDir(QStringLiteral("letter-avatars"));
    }();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    std::printf("letter avatar: %s\n", qPrintable(path));
    return path;
}

TEST(QBAvatarHelperTest, LetterAvatarsDrawTheFirstCharacterCentredOnTheColour) {
    const struct {
        const char* file;
        QString name;
        QString colour;
    } cases[] = {
        {"amy", QStringLiteral("Amy"), QStringLiteral("5e97f6")},
        {"zhang-san", QStringLiteral("张三"), QStringLiteral("f65e8d")},
        {"lower-w", QStringLiteral("wang wu"), QStringLiteral("ffd254")},
        {"digit", QStringLiteral("7eleven"), QStringLiteral("3bc2b5")},
        {"emoji", QStringLiteral("\U0001F600 smile"), QStringLiteral("bd84cd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage image = QBAvatarHelper::avatarForName(c.name, c.colour);
        ASSERT_FALSE(image.isNull());
        savePng(image, QString::fromLatin1(c.file));
        EXPECT_EQ(image.size(), QSize(64, 64));
        const QColor background = QBColor::colorWithHexString(c.colour);
        for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)}) {
            EXPECT_EQ(image.pixelColor(corner).rgb(), background.rgb());
        }
        // U+1F600 is stored as the surrogate pair D83D DE00, so this recognises the emoji case.
        // Its size and corners have been checked by now.
        if (c.name.startsWith(QChar(0xD83D))) {
            continue;  // a colour emoji font may draw no white at all
        }
        const QRect text = whiteBounds(image);
        ASSERT_FALSE(text.isEmpty());
        // Centred across; inside the square with room to spare.
        const int left = text.left();
        // right() is the last white column itself, so columns 20 to 43 leave a margin of 20 on
        // both sides.
        const int right = 63 - text.right();
        EXPECT_LE(std::abs(left - right), 4) << left << " " << right;
        EXPECT_GT(text.top(), 4);
        EXPECT_GT(63 - text.bottom(), 4);
        EXPECT_LT(text.height(), 30);
    }
}

TEST(QBAvatarHelperTest, OneCharacterIsDrawnLargerThanLongerTexts) {
    const QColor colour = QBColor::colorWithHexString(QStringLiteral("5c6bc0"));
    const QImage one = QBAvatarHelper::createImageWithText(QStringLiteral("H"), colour, 64, 64);
    const QImage two = QBAvatarHelper::createImageWithText(QStringLiteral("HH"), colour, 64, 64);
    savePng(one, QStringLiteral("size-26"));
    savePng(two, QStringLiteral("size-20"));
    const QRect big = whiteBounds(one);
    const QRect small = whiteBounds(two);
    ASSERT_FALSE(big.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    // Cap heights scale with the font size: 26 against 20.
    EXPECT_GT(big.height(), small.height());
    // The ratio should be 1.3. Whole-pixel heights shift it, so anything from 1.1 to 1.5 passes.
    EXPECT_NEAR(static_cast<double>(big.height()) / small.height(), 26.0 / 20.0, 0.2);
}

TEST(QBAvatarHelperTest, LetterAvatarEdgeCases) {
    EXPECT_TRUE(QBAvatarHelper::avatarForName(QString(), QStringLiteral("5e97f6")).isNull());
    EXPECT_TRUE(
        QBAvatarHelper::avatarForName(QStringLiteral(""), QStringLiteral("5e97f6")).isNull());

    // No colour given: one of the table's.
    const QImage anyColour = QBAvatarHelper::avatarForName(QStringLiteral("Bo"), QString());
    ASSERT_FALSE(anyColour.isNull());
    // The colour is picked at random, so the corner pixel is looked up in the set of table colours
    // instead of compared with one.
    QSet<QRgb> table;
    for (const QString& hex : QBAvatarHelper::colors()) {
        table.insert(QBColor::colorWithHexString(hex).rgb());
    }
    EXPECT_TRUE(table.contains(anyColour.pixelColor(0, 0).rgb()));

    // A high-density screen gets twice the pixels, the same layout.
    const QImage sharp =
        QBAvatarHelper::avatarForName(QStringLiteral("Amy"), QStringLiteral("5e97f6"), 2.0);
    savePng(sharp, QStringLiteral("amy@2x"));
    EXPECT_EQ(sharp.size(), QSize(128, 128));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    const QRect text = whiteBounds(sharp);
    // Measured in device pixels, where the last column is 127; a tolerance of 6 is 3 in layout
    // units.
    EXPECT_LE(std::abs(text.left() - (127 - text.right())), 6);

    EXPECT_TRUE(QBAvatarHelper::createImageWithText(QStringLiteral("A"), Qt::red, 0, 64).isNull());
    const QImage plain = QBAvatarHelper::createImageWithText(QString(), Qt::red, 10, 20);
    EXPECT_EQ(plain.size(), QSize(10, 20));
    EXPECT_TRUE(whiteBounds(plain).isEmpty());

    // Drawing is safe off the main thread.
    QImage fromThread;
    // Joined before the image is read, which makes the capture by reference sound.
    std::thread([&] {
        fromThread = QBAvatarHelper::avatarForName(QStringLiteral("Zed"), QStringLiteral("ff5d5d"));
    }).join();
    ASSERT_FALSE(fromThread.isNull());
    EXPECT_FALSE(whiteBounds(fromThread).isEmpty());
}

}  // namespace
