/*
 * Runs the emoji picker: a grid of cells that is put into a popup window when first shown and then
 * kept for later shows. A cell's index is also its place in the list of image names, and clicks
 * and keys both end in selectEmojiAtIndex, which turns that index into a token for the
 * chosen-emoji block. One event filter serves the grid and the popup: it handles the keys, lays
 * the cells out again on a resize, and reports closing when the popup hides. Keys the picker has
 * no use for go on to the key target, so typing can continue while the popup holds the focus.
 */
#include "ui/chat/QBIMEmojiViewController.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/chat/QBIMEmojiColletionViewItem.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBPopover.h"
#include "ui/kit/QBViewExtension.h"

namespace {

constexpr QRgb kBorderColor = 0xD5DCE6;
// From one cell's origin to the next one's.
constexpr int kItemStep =
    QBIMEmojiColletionViewItem::kItemSize + QBIMEmojiViewController::kItemSpacing;

// Pads the number to three digits: 7 gives "emoji_007".
QString imageNameAt(int number) {
    return QStringLiteral("emoji_%1").arg(number, 3, 10, QLatin1Char('0'));
}

// What a screen reader says for a token: its name without the brackets.
QString spokenName(const QString& token) {
    // "[Smile]" becomes "Smile"; a bare "[]" stays as it is, since nothing would be left to say.
    if (token.size() > 2 && token.startsWith(QLatin1Char('[')) &&
        token.endsWith(QLatin1Char(']'))) {
        return token.mid(1, token.size() - 2);
    }
    return token;
}

}  // namespace

QBIMEmojiViewController::QBIMEmojiViewController(QObject* parent) : QBBaseViewController(parent) {
    m_emojiArray.reserve(kEmojiCount);
    // Image numbers start at 1 and indexes at 0, so index 0 holds "emoji_001".
    for (int number = 1; number <= kEmojiCount; ++number) {
        m_emojiArray.append(imageNameAt(number));
    }
}

QBIMEmojiViewController::~QBIMEmojiViewController() {
    if (m_popup) {
        // Deleting the shown popup hides it: that is no closing to report.
        m_popup->removeEventFilter(this);
        delete m_popup.data();
    }
}

// Keyed by image name, with the token as the value. An image may lack an entry, which its callers
// check for.
const QHash<QString, QString>& QBIMEmojiViewController::faceNameDics() const {
    return QBIMUtility::chatEmojiDict();
}

QWidget* QBIMEmojiViewController::loadView() {
    auto* view = new QBBaseView();
    view->setObjectName(QStringLiteral("qb_emojiGrid"));
    view->resize(kPopoverSize - QSize(2 * kBorderWidth, 2 * kBorderWidth));
    QBViewExtension::setBackgroundColor(view, Qt::white);
    view->setAccessibleName(QBLocalized(QStringLiteral("Expression")));
    // The grid takes the keys; its cells never do.
    view->setFocusPolicy(Qt::StrongFocus);

    const auto& tokens = faceNameDics();
    m_items.reserve(m_emojiArray.size());
    for (int index = 0; index < m_emojiArray.size(); ++index) {
        const QString& name = m_emojiArray.at(index);
        auto* item = new QBIMEmojiColletionViewItem(view);
        item->setImage(QBIMUtility::emojiPixmap(name));
        // An image without a token still gets a cell, named after the image and without a tooltip,
        // but picking it does nothing.
        const QString token = tokens.value(name);
        if (!token.isEmpty()) {
            item->setToolTip(token);
        }
        item->setAccessibleName(token.isEmpty() ? name : spokenName(token));
        item->setClickBlock([this, index] { selectEmojiAtIndex(index); });
        m_items.append(item);
    }
    view->installEventFilter(this);
    // Placed now, so the grid is right before it is first shown.
    layoutItemsIn(view);
    return view;
}

int QBIMEmojiViewController::columnCount(const QWidget* view) {
    // n cells take n * kItemStep - kItemSpacing, since no spacing follows the last one; adding one
    // spacing to the width makes the division exact. With cells of 30 and a spacing of -1 the step
    // is 29: a width of 291 gives 290 / 29 = 10 columns, a width of 290 only 9.
    return std::max(1, (view->width() + kItemSpacing) / kItemStep);
}

