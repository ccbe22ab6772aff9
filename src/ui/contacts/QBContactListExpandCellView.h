#pragma once

#include <QPointer>
#include <QPushButton>

#include <functional>

#include "ui/kit/QBContactListBaseCellView.h"

class QBLabel;

// A branch row of the directory tree: the disclosure arrow at the row's depth, the branch's
// name, the number of its people on the right and, in picker mode, a mark that shows whether
// nobody, some or everybody under the branch is picked and picks or unpicks them all.
class QBContactListExpandCellView : public QBContactListBaseCellView {
    Q_OBJECT

public:
    static QString identifier() { return QStringLiteral("QBContactListExpandCellView"); }
    static constexpr int kIndentPerLevel = 16;
    static constexpr int kArrowWidth = 16;
    static constexpr int kArrowSize = 8;
    static constexpr int kTitleLeft = 5;
    static constexpr int kTitleHeight = 18;
    static constexpr int kTitleToCount = 5;
    static constexpr int kCountRight = 10;
    static constexpr int kCountRightWhenEditing = 30;
    static constexpr int kMarkSize = 20;
    static constexpr int kMarkRight = 5;
    enum SelectedType : qint32 { kNonePicked = 0, kSomePicked = 1, kAllPicked = 2 };
    static inline const QString kNoneImage = QStringLiteral("ContactSelectedNone");
    static inline const QString kSomeImage = QStringLiteral("ContactSelectedPart");
    static inline const QString kAllImage = QStringLiteral("ContactSelectedAll");

    explicit QBContactListExpandCellView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    // Depth in the tree (0 for a top-level branch) and the arrow's state.
    void setLevel(int level);
    int level() const { return m_level; }
    void setExpandState(bool expandable, bool expanded);
    bool isExpanded() const { return m_expanded; }
    bool isExpandable() const { return m_expandable; }
    std::optional<bool> expansionState() const override;
    // Picker mode; set once, when the cell is made.
    void setIsEdit(bool isEdit);
    bool isEdit() const { return m_isEdit; }
    void setSelectedType(qint32 type);
    qint32 selectedType() const { return m_selectedType; }
    // The image name the mark shows.
    QString selectedImageName() const;
    void setClickSelectedBlock(std::function<void()> block) {
        m_clickSelectedBlock = std::move(block);
    }
    void setBackgroundStyle(BackgroundStyle backgroundStyle) override;

    QBLabel* titleLabel() const { return m_titleLabel; }
    QBLabel* countLabel() const { return m_countLabel; }
    // The mark; made by setIsEdit(true).
    QPushButton* selectedButton() const { return m_selectedButton; }
    void clickSelectedButton();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutViews();
    // The mark reads as "pick everyone in <branch>".
    void nameMark();
    int contentLeft() const { return m_level * kIndentPerLevel; }

    QBLabel* m_titleLabel = nullptr;
    QBLabel* m_countLabel = nullptr;
    QPointer<QPushButton> m_selectedButton;
    std::function<void()> m_clickSelectedBlock;
    qint64 m_count = 0;
    int m_level = 0;
    bool m_expandable = false;
    bool m_expanded = false;
    bool m_isEdit = false;
    qint32 m_selectedType = kNonePicked;
};
