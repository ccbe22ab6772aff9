#pragma once

#include <QRect>

class QFont;
class QWidget;

// A name over a second line (an address, a department) beside an avatar, as list rows show
// them. Line heights come from the labels' fonts, not from fixed pixels: a font with tall lines
// (a CJK font under a Chinese desktop) neither makes the lines overlap nor pushes one out of the
// row.
class QBTwoLineLayout {
public:
    // The height a label in that font needs for one whole line, descenders included.
    static int lineHeight(const QFont& font);
    // The least row height holding a line of each font with padding above and below: minimum,
    // or more when the fonts' lines need it.
    static int rowHeight(const QFont& first, const QFont& second, int padding, int minimum);
    // Places the labels in the column [left, left + width): the first against the box's top and
    // the second against its bottom (the box is the avatar's rectangle) when both lines fit in
    // its height; otherwise the two lines as one block centred on the box, kept inside a row of
    // that height.
    static void place(QWidget* first, QWidget* second, int left, int width, const QRect& box,
                      int rowHeight);
};
