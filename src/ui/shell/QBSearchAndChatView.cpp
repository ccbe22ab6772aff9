#include "ui/shell/QBSearchAndChatView.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QPushButton>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBSearchField.h"

namespace {

QBSearchAndChatView::WindowFactory& createChatWindowFactory() {
    static QBSearchAndChatView::WindowFactory factory;
    return factory;
}

}  // namespace

QBSearchAndChatView::QBSearchAndChatView(QWidget* parent) : QBBaseView(parent) {
    QBSearchAndChatView_commonInit();
}

QBSearchAndChatView::~QBSearchAndChatView() {
    qApp->removeEventFilter(this);
    if (m_modalLoop != nullptr) {
        m_modalLoop->quit();
    }
}

void QBSearchAndChatView::setCreateChatWindowFactory(WindowFactory factory) {
    createChatWindowFactory() = std::move(factory);
}

void QBSearchAndChatView::QBSearchAndChatView_commonInit() {
    QBViewExtension::setBackgroundColor(
        this,
        QBThemeManager::sharedManager().currentTheme()->commomStyle()->searchBarBackgroundColor);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QBViewExtension::backgroundColor(this));
    setPalette(palette);

    m_searchField = new QBSearchField(this);
    m_searchField->setPlaceholderText(QBLocalized(kSearchKey));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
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
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setIcon(QIcon(kChatImage));
    button->setIconSize(QSize(kChatButtonSize, kChatButtonSize));
    connect(button, &QPushButton::clicked, this, &QBSearchAndChatView::clickChatButton);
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

void QBSearchAndChatView::layoutViews() {
    int fieldRight = width() - kInset;
    if (m_chatButton) {
        const int buttonLeft = width() - kInset - kChatButtonSize;
        m_chatButton->setGeometry(buttonLeft, (height() - kChatButtonSize) / 2, kChatButtonSize,
                                  kChatButtonSize);
        fieldRight = buttonLeft - kInset;
    }
    const int fieldHeight = m_searchField->sizeHint().height();
    m_searchField->setGeometry(kInset, (height() - fieldHeight) / 2, qMax(0, fieldRight - kInset),
                               fieldHeight);
}

void QBSearchAndChatView::shouldHiddenChatButton() {
    if (m_chatButton) {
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
    const WindowFactory& factory = createChatWindowFactory();
    if (!factory || m_modalLoop != nullptr) {
        return;
    }
    QWidget* window = factory();
    if (window == nullptr) {
        return;
    }
    window->setWindowModality(Qt::ApplicationModal);
    window->setGeometry(0, 0, kCreateChatWidth, kCreateChatHeight);
    window->show();
    // Any window that closes ends the modal run, as the forward and create-chat windows close.
    qApp->installEventFilter(this);
    QEventLoop loop;
    m_modalLoop = &loop;
    const QPointer<QBSearchAndChatView> self(this);
    loop.exec();
    if (self) {
        m_modalLoop = nullptr;
        qApp->removeEventFilter(this);
    }
}

bool QBSearchAndChatView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && m_modalLoop != nullptr) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->isWindow()) {
            windowWillClose();
        }
    }
    return QBBaseView::eventFilter(watched, event);
}

void QBSearchAndChatView::windowWillClose() {
    if (m_modalLoop != nullptr) {
        m_modalLoop->quit();
    }
}
