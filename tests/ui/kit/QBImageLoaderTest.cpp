// The image loader and the image-view helper against the object-store stand-in.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPixmap>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/QBDeployment.h"
#include "foundation/QBImageCache.h"
#include "server/QBFAliyunSign.h"
#include "server/QBObjectStoreTestSupport.h"
#include "support/QBTestImages.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBWebImageView.h"

namespace {

QByteArray pngOf(const QColor& colour, const QSize& size = QSize(24, 16)) {
    return QBTest::pngBytes(size, colour);
}

// A picture whose left half is red and right half blue, as PNG.
QByteArray halvesPng(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = size.width() / 2; x < size.width(); ++x) {
            image.setPixelColor(x, y, Qt::blue);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor colourOf(const QLabel& label) {
    const QPixmap pixmap = label.pixmap();
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(0, 0);
}

// One load's answer.
struct Answer {
    bool done = false;
    int calls = 0;
    QImage image;
    QBError error;

    QBImageLoader::Completion completion() {
        return [this](const QImage& i, const QBError& e) {
            done = true;
            ++calls;
            image = i;
            error = e;
        };
    }
};

class QBImageLoaderTest : public QBObjectStoreTestBase {
protected:
    void SetUp() override {
        QBObjectStoreTestBase::SetUp();
        cacheDir = QBTest::makeTempDir(QStringLiteral("image-cache"));
        loader = makeLoader();
    }

    std::unique_ptr<QBImageLoader> makeLoader(bool trustStore = true) {
        auto made = std::make_unique<QBImageLoader>(std::make_shared<QBImageCache>(cacheDir));
        if (trustStore) {
            made->setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
        }
        return made;
    }

    // A fresh signature of the key: each call gives another query.
    QString signedAddress(const QString& key) {
        const QBObjectStoreSettings s = settings();
        const quint64 expires = static_cast<quint64>(QDateTime::currentSecsSinceEpoch()) +
                                QBFAliyunSign::kSignedUrlLifetimeSeconds + ++m_signings;
        return QBFAliyunSign::signedUrl(s.publicBaseUrl, key, false, expires, s.accessKeyId,
                                        s.accessKeySecret, s.bucket);
    }

    static int getsOf(const QString& key) {
        int count = 0;
        for (const auto& r : requests(QStringLiteral("get"))) {
            count += r.toObject().value(QStringLiteral("key")).toString() == key ? 1 : 0;
        }
        return count;
    }

    // Holds every GET of the key until releaseGets().
    static void holdGets(const QString& key) {
        addBehavior({{QStringLiteral("op"), QStringLiteral("get")},
                     {QStringLiteral("mode"), QStringLiteral("delay")},
                     {QStringLiteral("seconds"), 120},
                     {QStringLiteral("key"), key}});
    }
    static void releaseGets() {
        ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("behavior/clear"))
                        .value(QStringLiteral("ok"))
                        .toBool());
    }

    static bool waitFor(const Answer& answer) {
        return QBTest::waitUntil([&] { return answer.done; }, kTransferDeadline);
    }

    QString cacheDir;
    std::unique_ptr<QBImageLoader> loader;

private:
    int m_signings = 0;
};

