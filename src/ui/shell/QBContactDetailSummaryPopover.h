#pragma once

#include <QPointer>

#include <memory>
#include <optional>

#include "ui/kit/QBPopover.h"
#include "ui/shell/QBSearchEnvironment.h"

class QBContactDetailSummaryViewController;
class QBContactModel;

// The 400 x 250 popover with a person's summary card, which the chat view raises over a
// clicked avatar and the group sidebar over a hovered member. Each owner makes one and reuses
// it; the owner closes it (as do a press outside it, Escape, or its anchor going away), and
// sending a message from the card closes it too.
//
//   auto* popover = new QBContactDetailSummaryPopover(this);
//   popover->setMouseExited([popover] { popover->close(); });     // hover owners
//   ...
//   popover->setupWithContact(contact);
//   popover->showRelativeToRect(avatar->rect(), avatar, Qt::RightEdge);
class QBContactDetailSummaryPopover : public QBPopover {
    Q_OBJECT

public:
    static constexpr int kContentWidth = 400;
    static inline const QString kCardKey = QStringLiteral("PM_Contact_Card");
    static constexpr int kContentHeight = 250;

    // The current account's card.
    explicit QBContactDetailSummaryPopover(QObject* parent = nullptr);
    // A card on the environment's contacts and conversations (tests, other accounts).
    explicit QBContactDetailSummaryPopover(QBSearchEnvironment environment,
                                           QObject* parent = nullptr);
    ~QBContactDetailSummaryPopover() override;

    // Shows the person on the card.
    void setupWithContact(const std::shared_ptr<QBContactModel>& contact);

    // The card, made on first use.
    QBContactDetailSummaryViewController* contactDetailSummaryViewController();

private:
    void QBContactDetailSummaryPopover_commonInit();

    std::optional<QBSearchEnvironment> m_environment;
    QPointer<QBContactDetailSummaryViewController> m_contactDetailSummaryViewController;
};
