// The sender tab announces how many messages the ranking samples; the number must be the one
// the service really uses.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "mail/imap_service.h"
#include "text/translations.h"

TEST(SenderRankingDepth, AnalyzingTextNamesTheSampledNumberInEveryLanguage) {
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    for (const auto& flag : translations::LANG_FLAGS) {
        const QString text = translations::t(flag.code, u"sender_analyzing");
        QStringList numbers;
        for (const QRegularExpressionMatch& m : number.globalMatch(text)) {
            numbers.append(m.captured());
        }
        EXPECT_EQ(numbers, QStringList{QString::number(imap_service::TOP_SENDERS_SCAN)})
            << flag.code.toString().toStdString() << ": " << text.toStdString();
    }
}