TEST_F(QBImageLoaderTest, DownloadsOnceThenAnswersFromMemoryWithoutTheNetwork) {
    const QString key = QStringLiteral("avatar/red.png");
    seedObject(key, pngOf(Qt::red));

    Answer first;
    loader->loadImage(signedAddress(key), first.completion());
    EXPECT_FALSE(first.done);
    ASSERT_TRUE(waitFor(first));
    EXPECT_TRUE(first.error.isNull()) << first.error.description().toStdString();
    EXPECT_EQ(first.image.size(), QSize(24, 16));
    EXPECT_EQ(first.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(getsOf(key), 1);

    // Another signing of the same object: the memory answers before loadImage returns.
    Answer second;
    loader->loadImage(signedAddress(key), second.completion());
    EXPECT_TRUE(second.done);
    EXPECT_EQ(second.image, first.image);
    EXPECT_EQ(getsOf(key), 1);
    EXPECT_EQ(loader->downloadCount(), 1);
    EXPECT_EQ(QDir(cacheDir).entryList(QDir::Files).size(), 1);

    bool exists = false;
    bool answered = false;
    loader->cachedImageExists(signedAddress(key), [&](bool e) {
        exists = e;
        answered = true;
    });
    EXPECT_FALSE(answered);  // always on a later turn of the main loop
    ASSERT_TRUE(QBTest::waitUntil([&] { return answered; }));
    EXPECT_TRUE(exists);
}

TEST_F(QBImageLoaderTest, ManyViewsAndCallersWaitingForOneAddressShareOneDownload) {
    const QString key = QStringLiteral("chat/blue.png");
    seedObject(key, pngOf(Qt::blue));
    holdGets(key);

    std::vector<std::unique_ptr<QLabel>> views;
    int viewCompletions = 0;
    for (int i = 0; i < 4; ++i) {
        views.push_back(std::make_unique<QLabel>());
        QBWebImageView::setImageWithUrl(
            views.back().get(), signedAddress(key), QImage(),
            [&](const QImage& image, auto&) { viewCompletions += image.isNull() ? 0 : 1; },
            loader.get());
    }
    Answer early;
    loader->loadImage(signedAddress(key), early.completion());
    // Callers that come while the transfer is on the wire join it too.
    ASSERT_TRUE(QBTest::waitUntil([&] { return getsOf(key) == 1; }, kTransferDeadline));
    Answer late;
    loader->loadImage(signedAddress(key), late.completion());
    releaseGets();

    ASSERT_TRUE(waitFor(early));
    ASSERT_TRUE(waitFor(late));
    ASSERT_TRUE(QBTest::waitUntil([&] { return viewCompletions == 4; }, kTransferDeadline));
    EXPECT_EQ(early.calls, 1);
    EXPECT_EQ(late.calls, 1);
    for (const auto& view : views) {
        EXPECT_EQ(colourOf(*view), QColor(Qt::blue));
        EXPECT_FALSE(QBWebImageView::isLoading(view.get()));
    }
    EXPECT_EQ(getsOf(key), 1);
    EXPECT_EQ(loader->downloadCount(), 1);
}

TEST_F(QBImageLoaderTest, TheDiskCacheServesANewLoaderAndAnotherSigning) {
    const QString key = QStringLiteral("avatar/green.png");
    seedObject(key, pngOf(Qt::green));
    Answer first;
    loader->loadImage(signedAddress(key), first.completion());
    ASSERT_TRUE(waitFor(first));
    ASSERT_EQ(getsOf(key), 1);

    // A new process, as far as the cache is concerned: only the folder remains.
    loader = makeLoader();
    bool exists = false;
    bool answered = false;
    loader->cachedImageExists(signedAddress(key), [&](bool e) {
        exists = e;
        answered = true;
    });
    ASSERT_TRUE(QBTest::waitUntil([&] { return answered; }));
    EXPECT_TRUE(exists);

    QLabel view;
    Answer second;
    QBWebImageView::setImageWithUrl(&view, signedAddress(key), QImage(), second.completion(),
                                    loader.get());
    ASSERT_TRUE(waitFor(second));
    EXPECT_EQ(colourOf(view), QColor(Qt::green));
    EXPECT_EQ(getsOf(key), 1);
    EXPECT_EQ(loader->downloadCount(), 0);

    answered = false;
    loader->cachedImageExists(signedAddress(QStringLiteral("avatar/never.png")), [&](bool e) {
        exists = e;
        answered = true;
    });
    ASSERT_TRUE(QBTest::waitUntil([&] { return answered; }));
    EXPECT_FALSE(exists);
}

TEST_F(QBImageLoaderTest, ADamagedDiskCopyIsDownloadedAgain) {
    const QString key = QStringLiteral("avatar/blue.png");
    seedObject(key, pngOf(Qt::blue));
    const QString address = signedAddress(key);
    QBImageCache cache(cacheDir);
    ASSERT_TRUE(cache.storeEncodedData(QByteArrayLiteral("not a picture at all"), address));

    Answer answer;
    loader->loadImage(address, answer.completion());
    ASSERT_TRUE(waitFor(answer));
    EXPECT_FALSE(answer.image.isNull());
    EXPECT_EQ(getsOf(key), 1);
    EXPECT_EQ(loader->downloadCount(), 1);
}

TEST_F(QBImageLoaderTest, AFailedLoadLeavesThePlaceholderAndCachesNothing) {
    struct Case {
        const char* name;
        QByteArray stored;  // empty: no object
        QJsonObject behavior;
        int code;
    };
    const Case cases[] = {
        {"not an image",
         QByteArrayLiteral("<html>not a picture</html>"),
         {},
         QBImageLoader::kErrorNotAnImage},
        {"missing object", {}, {}, QBImageLoader::kErrorDownloadFailed},
        {"server error", pngOf(Qt::red),
         QJsonObject{{QStringLiteral("op"), QStringLiteral("get")},
                     {QStringLiteral("mode"), QStringLiteral("fail")},
                     {QStringLiteral("status"), 500}},
         QBImageLoader::kErrorDownloadFailed},
        {"truncated picture",
         pngOf(Qt::red, QSize(200, 200)).left(60),
         {},
         QBImageLoader::kErrorNotAnImage},
    };
    QImage placeholder(8, 8, QImage::Format_ARGB32);
    placeholder.fill(Qt::gray);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("broken/%1.png").arg(++n);
        if (!c.stored.isEmpty()) {
            seedObject(key, c.stored);
        }
        if (!c.behavior.isEmpty()) {
            addBehavior(c.behavior);
        }
        QLabel view;
        Answer answer;
        QBWebImageView::setImageWithUrl(&view, signedAddress(key), placeholder, answer.completion(),
                                        loader.get());
        EXPECT_EQ(colourOf(view), QColor(Qt::gray));
        ASSERT_TRUE(waitFor(answer));
        EXPECT_TRUE(answer.image.isNull());
        EXPECT_EQ(answer.error.domain(), QBImageLoader::kErrorDomain);
        EXPECT_EQ(answer.error.code(), c.code);
        EXPECT_EQ(colourOf(view), QColor(Qt::gray));
        EXPECT_FALSE(QBImageCache(cacheDir).diskImageExists(signedAddress(key)));
        releaseGets();
    }
}

