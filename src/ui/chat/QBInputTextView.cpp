/*
 * Implements the message input: a text editor whose document mixes plain text, emoji, mentions
 * marked by a character property, and previews of pasted pictures. Keys, input methods, paste and
 * the menu first work out the range they will change and pass it to aboutToEdit(), so the owner's
 * callbacks run while positions still match the old text. Pasted picture files are read one at a
 * time on a pool thread and come back to the main thread, either into the text or into the queue
 * of a send that already took them. Pictures and other files dropped, and pastes mixing both, go
 * to the owner as file URLs.
 */
#include "ui/chat/QBInputTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>

#include "foundation/QBBackground.h"
#include "foundation/QBImageDecoder.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBMainThread.h"
#include "model/contacts/QBContactModel.h"
#include "ui/cells/QBIMEmojiText.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/kit/QBLabel.h"

namespace {

// Pasted pictures live in the document's resources under a serial number.
const QString kPictureScheme = QStringLiteral("qbinputpicture");

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// The mark of the character at position (empty for a block end or outside the text).
QString userAt(const QTextDocument* document, int position) {
    // characterCount() counts the final block end too. For the text "ab" it is 3, so positions 0
    // and 1 pass and 2 does not.
    if (position < 0 || position >= document->characterCount() - 1) {
        return {};
    }
    QTextCursor cursor(const_cast<QTextDocument*>(document));
    // A cursor reports the format of the character before it, so it stands one past the character
    // asked about. If that puts it at a block start, the character was a block end, which carries
    // no mark.
    cursor.setPosition(position + 1);
    if (cursor.atBlockStart()) {
        return {};
    }
    return cursor.charFormat().stringProperty(QBInputTextView::kUserProperty);
}

// HTML reduced to its text without ever loading what it refers to.
class TextOnlyDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Pictures in the HTML become object replacement characters in the plain text; they are removed
// because nothing here stands behind them.
QString textOfHtml(const QString& html) {
    TextOnlyDocument document;
    document.setHtml(html);
    QString text = document.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

QString normalizedLineBreaks(QString text) {
    // The pair goes before the single carriage return; the other way round "a\r\nb" would become
    // two line breaks instead of one.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Objects come only from what this view makes itself.
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

QString fileUrl(const QString& path) {
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

// The picture of pasted data: the encoded bytes with the allocation limit where there are any.
QImage imageOfMimeData(const QMimeData* source) {
    // The same picture may be offered in several formats. The first that decodes wins; one that is
    // empty or fails to decode just passes the turn to the next.
    for (const QString& format : source->formats()) {
        if (!format.startsWith(QLatin1String("image/"))) {
            continue;
        }
        const QByteArray data = source->data(format);
        if (data.isEmpty()) {
            continue;
        }
        QBImageDecoder::Result result = QBImageDecoder::decode(data);
        if (!result.image.isNull()) {
            return result.image;
        }
    }
    // An image put on the clipboard by this process is already decoded.
    if (source->hasImage()) {
        return qvariant_cast<QImage>(source->imageData());
    }
    return {};
}

// Gives the local paths in the order of the URLs and skips remote ones. Null data gives an empty
// list, which the drag and paste code reads as "no files here".
QStringList localFiles(const QMimeData* source) {
    QStringList paths;
    if (source == nullptr || !source->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : source->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

// Looks at the offered formats only and decodes nothing, so true does not promise a picture:
// imageOfMimeData() may still return a null image.
bool hasPicture(const QMimeData* source) {
    if (source->hasImage()) {
        return true;
    }
    const QStringList formats = source->formats();
    return std::any_of(formats.begin(), formats.end(), [](const QString& format) {
        return format.startsWith(QLatin1String("image/"));
    });
}

}  // namespace

QBInputTextView::QBInputTextView(QWidget* parent) : QBTextView(parent) {
    // The input keeps the size its owner gives it; its text scrolls.
    disconnect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
               this, nullptr);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setReadOnly(false);
    setAcceptRichText(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setUndoRedoEnabled(true);
    document()->setDocumentMargin(kDocumentMargin);
    document()->setDefaultFont(QBLabel::systemFont(kFontSize));
    // Black on the owner's light background whatever the desktop's colours.
    QPalette colours = palette();
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setCurrentCharFormat(plainFormat());
    setAccessibleName(QBLocalized(kAccessibleNameKey));
}

QBInputTextView::~QBInputTextView() = default;

// Has no kUserProperty, so setting it as the typing format after an insert keeps the next typed
// text out of a mention.
QTextCharFormat QBInputTextView::plainFormat() const {
    QTextCharFormat format;
    format.setFont(QBLabel::systemFont(kFontSize));
    format.setForeground(QColor(Qt::black));
    return format;
}

QSize QBInputTextView::sizeHint() const {
    return {300, 100};
}

QSize QBInputTextView::minimumSizeHint() const {
    return {50, 30};
}

// MARK: - Callbacks

void QBInputTextView::setFileHandleBlock(std::function<void(const QString&)> block) {
    m_fileHandleBlock = std::move(block);
}

void QBInputTextView::setSendMessageBlock(std::function<void()> block) {
    m_sendMessageBlock = std::move(block);
}

// Called when "@" is entered, before it is in the text, with the position it will take and the
// length of the selection it replaces.
void QBInputTextView::setMentionMembersCompleteBlock(
    std::function<void(QBInputTextView*, int, int)> block) {
    m_mentionMembersCompleteBlock = std::move(block);
}

// Gets the start and length of a range about to change, in positions of the text before the edit.
// The length is 0 when text goes into the middle of a mention.
void QBInputTextView::setDeleteStringCompleteBlock(std::function<void(int, int)> block) {
    m_deleteStringCompleteBlock = std::move(block);
}

void QBInputTextView::setMentionMembersHiddenBlock(std::function<void()> block) {
    m_mentionMembersHiddenBlock = std::move(block);
}

// Asked with true for pictures and false for other files before anything is taken. Without a block
// everything is taken.
void QBInputTextView::setCanTakeAttachmentBlock(std::function<bool(bool)> block) {
    m_canTakeAttachmentBlock = std::move(block);
}

void QBInputTextView::setUnreadablePictureBlock(std::function<void(const QString&)> block) {
    m_unreadablePictureBlock = std::move(block);
}

// Sees a key before the view handles it; returning true swallows the key. It is passed over in a
// read-only view and for keys that belong to an input method's composition.
void QBInputTextView::setKeyPressInterceptBlock(std::function<bool(QKeyEvent*)> block) {
    m_keyPressInterceptBlock = std::move(block);
}

// MARK: - Content

void QBInputTextView::addContact(std::shared_ptr<QBContactModel> contact) {
    if (!contact || isReadOnly()) {
        return;
    }
    QString name = contact->displayName();
    // A line break would split the mention over two blocks, while clearMentionsOverlapping()
    // counts on a mention staying within one line.
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.remove(QChar::ObjectReplacementCharacter);
    QTextCursor cursor = textCursor();
    // The mention goes in where the selection starts, and the selected text stays. With start and
    // end equal, the owner hears of it only when the place lies inside another mention.
    const int position = cursor.selectionStart();
    aboutToEdit(position, position);
    cursor.setPosition(position);
    QTextCharFormat marked = plainFormat();
    marked.setProperty(kUserProperty, contact->account());
    cursor.beginEditBlock();
    // The zero-width spaces at both ends carry the account too, so they belong to the mention. The
    // space after it is plain and keeps following text apart from the run.
    cursor.insertText(kZeroWidthSpace + name + kZeroWidthSpace, marked);
    cursor.insertText(QStringLiteral(" "), plainFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
}

void QBInputTextView::insertEmoji(const QString& token) {
    if (token.isEmpty() || isReadOnly()) {
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    // Called inside the edit block, so what the owner changes in the document in answer is undone
    // together with the insert.
    aboutToEdit(cursor.selectionStart(), cursor.selectionEnd());
    cursor.removeSelectedText();
    insertPlainText(cursor, token, true);
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
}

// Starts from an empty document, so pictures, mentions and pictures still waiting to be read go
// with the old text. Emoji tokens in the new text are put in as plain text, since the emoji flag
// is false.
void QBInputTextView::replaceAllTextWithNewText(const QString& text) {
    clearAllContent();
    QTextCursor cursor(document());
    insertPlainText(cursor, text, false);
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
}

QString QBInputTextView::fetchAllText() const {
    return QBIMEmojiText::text(document());
}

void QBInputTextView::willFetchContent() {}

// Walks the document in order, so the positions come out ascending. takeAllPictures() sorts by
// them to line these up with pictures still being read.
QList<QBInputTextView::ShownPicture> QBInputTextView::shownPictures() const {
    QList<ShownPicture> shown;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) {
                continue;
            }
            // Emoji are images in the text too, but their names are not in m_pictures. The lookup
            // then gives a null image and the loop below skips them.
            const QImage image = m_pictures.value(format.toImageFormat().name());
            for (int i = 0; i < it.fragment().length() && !image.isNull(); ++i) {
                shown.append({it.fragment().position() + i, image});
            }
        }
    }
    return shown;
}

QList<QImage> QBInputTextView::fetchAllImages() const {
    QList<QImage> images;
    for (const ShownPicture& picture : shownPictures()) {
        images.append(picture.image);
    }
    return images;
}

// Counts pictures still being read as well, so it can be higher than the number fetchAllImages()
// returns.
qsizetype QBInputTextView::pictureCount() const {
    return shownPictures().size() + m_waitingPictures.size();
}

// Queues the pictures for a send and hands each to deliver in text order, some perhaps long after
// this returns. It leaves the text alone, so the caller can clear it at once: waiting pictures
// have moved to m_sentPictures, where clearAllContent() does not reach.
void QBInputTextView::takeAllPictures(PictureBlock deliver) {
    const auto to = std::make_shared<PictureBlock>(std::move(deliver));
    // Each picture where it stands in the text. One still being read goes in at its cursor,
    // before a picture already at that place; those of one paste keep their order.
    struct Placed {
        int position = 0;
        bool read = false;
        SentPicture picture;
    };
    QList<Placed> placed;
    // The insertion cursor follows edits made since the paste, so its position is where the
    // picture would go in now.
    for (const WaitingPicture& waiting : std::as_const(m_waitingPictures)) {
        placed.append({waiting.insertion->position(), false,
                       SentPicture{waiting.id, waiting.path, QImage(), to}});
    }
    for (const ShownPicture& shown : shownPictures()) {
        placed.append({shown.position, true, SentPicture{0, {}, shown.image, to}});
    }
    // With shown pictures at 1 and 3 and one being read at 3, the order is shown 1, read 3, shown
    // 3. The sort is stable, so files of one paste, which share a position, stay in the order
    // pasted.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.position != b.position ? a.position < b.position : !a.read && b.read;
    });
    for (Placed& one : placed) {
        m_sentPictures.append(std::move(one.picture));
    }
    m_waitingPictures.clear();
    deliverSentPictures();
    readNextPastedPicture();
}

// An id of 0 means the picture has been read. Delivery stops at the first that has not, to keep
// the order: with ids 0, 7, 0 the first goes out now and the third waits until 7 arrives. One that
// turned out unreadable is reported when its turn comes.
void QBInputTextView::deliverSentPictures() {
    while (!m_sentPictures.isEmpty() && m_sentPictures.first().id == 0) {
        // Taken off the queue before the callback runs, so a callback that leads back here cannot
        // get the same picture twice.
        const SentPicture next = m_sentPictures.takeFirst();
        if (next.image.isNull()) {
            if (m_unreadablePictureBlock) {
                m_unreadablePictureBlock(next.path);
            }
        } else if (next.deliver && *next.deliver) {
            (*next.deliver)(next.image);
        }
    }
}

// Lists each account once, in the order of its first mention. A mention cut into several fragments
// by differing formats therefore still counts once.
QStringList QBInputTextView::mentionedUserArray() const {
    QStringList users;
    QSet<QString> seen;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString user = it.fragment().charFormat().stringProperty(kUserProperty);
            if (!isBlank(user) && !seen.contains(user)) {
                seen.insert(user);
                users.append(user);
            }
        }
    }
    return users;
}

