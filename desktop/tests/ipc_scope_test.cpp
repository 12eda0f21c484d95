// The file-system scope and the address checks of the opener and shell plugins.

#include "framework/scope/fs_scope.hpp"
#include "framework/scope/url_scope.hpp"
#include "src/capability.hpp"
#include "tests/ipc_security.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using ipc_test::hostile;

// Uses the application's own patterns, so a change to the configured scope is tested here as well.
std::vector<std::string> fs_patterns() { return {quillora::kFsScope.begin(), quillora::kFsScope.end()}; }

// Builds a home folder inside a temporary root. Documents contains a link leading out to a sibling
// of the home tree, and DocumentsX shares a name prefix with Documents, so both link resolution
// and comparison by whole path components are exercised.
class FsScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qf-scope-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        home_ = root_ + "/home/u";
        for (const char* d : {"Documents/sub", "Downloads", "Desktop", "DocumentsX", ".config"})
            fs::create_directories(home_ + "/" + d);
        fs::create_directories(root_ + "/outside");
        fs::create_directory_symlink(root_ + "/outside", home_ + "/Documents/escape");
        fs::create_directories(root_ + "/tmp");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The order is home, downloads, documents, desktop; swapping two would go unnoticed by the
    // compiler, as all are strings.
    qf::UserFolders folders() const {
        return {home_, home_ + "/Downloads", home_ + "/Documents", home_ + "/Desktop"};
    }

    std::string root_, home_;
};

// check_write returns the cleaned path: "//Documents/./sub//c.txt" below home becomes
// "/Documents/sub/c.txt". The picked file lies outside all folders and is accepted because
// allow_file added it.
TEST_F(FsScopeTest, WritesInsideTheUserFoldersAndThePickedFile) {
    qf::FsScope scope(fs_patterns(), folders());
    EXPECT_EQ(scope.folders(), (std::vector<std::string>{home_ + "/Downloads", home_ + "/Documents", home_ + "/Desktop"}));
    const std::string picked = root_ + "/tmp/picked.png";
    ASSERT_TRUE(scope.allow_file(picked));
    // Each pair holds the path asked for and the path expected back.
    const std::pair<std::string, std::string> allowed[] = {
        {home_ + "/Documents/a.txt", home_ + "/Documents/a.txt"},
        {home_ + "/Documents/sub/b.png", home_ + "/Documents/sub/b.png"},
        {home_ + "//Documents/./sub//c.txt", home_ + "/Documents/sub/c.txt"},
        {home_ + "/Desktop/d.txt", home_ + "/Desktop/d.txt"},
        {picked, picked},
    };
    for (const auto& [path, expect] : allowed) {
        auto r = scope.check_write(path);
        ASSERT_TRUE(r.ok()) << path << ": " << r.message();
        EXPECT_EQ(r.value(), expect);
    }
}

// A pick covers exactly one path, neither its neighbour nor anything below it. The explicit length
// of 4 for "\0.sh" keeps the NUL inside the path, which would otherwise end at "a.txt".
TEST_F(FsScopeTest, RefusesEverythingElse) {
    qf::FsScope scope(fs_patterns(), folders());
    ASSERT_TRUE(scope.allow_file(root_ + "/tmp/picked.png"));
    const std::string refused[] = {
        home_ + "/Documents/../.bashrc",
        home_ + "/Documents/sub/../../.bashrc",
        home_ + "/Documents/escape/x.txt",  // symlink out of Documents
        home_ + "/DocumentsX/a.txt",
        home_ + "/Documents",                // the folder itself
        home_ + "/Documents/",
        home_ + "/.bashrc",
        root_ + "/tmp/other.png",            // not the picked file
        root_ + "/tmp/picked.png/x",
        home_ + "/Documents/a.txt" + std::string("\0.sh", 4),
        "",
        "relative.txt",
        home_ + "/Documents/missing/a.txt",  // parent does not exist
    };
    for (const auto& path : refused) {
        auto r = scope.check_write(path);
        hostile(r.ok());
        EXPECT_FALSE(r.ok()) << path;
        if (!r.ok()) {
            EXPECT_EQ(r.message().rfind("forbidden path: ", 0), 0u) << r.message();
        }
    }
}

TEST_F(FsScopeTest, FoldersThatMeanTheWholeHomeAreDropped) {
    // An unset user folder commonly falls back to the home folder itself.
    qf::UserFolders f{home_, home_ + "/", home_ + "/Documents", ""};
    fs::create_directory_symlink(home_, home_ + "/Downloads2");
    qf::FsScope scope({"$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**", "/**", "$HOME/**", "$HOME/Downloads2/**"}, f);
    EXPECT_EQ(scope.folders(), (std::vector<std::string>{home_ + "/Documents", home_ + "/Downloads2"}));
    for (const auto& path : {home_ + "/.bashrc", home_ + "/.config/autostart.desktop", home_ + "/Downloads2/x.txt"}) {
        auto r = scope.check_write(path);
        hostile(r.ok());
        EXPECT_FALSE(r.ok()) << path;  // Downloads2 resolves to the home folder
    }
    // Dropping the wide patterns must not disable the remaining one.
    EXPECT_TRUE(scope.check_write(home_ + "/Documents/a.txt").ok());
}

