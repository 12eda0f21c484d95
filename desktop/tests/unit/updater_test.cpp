// The updater's core: minisign keys and signatures, version order, the feed and its query, the
// trusted comment, putting a verified file in place of the program, and releases signed with the
// minisign program itself.

#include "framework/updater/feed.hpp"
#include "framework/updater/installer.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/version.hpp"
#include "framework/channel.hpp"
#include "tests/unit/shell_harness.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawnp below hands the environment on to the
// child.
extern char** environ;

namespace {

namespace ms = qf::minisign;
using qf::minisign::base64_encode;

// The length is passed on, so zero bytes inside keys and signatures are kept.
std::string bytes(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A minisign key pair made for the test, writing files the way minisign does.
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Eight raw bytes, none of them zero, so building the string from a literal does not cut it
    // short. Every Signer has this same id, which lets a test use a different key under a matching
    // id.
    std::string key_id = "\x01\x23\x45\x67\x89\xab\xcd\xef";

    Signer() {
        // sodium_init answers 1 when the library is already initialised, as for the second Signer
        // of a test; only a negative value is a failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    // The second line encodes 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all, which
    // gives 56 Base64 characters without padding.
    std::string key_file(const std::string& nl = "\n") const {
        return "untrusted comment: minisign public key 0123456789ABCDEF" + nl +
               base64_encode("Ed" + key_id + bytes(pk, sizeof pk)) + nl;
    }
    // The whole two-line file is encoded once more, so the key itself is in Base64 twice. With
    // "\n" line ends the file has 113 bytes, two more than a multiple of 3, so the setting ends in
    // one "="; the row without padding relies on that.
    std::string setting() const { return base64_encode(key_file()); }

    // The defaults give a valid prehashed signature. Each helper below changes one field, so a row
    // that uses it differs from a good signature in one respect.
    struct Options {
        std::string algorithm = "ED";
        std::string key_id;  // empty: the signer's
        std::string nl = "\n";
        bool break_global = false;
    };
    static Options algorithm(std::string a) { Options o; o.algorithm = std::move(a); return o; }
    static Options key(std::string id) { Options o; o.key_id = std::move(id); return o; }
    static Options crlf() { Options o; o.nl = "\r\n"; return o; }
    static Options broken_global() { Options o; o.break_global = true; return o; }
    std::string sign(const std::string& file, const std::string& comment, const Options& o) const {
        std::string message = file;
        // "ED" signs the 64-byte hash of the file. Any other value, "Ed" and the unknown "Ex"
        // alike, signs the file's bytes themselves.
        if (o.algorithm == "ED") {
            unsigned char h[64];
            // The null key of length 0 asks for the plain, unkeyed hash.
            crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(file.data()), file.size(), nullptr, 0);
            message = bytes(h, sizeof h);
        }
        unsigned char sig[64];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
        // The second signature covers the first one together with the comment. Changing the
        // comment, or moving it to another file's signature, therefore breaks it.
        std::string global_message = bytes(sig, 64) + comment;
        unsigned char global[64];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                             global_message.size(), sk);
        // One flipped bit leaves the length and the Base64 valid, so decoding succeeds and the
        // verification itself has to refuse it.
        if (o.break_global) global[0] ^= 1;
        // The signature line holds 2 + 8 + 64 = 74 bytes. The comment goes in as plain text, so it
        // must not contain a line break, or the file would no longer have four lines.
        return "untrusted comment: signature from minisign secret key" + o.nl +
               base64_encode(o.algorithm + (o.key_id.empty() ? key_id : o.key_id) + bytes(sig, 64)) + o.nl +
               "trusted comment: " + comment + o.nl + base64_encode(bytes(global, 64)) + o.nl;
    }
};

qf::Status check(const Signer& signer, const std::string& key_setting, const std::string& sig_file,
                 const std::string& file) {
    // The stages run in a fixed order: key, signature file, then verification. The message that
    // comes back is that of the first stage to fail, and the tests use it to tell the stages
    // apart.
    auto key = ms::decode_public_key(key_setting);
    if (!key) return qf::Status::error(key.message());
    auto sig = ms::decode_signature(base64_encode(sig_file));
    if (!sig) return qf::Status::error(sig.message());
    ms::Prehash h;
    // substr(3) throws for a shorter string, so the file has to have at least three bytes.
    h.update(file.substr(0, 3));
    h.update(file.substr(3));  // fed in pieces, as a download is
    (void)signer;
    // Both the hash and the full file are passed, since a prehashed signature is checked against
    // the first and a legacy one against the second.
    return ms::verify(key.value(), sig.value(), h.finish(), file);
}

