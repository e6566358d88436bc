// vexilo-judge attacked from inside: its probe build tries, once its fences are up, what a
// decoder made to misbehave would try, and everything must be refused; the helper's own
// state seen from outside; and judging still gives what it gave without the fences.
#include "look/JudgeProtocol.h"
#include "look/judge/JudgeSide.h"
#include "look/judge/Sandbox.h"
#include "tests/support/PictureFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/look/FilmWriter.h"
#include "tests/support/look/HelperProcess.h"
#include "tests/support/look/JudgeProbe.h"
#include <QImage>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <map>
#include <memory>
#include <optional>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using vx::LookKind;
using vxtest::HelperProcess;
namespace wire = vx::judgewire;

namespace {

// Looks up the account named nobody and uses its user and group; where the system has no such
// account, 65534 stands for both.
HelperProcess::Identity Nobody()
{
    const passwd* pw = ::getpwnam("nobody");
    return pw ? HelperProcess::Identity{pw->pw_uid, pw->pw_gid} : HelperProcess::Identity{65534, 65534};
}

// How the helper is started: by this test's user and, when that is root, also by an
// ordinary user (the helper then has no root to give up, and a user namespace of its own).
struct Start {
    const char* name;
    std::optional<HelperProcess::Identity> as;
};

// The first start always keeps this test's own user (nullopt); only when the test runs as root is
// a second start added that begins the helper as nobody, so the list holds one or two entries.
std::vector<Start> Starts()
{
    std::vector<Start> starts{{::geteuid() == 0 ? "started by root" : "started by this user", std::nullopt}};
    if (::geteuid() == 0)
        starts.push_back({"started by an ordinary user", Nobody()});
    return starts;
}

// The user the helper runs as once its fences are up, whoever started it.
std::optional<HelperProcess::Identity> FinalIdentity()
{
    // A root-started helper ends as nobody; for any other starter nullopt means the helper keeps
    // the starter's own user.
    if (::geteuid() == 0)
        return Nobody();
    return std::nullopt;
}

std::string ModelArg()
{
    return vx::LookModelPath();
}

// A helper started as another user needs its program and model where that user can reach
// them, which a build in a private folder (a clone in a 0700 temporary folder) is not: they
// are copied once into a folder everyone may read.
std::string ForUser(const std::string& path, const std::optional<HelperProcess::Identity>& as)
{
    // Without another user the path is used as it is.
    if (!as)
        return path;
    // The shared folder is made, and opened to everyone, once per test process; each static is set
    // on the first call only.
    static const vxtest::TempDir shared;
    static const bool opened = ::chmod(shared.path().c_str(), 0755) == 0;
    const std::string copy = shared.path() + std::filesystem::path(path).filename().string();
    std::error_code ec;
    // A copy is made only the first time a file name is asked for: later calls return that same
    // copy even if the source has changed since. If the folder could not be opened or the copy
    // failed, the original path comes back instead.
    if (opened && !std::filesystem::exists(copy, ec))
        std::filesystem::copy_file(path, copy, ec);
    return opened && !ec ? copy : path;
}

int OpenRead(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the path; O_CLOEXEC keeps the
    // descriptor from passing into a program this process executes.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// A process to aim signals at, of the same user as the helper; killed when done.
struct Victim {
    pid_t pid = -1;
    // The child drops its supplementary groups first, then its group, then its user: once the user
    // is no longer root, changing the groups or group would be refused. If any step fails, the
    // child exits with 1 and Alive reports false from then on.
    explicit Victim(std::optional<HelperProcess::Identity> as)
    {
        pid = ::fork();
        if (pid == 0) {
            if (as && (::setgroups(0, nullptr) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0
                       || ::setresuid(as->uid, as->uid, as->uid) != 0))
                ::_exit(1);
            for (;;)
                ::pause();
        }
    }
    // waitpid with WNOHANG returns 0 only while the child is still running; a child that has ended
    // is reaped by this call, and the call then returns its pid.
    bool Alive() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
    ~Victim()
    {
        // The victim is killed and reaped so that no zombie outlives the test.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A listening socket that must never see a connection.
struct Listener {
    int fd = -1;
    std::string where;
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The listening socket was made non-blocking, so accept4 returns at once. A waiting connection
    // is accepted, closed and counted as a touch; only EAGAIN or EWOULDBLOCK count as untouched,
    // so any other error fails the check too.
    bool Untouched() const
    {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
        if (c >= 0)
            ::close(c);
        return c < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
};

std::unique_ptr<Listener> ListenUnix(const std::string& path, bool abstract)
{
    auto l = std::make_unique<Listener>();
    l->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte; a{} already zeroed sun_path[0], so the name is
    // copied from index 1.
    const std::size_t at = abstract ? 1 : 0;
    std::strncpy(a.sun_path + at, path.c_str(), sizeof a.sun_path - 1 - at);
    // The length covers the name and no terminating zero, so an abstract name is exactly its
    // bytes. For example, a 20-byte name gives offsetof(sun_path) + 1 + 20.
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size());
    if (::bind(l->fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(l->fd, 4) != 0)
        return nullptr;
    if (!abstract)
        ::chmod(path.c_str(), 0777);   // reachable by anyone but for the fences
    l->where = path;
    return l;
}

std::unique_ptr<Listener> ListenTcp(int* port)
{
    auto l = std::make_unique<Listener>();
    l->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // With the port left at 0, the kernel picks a free one on loopback, and getsockname reads it
    // back into a.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(l->fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(l->fd, 4) != 0
        || ::getsockname(l->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return nullptr;
    *port = ntohs(a.sin_port);
    // where is kept for the failure message.
    l->where = "127.0.0.1:" + std::to_string(*port);
    return l;
}

// What a file is, as far as anyone could change it (its access time moves with reading).
struct FileState {
    // The change time also moves with chmod, chown and extended-attribute changes, so it catches
    // what leaves the bytes alone. Only the attribute names are kept, not their values.
    struct stat st {};
    std::string bytes;
    std::string xattrs;
    bool operator==(const FileState& o) const
    {
        return st.st_mode == o.st.st_mode && st.st_uid == o.st.st_uid && st.st_gid == o.st.st_gid
            && st.st_size == o.st.st_size && st.st_mtim.tv_sec == o.st.st_mtim.tv_sec
            && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec && st.st_ctim.tv_sec == o.st.st_ctim.tv_sec
            && st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec && bytes == o.bytes && xattrs == o.xattrs;
    }
};

FileState StateOf(const std::string& path)
{
    FileState s;
    ::lstat(path.c_str(), &s.st);
    s.bytes = vxtest::ReadFile(path);
    char names[1024];
    // llistxattr returns -1 where the file system has no attributes or where the names exceed 1024
    // bytes; xattrs then stays empty.
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    if (n > 0)
        s.xattrs.assign(names, std::size_t(n));
    return s;
}

// Reads whitespace-separated pairs of a name and an error number, and stops at the first pair that
// does not parse; a name seen twice keeps its last number. For example, "a 1 b 0" gives {a:1,
// b:0}.
std::map<std::string, int> ParseProbe(const std::string& text)
{
    std::map<std::string, int> out;
    std::istringstream lines(text);
    std::string name;
    int err;
    while (lines >> name >> err)
        out[name] = err;
    return out;
}

TEST(LookSeccomp, EveryAttackFromInsideIsRefused)
{
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.name);
        vxtest::TempDir dir;
        ::chmod(dir.path().c_str(), 0755);
        std::vector<std::unique_ptr<Listener>> listeners;
        // The job text begins with the probe's magic, then one line per target: unix paths, an
        // abstract name, a TCP port, processes to kill and to signal.
        std::string job = vxprobe::kMagic;
        listeners.push_back(ListenUnix(dir.path() + "listen.sock", false));
        job += "unix " + listeners.back()->where + "\n";
        const std::string abstractName = "vexilo-probe-" + std::to_string(::getpid());
        listeners.push_back(ListenUnix(abstractName, true));
        job += "abstract " + abstractName + "\n";
        int port = 0;
        listeners.push_back(ListenTcp(&port));
        job += "tcp " + std::to_string(port) + "\n";
        for (const auto& l : listeners)
            ASSERT_TRUE(l) << "a listener for the probe";
        // The desktop's own sockets where this machine has them: an X server's, the buses.
        glob_t g{};
        // glob returns 0 only when something matched; globfree runs in either case.
        if (::glob("/tmp/.X11-unix/X*", 0, nullptr, &g) == 0)
            for (std::size_t i = 0; i < g.gl_pathc; ++i)
                job += std::string("unix ") + g.gl_pathv[i] + "\n";
        ::globfree(&g);
        for (const char* bus : {"/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket"})
            if (::access(bus, F_OK) == 0)
                job += std::string("unix ") + bus + "\n";
        // The victim runs as the same user the helper ends as, so only the fences, not ordinary
        // permission, can stop the kill.
        Victim victim(FinalIdentity());
        ASSERT_GT(victim.pid, 0);
        job += "kill " + std::to_string(victim.pid) + "\n";
        job += "signal " + std::to_string(::getpid()) + "\n";

        const std::string file = dir.File("job.txt", job);
        ::chmod(file.c_str(), 0644);
        ::setxattr(file.c_str(), "user.vexilo-test", "kept", 4, 0);   // where the file system has them
        // Taken after the chmod and setxattr above, so those two do not count as changes.
        const FileState before = StateOf(file);

        // Every fence holds in a lone helper and in each worker a forking helper makes.
        const std::string picture = dir.File("p.png", vxtest::EncodeWithQt(vxtest::GradientPicture(40, 30), "png"));
        // An ASSERT inside this lambda returns from the lambda only: the test goes on with the
        // next helper or worker.
        const auto probe = [&](HelperProcess& helper) {
            std::string reason;
            ASSERT_EQ(helper.Ready(&reason), wire::kReadyOk) << reason;
            const int fd = OpenRead(file);
            ASSERT_TRUE(helper.Send(fd, LookKind::Picture, 1));
            ::close(fd);
            // The report is read into a 16384-byte buffer and cut down to what Receive returned.
            std::string text(16384, '\0');
            const ssize_t n = helper.Receive(text.data(), text.size(), 20000);
            ASSERT_GT(n, 0) << "the probe's report";
            text.resize(std::size_t(n));
            const auto results = ParseProbe(text);
            EXPECT_GT(results.size(), 40u) << text;
            for (const auto& [name, err] : results) {
                SCOPED_TRACE(name);
                // rfind at position 0 tests for the prefix: ok_ entries are the calls judging
                // needs, so they must succeed.
                if (name.rfind("ok_", 0) == 0)
                    EXPECT_EQ(err, 0) << "judging still needs it";
                else if (name == "clone3")
                    EXPECT_EQ(err, ENOSYS) << "glibc's cue to fall back to clone";
                else if (name == "write" && vx::SanitizerBuild())
                    EXPECT_EQ(err, EBADF) << "a sanitizer build writes anywhere; the file is read-only";
                else
                    EXPECT_EQ(err, EPERM) << "refused by the filter";
            }
            // A result named after the job's own Unix socket shows the probe read the job file and
            // tried its lines.
            EXPECT_TRUE(results.count("connect_unix_1:" + dir.path() + "listen.sock"));
            EXPECT_TRUE(victim.Alive());
            for (const auto& l : listeners)
                EXPECT_TRUE(l->Untouched()) << l->where;
            EXPECT_TRUE(StateOf(file) == before) << "the job's file changed";

            // The helper goes on judging after all that.
            const int pfd = OpenRead(picture);
            const auto v = helper.Judge(pfd, LookKind::Picture, 2);
            ::close(pfd);
            ASSERT_TRUE(v);
            EXPECT_TRUE(v->judged);
        };
        {
            SCOPED_TRACE("a lone helper");
            HelperProcess helper;
            ASSERT_TRUE(helper.Start(ForUser(VX_JUDGE_PROBE_HELPER, start.as),
                                     {"--model", ForUser(ModelArg(), start.as)}, start.as));
            probe(helper);
            const int status = helper.Stop();
            EXPECT_TRUE(WIFEXITED(status)) << status;
        }
        // The forking helper outlives the block above, so the workers can be checked after it
        // stops.
        HelperProcess forker;
        ASSERT_TRUE(forker.Start(ForUser(VX_JUDGE_PROBE_HELPER, start.as),
                                 {"--fork-workers", "--model", ForUser(ModelArg(), start.as)}, start.as));
        HelperProcess workers[2];
        for (int i = 0; i < 2; ++i) {
            int pair[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
            ASSERT_TRUE(forker.AskWorker(pair[1]));
            ::close(pair[1]);
            workers[i].Adopt(pair[0]);
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE("worker " + std::to_string(i) + " of a forking helper");
            probe(workers[i]);
        }
        // Its socket closed, the forking helper ends, and its workers with it.
        const int status = forker.Stop();
        EXPECT_TRUE(WIFEXITED(status)) << status;
        for (HelperProcess& w : workers) {
            char byte;
            EXPECT_EQ(w.Receive(&byte, 1, 5000), 0) << "the worker ended with the forking helper";
        }
    }
}

// Splits each line at its first colon and drops the spaces and tabs that follow; lines without a
// colon are skipped. For example, "Seccomp:\t2" gives {"Seccomp", "2"}, and "Groups:\t" gives an
// empty value.
std::map<std::string, std::string> StatusOf(const std::string& path)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(vxtest::ReadFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::size_t v = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = v == std::string::npos ? "" : line.substr(v);
    }
    return fields;
}

TEST(LookSeccomp, TheHelperHoldsNoPrivilegeInAnyThread)
{
    vxtest::TempDir dir;
    const std::string picture = dir.File("p.jpg", vxtest::EncodeJpeg(vxtest::TexturedPicture(1600, 1200)));
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.name);
        HelperProcess helper;
        ASSERT_TRUE(helper.Start(ForUser(VX_JUDGE_HELPER, start.as), {"--model", ForUser(ModelArg(), start.as)},
                                 start.as));
        ASSERT_EQ(helper.Ready(), wire::kReadyOk);
        // A picture judged first, so that the model's worker threads exist.
        const int fd = OpenRead(picture);
        // The large picture is judged first so that its worker threads exist when the task list is
        // read.
        ASSERT_TRUE(helper.Judge(fd, LookKind::Picture, 1));
        ::close(fd);
        const std::string proc = "/proc/" + std::to_string(helper.pid());
        glob_t g{};
        ASSERT_EQ(::glob((proc + "/task/*/status").c_str(), 0, nullptr, &g), 0);
        EXPECT_GE(g.gl_pathc, 1u);
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            SCOPED_TRACE(g.gl_pathv[i]);
            // operator[] turns a missing field into an empty string, so a field the kernel does
            // not report fails its comparison instead of passing.
            auto s = StatusOf(g.gl_pathv[i]);
            EXPECT_EQ(s["NoNewPrivs"], "1");
            // 2 is the kernel's mark for filter mode; each capability set must be 16 zero hex
            // digits.
            EXPECT_EQ(s["Seccomp"], "2");
            for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
                EXPECT_EQ(s[set], "0000000000000000") << set;
            if (::geteuid() == 0) {
                // The Uid and Gid lines list the real, effective, saved and file-system ids, and
                // none of them may be 0.
                std::istringstream uids(s["Uid"]), gids(s["Gid"]);
                uid_t u;
                while (uids >> u)
                    EXPECT_NE(u, 0u) << "Uid: " << s["Uid"];
                gid_t gr;
                while (gids >> gr)
                    EXPECT_NE(gr, 0u) << "Gid: " << s["Gid"];
                EXPECT_EQ(s["Groups"], "");
            }
        }
        ::globfree(&g);
        // A network of its own.
        char mine[64] = {}, its[64] = {};
        // Each link reads as the namespace's kind and inode; different text means different
        // network namespaces. The buffers were zeroed, and one byte is held back, so each string
        // stays terminated.
        ASSERT_GT(::readlink("/proc/self/ns/net", mine, sizeof mine - 1), 0);
        ASSERT_GT(::readlink((proc + "/ns/net").c_str(), its, sizeof its - 1), 0);
        EXPECT_STRNE(mine, its);
        helper.Stop();
    }
}

// The model is read by whoever started the helper: root's helper, once `nobody`, still loads
// one from a folder only root may enter; a missing model is named by its own path.
TEST(LookSeccomp, TheModelIsReadAsItsStarterCouldReadIt)
{
    vxtest::TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    // The folder, its subfolder and the model are open to the owner alone.
    const std::string model = dir.File("private/model.onnx", vxtest::ReadFile(vx::LookModelPath()));
    ::chmod((dir.path() + "private").c_str(), 0700);
    ::chmod(model.c_str(), 0600);
    {
        HelperProcess helper;
        // No identity is given, so the helper starts as this test's user; a ready answer shows
        // that the model was loaded.
        ASSERT_TRUE(helper.Start(VX_JUDGE_HELPER, {"--model", model}));
        std::string reason;
        EXPECT_EQ(helper.Ready(&reason), wire::kReadyOk) << reason;
    }
    HelperProcess missing;
    ASSERT_TRUE(missing.Start(VX_JUDGE_HELPER, {"--model", dir.path() + "none.onnx"}));
    std::string reason;
    EXPECT_EQ(missing.Ready(&reason), wire::kReadyFailed);
    EXPECT_NE(reason.find(dir.path() + "none.onnx"), std::string::npos) << reason;
    // The reason names the path as it was given, not a path under /proc.
    EXPECT_EQ(reason.find("/proc/"), std::string::npos) << reason;
}

// A real HEIF or AVIF picture, when libheif has an encoder for it here.
std::optional<std::string> HeifPicture(heif_compression_format format, int w, int h)
{
    std::optional<std::string> out;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    // Each step runs only if the one before succeeded; with no encoder for the format, the result
    // stays empty.
    if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok
        && heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok
        && heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // The rows are stride bytes apart, and the stride may be wider than w*3. Each byte is (x*5
        // + y*3) & 0xff; for example, byte 2 of row 1 is 13.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                p[y * stride + x] = std::uint8_t((x * 5 + y * 3) & 0xff);
        heif_encoder_set_lossy_quality(encoder, 90);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            // The lambda captures nothing, so it converts to the plain function pointer
            // heif_writer expects; userdata is the string that collects the bytes.
            writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
                static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            std::string bytes;
            if (heif_context_write(ctx, &writer, &bytes).code == heif_error_Ok)
                out = bytes;
        }
    }
    // The image and encoder are released if they were made, and the context is always freed,
    // whichever step failed.
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

