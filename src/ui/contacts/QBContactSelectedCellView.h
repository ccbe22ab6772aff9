/*
 * Declares a table cell that shows one selected contact and reports a press of its delete button
 * through a block set from outside.
 */
#pragma once

#include <functional>
#include <memory>

#include "ui/kit/QBContactListBaseCellView.h"

class QBAvatarImageView;
class QBContactModel;
class QBLabel;
class QPushButton;

// A row of the selected-contacts panel: round picture, name, and a delete button at the right.
class QBContactSelectedCellView : public QBContactListBaseCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactSelectedCellView"); }
    static constexpr int kAvatarSize = 36;
    static constexpr int kAvatarLeft = 10;
    static constexpr int kAvatarToTitle = 5;
    static constexpr int kDeleteSize = 30;
    static constexpr int kDeleteRight = 5;
    // Smaller than the 30-pixel button, which leaves 7 pixels around the picture that also take
    // the click.
    static constexpr int kDeleteImageSize = 16;
    static constexpr double kTitleFontSize = 15;
    static inline const QString kDeleteImage = QStringLiteral("ContactDelete");

    explicit QBContactSelectedCellView(QWidget* parent = nullptr);

    void setupWithContact(const QBContactModel& contact);
    // Replaces the block of the contact shown before, so a reused cell must be given a new one.
    void setDeleteBlock(std::function<void()> block) { m_deleteBlock = std::move(block); }
    // The delete button's action: the delete block runs right after.
    void deleteContact();
    void setBackgroundStyle(BackgroundStyle backgroundStyle) override;

    QBAvatarImageView* avatarImageView() const { return m_avatarImageView; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    QPushButton* deleteButton() const { return m_deleteButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBContactSelectedCellView_commonInit();
    void layoutViews();

    // The child widgets belong to the cell through Qt's parent link; these pointers do not own
    // them.
    QBAvatarImageView* m_avatarImageView = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QPushButton* m_deleteButton = nullptr;
    // Copied when a deletion is scheduled, so replacing it afterwards does not change that
    // deletion.
    std::function<void()> m_deleteBlock;
};
