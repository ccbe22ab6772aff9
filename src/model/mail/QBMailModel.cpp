/*
 * Compares mails in two ways and splits address text. operator== decides by ids whether two models
 * stand for the same mail, while isEqualToDraftModel ignores ids and compares the contents of a
 * draft: recipients, SMS numbers, subject, attachment mark and body. Its list checks ignore order,
 * and its text checks treat null and empty alike.
 */
#include "model/mail/QBMailModel.h"

#include <algorithm>

#include "foundation/QBString.h"

namespace {

// Same size, and every element of each list found in the other. Looking one way only would
// take {a, a} for {a, b}, and a draft that gained a recipient would look unchanged.
template <typename T>
bool sameElements(const QList<T>& first, const QList<T>& second) {
    if (first.size() != second.size()) {
        return false;
    }
    const auto allFoundIn = [](const QList<T>& elements, const QList<T>& in) {
        return std::all_of(elements.begin(), elements.end(),
                           [&in](const T& element) { return in.contains(element); });
    };
    return allFoundIn(first, second) && allFoundIn(second, first);
}

}  // namespace

bool QBMailModel::operator==(const QBMailModel& other) const {
    if (this == &other) {
        return true;
    }
    // A uid of 0 identifies no record, so it must not match another 0; such mails are compared by
    // folder and message UID instead.
    if (m_uid != 0 && m_uid == other.m_uid) {
        return true;
    }
    return m_boxId == other.m_boxId && m_messageUid == other.m_messageUid;
}

QStringList QBMailModel::emailArrayFromString(const QString& text) {
    // Pieces are neither trimmed nor dropped when empty: "a,,b" gives three elements, and an empty
    // text gives a list of one empty element.
    if (text.contains(u',')) {
        return text.split(u',');
    }
    return {text};
}

bool QBMailModel::isEqualToDraftModel(const QBMailModel& other) const {
    if (this == &other) {
        return true;
    }
    // The chain stops at the first difference, so the bodies are trimmed and compared only when
    // everything else matches.
    return isAddressEqual(m_to, other.m_to) && isAddressEqual(m_cc, other.m_cc) &&
           isAddressEqual(m_bcc, other.m_bcc) &&
           isSmsNumberEqual(m_smsNumbers, other.m_smsNumbers) &&
           objEqualTo(m_subject, other.m_subject) && m_hasAttachment == other.m_hasAttachment &&
           isMessageContentEqual(m_messageContentString, other.m_messageContentString);
}

bool QBMailModel::objEqualTo(const QString& first, const QString& second) {
    if (first.isEmpty() && second.isEmpty()) {
        return true;
    }
    return !first.isNull() && !second.isNull() && first == second;
}

bool QBMailModel::isMessageContentEqual(const QString& first, const QString& second) {
    // Both bodies pass through qb_trim first, so whatever it strips does not count as a change.
    if (objEqualTo(contentTrimWith(first), contentTrimWith(second))) {
        return true;
    }
    return isEmptyString(first) && isEmptyString(second);
}

QString QBMailModel::contentTrimWith(const QString& text) {
    return QBString::qb_trim(text);
}

bool QBMailModel::isEmptyString(const QString& text) {
    return text.isEmpty();
}

bool QBMailModel::isAddressEqual(const QList<QBMailAddress>& first,
                                 const QList<QBMailAddress>& second) {
    return sameElements(first, second);
}

bool QBMailModel::isSmsNumberEqual(const QList<QBSMSNumber>& first,
                                   const QList<QBSMSNumber>& second) {
    return sameElements(first, second);
}
