// The machine profile: values written through the plug-in's operations reach the file and come
// back, hand edits (comments, order) survive, a save interrupted at any point leaves the old
// file readable, and a damaged file gives what can be read, with a trace per bad line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "host/KorvoCore.h"
#include "host/KorvoCoreControl.h"
#include "tests/support/FileText.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Each test gets a core freshly reset and started, and its own folder from mkdtemp; path is the
// profile file of instance 0 in that folder. TearDown removes only that file, its ".tmp" companion
// and the folder, and rmdir succeeds only on an empty folder, so a test that creates any other
// file has to remove it itself.
class Profile : public ::testing::Test {
protected:
    // ASSERT inside SetUp ends the test at once if the core does not start or no folder can be
    // made.
    void SetUp() override {
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        char pattern[] = "/tmp/korvo-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/machine.ini";
    }
    // kcReset runs first so the core lets go of the profile before its files are removed.
    void TearDown() override {
        kcReset();
        std::remove(path.c_str());
        std::remove((path + ".tmp").c_str());
        rmdir(dir.c_str());
    }

    // Reads instance 0 only. size is the length passed to koProfileGetString; it may be at most
    // 128, the real array. The default "DEF" is how the corrupt-file cases recognise a value that
    // could not be read.
    std::string Get(const char* section, const char* key, const char* def = "DEF", int size = 64) {
        char buffer[128];
        EXPECT_EQ(koProfileGetString(0, section, key, buffer, size, def), KO_OK);
        return buffer;
    }
    // Counts the log entries whose source is "KorvoCore". Tests compare this count as an absolute
    // number right after kcReset and core_start.
    int CoreTraces() {
        int n = 0;
        for (int i = 0; i < kcLogCount(); ++i) {
            KcLogEntry e;
            kcLogGet(i, &e);
            n += std::string(e.source) == "KorvoCore" ? 1 : 0;
        }
        return n;
    }
    // A save by rename gives the file a new inode, so an unchanged inode shows the file was not
    // rewritten. If stat fails, the zeroed struct yields 0.
    ino_t Inode() {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    }

    std::string dir;
    std::string path;
};

// Each double is written in its shortest text that reads back to the very same value.
TEST_F(Profile, DoublesAreWrittenInTheirShortestExactText) {
    // Each case pairs a value with the text expected in the file. For example, 1.0/3.0 needs all
    // 16 digits of "0.3333333333333333" to read back exactly, while 100.0 needs only "100".
    // Exponents appear with a sign and two digits, as in "2.5e-07".
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100.0, "100"},
        {0.1, "0.1"},
        {12.5, "12.5"},
        {-3.0, "-3"},
        {1e22, "1e+22"},
        {123456789.0, "123456789"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0, "0"},
        {2.5e-7, "2.5e-07"},
        {65536.0, "65536"},
    };
    // Every case writes the same key, so each write replaces the previous text. kcProfileGet
    // returns the stored text, and strtod checks that it reads back to the exact double.
    for (const auto& c : cases) {
        ASSERT_EQ(koProfileWriteDouble(0, "Doubles", "Value", c.value), KO_OK);
        char text[64] = "";
        ASSERT_EQ(kcProfileGet(0, "Doubles", "Value", text, sizeof text), KO_OK);
        EXPECT_EQ(std::string(text), c.text) << c.value;
        EXPECT_EQ(std::strtod(text, nullptr), c.value) << text;
    }
}

