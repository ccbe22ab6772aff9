#pragma once

#include <QString>
#include <QStringList>

// A mail subject with its reply or forward prefix recognised: "Re: Fwd: Hello" is a reply
// whose real subject is " Hello". Prefix words are compared exactly (case-sensitive), and only
// the ASCII colon separates them.
class QBMailSubject {
public:
    QBMailSubject() = default;
    explicit QBMailSubject(const QString& subject);

    // Keeps the subject and parses it again.
    void parseSubject(const QString& subject);
    // The pieces of a subject split at ":", without those that are a reply or forward word
    // once trimmed, joined again with ":" as they stand.
    static QString parseOriginalSubjectWithWords(const QStringList& words);
    static const QStringList& replyWords();
    static const QStringList& forwardWords();

    bool isReply() const { return m_isReply; }
    bool isFoward() const { return m_isFoward; }
    // The subject without its prefix words; the whole subject when it has none.
    const QString& realSubject() const { return m_realSubject; }
    // The subject as given.
    const QString& subject() const { return m_subject; }

private:
    bool m_isReply = false;
    bool m_isFoward = false;
    QString m_realSubject;
    QString m_subject;
};