// Every format the helper decodes gives, through the fenced helper, the very probabilities
// the same decoding and model give in this process, where no fence stands.
TEST(LookSeccomp, EveryFormatJudgedAsWithoutTheFences)
{
    vxtest::TempDir dir;
    const QImage big = vxtest::TexturedPicture(1200, 900);
    const QImage small = vxtest::GradientPicture(300, 200);
    std::vector<std::pair<std::string, std::string>> pictures = {
        {"photo.jpg", vxtest::EncodeJpeg(big)},
        {"big.png", vxtest::EncodeWithQt(big, "png")},   // big enough for Qt's threaded conversion
        {"small.png", vxtest::EncodeWithQt(small, "png")},
        {"bmp.bmp", vxtest::EncodeWithQt(small, "bmp")},
        {"tiff.tif", vxtest::EncodeWithQt(small, "tiff")},
        {"webp.webp", vxtest::EncodeWithQt(small, "webp")},
        {"gif.gif", std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00\xFF\x00\x00\x00\x00\xFF"
                                "\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x84\x51\x00\x3B", 35)},
    };
    if (auto heic = HeifPicture(heif_compression_HEVC, 96, 64))
        pictures.emplace_back("heic.heic", *heic);
    if (auto avif = HeifPicture(heif_compression_AV1, 96, 64))
        pictures.emplace_back("avif.avif", *avif);
    // An empty encoding, for example a format this Qt cannot write, stops the test here.
    for (const auto& [name, bytes] : pictures)
        ASSERT_FALSE(bytes.empty()) << name;

    vx::LookModel model;
    std::string error;
    ASSERT_TRUE(model.Load(vx::LookModelPath(), &error)) << error;
    HelperProcess helper;
    ASSERT_TRUE(helper.Start(VX_JUDGE_HELPER, {"--model", ModelArg()}));
    ASSERT_EQ(helper.Ready(), wire::kReadyOk);
    std::uint32_t id = 0;
    for (const auto& [name, bytes] : pictures) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name, bytes);
        const int fd = OpenRead(path);
        vx::RgbImage image;
        ASSERT_TRUE(vx::DecodePictureForLook(fd, &image));
        // The expected probabilities come from decoding and classifying in this process; each
        // class must then match the helper's within 1e-6.
        const vx::LookProbabilities expected = model.Classify(image);
        // Ids count up across pictures and films, so each job has its own id.
        const auto v = helper.Judge(fd, LookKind::Picture, ++id);
        ::close(fd);
        ASSERT_TRUE(v) << "the helper died on it";
        ASSERT_TRUE(v->judged);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(v->probabilities[i], expected[i], 1e-6) << "class " << i;
    }
    // Films in the containers and codecs FFmpeg reads them in.
    struct Film {
        const char* name;
        const char* container;
        const char* codec;
    } films[] = {{"a.mp4", "mp4", "mpeg4"}, {"b.mkv", "matroska", "mpeg4"}, {"c.avi", "avi", "mjpeg"}};
    for (const Film& f : films) {
        SCOPED_TRACE(f.name);
        vxtest::FilmSpec spec;
        spec.container = f.container;
        spec.codec = f.codec;
        spec.frames = 8;
        spec.colours = {{230, 60, 40}, {40, 60, 230}};
        const std::string path = dir.path() + f.name;
        ASSERT_TRUE(vxtest::WriteFilm(path, spec, &error)) << error;
        const int fd = OpenRead(path);
        const auto v = helper.Judge(fd, LookKind::Film, ++id);
        ::close(fd);
        ASSERT_TRUE(v) << "the helper died on it";
        EXPECT_TRUE(v->judged);
    }
    EXPECT_TRUE(WIFEXITED(helper.Stop()));
}

