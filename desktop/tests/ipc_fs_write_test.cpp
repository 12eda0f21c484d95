// Writes go through a temporary file, fsync and rename.

#include "framework/scope/fs_scope.hpp"
#include "src/plugins/fs_plugin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, so comparing with non-empty content also proves
// that it exists.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a fresh folder, so the number of entries tells exactly what a write left behind.
class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place and therefore needs a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/qf-write-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts direct children only, files with a leading dot included, so a forgotten temporary
    // file shows up.
    std::size_t entries() const { return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
    std::string dir_;
};

TEST_F(AtomicWrite, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
    const std::string file = dir_ + "/章节 1.txt";
    // The length of 16 keeps the NUL bytes, which would otherwise cut the content short.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    ASSERT_TRUE(quillora::write_file_atomically(file, png).ok());
    EXPECT_EQ(read(file), png);
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(quillora::write_file_atomically(file, "second").ok());
    EXPECT_EQ(read(file), "second");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The rename puts a new file at the path, so the old mode survives only if the writer carries
    // it over; 0640 set above must still be there.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), 1u);
}

// Renaming over a link replaces the link itself, so the file it pointed to keeps its content.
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
    // Only the soft limit is lowered, so the process may raise it again. With 4096 bytes allowed,
    // the write of 20000 cannot complete; ignoring SIGXFSZ turns the signal, which would end the
    // process, into an error from write.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto st = quillora::write_file_atomically(file, std::string(20000, 'b'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    // Checked only after the limit and the handler are restored, because a failing ASSERT leaves
    // the function at once and would carry the limit into later tests.
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.message().find("cannot write " + file), std::string::npos) << st.message();
    EXPECT_EQ(read(file), original);
    EXPECT_EQ(entries(), 1u);  // the temporary file is gone
}

// A name may have 255 bytes on common Linux file systems. A temporary name made by adding a suffix
// to the full target name would be too long here.
TEST_F(AtomicWrite, NamesUpToTheLimitAreWrittenWithoutTemporaryLeftovers) {
    std::string chinese;
    for (int i = 0; i < 85; ++i) chinese += "章";  // 255 bytes
    // Each of these characters takes three bytes, so 252 bytes are 84 whole characters and ".md"
    // brings the name back to 255.
    const std::string names[] = {chinese, std::string(255, 'a'), chinese.substr(0, 252) + ".md"};
    for (const auto& name : names) {
        auto st = quillora::write_file_atomically(dir_ + "/" + name, "第一章");
        EXPECT_TRUE(st.ok()) << name.size() << ": " << st.message();
        EXPECT_EQ(read(dir_ + "/" + name), "第一章");
    }
    auto too_long = quillora::write_file_atomically(dir_ + "/" + std::string(256, 'b'), "x");
    EXPECT_FALSE(too_long.ok());
    // Three entries for the three valid names: the refused 256-byte name left nothing behind.
    EXPECT_EQ(entries(), 3u);
}

// The umask as the kernel shows it, read here independently of the code under test.
mode_t umask_now() {
    // The umask call can only report the mask by setting a new one, which would disturb other
    // threads; reading /proc leaves it alone.
    std::ifstream status("/proc/self/status");
    std::string line;
    // Parses the rest of the line as octal: "0022" gives a mask of 022. stoul skips the white
    // space after the colon.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
    ADD_FAILURE() << "no Umask line";
    return 0;
}

// The umask belongs to the whole process, so a writer that changed it briefly to learn its value
// would give files of other threads a wrong mode. Eight threads with 100 files each make such an
// overlap likely.
TEST_F(AtomicWrite, ConcurrentWritesGiveEveryNewFileTheUmaskMode) {
    const mode_t mask = umask_now();
    constexpr int kThreads = 8, kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(quillora::write_file_atomically(dir_ + "/f" + std::to_string(t) + "-" + std::to_string(i), "x").ok());
        });
    for (auto& th : threads) th.join();
    std::size_t wrong = 0, files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        ++files;
        // With a mask of 022 a new file must have mode 0644.
        if ((st.st_mode & 0777) != (0666 & ~mask)) ++wrong;
    }
    EXPECT_EQ(files, std::size_t(kThreads * kEach));
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(umask_now(), mask) << "the process umask changed";
}

