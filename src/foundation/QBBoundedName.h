#pragma once

#include <QString>

// A name as this client keeps and shows it: a person's, a group's, a member's. The directory, a
// peer or a group's owner may give a name of 60 KB, of thousands of accents stacked on one
// letter, or one that a right-to-left override turns round. Every name is passed through
// shown() before anything works on it (layout, transliteration, search keys, accessible
// names), so no name costs the main thread more than a frame, whatever its content, and none
// reads other than it shows.
//
// shown() leaves out what a person cannot see (as in file names: direction controls, zero-width
// and other format characters, line breaks), keeps at most kMaxMarksPerCharacter marks on one
// character, and keeps the start of the name up to kMaxCharacters, kMaxEmoji and whole
// characters, with an ellipsis when something was cut. It looks at no more than kMaxScanned
// units of the name, and gives a name already bounded back unchanged.
class QBBoundedName {
public:
    // A line wider than any window, and more than any search is typed for.
    static constexpr qsizetype kMaxCharacters = 256;
    // Enough for any script's stacked marks (Vietnamese, Hebrew points, Tibetan); more only
    // pile up over the rows above and below.
    static constexpr qsizetype kMaxMarksPerCharacter = 4;
    static constexpr qsizetype kMaxEmoji = 32;
    // How far a name is read for what is kept: hidden characters and marks left out do not
    // count towards the bound, but a name of nothing else is not read to its end.
    static constexpr qsizetype kMaxScanned = 4 * kMaxCharacters;

    QBBoundedName() = delete;

    static QString shown(const QString& name);
};
