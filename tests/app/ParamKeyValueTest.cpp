/*
 * Checks how TParamKeyValue looks up command-line switches: whole and prefix matches, values after
 * "=", and the arguments that follow a switch. Case folding is ASCII-only.
 */
#include "app/ParamKeyValue.h"

#include <gtest/gtest.h>

TEST(ParamKeyValueTest, LooksUpSwitchesAsciiCaseInsensitive)
{
    const TParamKeyValue p({"/U=12", "/nb", "/Work", "/t", "a", "b", "/a", "x", "/T", "/Ü"});
    EXPECT_TRUE(p.KeyExists("/u=12", false));
    EXPECT_FALSE(p.KeyExists("/u", false));
    EXPECT_TRUE(p.KeyExists("/u", true));
    EXPECT_EQ(p.KeyValue("/u", "0", "="), "12");
    EXPECT_EQ(p.KeyValue("/x", "0", "="), "0");
    // A notebook name is taken even when it begins with "/".
    EXPECT_EQ(p.KeyNextValue("/nb"), "/Work");
    // "/Ü" is the last argument, so nothing follows it.
    EXPECT_EQ(p.KeyNextValue("/Ü"), "");
    EXPECT_EQ(p.KeyNextValue("/missing"), "");
    // "/t" takes "a" and "b" and stops at "/a", the next argument with the given prefix.
    EXPECT_EQ(p.KeyNextValues("/t", "/"), QStringList({"a", "b"}));
    EXPECT_EQ(p.KeyNextValues("/a", "/"), QStringList({"x"}));
    EXPECT_TRUE(p.KeyNextValues("/missing", "/").isEmpty());
    // Only A to Z fold: other letters compare by code unit.
    EXPECT_TRUE(p.KeyExists("/Ü", false));
    EXPECT_FALSE(p.KeyExists("/ü", false));
}

TEST(ParamKeyValueTest, ValueMayBeEmptyAndUserIdWordNeedsDelimiter)
{
    const TParamKeyValue p({"/u", "/u="});
    // The bare "/u" is passed over; "/u=" matches with an empty value, which wins over the
    // default.
    EXPECT_EQ(p.KeyValue("/u", "0", "="), "");
    const TParamKeyValue q({"/u", "12"});
    EXPECT_EQ(q.KeyValue("/u", "0", "="), "0");
}
