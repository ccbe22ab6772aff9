#pragma once

#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseViewController.h"
#include "ui/shell/QBVersionModel.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QBLabel;
class QBTextView;

// The update offer's contents: background, logo, product line, the new version, the release
// notes (plain text, scrolled when taller than their place), a download button and, for an
// optional update, a cancel button. What the buttons lead to is set by the checker.
class QBUpdateViewController : public QBBaseViewController {
    Q_OBJECT

public:
    // Three by four.
    static constexpr double kFittingWidth = 320;
    static constexpr double kFittingHeight = 320.0 * 4 / 3;
    static constexpr int kLogoSize = 50;
    static constexpr int kLogoTop = 55;
    static constexpr int kAppNameGap = 20;
    static constexpr int kAppNameFontSize = 17;
    static constexpr int kVersionFontSize = 12;
    static constexpr int kNotesGap = 15;
    static constexpr double kNotesWidthShare = 0.8;
    static constexpr int kNotesFontSize = 14;
    static constexpr int kNotesLineSpacing = 5;
    static constexpr int kConfirmHeight = 40;
    static constexpr int kConfirmFontSize = 16;
    static constexpr int kCancelFontSize = 13;
    static constexpr int kButtonGap = 10;
    static constexpr int kNotesBottomGap = 20;
    static inline const QString kConfirmColor = QStringLiteral("#4284D9");
    static inline const QString kNewVersionKey = QStringLiteral("NewVersionAvailable");

    explicit QBUpdateViewController(QObject* parent = nullptr);

    void setVersionModel(const QBVersionModel& model);
    const QBVersionModel& versionModel() const { return m_versionModel; }
    // Download: opens the page (through the confirm block); an optional offer then cancels.
    void confirm();
    void cancel();
    QSizeF fetchFittingSize() const { return m_fittingSize; }

    void setDismissBlock(std::function<void()> block) { m_dismissBlock = std::move(block); }
    // What the download button does with the model (set by the checker).
    void setConfirmBlock(std::function<void(const QBVersionModel&)> block) {
        m_confirmBlock = std::move(block);
    }

    // The height the notes take at the scroll view's width.
    int contentHeight() const;
    bool showsScroller() const;

    QLabel* backgroundImageView() const { return m_backgroundImageView; }
    QLabel* logoImageView() const { return m_logoImageView; }
    QBLabel* appNameLabel() const { return m_appNameLabel; }
    QBLabel* versionLabel() const { return m_versionLabel; }
    QScrollArea* scrollView() const { return m_scrollView; }
    QBTextView* contentTextView() const { return m_contentTextView; }
    QPushButton* confirmButton() const { return m_confirmButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewWillLayout();

    QBVersionModel m_versionModel;
    std::function<void()> m_dismissBlock;
    std::function<void(const QBVersionModel&)> m_confirmBlock;
    QSizeF m_fittingSize{kFittingWidth, kFittingHeight};
    QLabel* m_backgroundImageView = nullptr;
    QLabel* m_logoImageView = nullptr;
    QBLabel* m_appNameLabel = nullptr;
    QBLabel* m_versionLabel = nullptr;
    QScrollArea* m_scrollView = nullptr;
    QBTextView* m_contentTextView = nullptr;
    QPushButton* m_confirmButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
