#pragma once

#include <QImage>
#include <QLabel>
#include <QSize>

// A round picture of a person or a group in a list row: the picture at an address, with a
// placeholder while it loads and for good when it cannot be loaded; both cut to a circle of the
// view's size.
class QBAvatarImageView : public QLabel {
    Q_OBJECT

public:
    explicit QBAvatarImageView(QWidget* parent = nullptr);

    // An empty address shows the placeholder alone; a null placeholder and no address, nothing.
    void setImageWithUrl(const QString& address, const QImage& placeholder);
    // The picture as shown (round), for tests.
    QImage shownImage() const { return pixmap().toImage(); }

private:
    void showImage(const QImage& image);

    // What is shown: rows rebind the same picture at the same size again and again.
    qint64 m_shownKey = 0;
    QSize m_shownSize;
    qreal m_shownRatio = 0;
};