TEST_F(QBImageLoaderTest, AViewGivenAnotherAddressOrDeletedNeverGetsTheEarlierPicture) {
    const QString slowKey = QStringLiteral("chat/slow.png");
    const QString fastKey = QStringLiteral("chat/fast.png");
    seedObject(slowKey, pngOf(Qt::red));
    seedObject(fastKey, pngOf(Qt::blue));
    holdGets(slowKey);

    QLabel retargeted;
    auto deleted = std::make_unique<QLabel>();
    int staleCompletions = 0;
    auto stale = [&](const QImage&, const QBError&) { ++staleCompletions; };
    QBWebImageView::setImageWithUrl(&retargeted, signedAddress(slowKey), QImage(), stale,
                                    loader.get());
    QBWebImageView::setImageWithUrl(deleted.get(), signedAddress(slowKey), QImage(), stale,
                                    loader.get());
    ASSERT_TRUE(QBTest::waitUntil([&] { return getsOf(slowKey) == 1; }, kTransferDeadline));

    Answer fast;
    QBWebImageView::setImageWithUrl(&retargeted, signedAddress(fastKey), QImage(),
                                    fast.completion(), loader.get());
    ASSERT_TRUE(waitFor(fast));
    EXPECT_EQ(colourOf(retargeted), QColor(Qt::blue));
    deleted.reset();

    // The slow picture arrives for someone still waiting; the two views stay out of it.
    Answer witness;
    loader->loadImage(signedAddress(slowKey), witness.completion());
    releaseGets();
    ASSERT_TRUE(waitFor(witness));
    EXPECT_EQ(witness.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(colourOf(retargeted), QColor(Qt::blue));
    EXPECT_EQ(QBWebImageView::imageAddress(&retargeted).contains(fastKey), true);
    EXPECT_EQ(staleCompletions, 0);
}

TEST_F(QBImageLoaderTest, ADisplaySizeLoadArrivesAtThatSizeAndTheFullPictureStaysAvailable) {
    const QString key = QStringLiteral("chat/halves.png");
    seedObject(key, halvesPng(QSize(1600, 1200)));
    holdGets(key);

    // Three sizes wait for one download.
    Answer small;
    Answer full;
    Answer smallAgain;
    loader->loadImage(signedAddress(key), 200, small.completion());
    loader->loadImage(signedAddress(key), 0, full.completion());
    loader->loadImage(signedAddress(key), 200, smallAgain.completion());
    ASSERT_TRUE(QBTest::waitUntil([&] { return getsOf(key) == 1; }, kTransferDeadline));
    releaseGets();
    ASSERT_TRUE(waitFor(small));
    ASSERT_TRUE(waitFor(full));
    ASSERT_TRUE(waitFor(smallAgain));
    EXPECT_TRUE(small.error.isNull()) << small.error.description().toStdString();
    EXPECT_EQ(small.image.size(), QSize(200, 150));
    EXPECT_EQ(small.image.pixelColor(10, 75), QColor(Qt::red));
    EXPECT_EQ(small.image.pixelColor(190, 75), QColor(Qt::blue));
    EXPECT_EQ(smallAgain.image.size(), QSize(200, 150));
    EXPECT_EQ(full.image.size(), QSize(1600, 1200));

    // Each size answers from memory; the disk holds the original bytes once.
    for (const auto& [size, expected] :
         {std::pair{200, QSize(200, 150)}, std::pair{0, QSize(1600, 1200)}}) {
        Answer again;
        loader->loadImage(signedAddress(key), size, again.completion());
        EXPECT_TRUE(again.done);
        EXPECT_EQ(again.image.size(), expected);
    }
    const QStringList files = QDir(cacheDir).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFile(QDir(cacheDir).filePath(files.first())).size(),
              halvesPng(QSize(1600, 1200)).size());

    // A new size, and a new loader, decode from the disk: no second download.
    loader = makeLoader();
    Answer tiny;
    loader->loadImage(signedAddress(key), 64, tiny.completion());
    ASSERT_TRUE(waitFor(tiny));
    EXPECT_EQ(tiny.image.size(), QSize(64, 48));
    Answer fullFromDisk;
    loader->loadImage(signedAddress(key), fullFromDisk.completion());
    ASSERT_TRUE(waitFor(fullFromDisk));
    EXPECT_EQ(fullFromDisk.image.size(), QSize(1600, 1200));
    // A size larger than the picture never enlarges it.
    Answer larger;
    loader->loadImage(signedAddress(key), 5000, larger.completion());
    ASSERT_TRUE(waitFor(larger));
    EXPECT_EQ(larger.image.size(), QSize(1600, 1200));
    EXPECT_EQ(getsOf(key), 1);
    EXPECT_EQ(loader->downloadCount(), 0);
}

