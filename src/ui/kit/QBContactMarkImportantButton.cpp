#include "ui/kit/QBContactMarkImportantButton.h"

#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBImageResource.h"

QBContactMarkImportantButton::QBContactMarkImportantButton(QWidget* parent)
    : QBHighlightButton(parent) {
    setToolTip(QBLocalized(kToolTipKey));
    setAccessibleName(toolTip());
    // Checked while the contact is marked: a screen reader reads the mark as the check's state.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kSize, kSize);
    const QSize size(kSize, kSize);
    setHighlightedImage(QBImageResource::pixmap(kSelectedImage, size));
    showStatus(false);
    // A click and a screen reader's toggle both flip the check; the mark follows it once.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked != highlightedStatus()) {
            clickMarkImportant();
        }
    });
}

void QBContactMarkImportantButton::setContact(const std::shared_ptr<QBContactModel>& contact) {
    m_contact = contact;
    showStatus(contact && contact->importantFlag());
}

void QBContactMarkImportantButton::clickMarkImportant() {
    if (!m_contact) {
        // The click flipped the check; the mark it stands for did not change.
        showStatus(highlightedStatus());
        return;
    }
    const bool flag = !highlightedStatus();
    m_contact->setImportantFlag(flag);
    showStatus(flag);
    if (m_writer) {
        m_writer(m_contact->account(), flag);
    }
}

void QBContactMarkImportantButton::showStatus(bool highlighted) {
    QBHighlightButton::setHighlightedStatus(highlighted);
    if (isChecked() != highlighted) {
        setChecked(highlighted);
    }
    // The picture follows the mark and the pointer; setting it as the normal image shows it.
    if (m_hovered) {
        m_shownImage = highlighted ? kSelectedHoverImage : kUnselectedHoverImage;
    } else {
        m_shownImage = highlighted ? kSelectedImage : kUnselectedImage;
    }
    setNormalImage(QBImageResource::pixmap(m_shownImage, QSize(kSize, kSize)));
}

void QBContactMarkImportantButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    showStatus(highlightedStatus());
    QBHighlightButton::enterEvent(event);
}

void QBContactMarkImportantButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    showStatus(highlightedStatus());
    QBHighlightButton::leaveEvent(event);
}
