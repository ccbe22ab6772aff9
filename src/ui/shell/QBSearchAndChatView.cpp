/*
 * Places a search field and an optional chat button by hand and forwards what happens in them to
 * blocks the owner installs. Typed edits go to the text block, and the field's up, down and
 * newline commands go to the three key blocks; a block that is not set is skipped. The button goes
 * through QBCreateChatOpener, and a weak pointer to the window it returns keeps a second click
 * from opening another. A resize and the button's removal both run the same layout again.
 */
#include "ui/shell/QBSearchAndChatView.h"

#include <QDialog>
#include <QIcon>
#include <QPushButton>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBCreateChatOpener.h"
#include "ui/shell/QBSearchField.h"

QBSearchAndChatView::QBSearchAndChatView(QWidget* parent) : QBBaseView(parent) {
    QBSearchAndChatView_commonInit();
}

QBSearchAndChatView::~QBSearchAndChatView() = default;

void QBSearchAndChatView::QBSearchAndChatView_commonInit() {
    QBViewExtension::setBackgroundColor(
        this,
        QBThemeManager::sharedManager().currentTheme()->commomStyle()->searchBarBackgroundColor);
    // Auto-fill paints the palette's Window colour, so the colour set above is read back and put
    // there.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QBViewExtension::backgroundColor(this));
    setPalette(palette);

    m_searchField = new QBSearchField(this);
    m_searchField->setPlaceholderText(QBLocalized(kSearchKey));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    // The blocks are looked up when a command arrives, so the owner may set or replace them at any
    // time after construction.
    m_searchField->setCommandHandler([this](QBSearchField::Command command) {
        switch (command) {
            case QBSearchField::Command::MoveUp:
                if (m_upArrowBlock) {
                    m_upArrowBlock();
                }
                break;
            case QBSearchField::Command::MoveDown:
                if (m_downArrowBlock) {
                    m_downArrowBlock();
                }
                break;
            case QBSearchField::Command::InsertNewline:
                if (m_enterBlock) {
                    m_enterBlock();
                }
                break;
        }
    });
    // Only the user's own edits: clearSearchText must not start a search.
    connect(m_searchField, &QLineEdit::textEdited, this, &QBSearchAndChatView::textDidChange);

    auto* button = new QPushButton(this);
    button->setToolTip(QBLocalized(kNewChatKey));
    button->setAccessibleName(button->toolTip());
    button->setFlat(true);
    QBKeyboardReach::makeReachable(button);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setIcon(QIcon(kChatImage));
    button->setIconSize(QSize(kChatButtonSize, kChatButtonSize));
    connect(button, &QPushButton::clicked, this, &QBSearchAndChatView::clickChatButton);
    // shouldHiddenChatButton can delete the button, so the hover callbacks check a weak pointer
    // before touching it.
    const QPointer<QPushButton> weakButton(button);
    QBViewExtension::setMouseEntered(button, [weakButton] {
        if (weakButton) {
            weakButton->setIcon(QIcon(kChatHighlightImage));
        }
    });
    QBViewExtension::setMouseExited(button, [weakButton] {
        if (weakButton) {
            weakButton->setIcon(QIcon(kChatImage));
        }
    });
    m_chatButton = button;
    layoutViews();
}

void QBSearchAndChatView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutViews();
}

// With a width of 300 the button starts at 300 - 10 - 25 = 265 and the field runs from 10 to 255,
// 245 wide; without the button it runs to 290, 280 wide.
void QBSearchAndChatView::layoutViews() {
    int fieldRight = width() - kInset;
    if (m_chatButton) {
        const int buttonLeft = width() - kInset - kChatButtonSize;
        m_chatButton->setGeometry(buttonLeft, (height() - kChatButtonSize) / 2, kChatButtonSize,
                                  kChatButtonSize);
        fieldRight = buttonLeft - kInset;
    }
    const int fieldHeight = m_searchField->sizeHint().height();
    // Below a width of 55 with the button present the difference turns negative, so it is held at
    // 0.
    m_searchField->setGeometry(kInset, (height() - fieldHeight) / 2, qMax(0, fieldRight - kInset),
                               fieldHeight);
}

void QBSearchAndChatView::shouldHiddenChatButton() {
    if (m_chatButton) {
        // Deleting the button clears the QPointer, so layoutViews already sees no button and
        // widens the field; a second call deletes nothing.
        delete m_chatButton.data();
    }
    layoutViews();
}

void QBSearchAndChatView::clearSearchText() {
    m_searchField->setText(QString());
}

void QBSearchAndChatView::textDidChange(const QString& text) {
    if (m_textDidChangeBlock) {
        m_textDidChangeBlock(text);
    }
}

void QBSearchAndChatView::clickChatButton() {
    // The pointer turns null only when the dialog is destroyed; one that is merely hidden would
    // still block the button.
    if (m_createChatWindow) {
        return;
    }
    m_createChatWindow = QBCreateChatOpener::open(QBCreateChatRequest(), this);
}