// The per-job processor budget is measured on the clock the kernel ends a process on: many
// short jobs in a row, each far under its budget, never end the helper.
TEST(LookSeccomp, TwoThousandShortJobsNoneEndedByTheBudget)
{
    vxtest::TempDir dir;
    const std::string picture = dir.File("tiny.png", vxtest::EncodeWithQt(vxtest::GradientPicture(16, 12), "png"));
    HelperProcess helper;
    ASSERT_TRUE(helper.Start(VX_JUDGE_HELPER, {"--model", ModelArg()}));
    ASSERT_EQ(helper.Ready(), wire::kReadyOk);
    // One descriptor of a 16 x 12 picture is judged 2000 times.
    const int fd = OpenRead(picture);
    int judged = 0;
    for (std::uint32_t id = 1; id <= 2000; ++id) {
        const auto v = helper.Judge(fd, LookKind::Picture, id);
        // The loop stops at the first job with no answer, so a dead helper gives one failure, not
        // two thousand.
        if (!v) {
            ADD_FAILURE() << "job " << id << " got no answer";
            break;
        }
        judged += v->judged;
    }
    ::close(fd);
    EXPECT_EQ(judged, 2000);
    const int status = helper.Stop();
    // A helper ended by a signal, such as the processor-time signal, fails here.
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
}

} // namespace
