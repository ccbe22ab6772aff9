#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

#include "ui/kit/QBBaseViewController.h"

class QBIMEmojiColletionViewItem;
class QKeyEvent;

// The chat input's emoji picker: a grid of the 76 chat emoji. A click on one, or Return or
// Space on the one the arrow keys highlighted, hands its token ("[smile]") to the
// selected-emoji block. Made once by the input area and kept. It shows itself in a popup window
// of its own (Qt::Popup: the picker is raised by a click and keeps the keyboard while open),
// above the anchor rectangle; the keys it has no use for go on to the key target, so typing
// while it is open still reaches the input:
//   picker->showRelativeToRect(toolView->rect(), toolView);
// A click outside, Escape or close() closes it; a pick leaves it open unless
// setClosesOnChoose(true). Main thread only.
class QBIMEmojiViewController : public QBBaseViewController {
    Q_OBJECT

public:
    static constexpr int kEmojiCount = 76;
    static constexpr QSize kPopoverSize{400, 200};
    // The popup's grey border around the grid panel.
    static constexpr int kBorderWidth = 1;
    // Cells overlap by a point so that neighbours share their grid lines.
    static constexpr int kItemSpacing = -1;

    explicit QBIMEmojiViewController(QObject* parent = nullptr);
    ~QBIMEmojiViewController() override;

    void setSelectedEmojiName(std::function<void(const QString& token)> block) {
        m_selectedEmojiName = std::move(block);
    }

    // "emoji_001" .. "emoji_076", in grid order.
    const QStringList& emojiArray() const { return m_emojiArray; }
    // Image name -> token; a name missing from it has no tool tip and picks nothing.
    const QHash<QString, QString>& faceNameDics() const;

    // The cells in grid order, laid out in the view (made on first use).
    QList<QBIMEmojiColletionViewItem*> items();
    // Where cell index lies in the view; an empty rectangle for a bad index.
    QRect itemFrame(int index);

    // The cell the arrow keys highlighted; -1 for none (the start, and after each showing).
    int highlightedIndex() const { return m_highlightedIndex; }
    void setHighlightedIndex(int index);

    // Picks the emoji at index: its token to the selected-emoji block (when both exist).
    void selectEmojiAtIndex(int index);

    // Where the keys the picker does not use go while it is open (typing, Backspace, and Return
    // or Space while no cell is highlighted); null drops them.
    void setKeyTarget(QWidget* target) { m_keyTarget = target; }
    QWidget* keyTarget() const { return m_keyTarget; }

    bool closesOnChoose() const { return m_closesOnChoose; }
    void setClosesOnChoose(bool closes) { m_closesOnChoose = closes; }

    // Shows the picker above rect (in the anchor's coordinates), below it when the screen has
    // no room above, kept whole on the anchor's screen; showing it again moves it. Nothing when
    // the anchor is not shown. A press inside rect while the picker is open only closes it, so
    // the button that opened it does not open it again at once.
    void showRelativeToRect(const QRect& rect, QWidget* anchor);
    // Hides the picker; nothing when it is not shown.
    void close();
    bool isShown() const;
    // The popup window, made on the first showing; null before.
    QWidget* popupWindow() const { return m_popup; }

Q_SIGNALS:
    // The picker was hidden, by its owner or by a click outside or Escape.
    void closed();

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensurePopup();
    void layoutItemsIn(QWidget* view);
    bool handleKey(int key);
    // Hands a key the picker does not use to the key target; false when there is none.
    bool passOn(QKeyEvent* key);
    void moveHighlight(int delta);
    static int columnCount(const QWidget* view);

    QStringList m_emojiArray;
    QList<QBIMEmojiColletionViewItem*> m_items;
    std::function<void(const QString&)> m_selectedEmojiName;
    int m_highlightedIndex = -1;
    bool m_closesOnChoose = false;
    QPointer<QWidget> m_popup;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_keyTarget;
    QRect m_anchorRect;
};
