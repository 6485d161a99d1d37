/*
 * Feeds small link files to CImageLink and checks the image name, start block and finish block it
 * extracts. LinkText writes the regular form with CR LF line ends; the odd cases assemble their
 * text by hand. The files are real ones in a ScratchDir, because the folder of the link file
 * decides how a bare image name is completed. A link that cannot be used gives an empty name and
 * two zeros, not an error, so the tests check all three values.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "link/image_link.h"
#include "unit/io_test_files.h"

namespace {

// Matched with case, but text may follow it on the line, as one case below shows.
const std::string kKeyLine = "[Vorlap's Audio Image Link File]";

std::string LinkText(const std::string& image, const std::string& start,
                     const std::string& finish) {
    return kKeyLine + "\r\nImage File=" + image + "\r\nStart Block=" + start +
           "\r\nFinish Block=" + finish + "\r\n";
}

struct LinkCase {
    const char* name;
    std::string text;
    // May begin with the marker "<dir>/", because the scratch folder is not known until the test
    // runs.
    std::string expected_image;  // "" for an empty link
    int32_t start;
    int32_t finish;
};

// Link files inside the scratch folder: an image name without a separator
// gets the folder of the link file in front of it.
TEST(LinkImageLink, KeysNumbersAndRelativeNames) {
    const std::string in_dir = "<dir>/";
    // A missing key empties the whole link, including numbers that were found, while a number
    // without digits such as "x9" merely reads as 0. In the case beyond 1023 bytes the first 70
    // bytes end in "Fin", and 1100 blanks push the complete key to offset 1170, outside the part
    // that is searched. The lowest value is spelled -2147483647 - 1 because 2147483648 does not
    // fit an int.
    const LinkCase cases[] = {
        {"typical", LinkText("disc.orq", "1000", "5000"), in_dir + "disc.orq", 1000, 5000},
        {"keys in another order with text between",
         "Finish Block=7\nnoise\nImage File=disc.orq\n" + kKeyLine + " more\nStart Block=3\n",
         in_dir + "disc.orq", 3, 7},
        {"image with forward slash", LinkText("/images/disc.orq", "0", "-1"), "/images/disc.orq",
         0, -1},
        {"image with backslash", LinkText("C:\\images\\disc.orq", "0", "1"),
         "C:\\images\\disc.orq", 0, 1},
        {"image with relative folder", LinkText("sub/disc.orq", "0", "1"), "sub/disc.orq", 0, 1},
        {"line feed only", kKeyLine + "\nImage File=x.orq\nStart Block=1\nFinish Block=2",
         in_dir + "x.orq", 1, 2},
        {"no line end after the name", kKeyLine + "\nStart Block=1\nFinish Block=2\nImage File=x.orq",
         in_dir + "x.orq", 1, 2},
        {"blanks and signs", LinkText("d.orq", "  +12", "\t-3"), in_dir + "d.orq", 12, -3},
        {"digits then text", LinkText("d.orq", "42abc", "x9"), in_dir + "d.orq", 42, 0},
        {"huge numbers saturate", LinkText("d.orq", "99999999999", "-99999999999"),
         in_dir + "d.orq", 2147483647, -2147483647 - 1},
        {"key in other case", "[vorlap's audio image link file]\nImage File=d.orq\nStart Block=1\n"
                              "Finish Block=2\n",
         "", 0, 0},
        {"missing finish", kKeyLine + "\nImage File=d.orq\nStart Block=1\n", "", 0, 0},
        {"missing image", kKeyLine + "\nStart Block=1\nFinish Block=2\n", "", 0, 0},
        {"key beyond 1023 bytes", LinkText("d.orq", "1", "2").substr(0, 70) +
                                      std::string(1100, ' ') + "Finish Block=2\n",
         "", 0, 0},
        {"key text cut by a zero byte", kKeyLine + std::string(1, '\0') +
                                            "\nImage File=d.orq\nStart Block=1\nFinish Block=2\n",
         "", 0, 0},
        {"no terminator in 1023 bytes", std::string(5000, 'x'), "", 0, 0},
        {"empty file", "", "", 0, 0},
    };
    ScratchDir dir;
    for (const LinkCase& c : cases) {
        // Each round replaces the same file, so a link must take all it needs in its constructor.
        const std::string path = dir.Write("cd.orl", TextBytes(c.text));
        CImageLink link(path.c_str());
        std::string expected = c.expected_image;
        // Swaps the marker for the real folder. Names that hold a separator of either kind carry
        // no marker and are expected back unchanged.
        if (expected.compare(0, in_dir.size(), in_dir) == 0) {
            expected = dir.Path() + "/" + expected.substr(in_dir.size());
        }
        EXPECT_EQ(link.GetImageFileName(), expected) << c.name;
        EXPECT_EQ(link.GetStartBlock(), c.start) << c.name;
        EXPECT_EQ(link.GetFinishBlock(), c.finish) << c.name;
    }
}

TEST(LinkImageLink, EitherSeparatorInTheLinkNameGivesTheFolder) {
    ScratchDir dir;
    const std::string text = LinkText("disc.orq", "1000", "5000");
    // On this system a backslash is an ordinary character of a file name, so
    // "dir\cd.orl" is one file whose name holds a backslash.
    const std::string backslash_link = dir.Write("dir\\cd.orl", TextBytes(text));
    // The folder is cut after the last separator of either kind, so the backslash stays and the
    // image name follows it directly.
    EXPECT_STREQ(CImageLink(backslash_link.c_str()).GetImageFileName(),
                 (dir.Path() + "/dir\\disc.orq").c_str());

    const std::string plain_link = dir.Write("cd.orl", TextBytes(text));
    EXPECT_STREQ(CImageLink(plain_link.c_str()).GetImageFileName(),
                 (dir.Path() + "/disc.orq").c_str());

    // A bare link name: the image name is used as it stands.
    char old_dir[4096];
    ASSERT_NE(getcwd(old_dir, sizeof(old_dir)), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    CImageLink bare("cd.orl");
    // The old folder is restored before the results are read, which works because the constructor
    // has already read the link file.
    ASSERT_EQ(chdir(old_dir), 0);
    EXPECT_STREQ(bare.GetImageFileName(), "disc.orq");
    EXPECT_EQ(bare.GetStartBlock(), 1000);
    EXPECT_EQ(bare.GetFinishBlock(), 5000);
}

TEST(LinkImageLink, UnreadableOrOverlongGivesAnEmptyLink) {
    ScratchDir dir;
    // A folder deep enough that folder and image name together pass 4095
    // bytes, while the link file's own name still fits.
    std::string deep = dir.Path();
    // 13 levels of 251 bytes make 3263. With "/cd.orl" the path still fits, but a separator and
    // the 904-byte image name bring it to 4168 even before the scratch folder is counted. Each
    // level stays under the 255 bytes that file systems commonly allow for one name.
    for (int i = 0; i < 13; ++i) {
        deep += "/" + std::string(250, static_cast<char>('a' + i));
    }
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    const std::string long_link = deep + "/cd.orl";
    ASSERT_LT(long_link.size(), 4096u);
    {
        std::ofstream out(long_link, std::ios::binary);
        // The text comes to 982 bytes, within the 1023 that are searched, so the link can be
        // turned down just for the length of the resolved name.
        out << LinkText(std::string(900, 'i') + ".orq", "1", "2");
    }
    const struct {
        const char* name;
        const char* link;
    } cases[] = {
        {"resolved name too long", long_link.c_str()},
        {"missing file", "/nonexistent-folder/missing.orl"},
        {"folder", "/"},
        {"null name", nullptr},
    };
    // No case may throw or keep part of a link: a null name, a folder and a missing file all end
    // in the same empty result.
    for (const auto& c : cases) {
        CImageLink link(c.link);
        EXPECT_STREQ(link.GetImageFileName(), "") << c.name;
        EXPECT_EQ(link.GetStartBlock(), 0) << c.name;
        EXPECT_EQ(link.GetFinishBlock(), 0) << c.name;
    }
}

}  // namespace
