#pragma once

#include <QImage>

#include "ui/kit/QBContactListBaseCellView.h"

class QBAvatarImageView;
class QBLabel;

// A row of a group or another organisation: round picture and one title line.
class QBContactListOrganizationCellView : public QBContactListBaseCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactListOrganizationCellView"); }
    static constexpr int kAvatarInset = 8;
    static constexpr int kAvatarToText = 5;
    static constexpr int kTitleHeight = 18;

    explicit QBContactListOrganizationCellView(QWidget* parent = nullptr);

    void setAvatar(const QImage& avatar);
    const QImage& avatar() const { return m_avatarImage; }
    // The picture at an address, the placeholder until it arrives (and for good when it does
    // not); an empty address shows the placeholder alone.
    void setAvatarWithUrl(const QString& address, const QImage& placeholder);
    void setTitle(const QString& title);
    QString title() const;
    void setBackgroundStyle(BackgroundStyle backgroundStyle) override;

    QBAvatarImageView* avatarImageView() const { return m_avatar; }
    QBLabel* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();

    QBAvatarImageView* m_avatar = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QImage m_avatarImage;
    QString m_avatarAddress;
};
