#include <gtest/gtest.h>

#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBKitTestSupport.h"

namespace {

QPixmap filled(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return pixmap;
}

bool same(const QPixmap& a, const QPixmap& b) {
    return a.cacheKey() == b.cacheKey();
}

}  // namespace

TEST(QBHighlightButtonTest, NormalImageShowsAtOnceHighlightedWaitsForStatus) {
    QBHighlightButton button;
    const QPixmap normal = filled(Qt::blue);
    const QPixmap highlighted = filled(Qt::red);
    const QPixmap normal2 = filled(Qt::green);
    const QPixmap highlighted2 = filled(Qt::yellow);

    button.setNormalImage(normal);
    EXPECT_TRUE(same(button.image(), normal));
    button.setHighlightedImage(highlighted);
    EXPECT_TRUE(same(button.image(), normal));

    button.setHighlightedStatus(true);
    EXPECT_TRUE(button.highlightedStatus());
    EXPECT_TRUE(same(button.image(), highlighted));

    // A new highlighted image waits for the status to be set again.
    button.setHighlightedImage(highlighted2);
    EXPECT_TRUE(same(button.image(), highlighted));
    button.setHighlightedStatus(true);
    EXPECT_TRUE(same(button.image(), highlighted2));

    // A new normal image shows at once, even while highlighted.
    button.setNormalImage(normal2);
    EXPECT_TRUE(same(button.image(), normal2));
    EXPECT_TRUE(button.highlightedStatus());

    button.setHighlightedStatus(false);
    EXPECT_TRUE(same(button.image(), normal2));
}

TEST(QBHighlightButtonTest, ClickLeavesStatusAndPageTogglesIt) {
    auto window = std::make_unique<QWidget>();
    auto* button = new QBHighlightButton(window.get());
    button->setNormalImage(filled(Qt::blue));
    button->setHighlightedImage(filled(Qt::red));
    button->setGeometry(10, 10, 16, 16);
    window->resize(60, 40);
    ASSERT_TRUE(QBKitTest::showAndWait(window.get()));

    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->highlightedStatus());
    EXPECT_EQ(window->grab().toImage().pixelColor(18, 18), QColor(Qt::blue));

    // The toggle pattern: read, flip, act.
    QObject::connect(button, &QAbstractButton::clicked,
                     [button] { button->setHighlightedStatus(!button->highlightedStatus()); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->highlightedStatus());
    EXPECT_EQ(window->grab().toImage().pixelColor(18, 18), QColor(Qt::red));
    QBTest::saveSnapshot(window.get(), QStringLiteral("highlight-button"));
}

TEST(QBHighlightButtonTest, ACheckableButtonIsASwitchWhoseImageFollowsItsState) {
    QWidget host;
    auto* button = new QBHighlightButton(&host);
    button->setCheckable(true);
    const QPixmap on = filled(Qt::green);
    const QPixmap off = filled(Qt::gray);
    button->setCheckedImages(on, off);
    button->setGeometry(0, 0, 60, 30);
    host.resize(100, 50);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_TRUE(same(button->image(), off));

    // A click flips the state and the image; setChecked does the same without a click.
    QList<bool> clicks;
    QObject::connect(button, &QAbstractButton::clicked, [&](bool checked) { clicks << checked; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(same(button->image(), on));
    EXPECT_TRUE(same(button->normalImage(), on));
    button->setChecked(false);
    EXPECT_TRUE(same(button->image(), off));
    EXPECT_EQ(clicks, QList<bool>{true});

    // The bundle's switch images exist and differ.
    button->useSwitchImages();
    const QImage offImage = button->image().toImage();
    EXPECT_FALSE(offImage.isNull());
    button->setChecked(true);
    EXPECT_FALSE(button->image().isNull());
    EXPECT_NE(button->image().toImage(), offImage);

    // A disabled switch ignores clicks.
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isChecked());
}