void QBInputTextView::clearAllContent() {
    dropWaitingPictures();
    // clear() also empties the document's resources, the pasted pictures among them.
    document()->clear();
    document()->setDocumentMargin(kDocumentMargin);
    // The serial may start again only because m_pictures and the document's resources are emptied
    // with it; otherwise a new picture could take the name of an old one.
    m_pictureSerial = 0;
    m_pictures.clear();
    setCurrentCharFormat(plainFormat());
}

// Takes the mark off every mention the range touches and leaves the text as it is. A mention goes
// as a whole even when only one character of it is touched. Returns whether a mark was removed; a
// range starting outside the text gives false.
bool QBInputTextView::clearMentionsOverlapping(int location, int length) {
    QTextDocument* text = document();
    const int last = text->characterCount() - 1;
    if (location < 0 || length < 0 || location > last) {
        return false;
    }
    const int end = std::min(location + length, last);
    // Mention runs never cross a line, so only the lines of the range are looked at.
    struct Piece {
        int start;
        int end;
    };
    QList<Piece> cleared;
    QTextBlock block = text->findBlock(location);
    while (block.isValid() && block.position() <= end) {
        // Neighbouring fragments with the same account form one run, since formatting can split a
        // mention. The pieces are kept apart because each may have its own format to preserve.
        int runStart = -1;
        int runEnd = -1;
        QString runUser;
        QList<Piece> runPieces;
        auto finishRun = [&] {
            // Both ranges exclude their end. For a mention at 4 to 9, a range of length 1 at 8
            // overlaps and one at 9 does not. Length 0 stands for an insertion and counts only
            // strictly inside: 5 to 8 do, 4 and 9 do not.
            const bool overlaps = length > 0 ? runStart < end && location < runEnd
                                             : runStart < location && location < runEnd;
            if (runStart >= 0 && overlaps) {
                cleared.append(runPieces);
            }
            runStart = -1;
            runPieces.clear();
            runUser.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString user = fragment.charFormat().stringProperty(kUserProperty);
            const int start = fragment.position();
            const int stop = start + fragment.length();
            if (isBlank(user)) {
                finishRun();
                continue;
            }
            if (runStart >= 0 && (user != runUser || start != runEnd)) {
                finishRun();
            }
            if (runStart < 0) {
                runStart = start;
                runUser = user;
            }
            runEnd = stop;
            runPieces.append({start, stop});
        }
        finishRun();
        block = block.next();
    }
    // Leaving here keeps an edit that changes nothing off the undo history.
    if (cleared.isEmpty()) {
        return false;
    }
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    for (const Piece& piece : cleared) {
        cursor.setPosition(piece.start);
        cursor.setPosition(piece.end, QTextCursor::KeepAnchor);
        // The cursor stands at the end of the piece, so this is the format of its last character,
        // which the whole piece shares. Setting the full format is needed because merging cannot
        // take a property away.
        QTextCharFormat format = cursor.charFormat();
        format.clearProperty(kUserProperty);
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
    return true;
}

// Files waiting to be read are dropped when editing is turned off, so none can enter a read-only
// text later. Pictures already taken by a send still arrive.
void QBInputTextView::setEditable(bool editable) {
    if (!editable) {
        dropWaitingPictures();
    }
    setReadOnly(!editable);
}

// MARK: - Editing

bool QBInputTextView::isInsideMention(int position) const {
    // The caret is inside when the characters on both sides carry the same account. For a mention
    // at 4 to 9 that is so from 5 to 8; at 4 or 9 typing only touches its edge.
    const QString before = userAt(document(), position - 1);
    return !isBlank(before) && before == userAt(document(), position);
}

// Tells the owner of an edit that removes text or breaks into a mention; a plain insertion
// elsewhere stays silent. It must run before the document changes, since start and length are
// positions in the old text.
void QBInputTextView::aboutToEdit(int start, int end) {
    if (end <= start && !isInsideMention(start)) {
        return;
    }
    if (m_deleteStringCompleteBlock) {
        m_deleteStringCompleteBlock(start, end - start);
    }
    if (m_mentionMembersHiddenBlock) {
        m_mentionMembersHiddenBlock();
    }
}

// Text typed right after a mention would inherit its mark and lengthen it, and after a picture it
// would inherit the image format. Other formats are left as they are.
void QBInputTextView::dropMarkFromTypingFormat() {
    const QTextCharFormat format = textCursor().charFormat();
    if (format.hasProperty(kUserProperty) || format.isImageFormat()) {
        QTextCharFormat typing = format.isImageFormat() ? plainFormat() : format;
        typing.clearProperty(kUserProperty);
        setCurrentCharFormat(typing);
    }
}

// Works out what the key will remove, without removing it, so keyPressEvent() can announce the
// range before the base class acts. textCursor() is a copy, so moving it does not move the caret.
// Nothing is returned for other keys or when there is nothing to remove.
std::optional<QBInputTextView::Range> QBInputTextView::removalForKey(QKeyEvent* event) const {
    QTextCursor cursor = textCursor();
    // Shift+Backspace counts as a plain Backspace even where the platform's key bindings do not
    // list it.
    const bool plainBackspace =
        event->key() == Qt::Key_Backspace &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
    const bool deletes = event->matches(QKeySequence::Backspace) || plainBackspace ||
                         event->matches(QKeySequence::Delete) ||
                         event->matches(QKeySequence::DeleteStartOfWord) ||
                         event->matches(QKeySequence::DeleteEndOfWord) ||
                         event->matches(QKeySequence::DeleteEndOfLine) ||
                         event->matches(QKeySequence::DeleteCompleteLine);
    if (!deletes) {
        return std::nullopt;
    }
    if (cursor.hasSelection()) {
        return Range{cursor.selectionStart(), cursor.selectionEnd()};
    }
    const int position = cursor.position();
    if (event->matches(QKeySequence::DeleteStartOfWord)) {
        cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        const QTextBlock block = cursor.block();
        if (position == block.position() + block.length() - 2) {
            cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        }
    } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
        cursor.select(QTextCursor::LineUnderCursor);
    } else if (event->matches(QKeySequence::Delete)) {
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    } else {
        // Backspace takes one code point (both halves of a surrogate pair).
        if (position == 0) {
            return std::nullopt;
        }
        int start = position - 1;
        // For an emoji stored at 5 and 6 with the caret at 7, start moves from 6 to 5. At the
        // start of a line, start is the previous line's block end, which lies past that block's
        // text, so just the break is removed.
        const QString before = document()->findBlock(start).text();
        const int inBlock = start - document()->findBlock(start).position();
        if (inBlock > 0 && inBlock < before.size() && before.at(inBlock).isLowSurrogate() &&
            before.at(inBlock - 1).isHighSurrogate()) {
            --start;
        }
        return Range{start, position};
    }
    if (!cursor.hasSelection()) {
        return std::nullopt;
    }
    return Range{cursor.selectionStart(), cursor.selectionEnd()};
}

