#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What a link someone else wrote may hand to the desktop's browser or mail program. Only web
// addresses (http, https, with a host) and mail addresses open. A mail address is taken apart
// and written again: its recipients must be valid addresses, and only the fields that fill in
// a new message stay (a mail program would attach the files an "attach" field names). A link
// longer than any row lays out whole never opens: the person could not have seen where it goes.
class QBLinkPolicy {
public:
    // As long as the longest text a message row lays out.
    static constexpr qsizetype kMaxLinkLength = 8000;
    // The fields of a mail address that only fill in a new message (compared in lower case).
    static inline const QStringList kMailFields{QStringLiteral("to"), QStringLiteral("cc"),
                                                QStringLiteral("bcc"), QStringLiteral("subject"),
                                                QStringLiteral("body")};
    // Of those, the fields that name recipients: each must be a list of valid addresses.
    static inline const QStringList kMailRecipientFields{QStringLiteral("to"), QStringLiteral("cc"),
                                                         QStringLiteral("bcc")};

    QBLinkPolicy() = delete;

    // Whether the link may open at all: a web address, or a mail address with recipients.
    static bool canOpen(const QUrl& url);
    // What a click on the link hands to the desktop: a web address as it is; a mail address as
    // its valid recipients and allowed fields only; empty for a link that does not open.
    static QUrl opened(const QUrl& url);
    // Whether the text is a list of one or more valid mail addresses, separated by commas.
    static bool isAddressList(const QString& text);

private:
    static QUrl openedMail(const QUrl& url);
};
