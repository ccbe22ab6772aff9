// What a link someone else wrote may open: web and mail addresses only, a mail address as its
// valid recipients and the fields of a new message, and nothing longer than a row shows.

#include <gtest/gtest.h>

#include "foundation/QBLinkPolicy.h"

TEST(QBLinkPolicyTest, OnlyWebAndMailLinksOpen) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"http://example.com/a", true},
        {"https://example.com/a?b=c#d", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:carol@example.org", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ftp://example.com/x", false},
        {"quillbox-internal:open", false},
        {"smb://server/share", false},
        {"http://", false},
        {"mailto:", false},
        {"mailto:not-an-address", false},
        {"mailto:carol@example.org,not-an-address", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QBLinkPolicy::canOpen(QUrl(QString::fromLatin1(c.url))), c.opens);
    }
}

TEST(QBLinkPolicyTest, AMailLinkKeepsValidRecipientsAndTheFieldsOfANewMessageOnly) {
    struct Case {
        const char* url;
        const char* opened;  // empty: not opened
    };
    const Case cases[] = {
        {"mailto:carol@example.org", "mailto:carol@example.org"},
        {"mailto:carol@example.org?attach=/etc/passwd", "mailto:carol@example.org"},
        {"mailto:carol@example.org?ATTACH=/etc/passwd", "mailto:carol@example.org"},
        {"mailto:carol@example.org?Attachment=file:///home/me/.ssh/id_rsa",
         "mailto:carol@example.org"},
        {"mailto:carol@example.org?%61ttach=/etc/passwd", "mailto:carol@example.org"},
        {"mailto:carol@example.org?subject=Hi&attach=/etc/passwd&body=see%20this",
         "mailto:carol@example.org?subject=Hi&body=see%20this"},
        {"mailto:carol@example.org?cc=dave@example.org&attachment=~/x&attachment=/y",
         "mailto:carol@example.org?cc=dave@example.org"},
        {"MAILTO:carol@example.org?Subject=a&Bcc=e@example.org",
         "mailto:carol@example.org?Subject=a&Bcc=e@example.org"},
        {"https://example.com/a?attach=x", "https://example.com/a?attach=x"},
        {"file:///etc/passwd", ""},
        {"mailto:?attach=/etc/passwd", ""},
        // Parameters after a ";" belong to no field: they go, the fields after a "?" stay.
        {"mailto:x@demo.example.com;attach=/etc/passwd?body=b", "mailto:x@demo.example.com?body=b"},
        {"mailto:x@demo.example.com;attach=/etc/passwd", "mailto:x@demo.example.com"},
        {"mailto:x@demo.example.com;x=1&attach=/etc/passwd?subject=Hi&attach=/y",
         "mailto:x@demo.example.com?subject=Hi"},
        {"mailto:x@demo.example.com%3Battach=/etc/passwd", "mailto:x@demo.example.com"},
        // Fields after an "&" with no "?": a mail program reads them all the same.
        {"mailto:x@evil.example&attach=/etc/passwd", "mailto:x@evil.example"},
        {"mailto:x@evil.example&subject=Hi&attach=/etc/passwd&body=b",
         "mailto:x@evil.example?subject=Hi&body=b"},
        {"mailto:x@evil.example&attach=/etc/passwd?subject=Hi", "mailto:x@evil.example"},
        {"mailto:x@evil.example&ATTACHMENT=file:///home/me/.ssh/id_rsa", "mailto:x@evil.example"},
        // The same, written percent-encoded in the address.
        {"mailto:x@evil.example%26attach=/etc/passwd", "mailto:x@evil.example"},
        {"mailto:x@evil.example%3fattach=/etc/passwd", "mailto:x@evil.example"},
        {"mailto:x@evil.example#attach=/etc/passwd", "mailto:x@evil.example"},
        {"mailto:&attach=/etc/passwd", ""},
        {"mailto:%26attach=/etc/passwd", ""},
        // Recipients: one or more valid addresses, or nothing opens.
        {"mailto:carol@example.org,dave@example.org", "mailto:carol@example.org,dave@example.org"},
        {"mailto:carol@example.org,%20dave@example.org?subject=x",
         "mailto:carol@example.org,dave@example.org?subject=x"},
        {"mailto:carol@example.org,/etc/passwd", ""},
        {"mailto:carol", ""},
        {"mailto:%2Fetc%2Fpasswd", ""},
        {"mailto:carol@example.org%20--attach", ""},
        // Recipient fields hold valid addresses or go.
        {"mailto:carol@example.org?cc=/etc/passwd&bcc=e@example.org",
         "mailto:carol@example.org?bcc=e@example.org"},
        {"mailto:carol@example.org?to=dave@example.org,x", "mailto:carol@example.org"},
        // Other fields go, whatever they are called.
        {"mailto:carol@example.org?in-reply-to=%3Cid%40x%3E&X-Header=1&body=b",
         "mailto:carol@example.org?body=b"},
        // A value keeps no separator a mail program could read as the start of another field.
        {"mailto:carol@example.org?body=a%26attach%3D%2Fetc%2Fpasswd",
         "mailto:carol@example.org?body=a%26attach%3D%2Fetc%2Fpasswd"},
        {"mailto:carol@example.org?subject=%E4%BC%9A%E8%AE%AE%20Q%26A",
         "mailto:carol@example.org?subject=%E4%BC%9A%E8%AE%AE%20Q%26A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl opened = QBLinkPolicy::opened(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(opened.toString(QUrl::FullyEncoded), QString::fromLatin1(c.opened));
    }
}

TEST(QBLinkPolicyTest, ALinkLongerThanARowShowsNeverOpens) {
    const QString base = QStringLiteral("https://example.com/");
    struct Case {
        const char* name;
        QString url;
        bool opens;
    };
    const Case cases[] = {
        {"at the bound", base + QString(QBLinkPolicy::kMaxLinkLength - base.size(), u'a'), true},
        {"one past the bound", base + QString(QBLinkPolicy::kMaxLinkLength - base.size() + 1, u'a'),
         false},
        {"100 KB", base + QString(100'000, u'a'), false},
        {"a 100 KB mail body",
         QStringLiteral("mailto:carol@example.org?body=") + QString(100'000, u'b'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url(c.url);
        EXPECT_EQ(QBLinkPolicy::canOpen(url), c.opens);
        EXPECT_EQ(QBLinkPolicy::opened(url), c.opens ? url : QUrl());
    }
}
