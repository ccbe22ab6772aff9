#include "foundation/QBLinkPolicy.h"

#include <algorithm>

#include "foundation/QBString.h"

namespace {

const QLatin1String kMailScheme("mailto");

// Where the first of the characters is in the text; the text's size when none is.
qsizetype firstOf(QStringView text, QStringView characters) {
    const auto at =
        std::find_if(text.begin(), text.end(), [&](QChar c) { return characters.contains(c); });
    return at - text.begin();
}

QString decoded(QStringView encoded) {
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

// Every character but the unreserved ones (and those given) percent-encoded, so that no mail
// program reads a separator inside a value.
QString encoded(const QString& text, const QByteArray& kept = {}) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, kept));
}

QStringList addresses(const QString& list) {
    QStringList kept;
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = item.trimmed();
        if (!address.isEmpty()) {
            kept.append(address);
        }
    }
    return kept;
}

QString encodedAddresses(const QString& list) {
    QStringList written;
    for (const QString& address : addresses(list)) {
        written.append(encoded(address, QByteArrayLiteral("@+")));
    }
    return written.join(QLatin1Char(','));
}

}  // namespace

bool QBLinkPolicy::isAddressList(const QString& text) {
    const QStringList list = addresses(text);
    return !list.isEmpty() && std::all_of(list.begin(), list.end(), QBString::isEmail);
}

bool QBLinkPolicy::canOpen(const QUrl& url) {
    return !opened(url).isEmpty();
}

QUrl QBLinkPolicy::opened(const QUrl& url) {
    if (!url.isValid() || url.toString().size() > kMaxLinkLength) {
        return QUrl();
    }
    if (QBString::isWebAddress(url)) {
        return url;
    }
    if (url.scheme().compare(kMailScheme, Qt::CaseInsensitive) == 0) {
        return openedMail(url);
    }
    return QUrl();
}

QUrl QBLinkPolicy::openedMail(const QUrl& url) {
    // The address as written, with its fields (a fragment is no part of a mail address).
    QString written = url.path(QUrl::FullyEncoded);
    if (url.hasQuery()) {
        written += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    }
    // The recipients end at the first "?", "&" or ";": mail programs read fields after any of
    // them, and some decode the recipients before they look, so the same holds once decoded.
    const QStringView separators = u"?&;";
    const qsizetype recipientsEnd = firstOf(written, separators);
    QString recipients = decoded(QStringView(written).left(recipientsEnd));
    recipients.truncate(firstOf(recipients, separators));
    if (!isAddressList(recipients)) {
        return QUrl();
    }

    // After a ";" come parameters of the address, never fields: they go, up to a "?".
    qsizetype fieldsStart = recipientsEnd + 1;
    if (recipientsEnd < written.size() && written.at(recipientsEnd) == QLatin1Char(';')) {
        const qsizetype query = written.indexOf(QLatin1Char('?'), recipientsEnd);
        fieldsStart = query < 0 ? written.size() : query + 1;
    }
    QStringList kept;
    const QString fields = written.mid(fieldsStart);
    for (const QString& item : fields.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString name = decoded(QStringView(item).left(equals < 0 ? item.size() : equals));
        const QString field = name.trimmed().toLower();
        const QString value = equals < 0 ? QString() : decoded(QStringView(item).mid(equals + 1));
        if (!kMailFields.contains(field)) {
            continue;
        }
        if (kMailRecipientFields.contains(field)) {
            if (isAddressList(value)) {
                kept.append(name.trimmed() + QLatin1Char('=') + encodedAddresses(value));
            }
            continue;
        }
        kept.append(name.trimmed() + QLatin1Char('=') + encoded(value));
    }
    QString opened = QStringLiteral("mailto:") + encodedAddresses(recipients);
    if (!kept.isEmpty()) {
        opened += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    }
    return QUrl::fromEncoded(opened.toUtf8(), QUrl::StrictMode);
}