void QBInputTextView::send() {
    if (m_sendMessageBlock) {
        m_sendMessageBlock();
    }
}

// Makes a new block with fresh formats, so the new line takes over no mention mark or image format
// from the text before it.
void QBInputTextView::insertNewLine() {
    QTextCursor cursor = textCursor();
    aboutToEdit(cursor.selectionStart(), cursor.selectionEnd());
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertBlock(QTextBlockFormat(), plainFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Serves cut() and the menu's delete action. The notice to the owner and the removal share one
// edit block and so undo together.
void QBInputTextView::removeSelection() {
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return;
    }
    cursor.beginEditBlock();
    aboutToEdit(cursor.selectionStart(), cursor.selectionEnd());
    cursor.removeSelectedText();
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void QBInputTextView::cut() {
    if (isReadOnly() || !textCursor().hasSelection()) {
        return;
    }
    // Copied first, because the text to copy is gone once the selection is removed.
    copy();
    removeSelection();
}

void QBInputTextView::keyPressEvent(QKeyEvent* event) {
    const bool composing = m_composing;
    const bool compositionJustEnded = m_compositionJustEnded && m_compositionEnded.isValid() &&
                                      m_compositionEnded.elapsed() <= kCompositionReturnWindowMs;
    // Cleared by whatever key comes next, so at most one key after a composition is treated as
    // part of it, and only within kCompositionReturnWindowMs.
    m_compositionJustEnded = false;
    if (isReadOnly()) {
        QBTextView::keyPressEvent(event);
        return;
    }

    // Keys of a composition are kept from the owner, who could otherwise act on a Return or arrow
    // meant for the input method.
    if (!composing && !compositionJustEnded && m_keyPressInterceptBlock &&
        m_keyPressInterceptBlock(event)) {
        event->accept();
        return;
    }

    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        if (composing || compositionJustEnded) {
            // The key that ends a composition belongs to the input method.
            return;
        }
        // Enter on the keypad makes a new line in both send modes.
        const bool keypad = key == Qt::Key_Enter || event->modifiers().testFlag(Qt::KeypadModifier);
        const Qt::KeyboardModifiers held =
            event->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        bool sends = false;
        if (!keypad) {
            // With type 0 a bare Return sends, and Shift+Return or Ctrl+Return makes a new line.
            // With the other types Ctrl+Return sends and a bare Return makes a new line.
            sends = m_sendMessageKeyType == 0 ? held == Qt::NoModifier
                                              : held.testFlag(Qt::ControlModifier);
        }
        if (!sends) {
            insertNewLine();
            return;
        }
        send();
        // In this mode the view empties itself after sending; with type 0 the content is left to
        // the send callback.
        if (m_sendMessageKeyType != 0) {
            clearAllContent();
        }
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        event->accept();
        cut();
        return;
    }

    QTextCursor cursor = textCursor();
    if (const auto removal = removalForKey(event)) {
        // A second cursor holds the edit block open around both the owner's answer and the base
        // class's removal, which makes them one undo step.
        QTextCursor group(document());
        group.beginEditBlock();
        aboutToEdit(removal->start, removal->end);
        QBTextView::keyPressEvent(event);
        group.endEditBlock();
        ensureCursorVisible();
        return;
    }

    const QString text = event->text();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl alone marks a shortcut, but Ctrl and Alt together may be AltGr, which types characters
    // such as "@" on many keyboards, so that pair counts as typing.
    const bool typesText =
        !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t')) &&
        (mods & (Qt::ControlModifier | Qt::AltModifier)) != Qt::ControlModifier &&
        !mods.testFlag(Qt::MetaModifier);
    if (!typesText) {
        QBTextView::keyPressEvent(event);
        return;
    }
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // Only an edit the owner hears of is one undo step with what the owner does about it;
    // plain typing keeps the usual undo steps.
    const bool notifies = end > start || isInsideMention(start);
    QTextCursor group(document());
    if (notifies) {
        group.beginEditBlock();
    }
    aboutToEdit(start, end);
    if (text == QLatin1String("@") && m_mentionMembersCompleteBlock) {
        m_mentionMembersCompleteBlock(this, start, end - start);
    }
    if (end > start) {
        // Removed here, so the typed text takes its format from what stays before it.
        QTextCursor replaced = textCursor();
        // The cursor is fetched again because the callbacks above may have changed the document or
        // moved the caret.
        replaced.removeSelectedText();
        setTextCursor(replaced);
    }
    // Has to follow the removal: what now stands before the caret decides the format the typed
    // character would inherit.
    dropMarkFromTypingFormat();
    QBTextView::keyPressEvent(event);
    if (notifies) {
        group.endEditBlock();
        ensureCursorVisible();
    }
}

void QBInputTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    const bool wasComposing = m_composing;
    const QString commit = event->commitString();
    const QTextCursor cursor = textCursor();
    // Preedit text alone changes nothing in the document, unless there is a selection, which the
    // start of a composition removes.
    const bool takesInput = !commit.isEmpty() || event->replacementLength() > 0 ||
                            (!event->preeditString().isEmpty() && cursor.hasSelection());
    QTextCursor group(document());
    bool notifies = false;
    if (takesInput) {
        // The selection goes first; the replacement range is relative to the caret after it.
        int start = cursor.selectionStart();
        int end = cursor.selectionEnd();
        if (event->replacementLength() > 0) {
            const int replaceStart = start + event->replacementStart();
            const int replaceEnd = replaceStart + event->replacementLength();
            const int removed = end - start;
            // Translates the replacement range to positions before the selection is removed. With
            // a selection 5 to 8, start -2 and length 4 give 3 to 7 after the removal. The 3
            // stays, the 7 lies past the caret and becomes 10, so the owner hears of 3 to 10:
            // three selected and four replaced characters.
            const int from = replaceStart < start ? replaceStart : replaceStart + removed;
            const int to = replaceEnd <= start ? replaceEnd : replaceEnd + removed;
            // Keeps a range the input method gives beyond the text within it; the final block end
            // cannot be removed.
            start = std::max(0, std::min(start, from));
            end = std::min(document()->characterCount() - 1, std::max(end, to));
        }
        notifies = end > start || isInsideMention(start);
        if (notifies) {
            group.beginEditBlock();
        }
        aboutToEdit(start, end);
        if (commit == QLatin1String("@") && m_mentionMembersCompleteBlock) {
            m_mentionMembersCompleteBlock(this, start, end - start);
        }
        if (cursor.hasSelection()) {
            QTextCursor replaced = textCursor();
            replaced.removeSelectedText();
            setTextCursor(replaced);
        }
        dropMarkFromTypingFormat();
    }
    QBTextView::inputMethodEvent(event);
    if (notifies) {
        group.endEditBlock();
        ensureCursorVisible();
    }
    m_composing = !event->preeditString().isEmpty();
    // A composition also ends here when it is cancelled without a commit. The timer lets
    // keyPressEvent() recognise the Return that ended it.
    if (wasComposing && !m_composing) {
        m_compositionJustEnded = true;
        m_compositionEnded.start();
    }
}

