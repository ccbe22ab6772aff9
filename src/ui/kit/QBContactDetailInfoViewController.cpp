/*
 * Flattens a contact into an ordered list of section and item rows and serves that list to a table
 * as its data source. setupWithContact swaps the rows, empties the height cache and reloads. The
 * table then comes back through the row count, height and view callbacks, which index the same
 * list. Heights depend on the width from measuringWidth, so the event filter watches the table's
 * viewport and reloads when that width changes. Colour and left offset may be set before the view
 * exists; they are stored and applied in viewDidLoad.
 */
#include "ui/kit/QBContactDetailInfoViewController.h"

#include <QEvent>
#include <QWidget>

#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactDetailCellView.h"
#include "ui/kit/QBContactDetailSectionCellView.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBRowLayoutModel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBContactDetailInfoViewController::QBContactDetailInfoViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QBContactDetailInfoViewController::~QBContactDetailInfoViewController() = default;

// Builds the rows without touching the controller, so the order of the appends below is the order
// on screen. A contact with nothing filled in gives an empty list.
QList<QBContactDetailInfoViewController::Row> QBContactDetailInfoViewController::rowsForContact(
    const QBContactModel& contact) {
    QList<Row> rows;
    // The directory's and the person's own texts: a row lays out and reads only their start,
    // cleaned as sheets are.
    const auto addItem = [&rows](const QString& key, const QString& detail) {
        // A blank text adds no row at all, so a title never stands alone. Callers can therefore
        // pass each field without checking it first.
        if (!QBString::isBlank(detail)) {
            rows.append(QBContactDetailItem(QBLocalized(key), QBPlainText::shown(detail)));
        }
    };
    // A directory company wins even when empty: the person's own one is for people outside it.
    const QString company = contact.enterpriseCompany().isNull() ? contact.personalCompany()
                                                                 : contact.enterpriseCompany();
    // An empty but non-null directory company gets this far and is dropped here, leaving the list
    // without a company header.
    if (!QBString::isBlank(company)) {
        rows.append(QBSectionHeaderModel(QBPlainText::shown(company), false));
    }
    // Null, not emptiness, decides between the two sources, as for the company: an empty directory
    // department hides the personal one.
    addItem(kDepartmentKey, contact.enterpriseDepartMent().isNull()
                                ? contact.personalDepartMent()
                                : contact.enterpriseDepartMent());
    addItem(kPositionKey, contact.personalPosition());
    // The three directory numbers share one title, so a contact can show several telephone rows in
    // a row.
    addItem(kTelephoneKey, contact.enterpriseMobile_phone());
    addItem(kTelephoneKey, contact.enterpriseWork_phone());
    addItem(kTelephoneKey, contact.enterpriseHome_phone());
    addItem(kAddressKey, contact.address());
    // The section header is added only together with the nickname, and the nickname only when a
    // display name is there too. Without them, the numbers and the note below follow the address
    // with no header between.
    if (!QBString::isBlank(contact.displayName()) && !QBString::isBlank(contact.quillaNickName())) {
        rows.append(QBSectionHeaderModel(QBLocalized(kPersonInfoKey), false));
        rows.append(QBContactDetailItem(QBLocalized(kNicknameKey), contact.quillaNickName()));
    }
    // The person's own numbers, kept as typed: only empty pieces are dropped.
    const QString phoneNumbers = contact.phoneNumbers();
    if (!phoneNumbers.isNull()) {
        // Split at commas, "123,,456" gives three pieces and two rows, as the empty middle one is
        // skipped. A piece is not trimmed, so spaces around a comma stay in it.
        for (const QString& piece : phoneNumbers.split(QLatin1Char(','))) {
            if (!piece.isEmpty()) {
                rows.append(
                    QBContactDetailItem(QBLocalized(kTelephoneKey), QBPlainText::shown(piece)));
            }
        }
    }
    addItem(kOtherKey, contact.note());
    return rows;
}

// The table is a child of the page and goes with it; m_tableView is a QPointer and turns null
// then. Both filters end in the same eventFilter: the page's resizes place the table, the
// viewport's decide whether rows are measured again.
QWidget* QBContactDetailInfoViewController::loadView() {
    auto* view = new QWidget();
    auto* table = new QBBaseTableView(view);
    table->setObjectName(QStringLiteral("qb_contactDetailTable"));
    table->setAccessibleName(QBLocalized(kPersonInfoKey));
    table->setDataSource(this);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView = table;
    view->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    return view;
}

void QBContactDetailInfoViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    // An invalid colour means that none was set before loading, so the theme's is taken. Passing
    // either through the setter stores it as the controller's colour from here on.
    const QColor background = m_backgroundColor.isValid() ? m_backgroundColor
                                                          : QBThemeManager::sharedManager()
                                                                .currentTheme()
                                                                ->contactListStyle()
                                                                ->contactDetailBackgroundColor;
    setupBackgrounColor(background);
    layoutTable();
}

QBBaseTableView* QBContactDetailInfoViewController::tableView() {
    // Asked for first so that loadView has run and filled m_tableView before it is returned.
    view();
    return m_tableView;
}

void QBContactDetailInfoViewController::setupWithContact(
    const std::shared_ptr<QBContactModel>& contact) {
    m_dataArray = contact ? rowsForContact(*contact) : QList<Row>();
    // The cache is keyed by row number, not by text, so heights of the former contact would be
    // given to the new rows if it were not emptied before the reload.
    m_heights.clear();
    tableView()->reloadData();
}

void QBContactDetailInfoViewController::setupLeftOffset(double offset) {
    m_leftOffset = offset;
    // Before loading, the offset is only stored; viewDidLoad lays the table out with it. Checking
    // first keeps this setter from building the view.
    if (isViewLoaded()) {
        layoutTable();
    }
}