TEST_F(Profile, MissingFileStartsEmptyAndTheFirstWriteCreatesIt) {
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    EXPECT_EQ(Get("OSTREL_System_Config", "PollFrequency", "100"), "100");
    EXPECT_EQ(CoreTraces(), 0);
    EXPECT_EQ(koProfileWriteInt(0, "OSTREL_System_Config", "PollFrequency", 250), KO_OK);
    EXPECT_EQ(koProfileWriteDouble(0, "OSTREL_AXIS0_CONFIG", "HomingSpeed", 12.5), KO_OK);
    EXPECT_EQ(koProfileWriteDouble(0, "OSTREL_AXIS0_CONFIG", "Gain", 0.1), KO_OK);
    // Spaces are allowed inside section and key names. A value with leading or trailing spaces is
    // stored in quotes, so the spaces survive a reload.
    EXPECT_EQ(koProfileWriteString(0, "OSTREL AXIS0 CONFIG", "Test Position", "  1.5 "), KO_OK);
    // Sections appear in the order of their first write, separated by a blank line, and keys in
    // the order they were written.
    EXPECT_EQ(ReadFile(path),
              "[OSTREL_System_Config]\nPollFrequency=250\n\n"
              "[OSTREL_AXIS0_CONFIG]\nHomingSpeed=12.5\nGain=0.1\n\n"
              "[OSTREL AXIS0 CONFIG]\nTest Position=\"  1.5 \"\n");

    // A fresh core reads the same values back, names in any case.
    kcReset();
    ASSERT_EQ(core_start(), KO_OK);
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    // Section and key names match regardless of letter case.
    EXPECT_EQ(Get("ostrel_system_config", "pollfrequency"), "250");
    EXPECT_EQ(Get("OSTREL_AXIS0_CONFIG", "Gain"), "0.1");
    EXPECT_EQ(Get("OSTREL AXIS0 CONFIG", "Test Position"), "  1.5 ");
}

TEST_F(Profile, ReadsAreCutToTheCallersBuffer) {
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    ASSERT_EQ(koProfileWriteString(0, "S", "K", "0123456789012345678901234"), KO_OK);
    EXPECT_EQ(Get("S", "K", "", 20), "0123456789012345678");  // 19 characters and the NUL
    // A missing key gives back the caller's default.
    EXPECT_EQ(Get("S", "missing", "0000001F", 20), "0000001F");
}

TEST_F(Profile, HandEditedLayoutSurvivesAWrite) {
    // The hand-written file uses CRLF line ends, comment lines, a blank line, and spaces around
    // '='.
    WriteFile(path,
              "; machine of bay 3\r\n[OSTREL_System_Config]\r\nSerialNumber=1f ; keep\r\n"
              "# tuned 2024\r\nPollFrequency = 100\r\n\r\n; end of system\r\n[Registers]\r\n"
              "RTapMinTapRPM=100\r\n");
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    EXPECT_EQ(Get("OSTREL_System_Config", "PollFrequency"), "100");
    EXPECT_EQ(Get("OSTREL_System_Config", "SerialNumber"), "1f ; keep");  // no inline comments
    ASSERT_EQ(koProfileWriteInt(0, "OSTREL_System_Config", "PollFrequency", 250), KO_OK);
    ASSERT_EQ(koProfileWriteInt(0, "OSTREL_System_Config", "MaxBufferLevel", 100), KO_OK);
    // The saved file uses plain LF. Comments and the blank line are kept, the edited key is
    // written as "PollFrequency=250" with the spaces gone, and the new key goes after the
    // section's last key, ahead of the blank line and the comment that come before [Registers].
    EXPECT_EQ(ReadFile(path),
              "; machine of bay 3\n[OSTREL_System_Config]\nSerialNumber=1f ; keep\n"
              "# tuned 2024\nPollFrequency=250\nMaxBufferLevel=100\n\n; end of system\n"
              "[Registers]\nRTapMinTapRPM=100\n");
}

TEST_F(Profile, UnchangedValuesDoNotRewriteTheFile) {
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    ASSERT_EQ(koProfileWriteInt(0, "S", "K", 1), KO_OK);
    // Writing the same value again must not save, so the inode stays the same.
    ino_t before = Inode();
    ASSERT_EQ(koProfileWriteInt(0, "S", "K", 1), KO_OK);
    EXPECT_EQ(Inode(), before);
    ASSERT_EQ(koProfileWriteInt(0, "S", "K", 2), KO_OK);
    EXPECT_NE(Inode(), before);  // a real save replaces the file by rename
}

