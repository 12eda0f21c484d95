// Writes go through a temporary file, fsync and rename.

#include "src/plugins/fs_plugin.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qf-write-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::size_t entries() const { return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
    std::string dir_;
};

TEST_F(AtomicWrite, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
    const std::string file = dir_ + "/章节 1.txt";
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    ASSERT_TRUE(quillora::write_file_atomically(file, png).ok());
    EXPECT_EQ(read(file), png);
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(quillora::write_file_atomically(file, "second").ok());
    EXPECT_EQ(read(file), "second");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, SymlinkAtThePathIsReplacedNotFollowed) {
    const std::string outside = dir_ + "/outside.txt";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, dir_ + "/link.txt");
    ASSERT_TRUE(quillora::write_file_atomically(dir_ + "/link.txt", "new").ok());
    EXPECT_EQ(read(outside), "keep");
    EXPECT_FALSE(fs::is_symlink(dir_ + "/link.txt"));
    EXPECT_EQ(read(dir_ + "/link.txt"), "new");
}

TEST_F(AtomicWrite, AFailedWriteLeavesTheExistingFileWhole) {
    const std::string file = dir_ + "/draft.txt";
    const std::string original(10000, 'a');
    std::ofstream(file) << original;
    // A file-size limit makes the write fail half-way, as a full disk would.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto st = quillora::write_file_atomically(file, std::string(20000, 'b'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.message().find("cannot write " + file), std::string::npos) << st.message();
    EXPECT_EQ(read(file), original);
    EXPECT_EQ(entries(), 1u);  // the temporary file is gone
}

TEST_F(AtomicWrite, MissingFolderFails) {
    auto st = quillora::write_file_atomically(dir_ + "/nope/a.txt", "x");
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