TEST_F(AtomicWrite, AFolderSwappedAfterTheCheckCannotRedirectTheWrite) {
    const std::string home = dir_ + "/home", sub = home + "/Documents/sub", outside = dir_ + "/outside";
    fs::create_directories(sub);
    fs::create_directories(outside);
    // The folders are given in the order home, downloads, documents, desktop; the empty ones are
    // not set. Only Documents is in the scope.
    qf::FsScope scope({"$DOCUMENT/**"}, {home, "", home + "/Documents", ""});

    auto target = scope.open_for_write(sub + "/a.txt");
    ASSERT_TRUE(target.ok()) << target.message();
    fs::rename(sub, sub + ".real");
    fs::create_directory_symlink(outside, sub);
    // The target was opened before the swap and stays bound to the folder that was checked, so the
    // file appears in sub.real and not behind the new link.
    ASSERT_TRUE(quillora::write_file_atomically(target.value(), "checked").ok());
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(read(sub + ".real/a.txt"), "checked");

    // Swapped before the check: refused, nothing written anywhere.
    auto late = scope.open_for_write(sub + "/b.txt");
    EXPECT_FALSE(late.ok());
    EXPECT_TRUE(fs::is_empty(outside));
}

// A folder on the way is swapped for a symlink to elsewhere while writes go on: nothing may land
// there, and every write reported as done is in the real folder, with no temporary file left.
TEST_F(AtomicWrite, ASwappedFolderCannotRedirectACheckedWrite) {
    const std::string home = dir_ + "/home", sub = home + "/Documents/sub", outside = dir_ + "/outside";
    fs::create_directories(sub);
    fs::create_directories(outside);
    qf::FsScope scope({"$DOCUMENT/**"}, {home, "", home + "/Documents", ""});

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // stop is looked at only between full rounds, so the loop ends with the link removed and
        // the real folder back at its path, as the checks below need.
        while (!stop) {
            ::rename(sub.c_str(), (sub + ".real").c_str());
            ::symlink(outside.c_str(), sub.c_str());
            std::this_thread::yield();
            ::unlink(sub.c_str());
            ::rename((sub + ".real").c_str(), sub.c_str());
            std::this_thread::yield();
        }
    });
    constexpr int kThreads = 4, kEach = 100;
    // Each writer appends only to its own list, so no lock is needed.
    std::vector<std::vector<std::string>> done(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "w" + std::to_string(t) + "-" + std::to_string(i) + ".txt";
                auto target = scope.open_for_write(sub + "/" + name);
                // A refusal is fine while the link is in place; only writes reported as done are
                // noted and must be found later.
                if (target.ok() && quillora::write_file_atomically(target.value(), name).ok()) done[t].push_back(name);
            }
        });
    for (auto& w : writers) w.join();
    stop = true;
    swapper.join();

    ASSERT_TRUE(fs::is_directory(sub) && !fs::is_symlink(sub));
    EXPECT_TRUE(fs::is_empty(outside)) << "a write landed outside the checked folder";
    std::size_t reported = 0;
    for (const auto& names : done)
        for (const auto& name : names) {
            ++reported;
            // Each file contains its own name, so content that ended up under another name would
            // be noticed.
            EXPECT_EQ(read(sub + "/" + name), name);
        }
    std::size_t present = 0;
    for (const auto& entry : fs::directory_iterator(sub)) {
        ++present;
        EXPECT_EQ(entry.path().filename().string().rfind(".quillora-", 0), std::string::npos) << entry.path();
    }
    // Equality in number means that no write reported as failed left a file behind either.
    EXPECT_EQ(present, reported);
}

// The writer does not create parent folders; the entry count shows that none appeared.
TEST_F(AtomicWrite, MissingFolderFails) {
    auto st = quillora::write_file_atomically(dir_ + "/nope/a.txt", "x");
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(entries(), 0u);
}

}  // namespace
