// The manual pages, Japanese and English, name every menu item of the window as it is built,
// every opt-in box, and every command-line option the program reads.
#include "tests/support/MainFormFixture.h"

#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using vxtest::MainFormTest;

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A page's text as it reads: break points, run-ons and font changes out, escaped minus signs
// as minus signs, and each run of blanks one blank.
std::string Readable(std::string page)
{
    static const std::regex escapes(R"(\\[:c&]|\\f[BIRP])");
    page = std::regex_replace(page, escapes, "");
    for (std::size_t at; (at = page.find("\\-")) != std::string::npos;)
        page.replace(at, 2, "-");
    for (std::size_t at; (at = page.find("\\ ")) != std::string::npos;)
        page.replace(at, 2, " ");
    return page;
}

const std::string& Page(const char* path)
{
    static std::map<std::string, std::string> pages;
    auto& page = pages[path];
    if (page.empty())
        page = Readable(ReadText(path));
    return page;
}

TEST_F(MainFormTest, ManualPagesNameEveryMenuItemAndOptInBox)
{
    std::vector<QString> items;
    for (QAction* top : form->MainMenu1->actions()) {
        ASSERT_TRUE(top->menu());
        for (QAction* item : top->menu()->actions())
            if (!item->isSeparator())
                items.push_back(top->text() + " > " + item->text());
    }
    ASSERT_GE(items.size(), 9u);
    std::vector<QString> boxes;
    for (QCheckBox* box : {form->cbMovContent, form->cbImgContent, form->cbMovLook, form->cbImgLook,
                           form->cbWebUsers, form->cbWebContent, form->cbWebBrowsers})
        boxes.push_back("「" + box->text() + "」");
    for (const char* path : {VX_MANUAL_JA, VX_MANUAL_EN}) {
        SCOPED_TRACE(path);
        const std::string& page = Page(path);
        ASSERT_FALSE(page.empty());
        for (const QString& name : items)
            EXPECT_NE(page.find(".B " + name.toStdString() + "\n"), std::string::npos)
                << "menu item " << name.toStdString();
        for (const QString& name : boxes)
            EXPECT_NE(page.find(name.toStdString()), std::string::npos)
                << "box " << name.toStdString();
    }
}

// Every option the command line reads (a string compared with an argument), whatever the
// source holds now, is an item of the OPTIONS section of both pages.
TEST(ManualPages, NameEveryCommandLineOption)
{
    const std::string source = ReadText(VX_SOURCE_DIR "/app/CommandLine.cpp");
    ASSERT_FALSE(source.empty());
    static const std::regex option(R"re("(--?[a-z][a-z0-9-]*)")re");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert((*it)[1]);
    ASSERT_TRUE(options.count("--help") && options.count("--version")) << source;
    for (const char* path : {VX_MANUAL_JA, VX_MANUAL_EN}) {
        SCOPED_TRACE(path);
        const std::string& page = Page(path);
        const std::size_t section = page.find(std::string(path) == VX_MANUAL_JA ? ".SH オプション"
                                                                                : ".SH OPTIONS");
        ASSERT_NE(section, std::string::npos);
        const std::string options_section = page.substr(section, page.find("\n.SH", section + 1) - section);
        for (const std::string& o : options) {
            static const std::regex tagged(R"(\n\.TP\n\.B[IR]? [^\n]*)");
            bool found = false;
            for (auto it = std::sregex_iterator(options_section.begin(), options_section.end(), tagged);
                 it != std::sregex_iterator() && !found; ++it) {
                const std::string tag = (*it)[0];
                found = std::regex_search(tag, std::regex("(^|[ \"])" + o + "([ \",]|$)"));
            }
            EXPECT_TRUE(found) << "option " << o;
        }
    }
}

TEST(ManualPages, JapanesePageIsJapaneseAndEnglishIsEnglish)
{
    EXPECT_NE(Page(VX_MANUAL_JA).find(".SH 名前"), std::string::npos);
    EXPECT_NE(Page(VX_MANUAL_JA).find("ウィンドウを開きます"), std::string::npos);
    EXPECT_EQ(Page(VX_MANUAL_JA).find(".SH NAME"), std::string::npos);
    EXPECT_NE(Page(VX_MANUAL_EN).find(".SH NAME"), std::string::npos);
    EXPECT_EQ(Page(VX_MANUAL_EN).find("ウィンドウを開きます"), std::string::npos);
    // No line of the source is left with its language mark.
    for (const char* path : {VX_MANUAL_JA, VX_MANUAL_EN})
        EXPECT_FALSE(std::regex_search(Page(path), std::regex("\n(ja|en)( |\n)"))) << path;
}

} // namespace
