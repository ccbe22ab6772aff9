/*
 * Keeps extra values for a widget in a child object that also filters the widget's events. The
 * setters go through attach, which makes that object once, while the getters of stored values use
 * find and fall back to defaults. Enter, leave, show, hide, reparent and paint events, like
 * recheckMouse, lead to handleEnter or handleExit, which share m_inside and drop repeats. The
 * bottom line is a child widget made on demand and laid out again when its owner is resized.
 */
#include "ui/kit/QBViewExtension.h"

#include <QCursor>
#include <QEvent>
#include <QPalette>

#include <cmath>
#include <utility>

namespace {

const QString kExtensionName = QStringLiteral("qb_viewExtension");
const QString kBottomLineName = QStringLiteral("qb_bottomLine");

constexpr float kBottomLineGrey = 128.0f / 255.0f;
constexpr float kBottomLineAlpha = 0.08f;

// The widget's rectangle less what its ancestors, up to its window, clip away. Unlike
// QWidget::visibleRegion() it does not subtract opaque children or siblings: a pointer over a
// child is still over its container.
QRect unclippedRect(const QWidget* widget) {
    QRect rect = widget->rect();
    const QWidget* child = widget;
    while (!child->isWindow()) {
        const QWidget* ancestor = child->parentWidget();
        if (ancestor == nullptr) {
            break;
        }
        rect &= QRect(widget->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        child = ancestor;
    }
    return rect;
}

// Runs a block that may delete the widget, and so its extension, while it runs.
void runBlock(QBViewExtension::Block block) {
    // The block comes by value: this copy stays alive when the block deletes the extension or sets
    // another block in its place.
    if (block) {
        block();
    }
}

}  // namespace

QBViewExtension::QBViewExtension(QWidget* widget) : QObject(widget) {
    // find looks for this name among the widget's direct children, so without it attach would add
    // a second object on the next call.
    setObjectName(kExtensionName);
    widget->installEventFilter(this);
    // A widget already under the pointer counts as entered, so the next leave is reported.
    m_inside = mouseInView(widget);
}

QBViewExtension* QBViewExtension::find(const QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    return widget->findChild<QBViewExtension*>(kExtensionName, Qt::FindDirectChildrenOnly);
}

QBViewExtension* QBViewExtension::attach(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    if (QBViewExtension* existing = find(widget)) {
        return existing;
    }
    return new QBViewExtension(widget);
}

QWidget* QBViewExtension::widget() const {
    // The cast holds because the constructor takes a QWidget and makes it the parent.
    return static_cast<QWidget*>(parent());
}

QColor QBViewExtension::bottomLineColor() {
    return QColor::fromRgbF(kBottomLineGrey, kBottomLineGrey, kBottomLineGrey, kBottomLineAlpha);
}

void QBViewExtension::setBackgroundColor(QWidget* widget, const QColor& color) {
    QBViewExtension* extension = attach(widget);
    if (extension == nullptr) {
        return;
    }
    extension->m_backgroundColor = color;
    // An invalid colour takes the fill away again, leaving the parent's background showing.
    widget->setAutoFillBackground(color.isValid());
    // An invalid colour leaves the palette as it was; only the fill goes off.
    if (color.isValid()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
    }
}

QColor QBViewExtension::backgroundColor(const QWidget* widget) {
    const QBViewExtension* extension = find(widget);
    return extension ? extension->m_backgroundColor : QColor();
}

void QBViewExtension::setHasBottomLine(QWidget* widget, bool hasLine) {
    QBViewExtension* extension = attach(widget);
    if (extension == nullptr) {
        return;
    }
    extension->m_hasBottomLine = hasLine;
    // Even false makes the line if there is none: ensureBottomLine shows a new line, and
    // setVisible then hides it.
    extension->ensureBottomLine()->setVisible(hasLine);
}

bool QBViewExtension::hasBottomLine(const QWidget* widget) {
    const QBViewExtension* extension = find(widget);
    return extension && extension->m_hasBottomLine;
}

QWidget* QBViewExtension::bottomLineView(QWidget* widget) {
    QBViewExtension* extension = attach(widget);
    return extension ? extension->ensureBottomLine() : nullptr;
}

void QBViewExtension::setBottomLineHeight(QWidget* widget, double height) {
    QBViewExtension* extension = attach(widget);
    if (extension == nullptr) {
        return;
    }
    extension->m_bottomLineHeight = static_cast<float>(height);
    extension->ensureBottomLine();
    // ensureBottomLine lays out only a line it has just made, so one that already existed needs
    // this call to take the new height.
    extension->layoutBottomLine();
}

double QBViewExtension::bottomLineHeight(const QWidget* widget) {
    const QBViewExtension* extension = find(widget);
    return extension ? static_cast<double>(extension->m_bottomLineHeight.value_or(0.0f)) : 0.0;
}

void QBViewExtension::setMouseEntered(QWidget* widget, Block block) {
    if (QBViewExtension* extension = attach(widget)) {
        extension->m_mouseEntered = std::move(block);
    }
}

void QBViewExtension::setMouseExited(QWidget* widget, Block block) {
    if (QBViewExtension* extension = attach(widget)) {
        extension->m_mouseExited = std::move(block);
    }
}

QBViewExtension::Block QBViewExtension::mouseEntered(const QWidget* widget) {
    const QBViewExtension* extension = find(widget);
    return extension ? extension->m_mouseEntered : Block();
}

QBViewExtension::Block QBViewExtension::mouseExited(const QWidget* widget) {
    const QBViewExtension* extension = find(widget);
    return extension ? extension->m_mouseExited : Block();
}

bool QBViewExtension::mouseInView(const QWidget* widget) {
    // A widget whose window has no native handle yet counts as not under the pointer, so an
    // extension attached that early starts outside and the first enter is reported.
    if (widget == nullptr || !widget->isVisible() || widget->window()->windowHandle() == nullptr) {
        return false;
    }
    return unclippedRect(widget).contains(widget->mapFromGlobal(QCursor::pos()));
}

QWidget* QBViewExtension::ensureBottomLine() {
    if (m_bottomLine) {
        return m_bottomLine;
    }
    auto* line = new QWidget(widget());
    line->setObjectName(kBottomLineName);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, bottomLineColor());
    line->setPalette(palette);
    // A separator is decoration: the pointer and clicks go to whatever lies beneath it.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stored before the layout, because layoutBottomLine returns at once while m_bottomLine is
    // null.
    m_bottomLine = line;
    layoutBottomLine();
    line->show();
    return line;
}

