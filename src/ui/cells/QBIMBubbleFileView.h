#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "model/im/QBIMFileModel.h"
#include "ui/cells/QBIMBubbleActions.h"

class QLabel;
class QProgressBar;
class QBHandCursorButton;
class QBHighlightButton;
class QBLabel;

// The white card of a file message: the type's icon, the name, the size, the transfer's state,
// progress and speed, and the buttons that act on the file. It follows the bound file model
// while the file moves, but transfers nothing itself: every button runs a callback. The whole
// card is a button that opens the file while "Open" shows.
class QBIMBubbleFileView : public QAbstractButton, public QBIMBubbleActions {
    Q_OBJECT

public:
    static constexpr int kWidth = 310;
    static constexpr int kHeight = 70;
    static constexpr int kCornerRadius = 5;
    static constexpr int kIconInset = 7;
    static constexpr int kIconCornerRadius = 3;
    static constexpr int kImageButtonSide = 30;
    static constexpr int kImageButtonRightInset = 5;
    static constexpr int kNameGap = 8;
    static constexpr int kSpacing = 5;
    static constexpr int kProgressHeight = 4;
    // Points, as the rows' other texts: 15 and 12 pixels of a 72-dpi design.
    static constexpr double kNameFontSize = 11.25;
    static constexpr double kDetailFontSize = 9;
    static constexpr QRgb kLinkColor = 0x4284D9;
    static constexpr QRgb kNameColor = 0x333333;
    static constexpr QRgb kGreyColor = 0x808080;
    static constexpr QRgb kRedColor = 0xFF0000;
    static constexpr QRgb kGreenColor = 0x54BA4A;

    explicit QBIMBubbleFileView(QWidget* parent = nullptr);
    ~QBIMBubbleFileView() override;

    // Binds the card to the file (null unbinds it); the previous file is no longer followed.
    void setupFileModel(QBIMFileModel* model);
    QBIMFileModel* fileModel() const { return m_fileModel; }

    // "1.0K", "2.5M", "850B" (bytes are whole); empty for 0 bytes.
    static QString convertTextWithFileSize(quint64 size);
    // The state text, its colour and which buttons show, for the upload or the download side.
    void setupState(quint64 state, bool isUpload);

    void setOpenFileBlock(Block block) { m_openFileBlock = std::move(block); }
    void setOpenFolderBlock(Block block) { m_openFolderBlock = std::move(block); }
    void setCancelBlock(Block block) { m_cancelBlock = std::move(block); }
    void setUploadBlock(Block block) { m_uploadBlock = std::move(block); }
    void setDownloadBlock(Block block) { m_downloadBlock = std::move(block); }

    // Whether the upload-again button may show (true unless set): a card that cannot send, as
    // the preview of a quoted file, keeps it hidden in every state. Allowing it again shows it
    // from the next state the card takes.
    void setUploadButtonAllowed(bool allowed);
    bool isUploadButtonAllowed() const { return m_uploadButtonAllowed; }

    // What a right click offers: quote and select, or nothing in multi-select mode and in the
    // merged-history preview.
    QBIMBubbleMenu::Items menuItems() const;

    QLabel* fileTypeImageView() const { return m_fileTypeImageView; }
    QBLabel* fileNameLabel() const { return m_fileNameLabel; }
    QBLabel* fileSizeLabel() const { return m_fileSizeLabel; }
    QBLabel* fileStateLabel() const { return m_fileStateLabel; }
    QBLabel* speedLabel() const { return m_speedLabel; }
    QBHandCursorButton* openFileButton() const { return m_openFileButton; }
    QBHandCursorButton* openFolderButton() const { return m_openFolderButton; }
    QBHighlightButton* uploadButton() const { return m_uploadButton; }
    QBHighlightButton* downloadButton() const { return m_downloadButton; }
    QBHighlightButton* cancelButton() const { return m_cancelButton; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    // The icon's image name of the bound file ("FilePdf", ...).
    const QString& fileTypeImageName() const { return m_fileTypeImageName; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void QBIMBubbleFileView_commonInit();
    QBHighlightButton* makeImageButton(const QString& imageName, const QString& accessibleKey,
                                       void (QBIMBubbleFileView::*action)());
    QBHandCursorButton* makeTextButton(const QString& title);
    void layoutParts();
    void dropObservations();
    void showProgress(double progress);
    void updateCardAccess();
    void setTextButtonTitle(QBHandCursorButton* button, const QString& title);

    void clickOpenFile();
    void clickOpenFolder();
    void clickCancelButton();
    void clickUploadButton();
    void clickDownloadButton();
    void clickCard();

    static void run(const Block& block) {
        if (block) {
            block();
        }
    }

    QLabel* m_fileTypeImageView = nullptr;
    QBLabel* m_fileNameLabel = nullptr;
    QBLabel* m_fileSizeLabel = nullptr;
    QBLabel* m_fileStateLabel = nullptr;
    QBLabel* m_speedLabel = nullptr;
    QBHandCursorButton* m_openFileButton = nullptr;
    QBHandCursorButton* m_openFolderButton = nullptr;
    QBHighlightButton* m_cancelButton = nullptr;
    QBHighlightButton* m_uploadButton = nullptr;
    QBHighlightButton* m_downloadButton = nullptr;
    QProgressBar* m_progressIndicator = nullptr;

    QPointer<QBIMFileModel> m_fileModel;
    QString m_fileTypeImageName;
    QList<QMetaObject::Connection> m_observations;
    // Which binding a queued change was meant for: pooled cells are rebound while changes of
    // the previous file may still be on their way.
    quint64 m_binding = 0;
    bool m_uploadButtonAllowed = true;

    Block m_openFileBlock;
    Block m_openFolderBlock;
    Block m_cancelBlock;
    Block m_uploadBlock;
    Block m_downloadBlock;
};
