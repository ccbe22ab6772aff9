#include <gtest/gtest.h>

#include "foundation/QBString.h"

TEST(QBStringTest, MailDomain) { EXPECT_EQ(QBString::mailDomain(QStringLiteral("a@b@c")), QStringLiteral("c")); }
