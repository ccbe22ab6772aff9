/*
 * Recognises a reply or forward word in front of a subject's first colon and strips such words
 * from the subject. parseSubject() sets the flags from the first piece and, on a match, hands all
 * pieces to the static joiner.
 */
#include "model/mail/QBMailSubject.h"

#include "foundation/QBString.h"

namespace {

constexpr QChar kSeparator = u':';

bool isPrefixWord(const QString& piece) {
    const QString word = QBString::qb_trim(piece);
    return QBMailSubject::replyWords().contains(word) ||
           QBMailSubject::forwardWords().contains(word);
}

}  // namespace

QBMailSubject::QBMailSubject(const QString& subject) {
    parseSubject(subject);
}

void QBMailSubject::parseSubject(const QString& subject) {
    m_subject = subject;
    // An object can be parsed again, so the earlier result is cleared first; both early returns
    // then leave the whole subject as the real one.
    m_isReply = false;
    m_isFoward = false;
    m_realSubject = subject;
    if (!subject.contains(kSeparator)) {
        return;
    }
    const QStringList pieces = subject.split(kSeparator);
    const QString first = QBString::qb_trim(pieces.first());
    if (replyWords().contains(first)) {
        m_isReply = true;
    } else if (forwardWords().contains(first)) {
        m_isFoward = true;
    } else {
        return;
    }
    m_realSubject = parseOriginalSubjectWithWords(pieces);
}

QString QBMailSubject::parseOriginalSubjectWithWords(const QStringList& words) {
    QStringList kept;
    for (const QString& piece : words) {
        if (!isPrefixWord(piece)) {
            // The untrimmed piece is kept, and a prefix word is dropped wherever it stands: "Re:
            // a: Fw: b" gives " a: b".
            kept << piece;
        }
    }
    return kept.join(kSeparator);
}

const QStringList& QBMailSubject::replyWords() {
    static const QStringList kWords = {QStringLiteral("Re"),   QStringLiteral("Re all"),
                                       QStringLiteral("回复"), QStringLiteral("答复"),
                                       QStringLiteral("回覆"), QStringLiteral("答覆")};
    return kWords;
}

const QStringList& QBMailSubject::forwardWords() {
    static const QStringList kWords = {QStringLiteral("Fw"), QStringLiteral("Fwd"),
                                       QStringLiteral("转发"), QStringLiteral("轉發")};
    return kWords;
}
