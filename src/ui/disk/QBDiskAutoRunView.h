#pragma once

#include <QCheckBox>

#include <functional>

#include "ui/disk/QBDiskSettingRowView.h"

// The auto-run row: a check box whose state goes to autoRunBlock and nowhere else.
class QBDiskAutoRunView : public QBDiskSettingRowView {
    Q_OBJECT

public:
    static constexpr int kBoxTop = 10;
    static constexpr int kBoxMinWidth = 60;
    static constexpr int kBoxHeight = 30;

    explicit QBDiskAutoRunView(QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return m_checkBox; }
    void setAutoRunBlock(std::function<void(bool on)> block) { m_autoRunBlock = std::move(block); }

private:
    void switchAction();

    QCheckBox* m_checkBox = nullptr;
    std::function<void(bool on)> m_autoRunBlock;
};