TEST(Minisign, SignaturesVerifyOnlyWhenEveryPartIsIntact) {
    const Signer signer;
    const Signer other;
    const std::string file = "#!/bin/sh\necho new program\n";
    const std::string comment = "timestamp:1700000000\tfile:quillora-0.43.0-linux-x86_64\tversion:0.43.0";
    std::string flipped = file;
    // Index 5 is the "n" of "/bin", which becomes "N": one bit changed, the length unchanged.
    flipped[5] ^= 0x20;
    std::string changed_comment = signer.sign(file, comment, {});
    // The version also occurs in the file name, so the search includes the line end and finds the
    // last field. Six characters are replaced and the line break stays, which leaves the file well
    // formed with a comment that was never signed.
    changed_comment.replace(changed_comment.find("0.43.0\n"), 6, "0.44.0");

    struct Row {
        const char* name;
        std::string key;
        std::string sig;
        std::string file;
        const char* error;  // nullptr: verifies
    };
    // The expected text names the check that has to refuse the row. "Another key, same id" passes
    // the id comparison and must fail on the signature, while "wrong key id" is stopped by the id
    // although its signature is genuine.
    const Row rows[] = {
        {"prehashed ED", signer.setting(), signer.sign(file, comment, {}), file, nullptr},
        {"legacy Ed", signer.setting(), signer.sign(file, comment, Signer::algorithm("Ed")), file, nullptr},
        {"CRLF lines", base64_encode(signer.key_file("\r\n")), signer.sign(file, comment, Signer::crlf()), file, nullptr},
        {"flipped byte", signer.setting(), signer.sign(file, comment, {}), flipped, "file's signature"},
        {"flipped byte, Ed", signer.setting(), signer.sign(file, comment, Signer::algorithm("Ed")), flipped, "file's signature"},
        {"wrong key id", signer.setting(), signer.sign(file, comment, Signer::key("ABCDEFGH")), file, "another key"},
        {"another key, same id", other.setting(), signer.sign(file, comment, {}), file, "file's signature"},
        {"changed trusted comment", signer.setting(), changed_comment, file, "trusted comment's signature"},
        {"broken global signature", signer.setting(), signer.sign(file, comment, Signer::broken_global()), file,
         "trusted comment's signature"},
        {"unknown algorithm", signer.setting(), signer.sign(file, comment, Signer::algorithm("Ex")), file, "unsupported algorithm"},
        {"garbage after the signature", signer.setting(), signer.sign(file, comment, {}) + "more\n", file, "4 lines"},
        {"blank line at the end", signer.setting(), signer.sign(file, comment, {}) + "\n", file, "4 lines"},
        {"three-line key file", base64_encode(signer.key_file() + "extra\n"), signer.sign(file, comment, {}), file, "2 lines"},
        {"key not Base64", "not base64 at all!", signer.sign(file, comment, {}), file, "invalid Base64"},
        {"key without padding", signer.setting().substr(0, signer.setting().find('=')), signer.sign(file, comment, {}),
         file, "invalid Base64"},
        {"key with white space", " " + signer.setting(), signer.sign(file, comment, {}), file, "invalid Base64"},
    };
    for (const auto& row : rows) {
        auto st = check(signer, row.key, row.sig, row.file);
        if (!row.error) {
            EXPECT_TRUE(st.ok()) << row.name << ": " << st.message();
        } else {
            EXPECT_FALSE(st.ok()) << row.name;
            // A part of the message is enough, so its wording can grow as long as it still names
            // the reason.
            EXPECT_NE(st.message().find(row.error), std::string::npos) << row.name << ": " << st.message();
        }
    }
}

TEST(Minisign, StrictBase64RefusesWhatALenientDecoderWouldTake) {
    EXPECT_EQ(ms::base64_decode("aGk=").value(), "hi");
    // Each entry breaks one rule: missing or surplus padding, white space, data after the end, no
    // data, or a character of the URL alphabet. In "aGl=" the padding is right, but "l" is 37,
    // binary 100101, and its last two bits belong to no byte and must be zero; "k" is 36, 100100,
    // and passes.
    for (const char* bad : {"aGk", "aGk==", "aGl=", "aG k=", "aGk=\n", "aGk=aGk=", "", "a-k="})
        EXPECT_FALSE(ms::base64_decode(bad).ok()) << bad;
}

