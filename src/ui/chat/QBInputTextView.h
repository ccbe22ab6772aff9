#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextFormat>

#include <functional>
#include <memory>
#include <optional>

#include "ui/cells/QBIMEmojiText.h"
#include "ui/kit/QBTextView.h"

class QBContactModel;
class QMimeData;
class QTextCursor;

// The chat input: plain text with @-mentions as marked runs, emoji as inline images that keep
// their token, and pasted pictures as inline images. Return sends; the owner is told of every
// "@" and of every edit that removes text before it happens, so it can give up the mentions it
// touches. It knows nothing of conversations or sending: everything leaves through callbacks.
class QBInputTextView : public QBTextView {
    Q_OBJECT

public:
    // The text attribute of a mention run: the mentioned address ("**" for all members).
    static inline const QString kUserAttributeName = QStringLiteral("User");
    static constexpr int kUserProperty = QTextFormat::UserProperty + 0x7210;
    // The token an emoji image stands for ("[smile]").
    static constexpr int kEmojiTokenProperty = QBIMEmojiText::kEmojiTokenProperty;
    static constexpr QChar kZeroWidthSpace = QChar(0x200B);
    static constexpr double kFontSize = 15;
    static constexpr int kDocumentMargin = 4;
    // Return this soon after an input method ended its composition belongs to that composition.
    static constexpr int kCompositionReturnWindowMs = 50;
    // A pasted or captured picture shows as a small preview, its shape kept: at most this high
    // and wide, and low enough to show whole in the text area (the whole picture is sent).
    static constexpr int kMaxPictureHeight = 80;
    static constexpr int kMaxPictureWidth = 160;
    // However low the text area, a preview is at least this high (or the picture's height).
    static constexpr int kMinPictureHeight = 24;
    // The size a picture of that size is shown at in a text area of that size.
    static QSizeF previewSize(const QSizeF& picture, const QSizeF& textArea, int lineDescent);
    // The extensions of files sent as pictures (compared without regard to case).
    static inline const QStringList kPictureExtensions = {
        QStringLiteral("png"), QStringLiteral("tiff"), QStringLiteral("jpg"), QStringLiteral("gif"),
        QStringLiteral("jpeg")};
    // Whether a file of that path goes as a picture, by its extension.
    static bool isPicturePath(const QString& path);
    static inline const QString kAccessibleNameKey = QStringLiteral("ChatInputText");

    explicit QBInputTextView(QWidget* parent = nullptr);
    ~QBInputTextView() override;

    // A mention run for the contact at the caret: U+200B, display name, U+200B, a space; the
    // first name-length + 2 characters carry the contact's address. The caret ends after it.
    void addContact(std::shared_ptr<QBContactModel> contact);
    // The emoji of a known token as an inline image at the caret (unknown tokens as text).
    void insertEmoji(const QString& token);
    void replaceAllTextWithNewText(const QString& text);
    // Plain text: emoji as their tokens, pictures left out, U+200B kept, lines joined by "\n".
    QString fetchAllText() const;
    // Nothing to prepare: text and pictures are read from the content as it is.
    void willFetchContent();
    // The pasted pictures, in text order.
    QList<QImage> fetchAllImages() const;
    // Pictures of the content, those still being read included: what a send takes.
    qsizetype pictureCount() const;
    // A send takes the content's pictures, those still being read included: each goes to
    // `deliver` in text order, at once when it and every one before it are read, else as soon
    // as they are. The content itself stays until clearAllContent; what is pasted afterwards
    // waits for these. A file that does not read as a picture is told (unreadable block) in
    // its place.
    using PictureBlock = std::function<void(const QImage& picture)>;
    void takeAllPictures(PictureBlock deliver);
    // The distinct non-blank mention addresses, in text order.
    QStringList mentionedUserArray() const;
    void clearAllContent();
    // The clipboard's plain text (known emoji tokens shown as emoji), picture or files.
    void paste();
    // Cuts the selection, telling the owner first like any other removal.
    void cut();
    // Read-only takes no typing, paste or drop (and drops the pasted pictures still being read).
    void setEditable(bool editable);
    bool isEditable() const { return !isReadOnly(); }
    // Drops the mark of every mention run that overlaps [location, location + length) (for a
    // length of 0: every run that location lies strictly inside); the words stay. Returns
    // whether any was dropped.
    bool clearMentionsOverlapping(int location, int length);

    // 0: Return sends, a modifier with Return starts a new line. Otherwise Ctrl+Return sends
    // (and empties the text) and Return alone starts a new line.
    void setSendMessageKeyType(int type) { m_sendMessageKeyType = type; }
    int sendMessageKeyType() const { return m_sendMessageKeyType; }

