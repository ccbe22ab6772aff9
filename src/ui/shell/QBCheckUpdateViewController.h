#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "ui/kit/QBBaseViewController.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QBLabel;

// The status window's contents: the logo, a bold title, a subtitle, a busy bar while checking
// and one button whose action the checker sets. Return presses the button in the two result
// states, never while checking.
class QBCheckUpdateViewController : public QBBaseViewController {
    Q_OBJECT

public:
    enum class State { Checking, AlreadyLatest, Failed };

    static constexpr int kLogoSize = 60;
    static constexpr int kMargin = 20;
    static constexpr int kTitleFontSize = 13;
    static constexpr int kSubTitleFontSize = 11;
    static constexpr int kButtonHeight = 24;
    static constexpr int kButtonMinWidth = 60;

    explicit QBCheckUpdateViewController(QObject* parent = nullptr);

    void checkingUpdate();
    void alreadyLatestVersion();
    void checkUpdateFailed();
    void clickActionButton();

    void setActionBlock(std::function<void()> block) { m_actionBlock = std::move(block); }
    // Where the already-latest notice takes the running version (unset: the shared checker).
    void setVersionProvider(std::function<QString()> provider) {
        m_versionProvider = std::move(provider);
    }
    State state() const { return m_state; }
    // Whether Return presses the button now.
    bool returnPressesButton() const { return m_state != State::Checking; }

    QLabel* logoImageView() const { return m_logo; }
    QBLabel* titleLabel() const { return m_titleLabel; }
    QBLabel* subTitleLabel() const { return m_subTitleLabel; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QPushButton* actionButton() const { return m_actionButton; }

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSubviews();
    void showState(State state, const QString& title, const QString& subTitle,
                   const QString& buttonTitle);

    State m_state = State::Checking;
    std::function<void()> m_actionBlock;
    std::function<QString()> m_versionProvider;
    QLabel* m_logo = nullptr;
    QBLabel* m_titleLabel = nullptr;
    QBLabel* m_subTitleLabel = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_actionButton = nullptr;
};
