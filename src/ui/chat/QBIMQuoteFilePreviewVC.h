#pragma once

#include <QPointer>
#include <QRect>

#include <memory>

#include "server/QBFTask.h"
#include "ui/chat/QBIMChatFileActions.h"
#include "ui/kit/QBBaseViewController.h"

class QBIMBubbleFileView;
class QBIMFileModel;
class QWidget;

// The content of the quoted-file popover: the file's card as the chat shows it, whose buttons
// open the file, show it in its folder, download it or stop its transfer. It works on the model
// it is handed, the chat's own when the chat has the message loaded, so the chat's row and the
// card follow one transfer and one stored state; it holds the model while it is shown. A quote
// preview sends nothing: the card never offers to upload again. Main thread only.
class QBIMQuoteFilePreviewVC : public QBBaseViewController {
    Q_OBJECT

public:
    using Environment = QBIMChatFileActions::Environment;

    // On the current account's messages and the process's file transfer.
    explicit QBIMQuoteFilePreviewVC(QObject* parent = nullptr);
    explicit QBIMQuoteFilePreviewVC(Environment environment, QObject* parent = nullptr);
    ~QBIMQuoteFilePreviewVC() override;

    // The quoted file; the card shows it once setViewRect lays the view out.
    void setFileModel(std::shared_ptr<QBIMFileModel> fileModel);
    const std::shared_ptr<QBIMFileModel>& fileModel() const { return m_fileModel; }

    // Places the view at the rectangle (in its parent), the card over all of it, and binds the
    // card to the file.
    void setViewRect(const QRect& viewRect);

    // The widget whose window a notice opens over; null (the default): the view's own. The
    // popover gives its anchor, so a notice outlives the popover it was raised from.
    void setSheetHost(QWidget* host) { m_sheetHost = host; }

    // The card's actions.
    void openFolder();
    void openFile();
    QBFTask<QBFNone> downloadFile();
    void cancelTransfer();

    // The card, made with the view.
    QBIMBubbleFileView* bubbleFileView();
    const QBIMChatFileActions& fileActions() const { return m_fileActions; }

protected:
    QWidget* loadView() override;

private:
    QBIMChatFileActions m_fileActions;
    std::shared_ptr<QBIMFileModel> m_fileModel;
    QPointer<QBIMBubbleFileView> m_bubbleFileView;
    QPointer<QWidget> m_sheetHost;
};
