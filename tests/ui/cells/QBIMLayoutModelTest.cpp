/*
 * Checks the sizes that the chat cells' layout models compute, and how the shared layout manager
 * picks, keeps and replaces those models. Messages are built in memory by two helpers and passed
 * with a view width to the manager; the model that comes back is cast to its concrete type and
 * read. The fixture installs a message-row environment and clears the manager before each test,
 * because both are shared between tests. Row height and image size rules are also tested directly
 * on the model classes, with content sizes given by hand. The test of the edit offer's expiry
 * replaces the clock, so it never waits.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMFileACKModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMTextModel.h"
#include "support/QBMessageRowsHarness.h"
#include "ui/cells/IMMessageQuoteView.h"
#include "ui/cells/QBIMConversationFileCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationImageCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationMergeCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationNoticeCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/cells/QBIMTextLayout.h"
#include "ui/kit/QBThemeManager.h"

namespace {

using AvatarModel = QBIMConversationBaseAvatarCellViewLayoutModel;
using TextModel = QBIMConversationTextCellViewLayoutModel;
using ImageModel = QBIMConversationImageCellViewLayoutModel;
using NoticeModel = QBIMConversationNoticeCellViewLayoutModel;

// Builds a text message from Alice or from the own address. The default conversation type 1 is one
// where incoming rows reserve room for the sender's name, so pass another type to test rows
// without it.
std::shared_ptr<QBIMTextModel> textMessage(const QString& content, bool own = false,
                                           quint64 conversationType = 1) {
    auto message = std::make_shared<QBIMTextModel>();
    message->setType(QBIMMessageType::Text);
    message->setContent(content);
    message->setIsSender(own);
    message->setFrom(own ? QBMessageRowsEnvironment::kOwnAddress
                         : QBMessageRowsHarness::kAliceAddress);
    message->setConversationType(conversationType);
    message->setConversationId(3);
    // The id comes from the first 12 characters, so "a few words that have to wrap" gets "m-a few
    // words ". Two texts that start alike therefore share an id, which matters if a test ever puts
    // both through the manager.
    message->setMessageId(QStringLiteral("m-") + content.left(12));
    return message;
}

// A message of any type (the typed models answer their own type).
std::shared_ptr<QBIMMessageModel> messageOfType(quint64 type, bool own = false) {
    // A plain base model is used so that the type number alone decides the layout. The id depends
    // on the type only, so two messages of one type carry the same id.
    auto message = std::make_shared<QBIMMessageModel>();
    message->setType(type);
    message->setContent(QStringLiteral("the message's own text"));
    message->setIsSender(own);
    message->setFrom(own ? QBMessageRowsEnvironment::kOwnAddress
                         : QBMessageRowsHarness::kAliceAddress);
    message->setConversationType(1);
    message->setConversationId(3);
    message->setMessageId(QStringLiteral("typed-%1").arg(type));
    return message;
}

// Gives each test a fresh environment and an empty layout manager. The fixture holds the
// environment in a shared pointer, so it lives at least as long as the test body that uses it.
class QBIMLayoutModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment = std::make_shared<QBMessageRowsEnvironment>();
        QBIMCellEnvironment::setShared(m_environment);
        // The manager is a singleton, so models kept by an earlier test would still be there
        // without this.
        QBIMLayoutManager::sharedManager().shouldInvalidLayout();
    }
    // Takes this test's environment out of the shared slot before the fixture lets go of it.
    void TearDown() override { QBIMCellEnvironment::setShared(nullptr); }

    QBIMLayoutManager& manager() { return QBIMLayoutManager::sharedManager(); }

    std::shared_ptr<QBMessageRowsEnvironment> m_environment;
};

}  // namespace

// Feeds the base model a content height directly, so the expected numbers rest on the row
// arithmetic and not on font metrics. The text "x" plays no part in them.
TEST_F(QBIMLayoutModelTest, RowHeightsFollowTheDirectionTheConversationAndTheQuote) {
    struct Case {
        const char* name;
        bool own;
        quint64 conversationType;
        double contentHeight;
        bool quoted;
        double bubble;
        double height;
        double withoutTime;
        bool hidesName;
    };
    // The bubble is the content height, at least 25, plus 16, plus 25 more for an incoming row
    // that shows the name, rounded up. Own text of 17 gives 25 + 16 = 41, and incoming group text
    // of 40 gives 40 + 16 + 25 = 81. The row adds 30, and 23 more when there is a quote: 81 + 30 +
    // 23 = 134. Without the time line it is 15 less, so 119. A height of 30.2 gives 46.2, which
    // becomes 47.
    const Case cases[] = {
        {"own text of 17 points", true, 1, 17, false, 41, 71, 56, false},
        {"incoming group text of 40 points", false, 1, 40, false, 81, 111, 96, false},
        {"quoted incoming group text", false, 1, 40, true, 81, 134, 119, false},
        {"incoming one-to-one", false, 0, 40, false, 56, 86, 71, true},
        {"incoming public notice", false, 10, 40, false, 56, 86, 71, true},
        {"incoming office application keeps the name", false, 2, 40, false, 81, 111, 96, false},
        {"nothing measured still gets 25 points", true, 0, 0, false, 41, 71, 56, false},
        {"fractions round up", true, 1, 30.2, false, 47, 77, 62, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = textMessage(QStringLiteral("x"), c.own, c.conversationType);
        // An id alone is enough to reserve the quote strip; no quote text is set here.
        if (c.quoted) {
            message->setQuoteId(QStringLiteral("q"));
        }
        AvatarModel model;
        model.calculateHeightMessageModel(*message, QSizeF(100, c.contentHeight));
        EXPECT_EQ(model.layoutType(), c.own ? AvatarModel::kOutgoing : AvatarModel::kIncoming);
        // The quote lies outside the bubble: the quoted case keeps the 81 of the unquoted one, and
        // only the row heights grow.
        EXPECT_EQ(model.bubbleHeight(), c.bubble);
        EXPECT_EQ(model.height(), c.height);
        EXPECT_EQ(model.withoutTimeHeight(), c.withoutTime);
        EXPECT_EQ(model.finalHeight(), c.height);
        // The flag follows the conversation type for incoming rows: types 0 and 10 hide the name,
        // while 1 and 2 keep it. Own rows answer false even in a type 0 conversation, although
        // they get no room for a name either.
        EXPECT_EQ(model.incomingBubbleNeedHideenNameLabel(), c.hidesName);
        EXPECT_EQ(model.quoteHeight(), c.quoted ? 23 : 0);
    }
}

TEST_F(QBIMLayoutModelTest, ABlankQuoteIdReservesNoRoomButTheWidthIsStillMeasured) {
    auto message = textMessage(QStringLiteral("x"));
    // An id made only of white space counts as no quote, so the height stays 0 where a real id
    // would give 23. The width is measured from the quote text without looking at the id.
    message->setQuoteId(QStringLiteral(" \t\n"));
    message->setQuoteMessage(QStringLiteral("Alice: the old text"));
    AvatarModel model;
    model.calculateHeightMessageModel(*message, QSizeF(10, 10));
    EXPECT_EQ(model.quoteHeight(), 0);
    EXPECT_GT(model.quoteWidth(), AvatarModel::kQuoteWidthPadding);
    EXPECT_LE(model.quoteWidth(), IMMessageQuoteView::kMaximumTextWidth + 10);
    // 400 wide letters go far past the limit, so the width must stop at exactly the maximum plus
    // 10. The same model is calculated again, which also shows that a second call replaces the
    // earlier width.
    message->setQuoteMessage(QString(400, QLatin1Char('w')));
    model.calculateHeightMessageModel(*message, QSizeF(10, 10));
    EXPECT_EQ(model.quoteWidth(), IMMessageQuoteView::kMaximumTextWidth + 10);
}

TEST_F(QBIMLayoutModelTest, TheManagerPicksTheLayoutByKindAndRecallFirst) {
    struct Case {
        const char* name;
        quint64 type;
        bool recall;
        const char* expectedClass;
        QString fallbackText;
    };
    const Case cases[] = {
        {"text", QBIMMessageType::Text, false, "text", {}},
        {"type 0 text", 0, false, "text", {}},
        {"tips", QBIMMessageType::Tips, false, "text", {}},
        {"recalled image", QBIMMessageType::Image, true, "notice", {}},
        {"image", QBIMMessageType::Image, false, "image", {}},
        {"voice", QBIMMessageType::Voice, false, "text", QStringLiteral("[Voice]")},
        {"file", QBIMMessageType::File, false, "file", {}},
        {"shake", QBIMMessageType::Jitter, false, "notice", {}},
        {"file received", QBIMMessageType::FileACK, false, "notice", {}},
        {"recall command", QBIMMessageType::Recall, false, "notice", {}},
        {"merged record", QBIMMessageType::Merge, false, "merge", {}},
        {"office card", QBIMMessageType::OAMessage, false, "text",
         QStringLiteral("[Unsupported message]")},
        {"bulletin", QBIMMessageType::Bulletin, false, "text",
         QStringLiteral("[Unsupported message]")},
        {"unknown 25", 25, false, "text", QStringLiteral("[Unsupported message]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = messageOfType(c.type);
        message->setRecall(c.recall);
        // Stand-in texts never show a quote strip.
        message->setQuoteId(QStringLiteral("quoted"));
        auto model = manager().cellViewLayoutModelForMessage(*message, 400);
        ASSERT_TRUE(model);
        // The casts turn the concrete class into a word, so a wrong choice shows up in the failure
        // message by name.
        const QString kind =
            dynamic_cast<TextModel*>(model.get())                                  ? "text"
            : dynamic_cast<ImageModel*>(model.get())                               ? "image"
            : dynamic_cast<NoticeModel*>(model.get())                              ? "notice"
            : dynamic_cast<QBIMConversationFileCellViewLayoutModel*>(model.get())  ? "file"
            : dynamic_cast<QBIMConversationMergeCellViewLayoutModel*>(model.get()) ? "merge"
                                                                                   : "other";
        EXPECT_EQ(kind, QString::fromLatin1(c.expectedClass));
        if (!c.fallbackText.isEmpty()) {
            const auto* text = dynamic_cast<TextModel*>(model.get());
            EXPECT_EQ(text->attributedString().text, c.fallbackText);
            EXPECT_EQ(text->quoteHeight(), 0);
        }
    }
}

TEST_F(QBIMLayoutModelTest, FilesAndMergedRecordsHaveFixedContentHeights) {
    auto file = messageOfType(QBIMMessageType::File, true);
    // The view is only 50 points wide, yet the file box stays 310 x 70: its size does not depend
    // on the width. The bubble is 70 + 16 = 86, with no name line because the message is an own
    // one.
    auto fileModel = manager().cellViewLayoutModelForMessage(*file, 50);
    EXPECT_EQ(fileModel->bubbleHeight(), 86);
    // Casting to a reference throws if the manager picked another class, and the test then fails
    // instead of reading a null pointer.
    EXPECT_EQ(dynamic_cast<QBIMConversationFileCellViewLayoutModel&>(*fileModel).fileViewFrame(),
              QRectF(0, 0, 310, 70));

    // The height is 30 plus 25 for each entry, counting at most three: one entry gives 55, three
    // give 105, and seven still give 105. An empty record keeps the bare 30.
    for (const auto& [entries, height] :
         std::vector<std::pair<int, double>>{{0, 30}, {1, 55}, {3, 105}, {7, 105}}) {
        SCOPED_TRACE(entries);
        auto record = std::make_shared<QBIMMergeModel>();
        QJsonArray lines;
        for (int i = 0; i < entries; ++i) {
            lines.append(textMessage(QStringLiteral("line %1").arg(i))->toJson());
        }
        // The record takes its entries as one JSON array in text form, so each line is a whole
        // message turned into JSON first.
        record->setMessagesJson(QString::fromUtf8(QJsonDocument(lines).toJson()));
        record->setIsSender(true);
        auto model = std::dynamic_pointer_cast<QBIMConversationMergeCellViewLayoutModel>(
            manager().generateCellViewLayoutModelForMessage(*record, 400));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->mergeViewFrame().height(), height);
        // As an own record it has no name line, so three entries give a bubble of 16 + 105 = 121.
        EXPECT_EQ(model->bubbleHeight(), std::ceil(16 + height));
    }
}

TEST_F(QBIMLayoutModelTest, ImageDisplaySizesKeepBetweenTheMinimumAndTheBubble) {
    struct Case {
        QSizeF image;
        QSizeF expected;
    };
    // The picture is first scaled to fit 300 x 300 or to reach 30 x 30, then a side that is still
    // too short is raised to 30. 4000 x 1000 shrinks by 0.075 to 300 x 75, and 20 x 10 grows three
    // times to 60 x 30. For very long pictures the proportions give way: 10 x 1000 would become 3
    // x 300 and ends as 30 x 300. A picture already within both limits keeps its size, and a zero
    // side gives an empty size.
    const Case cases[] = {
        {{4000, 1000}, {300, 75}}, {{10, 1000}, {30, 300}},  {{20, 10}, {60, 30}},
        {{0, 100}, {0, 0}},        {{200, 100}, {200, 100}}, {{100000, 10}, {300, 30}},
        {{10, 10}, {30, 30}},      {{900, 900}, {300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(c.image.width()).arg(c.image.height()).toStdString());
        EXPECT_EQ(ImageModel::calculateDisplaySize(c.image, {30, 30}, {300, 300}), c.expected);
    }
}

TEST_F(QBIMLayoutModelTest, ImageSizesAPeerDeclaresBadlyGiveAPlaceholderAndNarrowViewsAreClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each size has a side that is zero, negative, NaN or infinite. NaN needs its own case because
    // it compares false with everything, so a test such as "width <= 0" would let it through.
    // Negative zero counts as zero.
    const QSizeF declared[] = {{0, 0}, {0, 500}, {-10, 40}, {nan, 100}, {100, inf}, {-0.0, -0.0}};
    for (const QSizeF& size : declared) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        auto image = std::make_shared<QBIMImageModel>();
        image->setImageSize(size);
        image->setIsSender(true);
        auto model = std::dynamic_pointer_cast<ImageModel>(
            manager().generateCellViewLayoutModelForMessage(*image, 400));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->imageViewFrame().size(),
                  QSizeF(ImageModel::kPlaceholderSide, ImageModel::kPlaceholderSide));
        // A view too narrow for the margins still gets the smallest picture.
        auto narrow = std::dynamic_pointer_cast<ImageModel>(
            manager().generateCellViewLayoutModelForMessage(*image, 40));
        // At 40 points wide even the placeholder is cut down to 30 x 30, so the frame never turns
        // empty or negative.
        EXPECT_EQ(narrow->imageViewFrame().size(), QSizeF(30, 30));
    }
}

TEST_F(QBIMLayoutModelTest, ATextNarrowerThanTheMarginsIsLaidOutAtTheMinimumWidth) {
    auto message = textMessage(QStringLiteral("a few words that have to wrap somewhere"), true);
    auto model = std::dynamic_pointer_cast<TextModel>(
        manager().generateCellViewLayoutModelForMessage(*message, 30));
    ASSERT_TRUE(model);
    // The layout width is held at the minimum instead of following the 30-point view, where taking
    // off the margins would leave next to nothing. The height above 25 below shows that the text
    // really wrapped, and the width check allows one point over the minimum.
    EXPECT_EQ(model->layoutWidth(), QBIMTextLayout::kMinimumWidth);
    EXPECT_GT(model->textViewFrame().height(), 25);
    EXPECT_LE(model->textViewFrame().width(), QBIMTextLayout::kMinimumWidth + 1);
}

// The offer to edit a recalled text again: for two minutes after the message was sent, and
// then for two minutes from the layout that showed it; a message never sent keeps it.
TEST_F(QBIMLayoutModelTest, TheOfferToEditAgainRunsOutAndTheKeptModelIsMeasuredAgain) {
    // The clock stands still at this value while the table runs, so ages such as 119.9 and 120 are
    // exact and the results do not depend on the speed of the machine.
    const double now = 1800000000;
    QBClock::setSourceForTesting(
        [&] { return QDateTime::fromMSecsSinceEpoch(qint64(now * 1000)); });
    struct Case {
        const char* name;
        double age;
        quint64 state;
        bool offers;
        double validUntil;
    };
    // The offer is made while the age is below 120 seconds, so 119.9 still has it and 120 does
    // not. The end is counted from the layout: a message 30 seconds old is valid until now + 120,
    // not now + 90. A validUntil of 0 means the model never runs out, either because there is no
    // offer left to withdraw or because a failed message keeps its offer.
    const Case cases[] = {
        {"recalled 30 s after sending", 30, QBIMMessageState::Sent, true, now + 120},
        {"at 119.9 s", 119.9, QBIMMessageState::Sent, true, now + 120},
        {"at 120 s", 120, QBIMMessageState::Sent, false, 0},
        {"five minutes later", 300, QBIMMessageState::Sent, false, 0},
        {"sent in the future (another clock)", -50, QBIMMessageState::Sent, true, now + 120},
        {"never sent, long ago", 300, QBIMMessageState::Failed, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = messageOfType(QBIMMessageType::Text, true);
        message->setRecall(true);
        message->setState(c.state);
        // A negative age puts the sending time ahead of the clock, as another machine's clock may
        // do. Such a message still counts as recent.
        message->setTime(now - c.age);
        auto model = std::dynamic_pointer_cast<NoticeModel>(
            manager().generateCellViewLayoutModelForMessage(*message, 300));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->offersReEdit(), c.offers);
        EXPECT_EQ(model->validUntil(), c.validUntil);
        EXPECT_EQ(
            model->attributedString().text.endsWith(QBLocalized(QStringLiteral("Recall_ReEdit"))),
            c.offers);
    }

    // A kept model is handed out until it runs out, then measured again without the offer, and
    // the new one is kept for good.
    auto message = messageOfType(QBIMMessageType::Text, true);
    message->setRecall(true);
    message->setTime(now - 30);
    double clock = now;
    // This source reads the local variable by reference, so each later assignment to it moves the
    // time the manager sees.
    QBClock::setSourceForTesting(
        [&] { return QDateTime::fromMSecsSinceEpoch(qint64(clock * 1000)); });
    auto first = manager().cellViewLayoutModelForMessage(*message, 300);
    clock = now + 119;
    // The message is now 149 seconds old and would get no offer if laid out afresh, but the kept
    // model is valid until now + 120 and is handed out unchanged.
    EXPECT_EQ(manager().cellViewLayoutModelForMessage(*message, 300), first);
    clock = now + 120;
    auto second = std::dynamic_pointer_cast<NoticeModel>(
        manager().cellViewLayoutModelForMessage(*message, 300));
    ASSERT_TRUE(second);
    // At exactly now + 120 the kept model is already out of date. The first one is still held
    // here, so the new model cannot reuse its address and the comparison is reliable.
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->offersReEdit());
    // Without the offer at its end the text is shorter, so a narrower frame proves that it was
    // measured again and not just relabelled.
    EXPECT_LT(second->textViewFrame().width(),
              std::dynamic_pointer_cast<NoticeModel>(first)->textViewFrame().width());
    clock = now + 100000;
    EXPECT_EQ(manager().cellViewLayoutModelForMessage(*message, 300), second);
    // The source refers to a local variable of this test, so the normal clock is put back before
    // that variable goes out of scope.
    QBClock::resetSource();
}

TEST_F(QBIMLayoutModelTest, NoticesNameTheirSenderAndOfferToEditOnlyOwnRecalledTexts) {
    const auto style = QBThemeManager::sharedManager().currentTheme()->tabBarViewStyle();
    struct Case {
        const char* name;
        quint64 type;
        bool recall;
        bool own;
        bool offersReEdit;
        QString contains;
    };
    // The offer needs all three: a recall, an own message and a text. The other rows each break at
    // least one of these, and notices about someone else must contain the name found for Alice's
    // address.
    const Case cases[] = {
        {"own recalled text", QBIMMessageType::Text, true, true, true,
         QBLocalized(QStringLiteral("YouRecalledAMessage"))},
        {"own recalled image", QBIMMessageType::Image, true, true, false,
         QBLocalized(QStringLiteral("YouRecalledAMessage"))},
        {"someone else's recall", QBIMMessageType::Text, true, false, false,
         QStringLiteral("Alice Martin")},
        {"own shake", QBIMMessageType::Jitter, false, true, false,
         QBLocalized(QStringLiteral("YouJitterAMessage"))},
        {"someone else's shake", QBIMMessageType::Jitter, false, false, false,
         QStringLiteral("Alice Martin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = messageOfType(c.type, c.own);
        message->setRecall(c.recall);
        // Thirty seconds is well inside the two minutes, so a missing offer comes from the type or
        // the sender and not from the age.
        message->setTime(QBClock::nowSeconds() - 30);
        auto model = std::dynamic_pointer_cast<NoticeModel>(
            manager().generateCellViewLayoutModelForMessage(*message, 300));
        ASSERT_TRUE(model);
        const QBIMAttributedText& text = model->attributedString();
        EXPECT_TRUE(text.text.contains(c.contains)) << text.text.toStdString();
        EXPECT_EQ(model->offersReEdit(), c.offersReEdit);
        if (c.offersReEdit) {
            const QString offer = QBLocalized(QStringLiteral("Recall_ReEdit"));
            EXPECT_TRUE(text.text.endsWith(offer));
            // One colour run covers just the offer at the end of the text. Its start is counted
            // back from the end, because the length of the localized sentence before it varies.
            ASSERT_EQ(text.colorRuns.size(), 1);
            EXPECT_EQ(text.colorRuns[0].start, text.text.size() - offer.size());
            EXPECT_EQ(text.colorRuns[0].color, style->backgroundColor);
        } else {
            EXPECT_TRUE(text.colorRuns.isEmpty());
        }
        const double textHeight = model->textViewFrame().height();
        // A notice row adds 45 points to its text and rounds up, so a text 17 points high would
        // give 62, or 47 without the time line.
        EXPECT_EQ(model->height(), std::ceil(textHeight + 10 + 5 + 5 + 25));
        EXPECT_EQ(model->withoutTimeHeight(), model->height() - 15);
    }

    auto received = std::make_shared<QBIMFileACKModel>();
    received->setFileName(QStringLiteral("plan\u202Egpj.exe"));
    received->setFrom(QBMessageRowsHarness::kBobAddress);
    auto model = std::dynamic_pointer_cast<NoticeModel>(
        manager().generateCellViewLayoutModelForMessage(*received, 300));
    ASSERT_TRUE(model);
    // The whole text is compared, so the notice holds just the localized phrase and the quoted
    // file name, with no sender name although one is set.
    EXPECT_EQ(model->attributedString().text,
              QStringLiteral("%1 'plan\u202Egpj.exe'")
                  .arg(QBLocalized(QStringLiteral("OtherSuccessReceived"))));
}

// Walks one message through the changes that must each produce a new model. The earlier models
// stay in local variables, so a new one cannot appear equal by landing at a freed address.
TEST_F(QBIMLayoutModelTest, AModelIsKeptUntilTheMessageOrTheWidthChanges) {
    auto message = textMessage(QStringLiteral("kept"));
    auto first = manager().cellViewLayoutModelForMessage(*message, 400);
    EXPECT_TRUE(manager().hasCachedModel(*message));
    EXPECT_EQ(manager().cellViewLayoutModelForMessage(*message, 400), first);

    auto wider = manager().cellViewLayoutModelForMessage(*message, 500);
    EXPECT_NE(wider, first);
    EXPECT_EQ(manager().cellViewLayoutModelForMessage(*message, 500), wider);

    // The width stays at 500, so a different model here can only come from the changed content.
    message->setContent(QStringLiteral("kept, then edited into a longer text"));
    auto edited = manager().cellViewLayoutModelForMessage(*message, 500);
    EXPECT_NE(edited, wider);

    // A recall replaces the kept text model too, and the class changes along with it.
    message->setRecall(true);
    EXPECT_TRUE(std::dynamic_pointer_cast<NoticeModel>(
        manager().cellViewLayoutModelForMessage(*message, 500)));

    // The same message read back as another object is measured for itself.
    auto copy = std::static_pointer_cast<QBIMMessageModel>(message->copy());
    // The copy has equal content and the same width, so equality of the data is not enough to
    // share a model.
    EXPECT_NE(manager().cellViewLayoutModelForMessage(*copy, 500),
              manager().cellViewLayoutModelForMessage(*message, 500));

    manager().shouldInvalidLayout();
    EXPECT_FALSE(manager().hasCachedModel(*message));
}