void QBIMEmojiViewController::layoutItemsIn(QWidget* view) {
    if (m_items.isEmpty()) {
        return;
    }
    // Never more columns than cells, so a short single row is centred by its real width.
    const int columns = std::min(columnCount(view), static_cast<int>(m_items.size()));
    // Rounds up so that a partly filled last row counts: 45 cells in 10 columns make (45 + 9) / 10
    // = 5 rows.
    const int rows = (static_cast<int>(m_items.size()) + columns - 1) / columns;
    const int gridWidth = columns * kItemStep - kItemSpacing;
    const int gridHeight = rows * kItemStep - kItemSpacing;
    // A grid larger than the view starts at its top left corner instead of at a negative offset.
    const int left = std::max(0, (view->width() - gridWidth) / 2);
    const int top = std::max(0, (view->height() - gridHeight) / 2);
    for (int index = 0; index < m_items.size(); ++index) {
        // Cells fill row by row: with 10 columns, index 23 lands in row 2, column 3, both counted
        // from 0.
        m_items.at(index)->setGeometry(
            left + (index % columns) * kItemStep, top + (index / columns) * kItemStep,
            QBIMEmojiColletionViewItem::kItemSize, QBIMEmojiColletionViewItem::kItemSize);
    }
    if (m_highlightedIndex >= 0) {
        m_items.at(m_highlightedIndex)->raise();
    }
}

QList<QBIMEmojiColletionViewItem*> QBIMEmojiViewController::items() {
    // The cells are made in loadView, so the view is asked for first; otherwise the list could
    // still be empty.
    view();
    return m_items;
}

QRect QBIMEmojiViewController::itemFrame(int index) {
    view();
    if (index < 0 || index >= m_items.size()) {
        return {};
    }
    return m_items.at(index)->geometry();
}

