/*
 * Measures and places two stacked labels by the metrics of their own fonts. A caller sizes its row
 * with rowHeight and then sets both labels inside it with place; both measure through lineHeight,
 * so their results agree while the fonts stay the same.
 */
#include "ui/kit/QBTwoLineLayout.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

int QBTwoLineLayout::lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

int QBTwoLineLayout::rowHeight(const QFont& first, const QFont& second, int padding, int minimum) {
    // Asked for every row of long lists on each reload: the last answer is kept.
    struct Answer {
        QFont first;
        QFont second;
        int padding = -1;
        int minimum = -1;
        int height = 0;
    };
    static thread_local Answer last;
    if (padding != last.padding || minimum != last.minimum || first != last.first ||
        second != last.second) {
        last = {first, second, padding, minimum,
                std::max(minimum, lineHeight(first) + lineHeight(second) + 2 * padding)};
    }
    return last.height;
}

void QBTwoLineLayout::place(QWidget* first, QWidget* second, int left, int width, const QRect& box,
                            int rowHeight) {
    const int firstHeight = lineHeight(first->font());
    const int secondHeight = lineHeight(second->font());
    width = std::max(0, width);
    if (firstHeight + secondHeight <= box.height()) {
        first->setGeometry(left, box.top(), width, firstHeight);
        // QRect::bottom() is top + height - 1, hence the + 1: in a box at 10 of height 40, a 16 px
        // line starts at 34 and ends flush with the box.
        second->setGeometry(left, box.bottom() + 1 - secondHeight, width, secondHeight);
        return;
    }
    const int block = firstHeight + secondHeight;
    const int centred = box.top() + (box.height() - block) / 2;
    // The inner max keeps the clamp's bounds in order: a row shorter than the block gives the
    // limit 0, so the block starts at the row's top and its end runs over.
    const int top = std::clamp(centred, 0, std::max(0, rowHeight - block));
    first->setGeometry(left, top, width, firstHeight);
    second->setGeometry(left, top + firstHeight, width, secondHeight);
}
