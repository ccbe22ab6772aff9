#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

// An image-only action button (the contact cards' send-message, new-group and edit buttons):
// its normal picture, another while the pointer is over it and another while pressed. The
// tool tip and the accessible name are the localized text of one key.
class QBHoverImageButton : public QAbstractButton {
    Q_OBJECT

public:
    // Images by name (QBImageResource); an empty hover or pressed name keeps the normal one.
    QBHoverImageButton(const QString& normalImage, const QString& pressedImage,
                       const QString& hoverImage, const QString& toolTipKey,
                       QWidget* parent = nullptr);

    // The name of the picture showing now.
    QString shownImageName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Return and Enter press it, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_normalImage;
    QString m_pressedImage;
    QString m_hoverImage;
    bool m_hovered = false;
};