void QBIMEmojiViewController::setHighlightedIndex(int index) {
    view();
    // Any index outside the grid means no highlight, so -1 clears it. At most one cell is
    // highlighted at a time, because the old one is reset before the new one is set.
    if (index < 0 || index >= m_items.size()) {
        index = -1;
    }
    if (index == m_highlightedIndex) {
        return;
    }
    if (m_highlightedIndex >= 0) {
        m_items.at(m_highlightedIndex)->setHighlighted(false);
    }
    m_highlightedIndex = index;
    if (index >= 0) {
        QBIMEmojiColletionViewItem* item = m_items.at(index);
        item->setHighlighted(true);
        // Over its neighbours, whose lines would cover its frame's edges.
        item->raise();
        if (isShown()) {
            // A screen reader follows the keys from cell to cell.
            QAccessibleEvent focus(item, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

void QBIMEmojiViewController::selectEmojiAtIndex(int index) {
    if (index < 0 || index >= m_emojiArray.size()) {
        return;
    }
    // The block receives the token, not the image name. Without a token nothing is picked and the
    // picker stays open.
    const QString token = faceNameDics().value(m_emojiArray.at(index));
    if (token.isEmpty()) {
        return;
    }
    if (m_selectedEmojiName) {
        // A copy: the block may replace itself.
        const auto block = m_selectedEmojiName;
        block(token);
    }
    // Read after the block has run, so a change the block makes to this setting counts for the
    // current pick.
    if (m_closesOnChoose) {
        close();
    }
}

void QBIMEmojiViewController::moveHighlight(int delta) {
    // The first arrow key, whichever it is, only brings the highlight to the first cell.
    if (m_highlightedIndex < 0) {
        setHighlightedIndex(0);
        return;
    }
    // Plain index arithmetic: Right at the end of a row goes to the start of the next one. A step
    // past either end is dropped rather than shortened: with 45 cells in 10 columns, Down from 38
    // would reach 48, so the highlight stays.
    const int next = m_highlightedIndex + delta;
    if (next >= 0 && next < m_items.size()) {
        setHighlightedIndex(next);
    }
}

bool QBIMEmojiViewController::handleKey(int key) {
    // The same count as in layoutItemsIn, so that Up and Down reach the cell straight above or
    // below.
    const int columns = std::min(columnCount(view()), static_cast<int>(m_items.size()));
    switch (key) {
        case Qt::Key_Left:
            moveHighlight(-1);
            // True means the key is used up, even when the highlight could not move; an arrow key
            // is thus not passed on to the key target.
            return true;
        case Qt::Key_Right:
            moveHighlight(1);
            return true;
        case Qt::Key_Up:
            moveHighlight(-columns);
            return true;
        case Qt::Key_Down:
            moveHighlight(columns);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Without a highlighted cell these are typing, not a pick.
            if (m_highlightedIndex < 0) {
                return false;
            }
            selectEmojiAtIndex(m_highlightedIndex);
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            return false;
    }
}

bool QBIMEmojiViewController::eventFilter(QObject* watched, QEvent* event) {
    const bool isView = isViewLoaded() && watched == view();
    const bool isPopup = m_popup && watched == m_popup.data();
    if (!isView && !isPopup) {
        return QBBaseViewController::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Shift and the keypad flag are left out on purpose of this test, so keypad Enter
            // still picks. Keys with Ctrl, Alt or Meta skip the grid and go to the key target as
            // shortcuts.
            const bool plain =
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            if (plain && handleKey(key->key())) {
                return true;
            }
            return passOn(key);
        }
        case QEvent::Resize:
            if (isView) {
                layoutItemsIn(view());
            }
            break;
        case QEvent::MouseButtonPress:
            if (isPopup) {
                // A press outside closes the popup and goes on to what lies under it, except on
                // the anchor: the button that opens the picker would open it again.
                auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint global = mouse->globalPosition().toPoint();
                const bool onAnchor =
                    m_anchor && m_anchor->isVisible() &&
                    QRect(m_anchor->mapToGlobal(m_anchorRect.topLeft()), m_anchorRect.size())
                        .contains(global);
                // Set on every press, both ways, so that an earlier press on the anchor does not
                // affect a later one elsewhere. A press inside the popup does not count as one on
                // the anchor, even where the popup covers it. The event itself is not stopped, so
                // Qt's own popup handling still does the closing.
                m_popup->setAttribute(
                    Qt::WA_NoMouseReplay,
                    onAnchor && !m_popup->rect().contains(mouse->position().toPoint()));
            }
            break;
        case QEvent::Hide:
            // Every way of closing ends in this hide: Escape, a choice, a press outside, the
            // anchor's destruction. A spontaneous hide comes from the window system and is not
            // reported.
            if (isPopup && !event->spontaneous()) {
                Q_EMIT closed();
            }
            break;
        default:
            break;
    }
    return false;
}

bool QBIMEmojiViewController::passOn(QKeyEvent* key) {
    // Tab stays: the focus chain it would move along is the window under the popup.
    if (!m_keyTarget || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        return false;
    }
    // sendEvent delivers before it returns, so the copy can live on the stack. The original is
    // then stopped by the true below, whatever the target did with the copy.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                   key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                   key->isAutoRepeat(), static_cast<quint16>(key->count()));
    QCoreApplication::sendEvent(m_keyTarget, &copy);
    return true;
}

void QBIMEmojiViewController::ensurePopup() {
    if (m_popup) {
        return;
    }
    m_popup = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    m_popup->setObjectName(QStringLiteral("qb_emojiPicker"));
    m_popup->setAccessibleName(QBLocalized(QStringLiteral("Expression")));
    m_popup->resize(kPopoverSize);
    // The popup's own background forms the border: the grid covers all but kBorderWidth on each
    // side.
    QBViewExtension::setBackgroundColor(m_popup, QColor::fromRgb(kBorderColor));
    QWidget* grid = view();
    grid->setParent(m_popup);
    grid->move(kBorderWidth, kBorderWidth);
    grid->resize(kPopoverSize - QSize(2 * kBorderWidth, 2 * kBorderWidth));
    // setParent hides a widget, so the grid must be shown again explicitly.
    grid->show();
    m_popup->setFocusProxy(grid);
    m_popup->installEventFilter(this);
}

void QBIMEmojiViewController::showRelativeToRect(const QRect& rect, QWidget* anchor) {
    if (anchor == nullptr || !anchor->isVisible()) {
        return;
    }
    ensurePopup();
    // The rect comes in the anchor's coordinates; screen choice and placement need global ones.
    const QRect global(anchor->mapToGlobal(rect.topLeft()), rect.size());
    QScreen* screen = QGuiApplication::screenAt(global.center());
    // screenAt gives null when the rect's centre lies on no screen, for example with a window
    // pushed partly off the desktop.
    if (screen == nullptr) {
        screen = anchor->screen();
    }
    const QRect frame = QBPopover::frameForAnchor(global, m_popup->size(), Qt::TopEdge,
                                                  screen->availableGeometry());
    // Only a change of anchor touches the connection: showing again at the same anchor adds no
    // second one, and the destruction of a former anchor no longer closes the popup.
    if (m_anchor != anchor) {
        if (m_anchor) {
            disconnect(m_anchor, &QObject::destroyed, this, nullptr);
        }
        connect(anchor, &QObject::destroyed, this, &QBIMEmojiViewController::close);
    }
    m_anchor = anchor;
    // Kept for eventFilter, which tests presses against this rect rather than the whole anchor.
    m_anchorRect = rect;
    m_popup->move(frame.topLeft());
    // Above the anchor's window, and closed with it by the window manager.
    m_popup->winId();
    // A widget has a window handle only once its native window exists, which is what the winId
    // call above brings about.
    if (QWindow* handle = m_popup->windowHandle()) {
        handle->setTransientParent(anchor->window()->windowHandle());
    }
    // A popup already on screen is only moved and keeps its highlight; a fresh show starts without
    // one.
    if (!m_popup->isVisible()) {
        setHighlightedIndex(-1);
        m_popup->show();
    }
    view()->setFocus(Qt::PopupFocusReason);
}

void QBIMEmojiViewController::close() {
    // Closing twice, or before the first show, does nothing, so closed() is not emitted again.
    if (isShown()) {
        m_popup->close();
    }
}

bool QBIMEmojiViewController::isShown() const {
    return m_popup && m_popup->isVisible();
}