void QBViewExtension::layoutBottomLine() {
    if (!m_bottomLine) {
        return;
    }
    // Widgets are placed on whole pixels; rounding up keeps a thin line from vanishing.
    const double requested = m_bottomLineHeight.value_or(kDefaultBottomLineHeight);
    // A request of 0.5 gives 1 px and 1.2 gives 2; zero or a negative one gives height 0.
    const int height = std::max(0, static_cast<int>(std::ceil(requested)));
    const QWidget* owner = widget();
    m_bottomLine->setGeometry(0, owner->height() - height, owner->width(), height);
    // Children added later would otherwise cover it.
    m_bottomLine->raise();
}

void QBViewExtension::recheckMouse(QWidget* widget) {
    QBViewExtension* extension = find(widget);
    if (extension == nullptr) {
        return;
    }
    // Both handlers ignore a state already reported, so calling this for rows whose hover did not
    // change runs no block.
    if (mouseInView(widget)) {
        extension->handleEnter();
    } else {
        extension->handleExit();
    }
}

void QBViewExtension::handleEnter() {
    if (m_inside) {
        return;
    }
    // The flag flips before the block runs, so an enter or leave that the block itself sets off is
    // judged against the new state. Nothing may touch the object after the block, which can have
    // deleted it.
    m_inside = true;
    runBlock(m_mouseEntered);
}

void QBViewExtension::handleExit() {
    if (!m_inside) {
        return;
    }
    m_inside = false;
    runBlock(m_mouseExited);
}

void QBViewExtension::scheduleRepaintCheck() {
    if (m_repaintCheckPending) {
        return;
    }
    // However many paints come before the queued call runs, they share one check. With this object
    // as the context, Qt drops the call if the widget is deleted first.
    m_repaintCheckPending = true;
    // After the paint, not inside it: a block that repaints or restyles the widget would
    // otherwise run in the middle of painting.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the exited block can run: that block may delete this object, or
            // repaint the widget and need a new check.
            m_repaintCheckPending = false;
            if (m_inside && !mouseInView(widget())) {
                handleExit();
            }
        },
        Qt::QueuedConnection);
}

bool QBViewExtension::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parent()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
            handleEnter();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            handleExit();
            break;
        case QEvent::Show:
            if (mouseInView(widget())) {
                handleEnter();
            }
            break;
        case QEvent::ParentChange:
            if (mouseInView(widget())) {
                handleEnter();
            } else {
                handleExit();
            }
            break;
        case QEvent::Paint:
            scheduleRepaintCheck();
            break;
        case QEvent::Resize:
            // The line sits in the widget's own coordinates, so moving the widget needs nothing,
            // while a new size shifts the bottom edge and the width.
            layoutBottomLine();
            break;
        default:
            break;
    }
    // Observe only: the widget's own handlers see every event.
    return false;
}
