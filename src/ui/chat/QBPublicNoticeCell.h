#pragma once

#include <QLabel>

#include <memory>

#include "ui/kit/QBBaseTableCellView.h"

class QBLabel;
class QBPublicNoticeModel;
struct QBChatListStyle;

// One row of the public-notice list: the subject, under it the sender and at the right the
// time, and a red point at the top left while the notice is unread. Children are placed by hand.
class QBPublicNoticeCell : public QBBaseTableCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBPublicNoticeCell"); }

    static constexpr int kReadImageSize = 20;
    static constexpr int kSubjectTop = 7;
    static constexpr int kLabelHeight = 20;
    static constexpr int kTimeRight = 15;
    static inline const QString kReadImageName = QStringLiteral("redpoint");

    explicit QBPublicNoticeCell(QWidget* parent = nullptr);

    void setNModel(const std::shared_ptr<QBPublicNoticeModel>& nModel);
    const std::shared_ptr<QBPublicNoticeModel>& nModel() const { return m_nModel; }
    // The row's selection changed: the texts keep their normal colours.
    void setBackgroundStyle();

    QBLabel* subjectLab() const { return m_subjectLab; }
    QBLabel* senderLab() const { return m_senderLab; }
    QBLabel* timeLab() const { return m_timeLab; }
    QLabel* readImage() const { return m_readImage; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutViews();

    std::shared_ptr<const QBChatListStyle> m_style;
    std::shared_ptr<QBPublicNoticeModel> m_nModel;
    QBLabel* m_subjectLab = nullptr;
    QBLabel* m_senderLab = nullptr;
    QBLabel* m_timeLab = nullptr;
    QLabel* m_readImage = nullptr;
};