// MARK: - Mouse, menu and drag

void QBInputTextView::mousePressEvent(QMouseEvent* event) {
    // Read before the base class handles the press, which may clear the selection. Only a press on
    // the selected text can become a drag.
    const QTextCursor cursor = textCursor();
    m_mightStartDrag = false;
    if (event->button() == Qt::LeftButton && cursor.hasSelection()) {
        const int position = cursorForPosition(event->position().toPoint()).position();
        m_mightStartDrag = position >= cursor.selectionStart() && position < cursor.selectionEnd();
        m_dragStartPosition = event->position().toPoint();
    }
    QBTextView::mousePressEvent(event);
}

void QBInputTextView::mouseMoveEvent(QMouseEvent* event) {
    if (m_mightStartDrag && event->buttons().testFlag(Qt::LeftButton) &&
        (event->position().toPoint() - m_dragStartPosition).manhattanLength() >
            QApplication::startDragDistance()) {
        // A selection dragged out is copied, never moved: moving would remove text (and the
        // mentions in it) behind the owner's back.
        m_mightStartDrag = false;
        auto* drag = new QDrag(this);
        drag->setMimeData(createMimeDataFromSelection());
        drag->exec(Qt::CopyAction, Qt::CopyAction);
        return;
    }
    QBTextView::mouseMoveEvent(event);
}

void QBInputTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    if (menu == nullptr) {
        return;
    }
    // The removing actions go through this view so the owner hears of them first.
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-cut")) {
            // The standard actions are known by the object names Qt gives them. The old
            // connections must go first, or the action would run twice, once without the owner
            // hearing of it.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { cut(); });
        } else if (name == QLatin1String("edit-paste")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { paste(); });
        } else if (name == QLatin1String("edit-delete")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { removeSelection(); });
        }
    }
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Only local files are welcome; dragged text is refused, including this view's own selection.
void QBInputTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (!isReadOnly() && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void QBInputTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (!isReadOnly() && !localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void QBInputTextView::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
}

// Goes by the name's last extension, ignoring case, and never opens the file. A file with a
// picture's name may therefore still fail to decode later.
bool QBInputTextView::isPicturePath(const QString& path) {
    const QString extension = QFileInfo(path).suffix();
    return !extension.isEmpty() && kPictureExtensions.contains(extension, Qt::CaseInsensitive);
}

void QBInputTextView::dropEvent(QDropEvent* event) {
    const QStringList paths = localFiles(event->mimeData());
    if (isReadOnly() || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    handOverFiles(paths);
}

// All or nothing: each kind present is asked about once, before the first file is handed over. For
// two pictures and a document, a refusal of either kind means none of the three is passed on.
void QBInputTextView::handOverFiles(const QStringList& paths) {
    bool images = false;
    bool files = false;
    for (const QString& path : paths) {
        const bool image = isPicturePath(path);
        images = images || image;
        files = files || !image;
    }
    if ((images && !mayTake(true)) || (files && !mayTake(false))) {
        return;
    }
    for (const QString& path : paths) {
        if (!m_fileHandleBlock) {
            break;
        }
        m_fileHandleBlock(fileUrl(path));
    }
}

// MARK: - Paste

bool QBInputTextView::mayTake(bool isImage) {
    return !m_canTakeAttachmentBlock || m_canTakeAttachmentBlock(isImage);
}

void QBInputTextView::paste() {
    insertFromMimeData(QApplication::clipboard()->mimeData());
}

bool QBInputTextView::canInsertFromMimeData(const QMimeData* source) const {
    if (source == nullptr || isReadOnly()) {
        return false;
    }
    return source->hasText() || source->hasHtml() || hasPicture(source) ||
           !localFiles(source).isEmpty();
}

void QBInputTextView::insertFromMimeData(const QMimeData* source) {
    if (source == nullptr || isReadOnly()) {
        return;
    }
    takeMimeData(source);
    ensureCursorVisible();
}

// Text containing emoji names wins over files; otherwise local files are taken, and only without
// them come text and picture. Files leave early because they have their own way in through
// takePastedFiles().
void QBInputTextView::takeMimeData(const QMimeData* source) {
    const QString text = source->hasText() ? source->text() : QString();
    const bool textWithEmoji =
        !isBlank(text) && !QBIMUtility::fetchAllEmojiNamesWithText(text).isEmpty();
    if (!textWithEmoji) {
        const QStringList paths = localFiles(source);
        if (!paths.isEmpty()) {
            takePastedFiles(paths);
            return;
        }
    }
    // A picture comes after the text it was copied with; either goes in without the other when
    // that one is missing or refused.
    QImage picture;
    if (hasPicture(source) && mayTake(true)) {
        picture = imageOfMimeData(source);
    }
    QString plain = text;
    // HTML is a fallback for data with neither plain text nor a picture; beside a picture it is
    // ignored.
    if (plain.isEmpty() && source->hasHtml() && !hasPicture(source)) {
        plain = textOfHtml(source->html());
    }
    plain = normalizedLineBreaks(plain);
    // Blank text beside a picture is dropped, but blank text pasted alone is kept, so spaces and
    // line breaks can be pasted.
    if (hasPicture(source) && isBlank(plain)) {
        plain.clear();
    }
    // Checked before the edit begins, so a paste that yields nothing leaves the selection in place
    // and the owner undisturbed.
    if (plain.isEmpty() && picture.isNull()) {
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    aboutToEdit(cursor.selectionStart(), cursor.selectionEnd());
    cursor.removeSelectedText();
    if (!plain.isEmpty()) {
        insertPlainText(cursor, plain, textWithEmoji);
    }
    if (!picture.isNull()) {
        insertPicture(cursor, picture);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(plainFormat());
}

// Only a paste made up entirely of pictures goes into the text. The result is false just when the
// owner refuses the pictures, in which case nothing has changed.
bool QBInputTextView::takePastedFiles(const QStringList& paths) {
    const bool onlyPictures = std::all_of(paths.begin(), paths.end(), isPicturePath);
    if (!onlyPictures) {
        // Pictures and other files go to the owner, every one of them, as a drop's do.
        handOverFiles(paths);
        return true;
    }
    if (!mayTake(true)) {
        return false;
    }
    // The pictures replace the selection once they are read; the text waits for no file.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    aboutToEdit(cursor.selectionStart(), cursor.selectionEnd());
    cursor.removeSelectedText();
    cursor.endEditBlock();
    setTextCursor(cursor);
    // One cursor is shared by all files of this paste. It moves with the user's edits and past
    // each picture inserted, so the next lands behind the one before.
    const auto insertion = std::make_shared<QTextCursor>(cursor);
    for (const QString& path : paths) {
        // Each id has to differ from 0, which elsewhere means "already read" or "no read running".
        m_waitingPictures.append(WaitingPicture{++m_lastPictureId, path, insertion});
    }
    readNextPastedPicture();
    return true;
}

// The reader runs on a pool thread, so it must not touch widgets. An empty one brings back the
// normal decoder.
void QBInputTextView::setPictureReaderForTesting(PictureReader reader) {
    m_pictureReader = std::move(reader);
}

void QBInputTextView::readNextPastedPicture() {
    // A read is running; pastedPictureRead() calls this again when it ends, which keeps the chain
    // going.
    if (m_readingId != 0) {
        return;
    }
    // One at a time: a paste of many large pictures keeps one pool thread busy, not all of
    // them, and the first is shown without waiting for the others. Those a send took go first.
    quint64 id = 0;
    QString path;
    for (const SentPicture& sent : std::as_const(m_sentPictures)) {
        if (sent.id != 0) {
            id = sent.id;
            path = sent.path;
            break;
        }
    }
    if (id == 0 && !m_waitingPictures.isEmpty()) {
        id = m_waitingPictures.first().id;
        path = m_waitingPictures.first().path;
    }
    if (id == 0) {
        return;
    }
    m_readingId = id;
    // The reader is copied into the task, so the pool thread does not read the view's members. The
    // weak pointer is only tested back on the main thread, as the view may have died in the
    // meantime.
    PictureReader reader = m_pictureReader ? m_pictureReader : [](const QString& file) {
        return QBImageDecoder::decodeFile(file).image;
    };
    const QPointer<QBInputTextView> self(this);
    QBBackground::startOnPool([self, id, path, reader = std::move(reader)] {
        const QImage image = reader(path);
        QBMainThread::runOnMain([self, id, image] {
            if (self) {
                self->pastedPictureRead(id, image);
            }
        });
    });
}

// Finds out by id where the picture belongs now: to a send, to the head of the waiting list, or
// nowhere if it was dropped while being read. In each case the next read is started.
void QBInputTextView::pastedPictureRead(quint64 id, const QImage& image) {
    if (id == m_readingId) {
        m_readingId = 0;
    }
    const auto sent = std::find_if(m_sentPictures.begin(), m_sentPictures.end(),
                                   [id](const SentPicture& picture) { return picture.id == id; });
    if (sent != m_sentPictures.end()) {
        // Marks it as read even if the image is null; deliverSentPictures() then reports it in its
        // turn instead of holding up those behind it.
        sent->id = 0;
        sent->image = image;
        deliverSentPictures();
    } else if (!m_waitingPictures.isEmpty() && m_waitingPictures.first().id == id) {
        const WaitingPicture read = m_waitingPictures.takeFirst();
        if (image.isNull()) {
            // Named like a picture, it does not read as one: said, not silently left out.
            if (m_unreadablePictureBlock) {
                m_unreadablePictureBlock(read.path);
            }
        } else {
            QTextCursor& cursor = *read.insertion;
            cursor.beginEditBlock();
            insertPicture(cursor, image);
            cursor.endEditBlock();
            ensureCursorVisible();
        }
    }
    readNextPastedPicture();
}

void QBInputTextView::dropWaitingPictures() {
    // The picture being read is thrown away when it arrives: it is found nowhere.
    m_waitingPictures.clear();
}

// Copy, cut and dragging out all take their data from here. The caller takes ownership of the
// result.
QMimeData* QBInputTextView::createMimeDataFromSelection() const {
    // What leaves the view is plain text: emoji as their tokens, pictures left out.
    auto* data = new QMimeData;
    const QTextCursor cursor = textCursor();
    data->setText(
        QBIMEmojiText::textInRange(document(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

// MARK: - Inserting

void QBInputTextView::insertPlainText(QTextCursor& cursor, const QString& text, bool withEmoji) {
    QBIMEmojiText::insertText(cursor, text, plainFormat(), withEmoji);
}

void QBInputTextView::insertPicture(QTextCursor& cursor, const QImage& image) {
    // The serial makes the name unique within the document. The same name leads to the small
    // preview in the document's resources and to the full picture in m_pictures.
    const QUrl name(kPictureScheme + QLatin1Char(':') + QString::number(++m_pictureSerial));
    // Shown as a preview, the whole picture kept for sending.
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const double margin = 2 * document()->documentMargin();
    // Pixels are turned into logical size first: an 800 by 600 image with ratio 2 counts as 400 by
    // 300. The margin is taken off for both sides.
    const QSizeF size =
        previewSize(QSizeF(image.size()) / ratio,
                    QSizeF(viewport()->width() - margin, viewport()->height() - margin),
                    QFontMetrics(plainFormat().font()).descent());
    // Drawn from a pixmap of the shown size: a picture resource would be converted and scaled
    // on every paint.
    const double screenRatio = devicePixelRatioF();
    // Scaled to the pixels of the screen so it stays sharp on dense displays. At least 1 by 1 is
    // asked for, since a very thin picture could round to zero and give a null pixmap.
    QPixmap shown =
        QPixmap::fromImage(image.scaled((size * screenRatio).toSize().expandedTo({1, 1}),
                                        Qt::KeepAspectRatio, Qt::SmoothTransformation));
    shown.setDevicePixelRatio(screenRatio);
    document()->addResource(QTextDocument::ImageResource, name, shown);
    m_pictures.insert(name.toString(), image);
    QTextImageFormat format;
    // Merging the plain format gives the picture the text's font and no mention mark, even when it
    // is inserted beside a mention.
    format.merge(plainFormat());
    format.setName(name.toString());
    format.setWidth(size.width());
    format.setHeight(size.height());
    cursor.insertImage(format);
}

QSizeF QBInputTextView::previewSize(const QSizeF& picture, const QSizeF& textArea,
                                    int lineDescent) {
    if (picture.isEmpty()) {
        return {1, 1};
    }
    // The picture sits on the line's baseline: the descent below it is part of its line.
    const double roomHigh = textArea.height() - lineDescent - 2;
    // The minimum height wins over the room there is, so in a very low input the preview may be
    // taller than the view, which then scrolls.
    const double high =
        std::max<double>(kMinPictureHeight, std::min<double>(kMaxPictureHeight, roomHigh));
    const double wide = std::max(40.0, std::min<double>(kMaxPictureWidth, textArea.width() - 2));
    // A picture that fits is never enlarged. A larger one keeps its proportions: with room for 200
    // by 150, a 400 by 100 picture becomes 200 by 50.
    if (picture.width() <= wide && picture.height() <= high) {
        return picture;
    }
    return picture.scaled(QSizeF(wide, high), Qt::KeepAspectRatio);
}

// Previews added with addResource() are found in the document before this is asked, so pasted
// pictures need no case here.
QVariant QBInputTextView::loadResource(int type, const QUrl& name) {
    // Nothing but emoji is ever loaded: no files, no network.
    return QBIMEmojiText::emojiResource(type, name);
}
