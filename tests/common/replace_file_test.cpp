// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
#include "common/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform_files.h"
#include "guarded_text.h"
#include "temporaries.h"

namespace dirir {
namespace {

namespace fs = std::filesystem;
using test::TemporariesOf;

// Checks a writer that builds new contents in a temporary file beside the destination and moves
// them into place on Commit. Tests work in a directory named after the process id, made in SetUp
// and removed with its contents in TearDown. They mostly follow one path: Create, Put through the
// stdio stream, then Commit or Discard, after which the destination is read back and TemporariesOf
// shows whether anything was left over. The last test covers the bounded length check on text and
// needs no files.
class ReplaceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = (fs::temp_directory_path() / ("dirir_replace_" + std::to_string(getpid()))).string();
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // True only when the stream took every byte. The bytes may still sit in the stdio buffer, so
    // this alone does not put them in the file.
    static bool Put(ReplacementFile& file, const std::string& bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) == bytes.size();
    }
    std::string dir_;
};

TEST_F(ReplaceFile, DestinationChangesOnlyAtCommit) {
    const std::string path = Path("data.bin");
    Write(path, "old contents");
    ReplacementFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    ASSERT_TRUE(Put(file, "new"));
    // Pushes the bytes out of the stdio buffer. Without it the old contents could survive merely
    // because nothing had been written yet.
    std::fflush(file.Stream());
    EXPECT_EQ(Read(path), "old contents") << "untouched while being written";
    EXPECT_EQ(TemporariesOf(path).size(), 1u) << "written beside it";
    EXPECT_TRUE(file.Commit());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Read(path), "new");
    EXPECT_TRUE(TemporariesOf(path).empty());
}

TEST_F(ReplaceFile, DiscardLeavesTheDestinationAsItWas) {
    const std::string path = Path("data.bin");
    // The second round needs a missing destination, which the removal at the end of the first
    // provides. Discard must then not leave a new file there either.
    for (bool existed : {true, false}) {
        if (existed) Write(path, "old");
        ReplacementFile file;
        ASSERT_TRUE(file.Create(path.c_str()));
        ASSERT_TRUE(Put(file, "half a file"));
        file.Discard();
        EXPECT_EQ(fs::exists(path), existed);
        if (existed) {
            EXPECT_EQ(Read(path), "old");
        }
        EXPECT_TRUE(TemporariesOf(path).empty());
        fs::remove(path);
    }
}

// Two writers of one destination at once never share a temporary, and a
// file that happens to carry a temporary's name is never overwritten.
TEST_F(ReplaceFile, TemporariesAreUniqueAndClobberNothing) {
    const std::string path = Path("same.bin");
    ReplacementFile a, b;
    ASSERT_TRUE(a.Create(path.c_str()));
    ASSERT_TRUE(b.Create(path.c_str()));
    const std::vector<std::string> both = TemporariesOf(path);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0], both[1]);
    a.Discard();
    b.Discard();

    // Take every name the next creations could pick: they must step past.
    std::vector<std::string> decoys;
    ReplacementFile probe;
    // A probe reveals the number the next temporary will get. From a name ending in "-7.tmp" the
    // stem runs up to and including the last '-', stoul stops at the dot, and next is 8. This
    // relies on the number rising by one with each creation.
    ASSERT_TRUE(probe.Create(path.c_str()));
    const std::string taken = TemporariesOf(path).at(0);
    probe.Discard();
    const std::string stem = taken.substr(0, taken.rfind('-') + 1);
    const unsigned next = unsigned(std::stoul(taken.substr(stem.size()))) + 1;
    // Five decoys in a row occupy numbers next to next + 4, so Create has to try again several
    // times, not just once.
    for (unsigned n = next; n < next + 5; ++n) {
        decoys.push_back(Path(stem + std::to_string(n) + ".tmp"));
        Write(decoys.back(), "someone else's");
    }
    ReplacementFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    ASSERT_TRUE(Put(file, "mine"));
    EXPECT_TRUE(file.Commit());
    EXPECT_EQ(Read(path), "mine");
    for (const std::string& decoy : decoys) EXPECT_EQ(Read(decoy), "someone else's");
}