TEST_F(QBImageLoaderTest, APictureWhoseHeaderClaimsAHugeSizeFailsWithoutBeingDecoded) {
    const QString key = QStringLiteral("chat/huge-header.png");
    seedObject(key, QBTest::pngClaimingSize(60000, 60000));
    for (const int size : {0, 200}) {
        SCOPED_TRACE(size);
        Answer answer;
        loader->loadImage(signedAddress(key), size, answer.completion());
        ASSERT_TRUE(waitFor(answer));
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.image.isNull());
        EXPECT_EQ(answer.error.domain(), QBImageLoader::kErrorDomain);
        EXPECT_EQ(answer.error.code(), QBImageLoader::kErrorTooLarge);
    }
    EXPECT_FALSE(QBImageCache(cacheDir).diskImageExists(signedAddress(key)));

    // The same header within the limit is an ordinary (if broken) picture: not "too large".
    const QString smallKey = QStringLiteral("chat/small-header.png");
    seedObject(smallKey, QBTest::pngClaimingSize(64, 64));
    Answer small;
    loader->loadImage(signedAddress(smallKey), 32, small.completion());
    ASSERT_TRUE(waitFor(small));
    EXPECT_NE(small.error.code(), QBImageLoader::kErrorTooLarge);
}

TEST_F(QBImageLoaderTest, CertificatesAreVerified) {
    const QString key = QStringLiteral("avatar/untrusted.png");
    seedObject(key, pngOf(Qt::red));
    // Without the stand-in's CA its certificate is not trusted, and nothing is fetched.
    loader = makeLoader(false);
    Answer answer;
    loader->loadImage(signedAddress(key), answer.completion());
    ASSERT_TRUE(waitFor(answer));
    EXPECT_TRUE(answer.image.isNull());
    EXPECT_EQ(answer.error.code(), QBImageLoader::kErrorDownloadFailed);
    EXPECT_EQ(getsOf(key), 0);
}

TEST_F(QBImageLoaderTest, ALoaderForTheDeploymentTrustsItsCertificateAuthority) {
    const QString key = QStringLiteral("image/deployment-ca.png");
    seedObject(key, pngOf(Qt::blue));
    struct Case {
        const char* name;
        QJsonObject deployment;
        bool loads;
    };
    const Case cases[] = {
        {"the local service's CA file", QJsonObject{{QStringLiteral("caFile"), stack->caFile()}},
         true},
        {"no CA file: the system's only", QJsonObject{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = QBImageLoader::forDeployment(
            std::make_shared<QBImageCache>(QBTest::makeTempDir(QStringLiteral("deployment-cache"))),
            QBDeployment(c.deployment));
        Answer answer;
        made->loadImage(signedAddress(key), answer.completion());
        ASSERT_TRUE(waitFor(answer));
        EXPECT_EQ(answer.image.isNull(), !c.loads);
        EXPECT_EQ(answer.error.isNull(), c.loads);
    }
}

TEST_F(QBImageLoaderTest, AnAddressThatIsNoWebAddressFailsOnALaterTurn) {
    for (const QString& address :
         {QString(), QStringLiteral("not an address"), QStringLiteral("file:///etc/passwd")}) {
        SCOPED_TRACE(address.toStdString());
        Answer answer;
        loader->loadImage(address, answer.completion());
        EXPECT_FALSE(answer.done);
        ASSERT_TRUE(waitFor(answer));
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.error.code(), QBImageLoader::kErrorInvalidAddress);
    }
    EXPECT_EQ(loader->downloadCount(), 0);
}

}  // namespace
