#pragma once

#include <QColor>
#include <QString>
#include <QTextCharFormat>

#include "ui/kit/QBTextView.h"

class QMimeData;

// The text of a group notice: plain text with known emoji tokens shown as inline images that
// keep their token, so noticeText() gives back exactly the tokens. The document is only ever
// built from plain text (never HTML); paste and drop take plain text only. A member may have
// written a notice of any length: only the start a message row may lay out is shown, and the
// field holds nothing but that start. What it gives back is what it holds, so a text written
// over a cut notice is that text, never followed by the unshown rest.
class QBIMGroupNoticeTextView : public QBTextView {
    Q_OBJECT

public:
    static constexpr double kFontSize = 12;
    static constexpr double kLineSpacing = 5;
    static inline const QColor kTextColor = QColor(0x80, 0x80, 0x80);
    static inline const QColor kBorderColor = QColor(0xD5, 0xD9, 0xE0);
    static inline const QColor kFocusColor = QColor(0x3E, 0x82, 0xDC);

    explicit QBIMGroupNoticeTextView(QWidget* parent = nullptr);

    // Shows the start of the text with its known emoji as images (an emoji whose image cannot be
    // drawn stays its token); the caret goes to the end. A read-only view ends a cut notice with
    // an ellipsis.
    void setNotice(const QString& text);
    // The characters the field holds, each emoji image as its token (never the ellipsis of a
    // cut notice, nor what was not shown).
    QString noticeText() const;
    // How many characters of the notice given are not shown (0 when all of it is).
    qsizetype unshownLength() const { return m_unshownLength; }
    bool isNoticeCut() const { return m_unshownLength > 0; }
    // Editable: typing, paste and drop, and a frame around the field; otherwise read-only,
    // still selectable.
    void setEditable(bool editable);
    bool isEditable() const { return !isReadOnly(); }
    // The format text is written in (system font of 12 points, grey).
    QTextCharFormat plainFormat() const;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void applyLineSpacing();
    // Shows or takes away the ellipsis after a cut notice's start.
    void showCutMark(bool shown);

    qsizetype m_unshownLength = 0;
    bool m_cutMarkShown = false;
};
