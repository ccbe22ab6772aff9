#pragma once

#include <QPixmap>
#include <QString>

// The two images of one tab of the main window's tab bar, and the tab's name, which a screen
// reader reads for the image.
class QBTabBarButtonItem {
public:
    static constexpr int kImageSize = 24;

    QBTabBarButtonItem() = default;
    QBTabBarButtonItem(QPixmap normalImage, QPixmap highlightedImage);
    // The application's images of that name and "<name>_HL".
    static QBTabBarButtonItem itemWithImageNamed(const QString& name);

    const QPixmap& normalImage() const { return m_normalImage; }
    void setNormalImage(const QPixmap& image) { m_normalImage = image; }
    const QPixmap& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const QPixmap& image) { m_highlightedImage = image; }
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

private:
    QPixmap m_normalImage;
    QPixmap m_highlightedImage;
    QString m_title;
};
