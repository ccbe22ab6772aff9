#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

// A question or a notice attached to one window: a message box modal to that window only,
// opened without blocking the caller. Texts are shown as plain text (they may carry a server's
// or a peer's words), at most their start (QBPlainText::shown). The completion gets the response of
// the button pressed: the first button is kFirstButtonReturn, the next ones count up from it;
// closing the box with Escape or its close button answers as the last button.
class QBSheet {
public:
    enum class Style { Warning, Informational, Critical };

    static constexpr int kFirstButtonReturn = 1000;
    static constexpr int kSecondButtonReturn = 1001;
    // The box's title: the product's name in the language in use.
    static inline const QString kTitleKey = QStringLiteral("QuillBox");
    // The one button of a notice given no buttons.
    static inline const QString kOkKey = QStringLiteral("OK");

    QBSheet() = delete;

    // over: any widget of the window the sheet belongs to (null: no parent, application-wide).
    // The box deletes itself when answered; the returned pointer is for tests.
    static QMessageBox* show(QWidget* over, Style style, const QString& messageText,
                             const QString& informativeText, const QStringList& buttons,
                             std::function<void(int response)> completion = {});

    // A question whose first button does what cannot be undone (leave or dismiss a group,
    // remove members, hand a group over, throw away what was picked). Shown as a warning with
    // the last button, Cancel, as the default and the one focused, so Return answers Cancel.
    static QMessageBox* showDestructive(QWidget* over, const QString& messageText,
                                        const QString& informativeText, const QStringList& buttons,
                                        std::function<void(int response)> completion = {});

    // The sheet currently open on the window of widget, or null.
    static QMessageBox* sheetOn(QWidget* widget);
    // Presses the button at index (0 = first) of an open sheet, as a click would. For tests and
    // for keyboard shortcuts of the pages.
    static bool answer(QMessageBox* sheet, int index);

private:
    static QMessageBox* present(QWidget* over, Style style, const QString& messageText,
                                const QString& informativeText, const QStringList& buttons,
                                bool destructive, std::function<void(int response)> completion);
};