void QBContactDetailInfoViewController::setupBackgrounColor(const QColor& color) {
    m_backgroundColor = color;
    // The colour is already stored at this point, and viewDidLoad applies it once the page exists.
    if (!isViewLoaded()) {
        return;
    }
    QWidget* page = view();
    QBViewExtension::setBackgroundColor(page, color);
    // A plain widget fills itself only with auto-fill on, and it takes the colour from the
    // palette's Window role set below.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, color);
    page->setPalette(palette);
    m_tableView->setBackgroundColor(color);
}

// A hidden table, or one with a viewport of a single pixel or less, has no useful width yet, so
// the preferred width less the offset stands in: 300 with an offset of 20 gives 280. The result is
// at least 1, even when the offset exceeds the preferred width.
int QBContactDetailInfoViewController::measuringWidth() const {
    if (m_tableView && m_tableView->viewport()->width() > 1 && m_tableView->isVisible()) {
        return m_tableView->viewport()->width();
    }
    return qMax(1, static_cast<int>(m_preferedWidth - m_leftOffset));
}

void QBContactDetailInfoViewController::layoutTable() {
    QWidget* page = view();
    // Kept within the page so that the table's width cannot go negative: on a page 300 wide, an
    // offset of 20 leaves 280, and an offset of 400 is held at 300 and leaves 0.
    const int left = qBound(0, static_cast<int>(m_leftOffset), page->width());
    m_tableView->setGeometry(left, 0, page->width() - left, page->height());
}

bool QBContactDetailInfoViewController::eventFilter(QObject* watched, QEvent* event) {
    // Show counts as well as Resize because measuringWidth answers differently once the table is
    // visible, even if its size stays the same.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        // The loaded check comes first, as view() is meant for a page that already exists here.
        if (isViewLoaded() && watched == view()) {
            layoutTable();
        } else if (m_tableView && watched == m_tableView->viewport()) {
            // A new width wraps the texts anew: measure the rows at it (once per width).
            const int width = measuringWidth();
            // m_laidOutWidth starts at 0 and a measured width is at least 1, so the first such
            // event always passes. Later events at the same width do not reload.
            if (width != m_laidOutWidth) {
                m_laidOutWidth = width;
                if (!m_dataArray.isEmpty()) {
                    m_tableView->reloadData();
                }
            }
        }
    }
    // The events are only observed here; whether one is swallowed is left to the base class.
    return QBBaseViewController::eventFilter(watched, event);
}

int QBContactDetailInfoViewController::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    return static_cast<int>(m_dataArray.size());
}

int QBContactDetailInfoViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    if (row < 0 || row >= m_dataArray.size()) {
        return 0;
    }
    const int width = measuringWidth();
    // The width is part of the key, so going back to an earlier width finds its heights again
    // without new measuring.
    const auto key = std::make_pair(row, width);
    if (const auto cached = m_heights.constFind(key); cached != m_heights.cend()) {
        return *cached;
    }
    ++m_measuredHeights;
    const Row& record = m_dataArray.at(row);
    double textHeight = 0;
    if (const auto* header = std::get_if<QBSectionHeaderModel>(&record)) {
        textHeight =
            QBRowLayoutModel::layoutModelWithContentModel(header->title(), kSectionFontSize, width)
                .height();
    } else {
        const auto& item = std::get<QBContactDetailItem>(record);
        // The detail may sit beside the title or start lower; the placement gives the width left
        // for it and the extra height above it. Both must come from the cell's own rule, or the
        // measured height would not fit what the cell draws.
        const auto placement = QBContactDetailCellView::detailPlacement(item.title(), item.detail(),
                                                                        kItemFontSize, width);
        textHeight = placement.extraTop + QBRowLayoutModel::layoutModelWithContentModel(
                                              item.detail(), kItemFontSize, placement.width)
                                              .height();
    }
    // The fraction is cut off before the padding is added: a text 33.6 high makes a row of 48.
    const int height = static_cast<int>(textHeight) + kRowPadding;
    m_heights.insert(key, height);
    return height;
}

QWidget* QBContactDetailInfoViewController::viewForRow(QBBaseTableView* tableView, int row) {
    if (row < 0 || row >= m_dataArray.size()) {
        return nullptr;
    }
    const Row& record = m_dataArray.at(row);
    if (const auto* header = std::get_if<QBSectionHeaderModel>(&record)) {
        auto* cell = tableView->makeView<QBContactDetailSectionCellView>(
            QBContactDetailSectionCellView::identifier());
        // With no cell to reuse, a new one is made and tagged with the identifier that makeView
        // asks for. The font size is set only then, as it is the same for each cell of the kind
        // and matches the size used in heightOfRow.
        if (cell == nullptr) {
            cell = new QBContactDetailSectionCellView();
            QBBaseTableView::setViewIdentifier(cell, QBContactDetailSectionCellView::identifier());
            cell->setFontSize(kSectionFontSize);
        }
        cell->setTitle(header->title());
        return cell;
    }
    const auto& item = std::get<QBContactDetailItem>(record);
    auto* cell =
        tableView->makeView<QBContactDetailCellView>(QBContactDetailCellView::identifier());
    if (cell == nullptr) {
        cell = new QBContactDetailCellView();
        QBBaseTableView::setViewIdentifier(cell, QBContactDetailCellView::identifier());
        cell->setFontSize(kItemFontSize);
    }
    // A reused cell still holds another row's texts, so both are set on every call.
    cell->setTitle(item.title());
    cell->setDetail(item.detail());
    return cell;
}

bool QBContactDetailInfoViewController::shouldSelectRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
    return false;
}
