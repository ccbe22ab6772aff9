/*
 * Puts a person's summary card into a popover and closes the popover once the card reports a sent
 * message. The constructors only prepare the window; the card is made by the first call that needs
 * it, and setupWithContact() passes later persons to the same card.
 */
#include "ui/shell/QBContactDetailSummaryPopover.h"

#include <QWidget>

#include "foundation/QBLocalization.h"
#include "ui/shell/QBContactDetailSummaryViewController.h"

QBContactDetailSummaryPopover::QBContactDetailSummaryPopover(QObject* parent) : QBPopover(parent) {
    QBContactDetailSummaryPopover_commonInit();
}

QBContactDetailSummaryPopover::QBContactDetailSummaryPopover(QBSearchEnvironment environment,
                                                             QObject* parent)
    : QBPopover(parent), m_environment(std::move(environment)) {
    QBContactDetailSummaryPopover_commonInit();
}

QBContactDetailSummaryPopover::~QBContactDetailSummaryPopover() = default;

void QBContactDetailSummaryPopover::QBContactDetailSummaryPopover_commonInit() {
    window()->setObjectName(QStringLiteral("qb_contactSummaryPopover"));
    window()->setWindowTitle(QBLocalized(kCardKey));
    window()->setAccessibleName(window()->windowTitle());
    setContentSize(QSize(kContentWidth, kContentHeight));
}

QBContactDetailSummaryViewController*
QBContactDetailSummaryPopover::contactDetailSummaryViewController() {
    // The pointer turns null if the card is deleted, and the next call then makes a new one.
    if (!m_contactDetailSummaryViewController) {
        // Without a given environment, the card takes the current account's at this moment, not
        // when the popover was constructed.
        auto* card = m_environment ? new QBContactDetailSummaryViewController(*m_environment, this)
                                   : new QBContactDetailSummaryViewController(this);
        m_contactDetailSummaryViewController = card;
        setContentWidget(card->view());
        // The person's chat is about to show: the card has done its work.
        connect(card, &QBContactDetailSummaryViewController::didSendMessage, this,
                &QBPopover::close);
    }
    return m_contactDetailSummaryViewController;
}

void QBContactDetailSummaryPopover::setupWithContact(
    const std::shared_ptr<QBContactModel>& contact) {
    contactDetailSummaryViewController()->setupWithContact(contact);
}
