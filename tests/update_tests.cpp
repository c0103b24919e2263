#include <gtest/gtest.h>

#include "update/DownloadAddress.h"
#include "update/TextBetween.h"

namespace {

TEST(TextBetween, CutsStrictlyBetweenTheMarkers) {
    EXPECT_EQ(TextBetween("x首1</p><p>第一条</p><p>尾1y", "首1</p><p>", "</p><p>尾1"), "第一条");
    // Touching markers give the empty text; the value may span lines.
    EXPECT_EQ(TextBetween("首1</p><p></p><p>尾1", "首1</p><p>", "</p><p>尾1"), "");
    EXPECT_EQ(TextBetween("地址</p><p>a\r\nb</p><p>地址", "地址</p><p>", "</p><p>地址"), "a\r\nb");
}

TEST(TextBetween, MissingMarkersGiveTheEmptyText) {
    EXPECT_EQ(TextBetween("当前版本号为</p><p>2.5.3.1025", "当前版本号为</p><p>", "</p><p>需要更新"), "");
    EXPECT_EQ(TextBetween("2.5.3.1025</p><p>需要更新", "当前版本号为</p><p>", "</p><p>需要更新"), "");
    EXPECT_EQ(TextBetween("", "a", "b"), "");
}

TEST(TextBetween, IgnoresTheCaseOfAsciiLettersUnlessAsked) {
    const Text page = "<html>当前版本号为</P><P>VelmoraV2.6</P><P>需要更新</html>";
    EXPECT_EQ(TextBetween(page, "当前版本号为</p><p>", "</p><p>需要更新"), "VelmoraV2.6");
    EXPECT_EQ(TextBetween(page, "当前版本号为</p><p>", "</p><p>需要更新", 0, true), "");
}

TEST(TextBetween, TakesTheFirstStartMarkerAndTheFirstEndAfterIt) {
    const Text page = "[a]one[b]two[a]three[b]";
    EXPECT_EQ(TextBetween(page, "[a]", "[b]"), "one");
    EXPECT_EQ(TextBetween(page, "[a]", "[b]", 5), "three");
    EXPECT_EQ(TextBetween("[b][a]x[b]", "[a]", "[b]"), "x");
}

TEST(TextBetween, QuoteWordStandsForADoubleQuote) {
    EXPECT_EQ(TextBetween("href=\"http://x/\" >", "href=#引号", "#引号"), "http://x/");
}

TEST(Utf8ToGbk, ConvertsThroughUtf16) {
    EXPECT_EQ(Utf8ToGbk("\xE8\x8B\xB1\xE9\x9B\x84"), "英雄");  // UTF-8 of 英雄
    EXPECT_EQ(Utf8ToGbk("VelmoraV2.5.3.1025"), "VelmoraV2.5.3.1025");
    EXPECT_EQ(Utf8ToGbk(""), "");
    // Thai ko kai has no GBK form: the default character stands for it.
    EXPECT_EQ(Utf8ToGbk("a\xE0\xB8\x81" "b"), "a?b");
}

TEST(DownloadAddress, NeedsAHostBetweenTheSchemeAndThePath) {
    for (const char* good : {"http://example.com/Velmora.zip", "HTTPS://dl.example.com:8080/v/Velmora.zip",
                             "http://user:secret@example.com/x", "http://127.0.0.1:18931/page", "http://[::1]/x",
                             "http://example.com", "http://example.com?x=1", "http://下载.example.com/x",
                             "http://a-b.example.com./x"})
        EXPECT_TRUE(IsDownloadAddress(good)) << good;
    for (const char* bad : {"", "Velmora.zip", "ftp://example.com/x", "http://", "http:///x", "http://@/Velmora.zip",
                            "http:// /x", "http://:80/x", "http://example.com:/x", "http://example.com:99999/x",
                            "http://exa mple.com/x", "http://a@b@example.com/x", "http://[::1/x", "http://.com/x",
                            "http://a..b/x", "http://user@/x", "http://example.com:8a/x", "http://<script>/x",
                            "javascript:http://example.com/"})
        EXPECT_FALSE(IsDownloadAddress(bad)) << bad;
}

}  // namespace
