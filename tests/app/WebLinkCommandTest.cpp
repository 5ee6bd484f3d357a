#include "app/notes/WebLinkCommand.h"

#include <gtest/gtest.h>

TEST(WebLinkCommandTest, OptionTextBecomesArgumentsBeforeTheLinkGoesIn)
{
    const QString link = QStringLiteral("https://host/shard/s1/nl/1/g?title=a%20b&x=1;rm -rf ~");
    struct {
        const char *Name;
        QString Option;
        QStringList Expected;
    } cases[] = {
        {"empty option", "", {link}},
        {"blank option", "   ", {link}},
        {"option without marker", "-new", {"-new", link}},
        {"marker twice", "--a=%WEBLINK% %WEBLINK%", {"--a=" + link, link}},
        {"quoted words stay one", "\"--profile=My Work\" %WEBLINK%", {"--profile=My Work", link}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const auto command = WebLinkCommandFor(" /usr/bin/browser ", c.Option, link);
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->Program, "/usr/bin/browser");
        EXPECT_EQ(command->Arguments, c.Expected);
    }
    EXPECT_FALSE(WebLinkCommandFor("  ", "-new", link).has_value());
}
