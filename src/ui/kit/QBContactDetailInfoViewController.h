#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>
#include <utility>
#include <variant>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBContactDetailItem.h"
#include "ui/kit/QBSectionHeaderModel.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBContactModel;

// The table of one person's details: the company as a section row, then department, position,
// telephones and address; under "Personal information" the nickname, the personal numbers and
// the remark. Embedded by the person card, the summary card and the person sidebar. Each row
// is as high as its text laid out at the row's width, measured once per row and width.
class QBContactDetailInfoViewController : public QBBaseViewController,
                                          public QBTableViewDataSource {
    Q_OBJECT

public:
    using Row = std::variant<QBSectionHeaderModel, QBContactDetailItem>;

    static constexpr double kSectionFontSize = 14;
    static constexpr double kItemFontSize = 12;
    // Space a row keeps around its text.
    static constexpr int kRowPadding = 15;

    static inline const QString kPersonInfoKey = QStringLiteral("PersonInfo");
    static inline const QString kDepartmentKey = QStringLiteral("Department");
    static inline const QString kPositionKey = QStringLiteral("Position");
    static inline const QString kTelephoneKey = QStringLiteral("Telephone");
    static inline const QString kAddressKey = QStringLiteral("Address");
    static inline const QString kNicknameKey = QStringLiteral("Nickname");
    static inline const QString kOtherKey = QStringLiteral("Other");

    explicit QBContactDetailInfoViewController(QObject* parent = nullptr);
    ~QBContactDetailInfoViewController() override;

    // The rows of a contact, in the order shown.
    static QList<Row> rowsForContact(const QBContactModel& contact);

    // Replaces every row with the contact's (no rows for null) and reloads the table.
    void setupWithContact(const std::shared_ptr<QBContactModel>& contact);
    const QList<Row>& dataArray() const { return m_dataArray; }

    // The width rows are measured at until the table has one of its own.
    void setPreferedWidth(double width) { m_preferedWidth = width; }
    double preferedWidth() const { return m_preferedWidth; }
    // Space between the page's left edge and the table.
    void setupLeftOffset(double offset);
    double leftOffset() const { return m_leftOffset; }
    void setupBackgrounColor(const QColor& color);

    // Kept for the embedding pages; section and detail rows keep their own sizes (14 and 12),
    // which the sidebar's and the cards' layouts are made for.
    void setTitleFontSize(double size) { m_titleFontSize = size; }
    double titleFontSize() const { return m_titleFontSize; }
    void setSubTitleFontSize(double size) { m_subTitleFontSize = size; }
    double subTitleFontSize() const { return m_subTitleFontSize; }

    QBBaseTableView* tableView();
    // The width rows are measured at now: the table's, or the preferred width before it has one.
    int measuringWidth() const;
    // How many row heights were measured (not taken from the cache) so far.
    int measuredHeights() const { return m_measuredHeights; }

    // QBTableViewDataSource
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    bool shouldSelectRow(QBBaseTableView* tableView, int row) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutTable();

    QList<Row> m_dataArray;
    double m_preferedWidth = 0;
    double m_leftOffset = 0;
    double m_titleFontSize = 19;
    double m_subTitleFontSize = 15;
    QColor m_backgroundColor;
    QPointer<QBBaseTableView> m_tableView;
    // Row heights by (row, width), until the rows change.
    QHash<std::pair<int, int>, int> m_heights;
    int m_laidOutWidth = 0;
    int m_measuredHeights = 0;
};