TEST_F(ReplaceFile, ReplacementKeepsThePermissions) {
    const std::string path = Path("mode.bin");
    Write(path, "old");
    // An explicit chmod is not subject to the umask, so the mode is exactly 0640 whatever the
    // environment.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ReplacementFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    // Nothing was written, so the replacement is empty; only its mode matters here.
    ASSERT_TRUE(file.Commit());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A link stays a link: the file it leads to is the one replaced.
TEST_F(ReplaceFile, LinkIsFollowed) {
    const std::string target = Path("target.bin"), link = Path("link.bin");
    Write(target, "old");
    fs::create_symlink(target, link);
    ReplacementFile file;
    ASSERT_TRUE(file.Create(link.c_str()));
    ASSERT_TRUE(Put(file, "through the link"));
    ASSERT_TRUE(file.Commit());
    // Moving the temporary onto the link's own name would have turned the link into a regular file
    // and left the target with its old contents.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(target), "through the link");
}

// A device cannot be replaced: it is written in place, as before.
TEST_F(ReplaceFile, DeviceIsWrittenInPlace) {
    ReplacementFile file;
    ASSERT_TRUE(file.Create("/dev/null"));
    ASSERT_TRUE(Put(file, "gone"));
    EXPECT_TRUE(file.Commit());
    // Still a character device, so no regular file was moved over it.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(ReplaceFile, WhatCannotBeWrittenIsRefused) {
    // One object takes every refusal in turn, so a failed Create must leave it closed and ready
    // for the next call.
    ReplacementFile file;
    EXPECT_FALSE(file.Create(nullptr));
    EXPECT_FALSE(file.Create(""));
    EXPECT_FALSE(file.Create(dir_.c_str())) << "a directory";
    EXPECT_FALSE(file.Create(Path("no/such/dir.bin").c_str()));
    test::GuardedText endless(8192, 'n');
    ASSERT_NE(endless.get(), nullptr);
    EXPECT_FALSE(file.Create(endless.get())) << "read no further than a name can be long";
    EXPECT_FALSE(file.IsOpen());
}

// A name the file system cannot hold is written under a short temporary name
// and fails only when it is to take its place; nothing is left behind.
TEST_F(ReplaceFile, NameTooLongForTheFileSystemFailsAtCommit) {
    // The 1 accounts for the slash that Path adds, so the whole path is exactly kMaxFileName
    // characters, with a single very long last component.
    const std::string longest = Path(std::string(kMaxFileName - dir_.size() - 1, 'a'));
    ReplacementFile file;
    // Create may refuse the name or accept it. Either way the checks after this block must hold:
    // the file is closed and the directory is empty.
    if (file.Create(longest.c_str())) {
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ReplaceFile, RemoveTemporaryFilesTakesWhatIsBeingWritten) {
    const std::string path = Path("interrupted.bin");
    Write(path, "old");
    ReplacementFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    ASSERT_EQ(TemporariesOf(path).size(), 1u);
    // The temporary goes while its stream is still open, which POSIX allows. The Discard at the
    // end then has to cope with a file that is already gone.
    RemoveTemporaryFiles();
    EXPECT_TRUE(TemporariesOf(path).empty());
    EXPECT_EQ(Read(path), "old");
    file.Discard();
}

TEST(TextFits, ReadsAtMostTheLimitAndOne) {
    // Eleven characters against a limit of ten: the eleventh, not being a terminator, settles the
    // answer, and nothing beyond it may be read.
    test::GuardedText text(11, 'x');
    ASSERT_NE(text.get(), nullptr);
    EXPECT_FALSE(TextFits(text.get(), 10));
    EXPECT_FALSE(TextFits(nullptr, 10));
    // The terminator is not counted, so exactly ten characters fit a limit of ten.
    EXPECT_TRUE(TextFits("0123456789", 10));
    EXPECT_FALSE(TextFits("0123456789A", 10));
    EXPECT_FALSE(FileNameFits(""));
}

}  // namespace
}  // namespace dirir
