#include "app/StartUp.h"

#include <gtest/gtest.h>

TEST(StartUpTest, ChoosesTopicAndLinesOfALaterStart)
{
    using startup::AccountTopic;
    using startup::MainTopic;
    const QString url = "dralmoxensorvanel://oauth?oauth_token=x";
    const struct {
        QStringList Args;
        THandOver Expected;
    } cases[] = {
        {{}, {MainTopic, {QString()}}},
        {{"/t"}, {MainTopic, {"/t"}}},
        {{url}, {AccountTopic, {url}}},
        {{url, "more"}, {MainTopic, {url, "more"}}},
        {{"DralmoxenSorvanel://oauth"}, {MainTopic, {"DralmoxenSorvanel://oauth"}}}, // letter case counts
        {{" " + url}, {MainTopic, {" " + url}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(startup::ChooseHandOver(c.Args), c.Expected) << c.Args.join(' ').toStdString();
}
