#pragma once

#include <QAbstractButton>
#include <QPixmap>

// An image-only button showing its normal or its highlighted image. A click does not switch
// the image: pages that use it as a toggle flip highlightedStatus in their click handler.
class QBHighlightButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit QBHighlightButton(QWidget* parent = nullptr);

    // Shown at once.
    void setNormalImage(const QPixmap& image);
    const QPixmap& normalImage() const { return m_normalImage; }
    // Only kept: shown the next time the highlighted status is set on.
    void setHighlightedImage(const QPixmap& image);
    const QPixmap& highlightedImage() const { return m_highlightedImage; }

    void setHighlightedStatus(bool highlighted);
    bool highlightedStatus() const { return m_highlightedStatus; }

    // The image being shown.
    const QPixmap& image() const { return m_image; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commitInit();
    void showImage(const QPixmap& image);

    QPixmap m_normalImage;
    QPixmap m_highlightedImage;
    QPixmap m_image;
    bool m_highlightedStatus = false;
};
