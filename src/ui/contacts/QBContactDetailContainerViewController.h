#pragma once

#include <QPointer>
#include <QString>

#include <memory>

#include "ui/contacts/QBContactListEnvironment.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/shell/QBContactDetailPage.h"

class QBContactDetailBlankPageViewController;
class QBContactDetailDepartmentViewController;
class QBContactDetailTopView;
class QBContactDetailViewController;
class QStackedLayout;

// The detail side of the contacts tab: a title bar over one of three pages, the person card,
// the department page or the blank page. The person card and the department page are made on
// first use and kept; switching only changes which page is shown.
//
// A chosen person is shown at once from the stored contact, so the title and the card always
// name the same person; the person's card is then refreshed from the server, and the answer
// fills the card only while that person is still the one shown.
class QBContactDetailContainerViewController : public QBBaseViewController,
                                               public QBContactDetailPage {
    Q_OBJECT

public:
    using Contact = std::shared_ptr<QBContactModel>;

    // Shown in the title for a branch: its name and head count.
    static inline const QString kBranchTitleFormatKey = QStringLiteral("%1（%2人）");

    // The current account's.
    explicit QBContactDetailContainerViewController(QObject* parent = nullptr);
    explicit QBContactDetailContainerViewController(QBContactListEnvironment environment,
                                                    QObject* parent = nullptr);
    ~QBContactDetailContainerViewController() override;

    // QBContactDetailPage
    QBBaseViewController* pageViewController() override { return this; }
    void setupWithContact(const Contact& contact) override;
    void setupWithBranch(const QBBranchInfo& branch) override;
    void showBlankPage() override;

    // Asks the server for the person's card; the answer fills the person card when that person
    // is still shown.
    void synContactInfo(const Contact& contact);

    QBContactDetailTopView* topView();
    QBContactDetailViewController* personInfoVC();
    QBContactDetailDepartmentViewController* departmentInfoVC();
    QBContactDetailBlankPageViewController* blankPageVC();
    bool hasMadePersonInfoVC() const { return !m_personInfoVC.isNull(); }
    bool hasMadeDepartmentInfoVC() const { return !m_departmentInfoVC.isNull(); }
    // The page whose view is shown.
    QBBaseViewController* currentPage() const { return m_currentPage; }
    const QBContactListEnvironment& environment() const { return m_environment; }

protected:
    QWidget* loadView() override;

private:
    void showPage(QBBaseViewController* page);
    void addPage(QBBaseViewController* page);

    QBContactListEnvironment m_environment;
    QPointer<QBContactDetailTopView> m_topView;
    QPointer<QStackedLayout> m_pages;
    QPointer<QBContactDetailViewController> m_personInfoVC;
    QPointer<QBContactDetailDepartmentViewController> m_departmentInfoVC;
    QPointer<QBContactDetailBlankPageViewController> m_blankPageVC;
    QPointer<QBBaseViewController> m_currentPage;
    // The address whose card is shown (lower case); empty on the other pages.
    QString m_shownAddress;
    // Raised by every change of what is shown; a card answer lands only under its own value.
    quint64 m_shownGeneration = 0;
};
