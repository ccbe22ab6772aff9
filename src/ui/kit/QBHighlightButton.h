#pragma once

#include <QAbstractButton>
#include <QPixmap>

// An image-only button showing its normal or its highlighted image. A click does not switch
// the image: pages that use it as a toggle flip highlightedStatus in their click handler.
// Made checkable it is an on/off switch: a click flips the state, and with on and off images
// given the normal image follows the state. NoFocus by default; one given a focus policy shows
// the keyboard ring while it has the keys, and Return or Enter press it as Space does.
class QBHighlightButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QSize kSwitchImageSize{40, 22};

    explicit QBHighlightButton(QWidget* parent = nullptr);

    // Shown at once.
    void setNormalImage(const QPixmap& image);
    const QPixmap& normalImage() const { return m_normalImage; }
    // Only kept: shown the next time the highlighted status is set on.
    void setHighlightedImage(const QPixmap& image);
    const QPixmap& highlightedImage() const { return m_highlightedImage; }

    void setHighlightedStatus(bool highlighted);
    bool highlightedStatus() const { return m_highlightedStatus; }

    // The images of the on and off states; setting them shows the current state's image.
    void setCheckedImages(const QPixmap& on, const QPixmap& off);
    // The switch images "checked" and "unchecked" of the bundle.
    void useSwitchImages();

    // The image being shown.
    const QPixmap& image() const { return m_image; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void commitInit();
    void paintImage();
    void showImage(const QPixmap& image);
    void showCheckState();

    QPixmap m_normalImage;
    QPixmap m_highlightedImage;
    QPixmap m_image;
    bool m_highlightedStatus = false;
    QPixmap m_checkedImage;
    QPixmap m_uncheckedImage;
};
