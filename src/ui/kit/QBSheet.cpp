/*
 * Builds message boxes tied to one window, opens them without blocking, and finds or presses them
 * later. The two public openers differ only in the style and default button they hand to present,
 * which does all the construction. What present leaves on the box, a dynamic property and numbered
 * button names, is how sheetOn and answer recognise it afterwards. The user's choice comes back
 * through the box's finished signal, which turns the clicked button into a response number for the
 * completion.
 */
#include "ui/kit/QBSheet.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBPlainText.h"

namespace {

const char* const kSheetProperty = "qb_sheet";

QMessageBox::Icon iconOfStyle(QBSheet::Style style) {
    switch (style) {
        case QBSheet::Style::Warning:
            return QMessageBox::Warning;
        case QBSheet::Style::Critical:
            return QMessageBox::Critical;
        case QBSheet::Style::Informational:
            break;
    }
    return QMessageBox::Information;
}

}  // namespace

QMessageBox* QBSheet::show(QWidget* over, Style style, const QString& messageText,
                           const QString& informativeText, const QStringList& buttons,
                           std::function<void(int response)> completion) {
    return present(over, style, messageText, informativeText, buttons, false,
                   std::move(completion));
}

QMessageBox* QBSheet::showDestructive(QWidget* over, const QString& messageText,
                                      const QString& informativeText, const QStringList& buttons,
                                      std::function<void(int response)> completion) {
    return present(over, Style::Warning, messageText, informativeText, buttons, true,
                   std::move(completion));
}

QMessageBox* QBSheet::present(QWidget* over, Style style, const QString& messageText,
                              const QString& informativeText, const QStringList& buttons,
                              bool destructive, std::function<void(int response)> completion) {
    // The parent is the top-level window, not the widget passed in: sheetOn searches only the
    // direct children of that same window.
    QWidget* parent = over != nullptr ? over->window() : nullptr;
    auto* box = new QMessageBox(parent);
    box->setProperty(kSheetProperty, true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(iconOfStyle(style));
    // Left empty, the title would be the program's name as the system spells it.
    box->setWindowTitle(QBLocalized(kTitleKey));
    // An empty message text would leave a blank line above the informative text. Either may
    // be a server's words: only their start is laid out.
    if (messageText.isEmpty()) {
        box->setText(QBPlainText::shown(informativeText));
    } else {
        box->setText(QBPlainText::shown(messageText));
        box->setInformativeText(QBPlainText::shown(informativeText));
    }
    // Once every label exists: the informative one is made by its first text.
    QBPlainText::makePlain(box);
    // The first button is tested first, so a single title gets AcceptRole; three titles get
    // Accept, Action and Reject. The platform may arrange buttons by role, so positions are taken
    // from made, never from the layout.
    const QStringList titles = buttons.isEmpty() ? QStringList{QBLocalized(kOkKey)} : buttons;
    QList<QAbstractButton*> made;
    for (int i = 0; i < titles.size(); ++i) {
        const QMessageBox::ButtonRole role =
            i == 0 ? QMessageBox::AcceptRole
                   : (i == titles.size() - 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton* button = box->addButton(titles.at(i), role);
        button->setAccessibleName(titles.at(i));
        button->setObjectName(QStringLiteral("qb_sheetButton_%1").arg(i));
        made.append(button);
    }
    // Setting the default also focuses it.
    box->setDefaultButton(qobject_cast<QPushButton*>(destructive ? made.last() : made.first()));
    box->setEscapeButton(made.last());
    // The signal's own number is ignored, since for custom buttons it is not their position. A
    // clicked button not found in made gives -1 and counts as the last one: with three buttons,
    // the third or no known button both answer 1000 + 2 = 1002.
    QObject::connect(
        box, &QMessageBox::finished, box, [box, made, completion = std::move(completion)](int) {
            if (!completion) {
                return;
            }
            const qsizetype index = made.indexOf(box->clickedButton());
            completion(kFirstButtonReturn + static_cast<int>(index < 0 ? made.size() - 1 : index));
        });
    if (parent != nullptr) {
        box->setWindowModality(Qt::WindowModal);
    }
    box->show();
    return box;
}

QMessageBox* QBSheet::sheetOn(QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    // Children are listed in the order they were added, so walking backwards finds the newest
    // sheet first. The visibility test passes over a closed box still waiting for its deferred
    // deletion.
    const QList<QMessageBox*> boxes =
        widget->window()->findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = boxes.crbegin(); it != boxes.crend(); ++it) {
        if ((*it)->property(kSheetProperty).toBool() && (*it)->isVisible()) {
            return *it;
        }
    }
    return nullptr;
}

bool QBSheet::answer(QMessageBox* sheet, int index) {
    if (sheet == nullptr) {
        return false;
    }
    // The name must match the one set in present. An index outside the titles finds no button and
    // returns false.
    auto* button =
        sheet->findChild<QAbstractButton*>(QStringLiteral("qb_sheetButton_%1").arg(index));
    if (button == nullptr) {
        return false;
    }
    button->click();
    return true;
}
