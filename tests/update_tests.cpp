#include <gtest/gtest.h>

#include "runtime/Encoding.h"
#include "update/AnnouncementText.h"
#include "update/DownloadAddress.h"
#include "update/SignedAnnouncement.h"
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

// The address as the shell gets it: the page's UTF-8 through GBK to UTF-16.
std::wstring ShellForm(const std::string& utf8) { return GbkToWide(Utf8ToGbk(utf8)); }

DownloadPolicy MakersPolicy(bool allowHttp = false) {
    DownloadPolicy p;
    p.hosts = ParseHostList(L"Quorvane.com; 127.0.0.1");
    p.allowHttp = allowHttp;
    return p;
}

TEST(DownloadAddress, NeedsAHostBetweenTheSchemeAndThePath) {
    const DownloadPolicy policy = MakersPolicy(true);
    for (const char* good : {"http://quorvane.com/Velmora.zip", "HTTPS://dl.quorvane.com:8080/v/Velmora.zip",
                             "http://127.0.0.1:18931/page", "http://quorvane.com", "http://quorvane.com?x=1",
                             "http://a-b.quorvane.com./x"})
        EXPECT_TRUE(IsDownloadAddress(ShellForm(good), policy)) << good;
    for (const char* bad : {"", "Velmora.zip", "ftp://quorvane.com/x", "http://", "http:///x", "http://@/Velmora.zip",
                            "http:// /x", "http://:80/x", "http://quorvane.com:/x", "http://quorvane.com:99999/x",
                            "http://quor vane.com/x", "http://a@b@quorvane.com/x", "http://[::1/x", "http://.com/x",
                            "http://a..quorvane.com/x", "http://user@/x", "http://quorvane.com:8a/x",
                            "http://<script>/x", "javascript:http://quorvane.com/", "http://user:secret@quorvane.com/x",
                            "http://[::1]/x", "http://下载.quorvane.com/x"})
        EXPECT_FALSE(IsDownloadAddress(ShellForm(bad), policy)) << bad;
}

TEST(DownloadAddress, OnlyListedHostsAndTheirSubDomains) {
    const DownloadPolicy policy = MakersPolicy();
    for (const char* good : {"https://download.quorvane.com/Velmora-2.6.zip", "https://QUORVANE.com/x",
                             "HTTPS://Download.Quorvane.COM:8443/v/x.zip?x=1#part", "https://127.0.0.1:19250/d/x.zip",
                             "https://a.b.quorvane.com/x%22y"})
        EXPECT_TRUE(IsDownloadAddress(ShellForm(good), policy)) << good;
    for (const char* bad : {"https://evilquorvane.com/x", "https://quorvane.com.evil.example/x",
                            "https://example.com/x", "https://127.0.0.2/x", "https://x.127.0.0.1/x",
                            "https://localhost/x", "https://2130706433/x"})
        EXPECT_FALSE(IsDownloadAddress(ShellForm(bad), policy)) << bad;
    // Nothing listed, nothing opened.
    EXPECT_FALSE(IsDownloadAddress(L"https://quorvane.com/x", DownloadPolicy()));
}

TEST(DownloadAddress, HttpOnlyWhereTheMakerAllowsIt) {
    EXPECT_FALSE(IsDownloadAddress(L"http://download.quorvane.com/x.zip", MakersPolicy(false)));
    EXPECT_TRUE(IsDownloadAddress(L"http://download.quorvane.com/x.zip", MakersPolicy(true)));
    EXPECT_TRUE(IsDownloadAddress(L"https://download.quorvane.com/x.zip", MakersPolicy(false)));
}

