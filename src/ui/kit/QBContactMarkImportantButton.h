#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "ui/kit/QBHighlightButton.h"

class QBContactModel;

// The mark-important toggle of the contact cards: a star that shows the contact's stored
// important mark, lights up under the pointer, and on a click flips the mark on the contact
// and hands it to the writer (which stores it).
class QBContactMarkImportantButton : public QBHighlightButton {
    Q_OBJECT

public:
    using Writer = std::function<void(const QString& email, bool importFlag)>;

    static constexpr int kSize = 20;
    static inline const QString kUnselectedImage = QStringLiteral("ContactImprotantUnselected");
    static inline const QString kSelectedImage = QStringLiteral("ContactImprotantSelected");
    static inline const QString kUnselectedHoverImage =
        QStringLiteral("ContactImprotantUnselected_HL");
    static inline const QString kSelectedHoverImage = QStringLiteral("ContactImprotantSelected_HL");
    static inline const QString kToolTipKey = QStringLiteral("MarkImportant");

    explicit QBContactMarkImportantButton(QWidget* parent = nullptr);

    // Shows the contact's mark; null shows it clear and makes clicks do nothing.
    void setContact(const std::shared_ptr<QBContactModel>& contact);
    const std::shared_ptr<QBContactModel>& contact() const { return m_contact; }
    void setImportantFlagWriter(Writer writer) { m_writer = std::move(writer); }

    // The name of the picture showing now.
    QString shownImageName() const { return m_shownImage; }

    // What a click does.
    void clickMarkImportant();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showStatus(bool highlighted);

    std::shared_ptr<QBContactModel> m_contact;
    Writer m_writer;
    QString m_shownImage;
    bool m_hovered = false;
};