TEST_F(FsScopeTest, FoldersThatResolveToTheHomeOrAboveAreDropped) {
    // ~/Documents pointing at the parent of home, the documents folder naming that parent, the
    // desktop pointing back at home: each would reach ~/.bashrc.
    const std::string home = root_ + "/users/v", parent = root_ + "/users";
    fs::create_directories(home);
    fs::create_directory_symlink(parent, home + "/Documents");
    fs::create_directory_symlink(home, home + "/Desktop");
    fs::create_directory_symlink(root_ + "/outside", home + "/Downloads");  // elsewhere: fine
    qf::FsScope scope(fs_patterns(), {home, home + "/Downloads", parent, home + "/Desktop"});
    // The documents folder naming the parent is dropped from the list, while the links inside home
    // remain listed under their own paths and are judged by where they lead.
    EXPECT_EQ(scope.folders(), (std::vector<std::string>{home + "/Downloads", home + "/Desktop", home + "/Documents"}));
    // Documents leads to the parent of home, so "Documents/v/.bashrc" is really the .bashrc in
    // home.
    for (const auto& path : {home + "/.bashrc", home + "/Documents/v/.bashrc", home + "/Desktop/.bashrc",
                             home + "/Documents/other.txt", parent + "/v/.profile"}) {
        auto r = scope.check_write(path);
        hostile(r.ok());
        EXPECT_FALSE(r.ok()) << path;
    }
    // A link to a place outside home that does not contain it stays usable, so links are not
    // refused as such.
    EXPECT_TRUE(scope.check_write(home + "/Downloads/a.txt").ok());

    // The root as documents folder would admit every path, so it leaves a scope without folders.
    qf::FsScope root_docs({"$DOCUMENT/**"}, {home, "", "/", ""});
    EXPECT_TRUE(root_docs.folders().empty());
}

TEST(FsPaths, CleanAbsolutePath) {
    EXPECT_EQ(qf::clean_absolute_path("/a//b/./c").value(), "/a/b/c");
    // A parent step is refused and not resolved, whereas doubled slashes and single dots in the
    // middle are simply removed.
    EXPECT_FALSE(qf::clean_absolute_path("/a/b/..").ok());
    EXPECT_FALSE(qf::clean_absolute_path("/a/./").ok());
    EXPECT_FALSE(qf::clean_absolute_path("/").ok());
    EXPECT_TRUE(qf::is_within("/home/u/Documents", "/home/u/Documents/a"));
    // A plain string prefix would accept this path; the comparison has to end at a slash.
    EXPECT_FALSE(qf::is_within("/home/u/Documents", "/home/u/DocumentsX/a"));
}

// One address with the verdict of both checks, which differ for some inputs. normalised is
// compared only when set and applies to the opener alone.
struct AddressCase {
    std::string address;
    bool opener;  // allowed by the opener's scope
    bool shell;   // allowed by the shell's check
    const char* normalised = nullptr;
};

TEST(AddressChecks, OpenerScopeAndShellRegex) {
    qf::UrlScope opener({quillora::kOpenerScope.begin(), quillora::kOpenerScope.end()});
    qf::ShellAddressCheck shell;
    // The prefix has 23 bytes, so the whole link has 30000.
    const std::string long_link = "https://example.com/?q=" + std::string(30000 - 23, 'a');
    const AddressCase cases[] = {
        {"https://example.com/a?b=1", true, true},
        {"http://example.com", true, true},
        {"HTTPS://Example.com/x", true, true, "https://Example.com/x"},
        {"mailto:someone@example.com", true, true},
        {"tel:10086", true, true},
        {"https://a", true, false},  // \w+ then .+ needs two characters after "//"
        {"https://ab", true, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"JaVaScRiPt:alert(1)", false, false},
        {"data:text/html,<script>1</script>", false, false},
        {"https://example.com/\nfile:///etc/passwd", false, false},
        {"https://example.com/ a", false, false},
        {"https://example.com/\x7f", false, false},
        {"https://example.com/\xe2\x80\xa8x", false, false},  // U+2028
        {" https://example.com", false, false},
        {"https:///path-only", false, false},
        {"https:", false, false},
        {"//example.com", false, false},
        {"", false, false},
        {"smb://host/share", false, false},
        {"mailto:", true, false},
        {"tel:+86", true, false},
        {"https://_x", true, true},
        {"https://-x", true, false},
        {"mailto:a", true, false},
        // A long link is checked without recursion; beyond the limit it is refused outright.
        {long_link, true, true},
        {"https://example.com/" + std::string(qf::kMaxAddressBytes - 20, 'b'), true, true},
        {"https://example.com/" + std::string(qf::kMaxAddressBytes - 19, 'b'), false, false},
        {"https://example.com/" + std::string(1000000 - 20, 'c'), false, false},
    };
    for (const auto& c : cases) {
        // Only the first 60 bytes go into the trace, since one case is a million bytes long.
        SCOPED_TRACE(c.address.substr(0, 60) + " (" + std::to_string(c.address.size()) + " bytes)");
        auto o = opener.check(c.address);
        auto s = shell.check(c.address);
        EXPECT_EQ(o.ok(), c.opener) << o.message();
        EXPECT_EQ(s.ok(), c.shell) << s.message();
        if (!c.opener) hostile(o.ok());
        if (!c.shell) hostile(s.ok());
        // Only the scheme is put in lower case; "Example.com" keeps its capital.
        if (c.normalised && o.ok()) {
            EXPECT_EQ(o.value(), c.normalised);
        }
        if (!c.shell) {
            EXPECT_EQ(s.message().rfind("not allowed to open ", 0), 0u);
            EXPECT_LT(s.message().size(), 400u) << "the refusal quotes the whole address";
        }
    }
}

// The star also matches nothing, as the first line shows. In "a*c?e" it takes "bbb" and the
// question mark takes "d". The pattern must match from the first character, so "xtel:1" fails.
TEST(AddressChecks, GlobMatch) {
    EXPECT_TRUE(qf::glob_match("https://*", "https://"));
    EXPECT_TRUE(qf::glob_match("a*c?e", "abbbcde"));
    EXPECT_FALSE(qf::glob_match("https://*", "http://x"));
    EXPECT_FALSE(qf::glob_match("tel:*", "xtel:1"));
}

}  // namespace