// Each address a hostile page could announce, as UTF-8 on the page and as GBK
// bytes, refused after the conversion to what the shell would get.
TEST(DownloadAddress, RefusesEveryHostileAddressInEveryEncoding) {
    const std::string base = "https://download.quorvane.com/";
    const std::vector<std::string> hostile = {
        base + "\" --gpu-launcher=\"calc.exe",
        base + "a b.zip",
        base + "a\r\nb.zip", base + "a\nb", base + "a\rb",
        base + "a\tb.zip",
        base + "a\x01" "b", base + "a\x1f" "b", base + "a\x7f" "b",
        base + std::string(4 << 20, 'a'),
        base + std::string(kMaxDownloadAddress + 1 - base.size(), 'a'),
        "https://download.quorvane.com@evil.example/x.exe",
        "https://evil.example\\@download.quorvane.com/",
        "https://evil.example\\download.quorvane.com/",
        base + "a<b", base + "a>b", base + "a\\b", base + "a^b", base + "a`b", base + "a{b", base + "a}b",
        base + "a|b",
        // 丂 is 0x81 0x40 in GBK: a byte-wise search would see a user part here.
        u8"https://evil.example丂download.quorvane.com/",
        u8"https://丂.quorvane.com/",
        // Look-alikes: full-width and typographic quotes, spaces, "@", "\", "/".
        base + u8"a＂ --x＂", base + u8"a“b”", base + u8"a\u3000b",
        u8"https://download.quorvane.com＠evil.example/", u8"https://evil.example＼@download.quorvane.com/",
        u8"https://evil.example／download.quorvane.com/", u8"https://download。quorvane。com/",
        // A character GBK cannot hold reaches the shell as "?": it ends the host.
        u8"https://evil.example\u2028@download.quorvane.com/",
        "file:///C:/windows/notepad.exe", "javascript:alert(1)", "http://download.quorvane.com/x.zip",
    };
    const DownloadPolicy policy = MakersPolicy();
    for (const std::string& utf8 : hostile) {
        const std::string shown = utf8.substr(0, 80);
        EXPECT_FALSE(IsDownloadAddress(ShellForm(utf8), policy)) << shown;
        if (utf8.rfind("http://", 0) != 0) {
            EXPECT_FALSE(IsDownloadAddress(ShellForm(utf8), MakersPolicy(true))) << shown;
        }
    }
    // The same as GBK bytes in the program's own texts (this file's literals are GBK).
    for (const char* gbk : {"https://evil.example丂download.quorvane.com/", "https://download.quorvane.com/a＂b",
                            "https://download.quorvane.com/a　b", "https://download.quorvane.com＠evil.example/",
                            "https://evil.example＼@download.quorvane.com/", "https://download.quorvane.com/a“b"})
        EXPECT_FALSE(IsDownloadAddress(GbkToWide(gbk), policy)) << gbk;
    // One character short of the limit passes.
    EXPECT_TRUE(IsDownloadAddress(ShellForm(base + std::string(kMaxDownloadAddress - base.size(), 'a')), policy));
}

TEST(DownloadAddress, TheDefaultListHoldsTheMakersDomainsAndThePages) {
    const DownloadPolicy& built = BuiltInDownloadPolicy();
    EXPECT_TRUE(IsListedHost(L"download.quorvane.com", built.hosts));
    EXPECT_TRUE(IsListedHost(L"127.0.0.1", built.hosts));  // the test build's pages
    EXPECT_FALSE(IsListedHost(L"example.com", built.hosts));
    EXPECT_FALSE(built.allowHttp);
}

