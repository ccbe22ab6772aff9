/*
 * Builds the quoted file's card and passes its four actions through this controller to
 * m_fileActions, along with the model held at that moment. The view is made on demand, and
 * setFileModel only stores the model: setViewRect is what puts it on the card. So the model has to
 * be set first, and a later model needs another setViewRect to appear.
 */
#include "ui/chat/QBIMQuoteFilePreviewVC.h"

#include <QVBoxLayout>

#include "model/im/QBIMFileModel.h"
#include "ui/cells/QBIMBubbleFileView.h"
#include "ui/kit/QBBaseView.h"

QBIMQuoteFilePreviewVC::QBIMQuoteFilePreviewVC(QObject* parent)
    : QBIMQuoteFilePreviewVC(Environment::forCurrentAccount(), parent) {}

QBIMQuoteFilePreviewVC::QBIMQuoteFilePreviewVC(Environment environment, QObject* parent)
    : QBBaseViewController(parent), m_fileActions(std::move(environment)) {}

QBIMQuoteFilePreviewVC::~QBIMQuoteFilePreviewVC() = default;

QWidget* QBIMQuoteFilePreviewVC::loadView() {
    auto* view = new QBBaseView();
    view->setObjectName(QStringLiteral("qb_quoteFilePreview"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* card = new QBIMBubbleFileView(view);
    card->setObjectName(QStringLiteral("qb_quoteFilePreviewCard"));
    // Ignored in both directions, so the card's size hint has no say and the layout stretches it
    // over the whole panel.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    card->setUploadButtonAllowed(false);
    // The controller goes with the popover; the card can outlive neither.
    QPointer<QBIMQuoteFilePreviewVC> weakSelf(this);
    card->setOpenFolderBlock([weakSelf] {
        if (weakSelf) {
            weakSelf->openFolder();
        }
    });
    card->setOpenFileBlock([weakSelf] {
        if (weakSelf) {
            weakSelf->openFile();
        }
    });
    card->setDownloadBlock([weakSelf] {
        if (weakSelf) {
            weakSelf->downloadFile();
        }
    });
    card->setCancelBlock([weakSelf] {
        if (weakSelf) {
            weakSelf->cancelTransfer();
        }
    });
    layout->addWidget(card);
    m_bubbleFileView = card;
    return view;
}

QBIMBubbleFileView* QBIMQuoteFilePreviewVC::bubbleFileView() {
    // Asking for the view first makes sure loadView has run and set the card.
    view();
    return m_bubbleFileView;
}

void QBIMQuoteFilePreviewVC::setFileModel(std::shared_ptr<QBIMFileModel> fileModel) {
    m_fileModel = std::move(fileModel);
}

void QBIMQuoteFilePreviewVC::setViewRect(const QRect& viewRect) {
    QWidget* panel = view();
    panel->setGeometry(viewRect);
    if (QLayout* layout = panel->layout()) {
        // Applies the layout at once, so the card has its final size before the file is bound to
        // it.
        layout->activate();
    }
    // The card gets a bare pointer, null if no model was set; m_fileModel is what keeps the model
    // alive for it.
    m_bubbleFileView->setupFileModel(m_fileModel.get());
}

void QBIMQuoteFilePreviewVC::openFolder() {
    // The host is a QPointer, so if that widget has been destroyed this falls back to the view, as
    // when none was given.
    m_fileActions.openFolder(m_fileModel, m_sheetHost ? m_sheetHost.data() : view());
}

void QBIMQuoteFilePreviewVC::openFile() {
    m_fileActions.openFile(m_fileModel);
}

// The task is for callers that want to follow the download; the card's button drops it.
QBFTask<QBFNone> QBIMQuoteFilePreviewVC::downloadFile() {
    return m_fileActions.downloadFile(m_fileModel);
}

void QBIMQuoteFilePreviewVC::cancelTransfer() {
    m_fileActions.cancelTransfer(m_fileModel);
}
