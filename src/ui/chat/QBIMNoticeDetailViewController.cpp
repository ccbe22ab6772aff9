/*
 * Shows one notice as a title bar over its text, or a blank page over the text when there is none.
 * viewDidLoad builds the three parts and leaves the blank page showing; setupNotice then switches
 * between the two states by hiding or raising that page. viewDidLayout gives all parts their
 * places by hand, as no layout object is used.
 */
#include "ui/chat/QBIMNoticeDetailViewController.h"

#include <QPalette>
#include <QPushButton>
#include <QTextDocument>
#include <QTextFrame>

#include "foundation/QBLocalization.h"
#include "model/im/QBPublicNoticeModel.h"
#include "ui/chat/QBIMBlankPageViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBCover.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTextView.h"
#include "ui/kit/QBViewExtension.h"

namespace {

const QString kPublicNoticeKey = QStringLiteral("PublicNotice");
const QString kNoNoticeOpenKey = QStringLiteral("PM_Notice_NoNoticeOpen");

}  // namespace

QBIMNoticeDetailViewController::QBIMNoticeDetailViewController(QObject* parent)
    : QBBaseViewController(parent) {}

void QBIMNoticeDetailViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    const QColor background(Qt::white);
    QBViewExtension::setBackgroundColor(root, background);

    m_topView = new QBIMConversationTopView(root);
    QBViewExtension::setBackgroundColor(m_topView, background);
    m_topView->backBtn()->hide();
    const QPointer<QBIMNoticeDetailViewController> self(this);
    // The block is looked up when back is called, so m_backNotice may be set or changed after the
    // view has loaded.
    m_topView->setBack([self] {
        if (self && self->m_backNotice) {
            self->m_backNotice();
        }
    });

    m_contentTextView = new QBTextView(root);
    // The page is white whatever the desktop's colours: the text stays black on it.
    QPalette palette = m_contentTextView->palette();
    palette.setColor(QPalette::Text, Qt::black);
    m_contentTextView->setPalette(palette);
    m_contentTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_contentTextView->setFont(QBLabel::systemFont(kTextFontSize));
    keepTextClearOfTheSides();
    m_contentTextView->setAccessibleName(QBLocalized(kPublicNoticeKey));
    // Needs the top bar made and coloured already, since the blank page copies its window colour.
    setupBlankPage();
    // Gives the new parts their geometry now, ahead of the cover installed below.
    viewDidLayout();
    // Once in its place: the text it covers is out of the keys' and a screen reader's reach.
    QBCover::install(m_blankPageVC->view());
}

void QBIMNoticeDetailViewController::setupBlankPage() {
    m_blankPageVC = new QBIMBlankPageViewController(this);
    QWidget* blank = m_blankPageVC->view();
    blank->setParent(view());
    QBViewExtension::setBackgroundColor(blank, m_topView->palette().color(QPalette::Window));
    // Here the blank page says to pick a notice, not a conversation.
    m_blankPageVC->setHint(QBLocalized(kNoNoticeOpenKey));
    // Giving a widget a new parent hides it, so it has to be shown again; raising it puts it over
    // the text view.
    blank->show();
    blank->raise();
}

void QBIMNoticeDetailViewController::viewDidLayout() {
    // A layout pass that comes before viewDidLoad has made the parts has nothing to place.
    if (!m_topView) {
        return;
    }
    const QRect area = view()->rect();
    const int barHeight = QBIMConversationTopView::kHeight;
    m_topView->setGeometry(0, 0, area.width(), barHeight);
    const int textTop = barHeight + kTextTop;
    m_contentTextView->setGeometry(0, textTop, area.width(), qMax(0, area.height() - textTop));
    // Starts right under the bar, not at textTop, so it also covers the gap above the text. The
    // heights are kept from going negative on a page shorter than the bar.
    m_blankPageVC->view()->setGeometry(0, barHeight, area.width(),
                                       qMax(0, area.height() - barHeight));
}

void QBIMNoticeDetailViewController::keepTextClearOfTheSides() {
    // The view spans the page; its text does not. A new text brings a new root frame.
    QTextFrame* root = m_contentTextView->document()->rootFrame();
    QTextFrameFormat frame = root->frameFormat();
    frame.setLeftMargin(kTextSideMargin);
    frame.setRightMargin(kTextSideMargin);
    root->setFrameFormat(frame);
}

// Asks whether the page was hidden explicitly, so it can be true while the window itself is not on
// screen.
bool QBIMNoticeDetailViewController::isBlankPageShown() const {
    return m_blankPageVC && m_blankPageVC->isViewLoaded() && !m_blankPageVC->view()->isHidden();
}

// Turns each kind of line end into a single "\n". The pairs must go first: with lone "\r" replaced
// before them, "a\r\nb" would become "a\n\nb" and gain an empty line.
QString QBIMNoticeDetailViewController::displayText(const QString& content) {
    QString text = content;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// A null notice brings the blank page back over the text and leaves the text view's contents
// alone.
void QBIMNoticeDetailViewController::setupNotice(
    const std::shared_ptr<QBPublicNoticeModel>& notice) {
    // Has the view loaded, so this may be the first call made on the controller.
    view();
    if (!notice) {
        m_blankPageVC->view()->show();
        m_blankPageVC->view()->raise();
        return;
    }
    m_blankPageVC->view()->hide();
    m_topView->setTitle(notice->subject().isNull() ? QString() : notice->subject());
    m_contentTextView->setText(displayText(notice->content()));
    keepTextClearOfTheSides();
    // A notice without a subject is announced by the general name, so a screen reader does not
    // keep the previous notice's subject.
    m_contentTextView->setAccessibleName(notice->subject().isEmpty() ? QBLocalized(kPublicNoticeKey)
                                                                     : notice->subject());
}