TEST_F(Profile, InterruptedSaveLeavesTheOldFileWholeAndReadable) {
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    ASSERT_EQ(koProfileWriteString(0, "OSTREL_System_Config", "SerialNumber", "1f"), KO_OK);
    ASSERT_EQ(koProfileWriteInt(0, "OSTREL_System_Config", "PollFrequency", 100), KO_OK);
    const std::string old = ReadFile(path);

    // Each round makes the next save fail after writing that many bytes. The call then returns
    // KO_ERR_IO, the real file is untouched, and the ".tmp" file holds exactly those bytes: 0, 5
    // or 30.
    for (int bytes : {0, 5, 30}) {
        ASSERT_EQ(kcProfileFailSaves(0, bytes, 1), KO_OK);
        EXPECT_EQ(koProfileWriteInt(0, "OSTREL_System_Config", "PollFrequency", 200 + bytes),
                  KO_ERR_IO);
        EXPECT_EQ(ReadFile(path), old) << bytes;
        EXPECT_EQ(ReadFile(path + ".tmp").size(), static_cast<size_t>(bytes));
        // The half-written temporary file does not stop the machine from starting again.
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
        EXPECT_EQ(Get("OSTREL_System_Config", "PollFrequency"), "100");
        EXPECT_EQ(Get("OSTREL_System_Config", "SerialNumber"), "1f");
    }
    // The next save goes through and replaces both.
    ASSERT_EQ(koProfileWriteInt(0, "OSTREL_System_Config", "PollFrequency", 150), KO_OK);
    EXPECT_NE(ReadFile(path).find("PollFrequency=150"), std::string::npos);
    // A successful save leaves no ".tmp" file behind.
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
}

TEST_F(Profile, FailedSaveIsTracedAndTheValueStaysInMemory) {
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    ASSERT_EQ(kcProfileFailSaves(0, 0, 1), KO_OK);
    EXPECT_EQ(koProfileWriteInt(0, "S", "K", 7), KO_ERR_IO);
    // The failed save still changes the value in memory, and a read returns 7.
    EXPECT_EQ(Get("S", "K"), "7");
    EXPECT_EQ(CoreTraces(), 1);
}

TEST_F(Profile, CorruptFileGivesWhatCanBeReadWithATracePerBadLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* section;
        const char* key;
        // A count of traces, not a yes/no flag: "binary noise" expects two.
        const char* expected;  // "DEF": not readable
        int traces;
    } cases[] = {
        {"line without '='", "[S]\nA=1\ngarbage here\nB=2\n", "S", "B", "2", 1},
        {"key before any section", "Loose=1\n[S]\nA=1\n", "S", "A", "1", 1},
        {"header without ']'", "[S\nA=1\n[T]\nB=2\n", "S", "A", "DEF", 1},
        {"keys of a bad header are not taken", "[S\nA=1\n[T]\nB=2\n", "T", "B", "2", 1},
        {"empty key", "[S]\n=5\nA=1\n", "S", "A", "1", 1},
        {"duplicate key: first wins", "[S]\nA=1\nA=2\n", "S", "A", "1", 1},
        {"repeated section joins the first", "[S]\nA=1\n[T]\n[S]\nB=2\n", "S", "B", "2", 1},
        {"NUL byte drops the line", std::string("[S]\nA=1\nB=\0x\nC=3\n", 17), "S", "C", "3", 1},
        {"overlong line", "[S]\nA=" + std::string(5000, 'x') + "\nB=2\n", "S", "A", "DEF", 1},
        {"binary noise", "\x01\x02\xff\xfe[S]\n\x7f=\x80\n[S]\nA=1\n", "S", "A", "1", 2},
        {"no final newline", "[S]\nA=1", "S", "A", "1", 0},
        {"quoted value", "[S]\nA=\" x \"\n", "S", "A", " x ", 0},
    };
    // The file is written before kcProfileSetPath, so the core is pointed at the finished text.
    for (const Case& c : cases) {
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        WriteFile(path, c.text);
        ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
        EXPECT_EQ(Get(c.section, c.key), c.expected) << c.what;
        EXPECT_EQ(CoreTraces(), c.traces) << c.what;
    }
}

