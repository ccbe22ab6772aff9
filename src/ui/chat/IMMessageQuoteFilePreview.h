#pragma once

#include <QPoint>
#include <QPointer>

#include <memory>
#include <optional>

#include "ui/chat/QBIMChatFileActions.h"
#include "ui/kit/QBPopover.h"

class QBIMFileModel;
class QBIMQuoteFilePreviewVC;
class QWidget;

// The popover a click on a quote strip raises for a quoted file: the file's card, the size of
// a file row's card, with the row's open, folder, download and cancel buttons. It works on the
// model it is given (see QBIMQuoteFilePreviewVC). A press outside it, Escape, or its anchor
// going away closes it.
//
// The chat makes one per click with showFile, which shows it above the point and deletes it
// once it closes:
//   IMMessageQuoteFilePreview::showFile(model, point, chatView, environment.fileActions());
class IMMessageQuoteFilePreview : public QBPopover {
    Q_OBJECT

public:
    using Environment = QBIMChatFileActions::Environment;

    // The width a chat row's layout is asked for; the card is the same at any width.
    static constexpr double kPreferredWidth = 352;

    // On the current account's messages and the process's file transfer.
    explicit IMMessageQuoteFilePreview(QObject* parent = nullptr);
    explicit IMMessageQuoteFilePreview(Environment environment, QObject* parent = nullptr);
    ~IMMessageQuoteFilePreview() override;

    // Shows the file and sizes the popover to its card. The popover keeps the model.
    void setFileModel(std::shared_ptr<QBIMFileModel> fileModel);
    const std::shared_ptr<QBIMFileModel>& fileModel() const { return m_fileModel; }

    // The content, made on first use.
    QBIMQuoteFilePreviewVC* quotePreviewVC();

    // A new popover with the file, shown above a 1 x 1 rectangle at the point (in the anchor's
    // coordinates), which deletes itself when it closes; its notices open over the anchor's
    // window. Null, and nothing made, when the anchor is not shown or there is no file.
    static IMMessageQuoteFilePreview* showFile(
        std::shared_ptr<QBIMFileModel> fileModel, const QPoint& anchorPoint, QWidget* anchorWidget,
        Environment environment = Environment::forCurrentAccount());

private:
    void IMMessageQuoteFilePreview_commonInit();

    std::optional<Environment> m_environment;
    std::shared_ptr<QBIMFileModel> m_fileModel;
    QPointer<QBIMQuoteFilePreviewVC> m_quotePreviewVC;
};
