/*
 * Checks that a sectioned model can be read and edited through flat positions, where each section
 * takes one position for its header and one for each of its rows. The tests compare a text dump of
 * the whole sequence after each edit, and map positions to section and row and back. A small model
 * of two rows and one row serves as the common start, built anew where an edit must not leak into
 * the next case.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "ui/kit/QBSectionTableViewModel.h"

namespace {

using Model = QBSectionTableViewModel<QString>;

// The flat sequence as text: "#title" for a header, the row otherwise.
QStringList flat(const Model& model) {
    QStringList out;
    for (int position = 0; position < model.countOfItems(); ++position) {
        const Model::Item item = model.objectInItemsAtIndex(position);
        // Dereferencing the row is sound because the loop stays below countOfItems(); a position
        // outside the model gives an item whose row is null.
        out.append(item.isHeader() ? QLatin1Char('#') + item.header->title() : *item.row);
    }
    return out;
}

// Positions: 0 is header A, 1 and 2 are a1 and a2, 3 is header B, 4 is b1.
Model twoAndOne() {
    return Model({{"a1", "a2"}, {"b1"}},
                 {QBSectionHeaderModel("A", false), QBSectionHeaderModel("B", false)});
}

TEST(QBSectionTableViewModelTest, HeadersAndRowsReadAsOneFlatSequence) {
    const Model model = twoAndOne();
    EXPECT_EQ(model.countOfItems(), 5);
    EXPECT_EQ(flat(model), (QStringList{"#A", "a1", "a2", "#B", "b1"}));

    struct Case {
        int position;
        int section;
        int index;  // -1: the section's header
    };
    // A header and a position outside both give index -1; the section tells them apart, being -1
    // only outside.
    for (const Case& c : {Case{0, 0, -1}, Case{1, 0, 0}, Case{2, 0, 1}, Case{3, 1, -1},
                          Case{4, 1, 0}, Case{5, -1, -1}, Case{-1, -1, -1}}) {
        const auto [section, index] = model.arrayAtIndex(c.position);
        EXPECT_EQ(section, c.section) << "position " << c.position;
        EXPECT_EQ(index, c.index) << "position " << c.position;
    }
    // The row comes first, then the section: row 0 of section 1 is header A, two rows and header B
    // further on, so 4. There is no section 2, hence -1.
    EXPECT_EQ(model.compositeIndexForIndex(0, 1), 4);
    EXPECT_EQ(model.compositeIndexForIndex(1, 0), 2);
    EXPECT_EQ(model.compositeIndexForIndex(0, 2), -1);
}

TEST(QBSectionTableViewModelTest, InsertingAndRemovingChangeTheSectionsInPlace) {
    struct Case {
        const char* what;
        int position;
        bool inserted;
        QStringList after;
    };
    const Case cases[] = {
        {"before a row goes into its section", 2, true, {"#A", "a1", "x", "a2", "#B", "b1"}},
        {"at header 1 appends to section 0", 3, true, {"#A", "a1", "a2", "x", "#B", "b1"}},
        {"one past the end appends to the last", 5, true, {"#A", "a1", "a2", "#B", "b1", "x"}},
        {"before the first header is refused", 0, false, {"#A", "a1", "a2", "#B", "b1"}},
        {"far outside is refused", 9, false, {"#A", "a1", "a2", "#B", "b1"}},
    };
    for (const Case& c : cases) {
        Model model = twoAndOne();
        EXPECT_EQ(model.insertObject(QStringLiteral("x"), c.position), c.inserted) << c.what;
        EXPECT_EQ(flat(model), c.after) << c.what;
    }

    Model model = twoAndOne();
    EXPECT_FALSE(model.removeObjectFromItemsAtIndex(3));  // a header stays
    EXPECT_TRUE(model.removeObjectFromItemsAtIndex(1));
    EXPECT_EQ(flat(model), (QStringList{"#A", "a2", "#B", "b1"}));
    // Position 1 now holds a2, which moved up when a1 was taken out.
    EXPECT_TRUE(model.removeObjectFromItemsAtIndex(1));
    // An emptied section keeps its header.
    EXPECT_EQ(flat(model), (QStringList{"#A", "#B", "b1"}));
    EXPECT_EQ(model.arrayAtIndex(1), (std::pair<int, int>{1, -1}));
}

TEST(QBSectionTableViewModelTest, HiddenHeadersStillTakeTheirPlaceAndEmptyModelsHaveNothing) {
    const Model model({{"only"}}, {QBSectionHeaderModel(QString(), true)});
    ASSERT_EQ(model.countOfItems(), 2);
    const Model::Item header = model.objectInItemsAtIndex(0);
    ASSERT_TRUE(header.isHeader());
    EXPECT_TRUE(header.header->hidden());
    EXPECT_EQ(*model.objectInItemsAtIndex(1).row, QStringLiteral("only"));

    Model empty;
    EXPECT_EQ(empty.countOfItems(), 0);
    EXPECT_EQ(empty.arrayAtIndex(0), (std::pair<int, int>{-1, -1}));
    EXPECT_FALSE(empty.insertObject(QStringLiteral("x"), 0));
    // An item outside the model is neither header nor row, so isHeader() being false does not make
    // its row usable.
    EXPECT_FALSE(empty.objectInItemsAtIndex(0).isHeader());
    EXPECT_EQ(empty.objectInItemsAtIndex(0).row, nullptr);
    // Lists of different lengths keep the sections both name.
    const Model uneven({{"a"}, {"b"}}, {QBSectionHeaderModel("A", false)});
    EXPECT_EQ(flat(uneven), (QStringList{"#A", "a"}));
}

}  // namespace