TEST(Minisign, TheConfiguredSettingIsAKeyFile) {
    // The built-in placeholder must at least decode, or every check would fail.
    EXPECT_TRUE(ms::decode_public_key(QUILLORA_UPDATER_PUBKEY_SETTING).ok());
}

TEST(Version, OrdersNumericallyAndTakesALeadingV) {
    struct Row {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, so 0.42.10 is newer than 0.42.4 although "1" sorts before "4" as
    // text; the same holds for beta.10 and beta.2. A pre-release comes before its own release but
    // after an older one. A candidate that does not parse, through an empty part, a leading zero,
    // a letter or a space, is never newer, so it cannot cause an update.
    const Row rows[] = {
        {"0.42.10", "0.42.4", true}, {"0.42.4", "0.42.10", false}, {"v0.43.0", "0.42.4", true},
        {"0.42.4", "0.42.4", false}, {"v0.42.4", "0.42.4", false},  {"0.42.3", "0.42.4", false},
        {"1.0", "0.42.4", true},     {"0.42.4.1", "0.42.4", true},  {"0.43.0-beta.1", "0.42.4", true},
        {"0.43.0-beta.1", "0.43.0", false}, {"0.43.0", "0.43.0-beta.1", true},
        {"0.43.0-beta.2", "0.43.0-beta.10", false}, {"", "0.42.4", false}, {"0.43.x", "0.42.4", false},
        {"00.43.0", "0.42.4", false}, {"0.43.0 ", "0.42.4", false}, {"0..43", "0.42.4", false},
    };
    for (const auto& r : rows) EXPECT_EQ(qf::is_newer(r.candidate, r.current), r.newer) << r.candidate << " vs " << r.current;
}

TEST(Feed, TheQueryCarriesTargetArchitectureAndVersion) {
    const std::string endpoint =
        "https://quillora.korvane.com/api/mobile/desktop/update-manifest?platform={{target}}&arch={{arch}}&version={{current_version}}";
    EXPECT_EQ(qf::update::fill_endpoint(endpoint, "linux", "x86_64", "0.42.4"),
              "https://quillora.korvane.com/api/mobile/desktop/update-manifest?platform=linux&arch=x86_64&version=0.42.4");
    // Values are percent-encoded as they go in. The "&" and "=" of this version stay inside the v
    // parameter and cannot start a second one.
    EXPECT_EQ(qf::update::fill_endpoint("https://h/?v={{current_version}}", "linux", "x86_64", "1 &x=2"),
              "https://h/?v=1%20%26x%3D2");
}

TEST(Feed, EnvelopeWithOrWithoutAnOffer) {
    const std::string good = R"({"code":200,"message":"","data":{"version":"v0.43.0","body":"修复：崩溃","published_at":"2026-12-01T08:00:00Z",
        "package":{"url":"https://dl.example/quillora-0.43.0","size":1234,"signature":"c2ln"}}})";
    auto offer = qf::update::parse_feed(good);
    ASSERT_TRUE(offer.ok()) << offer.message();
    ASSERT_TRUE(offer.value().has_value());
    // The feed sends "v0.43.0"; the offer drops the "v", the form that the trusted comment is
    // compared with later.
    EXPECT_EQ(offer.value()->version, "0.43.0");
    EXPECT_EQ(offer.value()->size, 1234u);
    EXPECT_EQ(offer.value()->body, "修复：崩溃");

    auto none = qf::update::parse_feed(R"({"code":200,"message":"","data":null})");
    ASSERT_TRUE(none.ok());
    // A null data field is a successful answer without an offer, not an error, so callers have to
    // test both levels.
    EXPECT_FALSE(none.value().has_value());

    struct Row {
        std::string body;
        const char* error;
    };
    // Wraps a package in an otherwise valid envelope, so the package is the sole reason for the
    // refusal.
    auto with_package = [](const std::string& package) {
        return R"({"code":200,"data":{"version":"0.43.0","package":)" + package + "}}";
    };
    const Row bad[] = {
        {"not json", "not JSON"},
        {R"({"code":500,"message":"维护中","data":null})", "维护中"},
        {with_package(R"({"url":"http://dl.example/p","size":1,"signature":"c2ln"})"), "not https"},
        {with_package(R"({"url":"HTTPS://","size":1,"signature":"c2ln"})"), "not https"},
        {with_package(R"({"url":"https://dl.example/p","signature":"c2ln"})"), "no size"},
        {with_package(R"({"url":"https://dl.example/p","size":0,"signature":"c2ln"})"), "no size"},
        {with_package(R"({"url":"https://dl.example/p","size":-5,"signature":"c2ln"})"), "no size"},
        {with_package(R"({"url":"https://dl.example/p","size":999999999999,"signature":"c2ln"})"), "too large"},
        {with_package(R"({"url":"https://dl.example/p","size":1})"), "no signature"},
        {R"({"code":200,"data":{"version":"latest","package":{}}})", "malformed"},
    };
    for (const auto& row : bad) {
        auto r = qf::update::parse_feed(row.body);
        ASSERT_FALSE(r.ok()) << row.body;
        EXPECT_NE(r.message().find(row.error), std::string::npos) << row.body << ": " << r.message();
    }
}

TEST(Feed, TrustedCommentNamesThisFileAndVersion) {
    using qf::update::check_trusted_comment;
    EXPECT_TRUE(check_trusted_comment("timestamp:1700000000\tfile:quillora-0.43.0-linux-x86_64\tversion:0.43.0", "0.43.0",
                                      "linux", "x86_64")
                    .ok());
    // The first three are well formed but name another version, target or architecture. The others
    // break the form: an empty timestamp, one with a letter in it, none at all, and a fourth field
    // after the version.
    for (const char* bad : {
             "timestamp:1700000000\tfile:quillora-0.41.0-linux-x86_64\tversion:0.41.0",   // an older package
             "timestamp:1700000000\tfile:quillora-0.43.0-windows-x86_64\tversion:0.43.0",  // another target
             "timestamp:1700000000\tfile:quillora-0.43.0-linux-aarch64\tversion:0.43.0",
             "timestamp:\tfile:quillora-0.43.0-linux-x86_64\tversion:0.43.0",
             "timestamp:17x\tfile:quillora-0.43.0-linux-x86_64\tversion:0.43.0",
             "file:quillora-0.43.0-linux-x86_64\tversion:0.43.0",
             "timestamp:1\tfile:quillora-0.43.0-linux-x86_64\tversion:0.43.0\textra",
         })
        EXPECT_FALSE(check_trusted_comment(bad, "0.43.0", "linux", "x86_64").ok()) << bad;
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/quillora-updater-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    // Write permission comes back first, because the read-only test leaves the folder at 0500 and
    // nothing could be deleted from it then.
    ~TempDir() {
        ::chmod(path.c_str(), 0700);
        std::string cmd = "rm -rf '" + path + "'";
        (void)std::system(cmd.c_str());
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        // -A lists names that start with a dot but leaves out "." and "..", so a hidden leftover
        // shows up as well. The tests compare the result in the order ls gives.
        std::string cmd = "ls -A '" + path + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        char line[512];
        while (p && std::fgets(line, sizeof line, p)) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            out.push_back(s);
        }
        if (p) ::pclose(p);
        return out;
    }
};

// A file that cannot be opened reads as an empty string, so a missing program fails a comparison
// with its expected content.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Installer, AVerifiedFileReplacesTheProgramExecutable) {
    TempDir dir;
    const std::string program = dir.path + "/quillora";
    { std::ofstream(program) << "old"; }
    ::chmod(program.c_str(), 0700);
    // The new file is made in the program's own folder, which keeps both on one file system, as a
    // rename needs.
    auto pending = qf::update::PendingFile::create_beside(program);
    ASSERT_TRUE(pending.ok()) << pending.message();
    ASSERT_TRUE(pending.value().write("new program").ok());
    EXPECT_EQ(pending.value().read_all().value(), "new program");
    ASSERT_TRUE(pending.value().install(program).ok());
    EXPECT_EQ(read_file(program), "new program");
    struct stat st;
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // The old program had 0700, so 0755 shows that install sets the mode itself and does not take
    // over the old one. The mask removes the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"quillora"});
}

TEST(Installer, AnAbandonedDownloadLeavesNothingBehind) {
    TempDir dir;
    const std::string program = dir.path + "/quillora";
    { std::ofstream(program) << "old"; }
    {
        auto pending = qf::update::PendingFile::create_beside(program);
        ASSERT_TRUE(pending.ok());
        ASSERT_TRUE(pending.value().write("half").ok());
        // Two entries show that the unfinished download really exists inside the block; leaving
        // the block destroys pending, and its file goes with it.
        EXPECT_EQ(dir.entries().size(), 2u);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"quillora"});
    EXPECT_EQ(read_file(program), "old");

    // One left by a run that was killed goes at the next check; other files stay.
    { std::ofstream(dir.path + "/" + qf::update::kTempPrefix + "abc123") << "stale"; }
    { std::ofstream(dir.path + "/notes.txt") << "keep"; }
    // Files are chosen by kTempPrefix in the program's folder, so notes.txt and the program itself
    // stay.
    qf::update::remove_stale_downloads(program);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"notes.txt", "quillora"}));
}

TEST(Installer, AReadOnlyFolderFailsBeforeAnythingIsDownloaded) {
    TempDir dir;
    std::string program = dir.path + "/quillora";
    { std::ofstream(program) << "old"; }
    // Without write permission no new entry can be made in the folder, while the program in it can
    // still be read for the check at the end.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0500), 0);
    // Root writes into folders without write permission; /proc refuses everyone.
    if (::geteuid() == 0) program = "/proc/quillora";
    auto pending = qf::update::PendingFile::create_beside(program);
    ASSERT_FALSE(pending.ok());
    EXPECT_NE(pending.message().find("cannot create a file beside the program"), std::string::npos);
    EXPECT_EQ(read_file(dir.path + "/quillora"), "old");
}

// Runs a program with exactly these arguments (no shell, so a tab stays a tab); answers its exit
// status, -1 when it could not start, and what it printed.
std::pair<int, std::string> run(const std::vector<std::string>& args) {
    int out[2];
    // O_CLOEXEC closes the child's copies of both pipe ends when the new program starts. The
    // copies made by the dup2 actions below do not carry the flag and stay open as its output.
    if (::pipe2(out, O_CLOEXEC) != 0) return {-1, "pipe failed"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);  // never waits for a password
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Errors go into the same pipe as normal output, so a failing assertion can print what the
    // program complained about.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which live until the call ends. The list needs a
    // null pointer at its end.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char buf[4096];
    // This process has closed its own write end, so read answers 0 once the child's copies are
    // gone. Reading comes before waitpid because a child that filled the pipe would block and
    // never exit.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        printed.append(buf, std::size_t(n));
    }
    ::close(out[0]);
    // posix_spawnp returns the error number and leaves errno alone. Without a child there is
    // nothing to wait for, so this comes before waitpid.
    if (spawned != 0) return {-1, args[0] + ": " + std::strerror(spawned)};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status and counts as -1, like one that never started.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

// What the updater does with an offer once its bytes have arrived, step for step as the plugin
// does it: the feed's entry, the key setting, the package fed in pieces into a file beside the
// program, the signature, the trusted comment, and only then the rename.
qf::Status install_offer(const std::string& key_setting, const std::string& feed, const std::string& served,
                         const std::string& program) {
    auto offer = qf::update::parse_feed(feed);
    if (!offer) return qf::Status::error(offer.message());
    if (!offer.value()) return qf::Status::error("the feed offers nothing");
    // The sizes are compared before the key, the signature and the disk are touched, so a wrong
    // announcement costs nothing.
    if (offer.value()->size != served.size()) return qf::Status::error("the feed announces another size");
    auto key = ms::decode_public_key(key_setting);
    if (!key) return qf::Status::error(key.message());
    // Key and signature are decoded before the file is created; a malformed one leaves the
    // program's folder as it was.
    auto sig = ms::decode_signature(offer.value()->signature);
    if (!sig) return qf::Status::error(sig.message());
    auto pending = qf::update::PendingFile::create_beside(program);
    if (!pending) return qf::Status::error(pending.message());
    ms::Prehash hash;
    // Pieces of 16 KiB: the 204800 bytes that package() makes give twelve full pieces and a last
    // one of 8192, which substr shortens by itself.
    for (std::size_t at = 0; at < served.size(); at += 16 * 1024) {
        const std::string_view piece = std::string_view(served).substr(at, 16 * 1024);
        // Each early return from here on destroys pending, which removes the unfinished file.
        if (auto st = pending.value().write(piece); !st.ok()) return st;
        hash.update(piece);
    }
    std::string whole;
    // A legacy signature covers the file's own bytes, so they are read back from the file that
    // would be installed. For a prehashed one the running hash is enough and whole stays empty.
    if (sig.value().algorithm == ms::Algorithm::Ed25519) {
        auto all = pending.value().read_all();
        if (!all) return qf::Status::error(all.message());
        whole = std::move(all.value());
    }
    if (auto st = ms::verify(key.value(), sig.value(), hash.finish(), whole); !st.ok()) return st;
    // The comment can be relied on only after verify has accepted its signature, so this check
    // must come second. It ties a genuine signature to the offered version and to this platform.
    if (auto st = qf::update::check_trusted_comment(sig.value().trusted_comment, offer.value()->version,
                                                    qf::update::kTarget, qf::update::kArch);
        !st.ok())
        return st;
    return pending.value().install(program);
}

// Releases signed by the minisign program, as desktop/README.md tells a release to be signed: a key
// from `minisign -G` (without a password here), `minisign -S` with the trusted comment, the key and
// the signature as `base64 -w0` writes them.
class SignedRelease : public ::testing::Test {
protected:
    static constexpr const char* kOld = "#!/bin/sh\necho 0.42.4\n";

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without minisign
        // reports these tests as skipped and not as failed.
        if (run({"minisign", "-v"}).first != 0)
            GTEST_SKIP() << "the minisign program is not installed (scripts/bootstrap installs Debian's minisign)";
        // -W makes a key without a password, so neither this call nor the later signing has to ask
        // for one.
        auto made = run({"minisign", "-G", "-W", "-p", keys.path + "/quillora.pub", "-s", keys.path + "/quillora.key"});
        ASSERT_EQ(made.first, 0) << made.second;
        // -w0 turns off line wrapping. The strict decoder refuses a line break inside the setting.
        auto setting = run({"base64", "-w0", keys.path + "/quillora.pub"});
        ASSERT_EQ(setting.first, 0) << setting.second;
        key_setting = setting.second;
        program = app.path + "/quillora";
    }

    // Runs before each row, since a successful row leaves the new package in place. The mode 0700
    // differs from the 0755 of an install, so the mode tells whether one took place.
    void put_old_program() {
        { std::ofstream(program, std::ios::binary | std::ios::trunc) << kOld; }
        ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    }

    // A package of some size whose bytes differ by version.
    static std::string package(const std::string& version) {
        std::string out = "#!/bin/sh\necho " + version + "\nexit 0\n";
        std::uint32_t x = 2166136261u;
        // The characters of the version set the start value, so one version gives the same bytes
        // in every run and another gives different ones. The cast keeps a negative char from
        // spreading its sign into the upper bits.
        for (char c : version) x = (x ^ std::uint8_t(c)) * 16777619u;
        // One byte is added per turn, so the package ends at exactly 200 * 1024 bytes, enough to
        // need several pieces in install_offer.
        while (out.size() < 200 * 1024) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            out.push_back(char(x & 0xff));
        }
        return out;
    }

    static std::string comment(const std::string& file, const std::string& version) {
        // Three fields separated by tabs, in the order that check_trusted_comment accepts. The
        // caller gives file and version separately, so a test can make them disagree.
        return "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + file + "\tversion:" + version;
    }

    static std::string file_name(const std::string& version) {
        return qf::update::package_file_name(version, qf::update::kTarget, qf::update::kArch);
    }

    // Signs the package with minisign and answers the feed's envelope offering it as `version`.
    std::string publish(const std::string& version, const std::string& bytes, const std::vector<std::string>& options) {
        // The package and its signature go into the keys folder, so the app folder holds nothing
        // but the program when its entries are compared.
        const std::string file = keys.path + "/" + file_name(version);
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
        std::vector<std::string> sign{"minisign", "-S", "-s", keys.path + "/quillora.key", "-m", file};
        sign.insert(sign.end(), options.begin(), options.end());
        auto signed_ = run(sign);
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has
        // to return a string.
        EXPECT_EQ(signed_.first, 0) << signed_.second;
        // minisign writes the signature beside the package, under the package's name with .minisig
        // added.
        auto signature = run({"base64", "-w0", file + ".minisig"});
        EXPECT_EQ(signature.first, 0) << signature.second;
        return nlohmann::json{{"code", 200},
                              {"message", ""},
                              {"data",
                               {{"version", version},
                                {"body", "修复：断网时自动保存偶尔失败"},
                                {"published_at", "2026-12-01T08:00:00Z"},
                                {"package",
                                 {{"url", "https://dl.quillora.example/" + file_name(version)},
                                  {"size", bytes.size()},
                                  {"signature", signature.second}}}}}}
            .dump();
    }

    // Two folders, so that nothing made while signing can be mistaken for a leftover of the
    // installer.
    TempDir keys;
    TempDir app;
    std::string key_setting;
    std::string program;
};

TEST_F(SignedRelease, APackageSignedWithMinisignIsInstalled) {
    const std::string version = "0.43.0";
    const std::string bytes = package(version);
    struct Row {
        const char* name;
        std::vector<std::string> options;
    };
    // The rows take different paths through install_offer: the first is verified from the running
    // hash, the legacy one from the bytes read back from disk.
    const Row rows[] = {
        {"prehashed, minisign's default", {"-t", comment(file_name(version), version)}},
        {"legacy, -l", {"-l", "-t", comment(file_name(version), version)}},
    };
    for (const auto& row : rows) {
        put_old_program();
        auto st = install_offer(key_setting, publish(version, bytes, row.options), bytes, program);
        ASSERT_TRUE(st.ok()) << row.name << ": " << st.message();
        EXPECT_EQ(read_file(program), bytes) << row.name;
        struct stat info;
        ASSERT_EQ(::stat(program.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << row.name;
        // A single entry shows that the temporary file became the program and that no second file
        // was left beside it.
        EXPECT_EQ(app.entries(), std::vector<std::string>{"quillora"}) << row.name;
    }
}

TEST_F(SignedRelease, AWrongTrustedCommentIsRefusedAndTheProgramStays) {
    // Each is a genuine signature by the release key; only what it says it is for is wrong.
    const std::string version = "0.43.0";
    const std::string bytes = package(version);
    struct Row {
        const char* name;
        std::vector<std::string> options;
    };
    // The third row names the right file but a version that was not offered, so the two fields
    // have to be checked separately. The last passes no -t, and the comment that minisign then
    // writes itself is refused too.
    const Row rows[] = {
        {"an older release's comment", {"-t", comment(file_name("0.41.0"), "0.41.0")}},
        {"another platform's file",
         {"-t", comment(qf::update::package_file_name(version, "windows", qf::update::kArch), version)}},
        {"this file, another version", {"-t", comment(file_name(version), "0.43.1")}},
        {"minisign's own comment, no -t", {}},
    };
    for (const auto& row : rows) {
        put_old_program();
        auto st = install_offer(key_setting, publish(version, bytes, row.options), bytes, program);
        ASSERT_FALSE(st.ok()) << row.name;
        EXPECT_NE(st.message().find("another file or version"), std::string::npos) << row.name << ": " << st.message();
        EXPECT_EQ(read_file(program), kOld) << row.name;
        struct stat info;
        ASSERT_EQ(::stat(program.c_str(), &info), 0);
        // The mode is still that of put_old_program, so the refusal came before install and the
        // program was neither replaced nor changed.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << row.name;
        EXPECT_EQ(app.entries(), std::vector<std::string>{"quillora"}) << row.name;
    }
}

// One plugin command the way the dispatcher hands it over, answered off the main thread.
std::pair<bool, nlohmann::json> call_plugin(qf::App& app, const std::string& plugin, const std::string& command,
                                            nlohmann::json args = nlohmann::json::object()) {
    // A promise cannot be copied, so the responder holds it through a shared pointer. That also
    // keeps it alive for an answer that arrives after this function has timed out.
    auto answer = std::make_shared<std::promise<std::pair<bool, nlohmann::json>>>();
    auto future = answer->get_future();
    qf::Invocation inv;
    inv.window = "main";
    inv.command = "plugin:" + plugin + "|" + command;
    inv.plugin = plugin;
    inv.plugin_command = command;
    inv.args = std::move(args);
    inv.responder = qf::Responder([answer](bool ok, const nlohmann::json& v) { answer->set_value({ok, v}); });
    // The name is tested first, so handle() is called just on the plugin asked for; the loop ends
    // once it reports the command as handled.
    for (const auto& p : app.plugins())
        if (p->name() == plugin && p->handle(app, inv)) break;
    // Gives up this function's own responder, so that what the plugin has kept is all that can
    // still answer.
    inv.responder = {};
    // A command that is never answered becomes a failed result after ten seconds and does not hang
    // the test run.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "timed out"};
    return future.get();
}

TEST(UpdaterPlugin, AMalformedKeyOrAnAddressThatIsNotHttpsFailsTheCheckClearly) {
    struct Row {
        quillora::UpdaterTestHooks hooks;
        const char* error;
    };
    const Signer signer;
    // The first two rows have an https address, so the key must be the reason; the third has a
    // good key, so the address must be. In the second row the key line itself is valid and the
    // extra third line is what spoils it.
    const Row rows[] = {
        {{"https://127.0.0.1:9/feed", "bm90IGEga2V5", ""}, "更新公钥无效"},
        {{"https://127.0.0.1:9/feed", base64_encode(signer.key_file() + "third line\n"), ""}, "更新公钥无效"},
        {{"http://127.0.0.1:9/feed", signer.setting(), ""}, "更新地址不是 HTTPS"},
    };
    for (const auto& row : rows) {
        shell_test::Harness h;
        h.with_setup = false;
        // The hooks have to be set before off_main starts the app.
        h.updater_hooks = row.hooks;
        std::pair<bool, nlohmann::json> answer;
        // The call waits for its answer, so it is made off the main thread and leaves the main
        // loop free to run.
        h.off_main([&](qf::App& app) { answer = call_plugin(app, "updater", "check"); });
        EXPECT_FALSE(answer.first) << row.error;
        EXPECT_NE(answer.second.get<std::string>().find(row.error), std::string::npos) << answer.second.dump();
    }
}

TEST(UpdaterPlugin, InstallingNeedsAnOfferAndAChannelOfThePage) {
    shell_test::Harness h;
    h.with_setup = false;
    std::vector<std::pair<bool, nlohmann::json>> answers;
    h.off_main([&](qf::App& app) {
        // No check has been made, so rid 1 names no offer although both arguments have the right
        // form.
        answers.push_back(call_plugin(app, "updater", "download_and_install", {{"rid", 1}, {"onEvent", 3}}));
        // The channel has to be a number. The error names onEvent although rid 1 has no offer
        // either, so the arguments are checked before the offer is looked up.
        answers.push_back(call_plugin(app, "updater", "download_and_install", {{"rid", 1}, {"onEvent", "3"}}));
        answers.push_back(call_plugin(app, "updater", "download_and_install", {{"onEvent", 3}}));
    });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], std::make_pair(false, nlohmann::json("没有可安装的更新，请重新检查更新")));
    EXPECT_FALSE(answers[1].first);
    EXPECT_NE(answers[1].second.get<std::string>().find("onEvent"), std::string::npos);
    EXPECT_FALSE(answers[2].first);
    EXPECT_NE(answers[2].second.get<std::string>().find("rid"), std::string::npos);
}

TEST(Channel, EventsReachOnlyTheCallingWindowAsAsciiJson) {
    // The JSON library sorts object keys, so "data" comes before "event" although the code gives
    // them the other way round. A changed order would fail this text comparison.
    EXPECT_EQ(qf::channel_script(4, {{"event", "Progress"}, {"data", {{"chunkLength", 10}}}}),
              "(function(){var b=window.__quilloraBridge;if(b&&b.deliver)b.deliver(4,"
              "{\"data\":{\"chunkLength\":10},\"event\":\"Progress\"});})();");
    // A line separator would end a script line in older engines; it travels escaped.
    EXPECT_NE(qf::channel_script(1, "a\u2028b</script>").find("a\\u2028b</script>"), std::string::npos);

    shell_test::Harness h;
    h.with_setup = false;
    h.off_main([&](qf::App& app) {
        qf::Channel(app, "overlay", 9).send({{"event", "Finished"}});
        (void)app.get_window("main")->is_visible();  // the loop has run what was queued before
    });
    int delivered_to_overlay = 0, to_main = 0;
    // Recorded scripts begin with the label of their window, and rfind from position 0 tests just
    // that beginning. Channel number 9 picks out this message among other scripts.
    for (const auto& e : h.evals())
        if (e.find("deliver(9,") != std::string::npos) (e.rfind("overlay", 0) == 0 ? delivered_to_overlay : to_main)++;
    EXPECT_EQ(delivered_to_overlay, 1);
    EXPECT_EQ(to_main, 0);
}

}  // namespace