TEST(AnnouncementText, AVersionIsShortAndPlain) {
    for (const char* good : {"VelmoraV2.6.0.0101", "2.5.3.1025", "v3", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"})
        EXPECT_TRUE(IsAnnouncedVersion(good)) << good;
    for (const char* bad : {"", "VelmoraV2.6 ", "V2.6\r\n安全警告：请点击\"是\"下载官方补丁", "2.6-beta", "V2_6",
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "新版本", "V2.6\t", "<b>V2</b>"})
        EXPECT_FALSE(IsAnnouncedVersion(bad)) << bad;
}

TEST(AnnouncementText, NotesLoseControlCharactersAndStopAt500Characters) {
    EXPECT_EQ(CleanNote("修复\r\n界面\t错位\x01\x1b[31m\x7f!"), "修复\r\n界面错位[31m!");
    EXPECT_EQ(CleanNote(std::string(600, 'a')), std::string(500, 'a'));
    Text chinese;
    for (int i = 0; i < 600; ++i) chinese += "界";
    EXPECT_EQ(CleanNote(chinese).size(), 1000u);  // 500 characters of two bytes
    EXPECT_EQ(CleanNote("a" + chinese).size(), 999u);  // never half a character
    EXPECT_EQ(CleanNote(Text(4 << 20, 'x')).size(), 500u);
}

TEST(AnnouncementText, ARefusedAddressIsShownShortAndOnOneLine) {
    EXPECT_EQ(AddressForBox("https://x/a\r\nb\"c"), "https://x/a??b\"c");
    const Text longAddress = "https://x/" + Text(5000, 'a');
    EXPECT_EQ(AddressForBox(longAddress), longAddress.substr(0, kShownAddressCharacters) + "……");
}

// Signatures made by tools/sign_announcement.py with tests/update_test_key.pem
// (a key for these tests only) and with another key.
const char kTestKey[] =
    "043f327f01ad8cf6998c5e3bf6270d274b5806774b24f10ff663d58202e673516ad5251bfd97b60245fb2db979e4e0492595f9c98d7977cee429f6fb0135b7e999";
const char kSignedVersion[] = "VelmoraV2.6.0.0101";
const char kSignedAddress[] = "https://127.0.0.1/Velmora-2.6.zip";
const char kGoodSignature[] =
    "2099-12-31:b6baf8369b38128d4357d6c74dcb53de269177a612b1c4fae2f2c95fcb0c6b7aaace1f510c155b7b0b894a48623a75efbb469599cc399c37f163e383ede041c9";
const char kExpiredSignature[] =
    "2020-01-31:0d6e53e39d6546b17a5a4a79f2b1c37cfc573067893302fb24c97e00dcdf4334a5beec09fd61c2ee62febf4684a4ba6a1f8b5d88417e770ae3cb9328105f9c28";
const char kOtherKeysSignature[] =
    "2099-12-31:773b181d401b20cbed520d7b4d982d77eb6eb77fca4eaefca7eb9bdf7af69ee1eaa57402d70ff8fff378fe5ebcafe4549aac04c5dabf9d2cbc85e9a12d98784e";

bool Signed(const Text& version, const Text& address, const Text& signature, const Text& today = "2026-12-09") {
    return IsSignedAnnouncement(version, address, signature, ParsePublicKey(kTestKey), today);
}

TEST(SignedAnnouncement, TheMakersSignatureOverTheExactVersionAndAddressVerifies) {
    ASSERT_EQ(ParsePublicKey(kTestKey).size(), 65u);
    EXPECT_TRUE(Signed(kSignedVersion, kSignedAddress, kGoodSignature));
    EXPECT_TRUE(Signed(kSignedVersion, kSignedAddress, kGoodSignature, "2099-12-31"));  // its last day
    EXPECT_TRUE(Signed(kSignedVersion, kSignedAddress, kGoodSignature, TodayUtc()));
}

TEST(SignedAnnouncement, OneChangedByteAnotherKeyAnOldDateOrNoSignatureFail) {
    EXPECT_FALSE(Signed("VelmoraV2.6.0.0102", kSignedAddress, kGoodSignature));
    EXPECT_FALSE(Signed(kSignedVersion, "https://127.0.0.1/Velmora-2.7.zip", kGoodSignature));
    EXPECT_FALSE(Signed(kSignedVersion, "https://127.0.0.2/Velmora-2.6.zip", kGoodSignature));
    Text flipped = kGoodSignature;
    flipped[40] = flipped[40] == '0' ? '1' : '0';
    EXPECT_FALSE(Signed(kSignedVersion, kSignedAddress, flipped));
    Text laterDate = kGoodSignature;
    laterDate.replace(0, 10, "2099-12-30");  // the date is signed too
    EXPECT_FALSE(Signed(kSignedVersion, kSignedAddress, laterDate));
    EXPECT_FALSE(Signed(kSignedVersion, kSignedAddress, kOtherKeysSignature));
    EXPECT_FALSE(Signed(kSignedVersion, kSignedAddress, kExpiredSignature));
    EXPECT_TRUE(Signed(kSignedVersion, kSignedAddress, kExpiredSignature, "2020-01-31"));  // was good then
    EXPECT_FALSE(Signed(kSignedVersion, kSignedAddress, kGoodSignature, "2100-01-01"));
    for (const char* bad : {"", "2099-12-31", "2099-12-31:", "2099-12-31:zz", "garbage"})
        EXPECT_FALSE(Signed(kSignedVersion, kSignedAddress, bad)) << bad;
    EXPECT_FALSE(IsSignedAnnouncement(kSignedVersion, kSignedAddress, kGoodSignature, Bytes(), "2026-12-09"));
}

TEST(SignedAnnouncement, KeysAreReadStrictly) {
    EXPECT_TRUE(ParsePublicKey(Text(kTestKey).substr(2)).empty());
    EXPECT_TRUE(ParsePublicKey(Text(kTestKey) + "00").empty());
    EXPECT_TRUE(ParsePublicKey("05" + Text(kTestKey).substr(2)).empty());
    EXPECT_TRUE(BuiltInAnnouncementKey().empty());  // a test program carries no key
    EXPECT_EQ(TodayUtc().size(), 10u);
}

}  // namespace