// A save writes back what the load read: the keys of a section that appears twice stay in their
// own place, so a bad header after the first occurrence cannot swallow them on the next load, and
// a key added to a section whose lines end in a bad header lands before it.
TEST_F(Profile, ASaveKeepsEveryKeyOfRepeatedSectionsAndBadHeaders) {
    struct Case {
        const char* what;
        const char* text;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"repeated section after a bad header", "[R]\nA=1\n[bad\nK=1\n[R]\nB=2\n", "R", "B", "2"},
        {"first of a key across occurrences", "[R]\nA=1\n[bad\n[R]\nA=2\nB=3\n", "R", "A", "1"},
        {"new key in a section ending in a bad header", "[W]\n[bad\nK=1\n", "W", "A", "DEF"},
    };
    for (const Case& c : cases) {
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        WriteFile(path, c.text);
        ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
        const std::string before = Get(c.section, c.key);
        EXPECT_EQ(before, c.expected) << c.what;
        // Any write saves the whole file; the next load must read the same values.
        ASSERT_EQ(koProfileWriteString(0, "W", "Added", "7"), KO_OK);
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
        EXPECT_EQ(Get(c.section, c.key), before) << c.what << "\n" << ReadFile(path);
        EXPECT_EQ(Get("W", "Added"), "7") << c.what << "\n" << ReadFile(path);
    }
}

// Whatever bytes the file holds, loading survives, and a value written afterwards is saved and
// read back by the next load, next to whatever of the damage was kept.
TEST_F(Profile, RandomBytesNeverStopAProfileFromWorking) {
    // A fixed seed makes every run use the same bytes. Lengths run from 0 to 399, and about a
    // third of the characters are arbitrary bytes while the rest come from characters that matter
    // to the file syntax.
    std::mt19937 random(1234);
    const std::string alphabet = "[]=;#\"\r\n \tAbc019\x01\xff";
    for (int round = 0; round < 100; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 400);
        for (int i = 0; i < length; ++i) {
            text += random() % 3 == 0 ? static_cast<char>(random() % 256)
                                      : alphabet[random() % alphabet.size()];
        }
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        WriteFile(path, text);
        ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
        // Writing must succeed whatever the load made of the noise, and the reload below must find
        // the value again.
        ASSERT_EQ(koProfileWriteInt(0, "OSTREL_System_Config", "PollFrequency", round), KO_OK);
        kcReset();
        ASSERT_EQ(core_start(), KO_OK);
        ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
        ASSERT_EQ(Get("OSTREL_System_Config", "PollFrequency"), std::to_string(round)) << round;
    }
}

// Each refused call returns KO_ERR_BAD_ARGUMENT: a ']' in a section name, an '=' in a key, an
// empty section, a leading space in a key, a newline in a value, and null pointers.
TEST_F(Profile, NamesAndValuesThatCannotBeStoredAreRefused) {
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    EXPECT_EQ(koProfileWriteString(0, "S]", "K", "v"), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(koProfileWriteString(0, "S", "K=1", "v"), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(koProfileWriteString(0, "", "K", "v"), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(koProfileWriteString(0, "S", " K", "v"), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(koProfileWriteString(0, "S", "K", "two\nlines"), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(koProfileWriteString(0, nullptr, "K", "v"), KO_ERR_BAD_ARGUMENT);
    EXPECT_EQ(koProfileWriteString(0, "S", "K", nullptr), KO_ERR_BAD_ARGUMENT);
    EXPECT_NE(access(path.c_str(), F_OK), 0);  // nothing was written
}

TEST_F(Profile, EachInstanceHasItsOwnProfile) {
    ASSERT_EQ(kcProfileSetPath(0, path.c_str()), KO_OK);
    std::string other = dir + "/machine.1.ini";
    ASSERT_EQ(kcProfileSetPath(1, other.c_str()), KO_OK);
    ASSERT_EQ(koProfileWriteString(0, "OSTREL_System_Config", "SerialNumber", "a"), KO_OK);
    ASSERT_EQ(koProfileWriteString(1, "OSTREL_System_Config", "SerialNumber", "b"), KO_OK);
    // Get reads instance 0, so it sees "a" while "b" goes to the other file.
    EXPECT_EQ(Get("OSTREL_System_Config", "SerialNumber"), "a");
    EXPECT_NE(ReadFile(other).find("SerialNumber=b"), std::string::npos);
    // Removed here because TearDown deletes only the instance 0 files, and its rmdir needs an
    // empty folder.
    std::remove(other.c_str());
}

}  // namespace
