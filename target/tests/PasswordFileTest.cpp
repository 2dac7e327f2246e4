#include "target/PasswordFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "foundation/tests/RaisedError.h"
#include "foundation/tests/TempFolder.h"

using target::PasswordFile;

TEST(PasswordFileTest, ScrambledPasswordsReadBack)
{
    const char* passwords[] = {
        "",
        "a",
        "nvxdb",
        "Pa55 w0rd!~",
        "café Größe",
        "€‚ƒ„…†‡ˆ‰Š‹ŒŽ''\"\"•–—˜™š›œžŸ",
        "ÀÁÂÃÄÅÆÇÈÉÊË",
        "ÐÑÒÓÔÕÖ×ØÙÚÛÜÝ",
        "  leading and trailing  ",
    };
    for (const char* password : passwords) {
        SCOPED_TRACE(password);
        const std::string line = PasswordFile::scramble(password);
        EXPECT_EQ(PasswordFile::unscramble(line), password);
        EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
    }
}

TEST(PasswordFileTest, CharactersSitEverySixthPositionWithRotatingShifts)
{
    // Built by hand: 'C' at position 32 lowered by 2 is 'A'; 88 characters allow one character.
    std::string line(88, 'x');
    line[31] = 'C';
    EXPECT_EQ(PasswordFile::unscramble(line), "A");
    // 87 characters or fewer hold no password at all.
    EXPECT_EQ(PasswordFile::unscramble(line.substr(0, 87)), "");

    // Seven characters use the shifts 2, 3, 4, 5, 6, 1, 2 on Windows-1252 codes ("€" is 0x80).
    const std::string scrambled = PasswordFile::scramble("aaaaaa€");
    ASSERT_EQ(scrambled.size(), 84u + 6 * 7);
    const int expected[] = {'a' + 2, 'a' + 3, 'a' + 4, 'a' + 5, 'a' + 6, 'a' + 1, 0x80 + 2};
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(static_cast<unsigned char>(scrambled[31 + 6 * k]), expected[k]);
    }
    // The line length decides how many characters are read: 82 to 87 beyond the characters
    // read all seven, one less drops the last, one more reads a filler character too.
    const struct
    {
        size_t length;
        std::string password;
    } lengths[] = {{82 + 6 * 7, "aaaaaa€"}, {87 + 6 * 7, "aaaaaa€"}, {81 + 6 * 7, "aaaaaa"}, {88 + 6 * 7, "aaaaaa€w"}};
    for (const auto& row : lengths) {
        SCOPED_TRACE(row.length);
        std::string resized(row.length, 'y');
        for (int k = 0; k < 7; ++k) {
            resized[31 + 6 * k] = scrambled[31 + 6 * k];
        }
        if (resized.size() > 31 + 6 * 7) {
            resized[31 + 6 * 7] = 'z'; // the eighth shift is 3: 'w'
        }
        EXPECT_EQ(PasswordFile::unscramble(resized), row.password);
    }
}

TEST(PasswordFileTest, UnrepresentableTextIsRefused)
{
    // A code below its shift cannot be unscrambled.
    std::string line(88, 'x');
    line[31] = '\x01';
    EXPECT_EQ(errorOf([&] { PasswordFile::unscramble(line); }), 5);

    const char* refused[] = {
        "tab\there", // control character
        "ÿ",         // 0xFF raised by 2 passes 255
        "abcdeÿ",    // 0xFF raised by 1 at the sixth position
        "Ω",         // not a Windows-1252 character
        "bad\xC3",   // broken UTF-8
    };
    for (const char* password : refused) {
        SCOPED_TRACE(password);
        EXPECT_EQ(errorOf([&] { PasswordFile::scramble(password); }), 5);
    }
    EXPECT_EQ(PasswordFile::unscramble(PasswordFile::scramble("abcdeþ")), "abcdeþ"); // 0xFE + 1 still fits
}

TEST(PasswordFileTest, AFileWrittenByHandIsRefusedNotReadAsNoPassword)
{
    const TempFolder folder;
    const std::string path = folder.file(PasswordFile::FileName);
    std::string lowered(88, 'x');
    lowered[31] = '\x21'; // '!' lowered by 2 is a control character
    struct Case
    {
        const char* name;
        std::string content;
        bool readable;
    };
    const Case cases[] = {
        {"plain password", "s3cret\n", false},
        {"plain password with CR LF", "s3cret\r\n", false},
        {"one character short of a scrambled empty password", std::string(83, 'x') + "\r\n", false},
        {"lowers into a control character", lowered + "\r\n", false},
        {"scrambled empty password", PasswordFile::scramble("") + "\r\n", true},
        {"empty file", "", true},
        {"empty first line", "\r\nsecond\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        if (c.readable) {
            EXPECT_EQ(PasswordFile::read(path), "");
        } else {
            EXPECT_EQ(errorOf([&] { PasswordFile::read(path); }), 5);
        }
    }
}

TEST(PasswordFileTest, WrittenFileHoldsTheLineAndIsPrivate)
{
    const TempFolder folder;
    const std::string path = folder.file(PasswordFile::FileName);

    PasswordFile::write(path, "Straße");
    PasswordFile::write(path, "second");
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(content.size(), 2u);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    EXPECT_EQ(PasswordFile::unscramble(content.substr(0, content.size() - 2)), "second");
    EXPECT_EQ(PasswordFile::read(path), "second");
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1);

    EXPECT_NE(errorOf([] { PasswordFile::write("/nonexistent-folder/x.pwd", "p"); }), 0);
}
