#pragma once

#include "ui/disk/QBDiskSettingRowView.h"

class QPushButton;

// The cache row: check and clean buttons that press and do nothing else.
class QBDiskCacheView : public QBDiskSettingRowView {
    Q_OBJECT

public:
    static constexpr int kButtonTop = 12;  // 12.5 points, on whole pixels
    static constexpr int kButtonMinWidth = 60;
    static constexpr int kButtonHeight = 25;
    static constexpr int kButtonRight = 15;
    static constexpr double kButtonFontSize = 14;

    explicit QBDiskCacheView(QWidget* parent = nullptr);

    QPushButton* checkButton() const { return m_checkButton; }
    QPushButton* cleanButton() const { return m_cleanButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* makeButton(const QString& titleKey);
    void cacheAction();
    void cleanAction();

    QPushButton* m_checkButton = nullptr;
    QPushButton* m_cleanButton = nullptr;
};