    void setFileHandleBlock(std::function<void(const QString& fileUrl)> block);
    void setSendMessageBlock(std::function<void()> block);
    void setMentionMembersCompleteBlock(
        std::function<void(QBInputTextView*, int location, int length)> block);
    void setDeleteStringCompleteBlock(std::function<void(int location, int length)> block);
    void setMentionMembersHiddenBlock(std::function<void()> block);
    void setCanTakeAttachmentBlock(std::function<bool(bool isImage)> block);
    // A pasted picture file that did not read as a picture (it is neither shown nor sent).
    void setUnreadablePictureBlock(std::function<void(const QString& path)> block);
    // Sees every key press first (not those an input method is composing with); true takes the
    // key. Lets the owner drive an open mention picker with Up, Down, Return and Escape.
    void setKeyPressInterceptBlock(std::function<bool(QKeyEvent* event)> block);

    // The format plain text is written in (system font of 15 points, black, no mark).
    QTextCharFormat plainFormat() const;

    // Reads a pasted picture file (null when it is no picture). Pasted picture files are read on
    // the thread pool one at a time, each shown where the paste went as soon as it is read;
    // tests watch the reading through a reader of their own.
    using PictureReader = std::function<QImage(const QString& path)>;
    void setPictureReaderForTesting(PictureReader reader);
    // Pasted picture files not shown yet (being read or waiting their turn).
    qsizetype pendingPastedPictures() const { return m_waitingPictures.size(); }
    // Pictures a send took that are still to be read or delivered.
    qsizetype pendingSentPictures() const { return m_sentPictures.size(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    struct Range {
        int start = 0;
        int end = 0;
    };
    // A picture the content shows, where it stands in the text.
    struct ShownPicture {
        int position = 0;
        QImage image;
    };
    QList<ShownPicture> shownPictures() const;

    // Tells the owner of a coming edit over [start, end): the delete and hidden callbacks for
    // a removal, or for an insertion strictly inside a mention.
    void aboutToEdit(int start, int end);
    // The range a deleting key will remove, when it is one.
    std::optional<Range> removalForKey(QKeyEvent* event) const;
    bool isInsideMention(int position) const;
    // The next typed text takes no mention mark from the character before it.
    void dropMarkFromTypingFormat();
    void insertNewLine();
    void removeSelection();
    // Inserts text at the cursor, known tokens as emoji when asked.
    void insertPlainText(QTextCursor& cursor, const QString& text, bool withEmoji);
    void insertPicture(QTextCursor& cursor, const QImage& image);
    // Both paste paths; false when nothing could be taken.
    void takeMimeData(const QMimeData* source);
    bool takePastedFiles(const QStringList& paths);
    // Hands files to the owner one by one, as a drop does, once it may take their kinds.
    void handOverFiles(const QStringList& paths);
    // Starts reading the next picture when none is being read: those a send took first.
    void readNextPastedPicture();
    void pastedPictureRead(quint64 id, const QImage& image);
    // Hands the sent pictures over in order, up to the first still to be read.
    void deliverSentPictures();
    // Pictures still to be read no longer go in (those a send took still go).
    void dropWaitingPictures();
    bool mayTake(bool isImage);
    void send();

    int m_sendMessageKeyType = 0;
    int m_pictureSerial = 0;
    // The pasted pictures whole, by their resource name (the document holds the shown size).
    QHash<QString, QImage> m_pictures;
    bool m_composing = false;
    bool m_compositionJustEnded = false;
    QElapsedTimer m_compositionEnded;
    bool m_mightStartDrag = false;
    QPoint m_dragStartPosition;

    // A pasted picture file waiting to be read, and where its paste went: a cursor the
    // document keeps in step with later edits, shared by the pictures of one paste so that
    // they follow each other. The id finds it when its read ends: a picture dropped meanwhile
    // (the content cleared) is found nowhere and never goes in.
    struct WaitingPicture {
        quint64 id = 0;
        QString path;
        std::shared_ptr<QTextCursor> insertion;
    };
    QList<WaitingPicture> m_waitingPictures;
    // A picture a send took, in text order: read (id 0), or still being read.
    struct SentPicture {
        quint64 id = 0;
        QString path;
        QImage image;
        std::shared_ptr<PictureBlock> deliver;
    };
    QList<SentPicture> m_sentPictures;
    // The picture being read (0: none).
    quint64 m_readingId = 0;
    quint64 m_lastPictureId = 0;
    PictureReader m_pictureReader;

    std::function<void(const QString&)> m_fileHandleBlock;
    std::function<void()> m_sendMessageBlock;
    std::function<void(QBInputTextView*, int, int)> m_mentionMembersCompleteBlock;
    std::function<void(int, int)> m_deleteStringCompleteBlock;
    std::function<void()> m_mentionMembersHiddenBlock;
    std::function<bool(bool)> m_canTakeAttachmentBlock;
    std::function<void(const QString&)> m_unreadablePictureBlock;
    std::function<bool(QKeyEvent*)> m_keyPressInterceptBlock;
};
