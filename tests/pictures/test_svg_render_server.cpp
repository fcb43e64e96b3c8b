// The processes behind the SVG drawings: the render server this process starts and the
// renderers it forks, seen from outside through /proc.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pictures/render_server.h"
#include "pictures/svg_drawing.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace pictavo {
namespace {

// The living (not yet reaped or ended) children of process.
std::vector<pid_t> ChildrenOf(pid_t process) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // In /proc the directories named by digits alone are the processes; the others are left
        // out.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read, and is then simply passed over.
        if (!std::getline(stat, line)) continue;
        // The second field is the program's name in parentheses, which may itself hold spaces and
        // ')'. Splitting after the last ')' is safe from that: "12 (a) b) S 7" leaves "S 7", state
        // S and parent 7.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        // Z is a process that has ended but is not yet reaped, X a dead one. Without this test a
        // killed server could still be counted as a child.
        if (parent == process && state != 'Z' && state != 'X') children.push_back(pid_t(std::stoi(name)));
    }
    return children;
}

// The sockets a process holds open.
int SocketsOf(pid_t process) {
    int sockets = 0;
    std::error_code error;
    // With an error code, a directory that cannot be opened gives an empty range instead of an
    // exception, and the count stays 0.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        // The links in fd name what is open, a socket as "socket:" and its inode number in
        // brackets. A link that cannot be read gives an empty path and does not count.
        if (target.rfind("socket:", 0) == 0) ++sockets;
    }
    return sockets;
}

// The renderers alive: the children of the server, this process's one child.
std::vector<pid_t> Renderers() {
    const std::vector<pid_t> servers = ChildrenOf(::getpid());
    EXPECT_EQ(servers.size(), 1u);
    // The EXPECT above does not stop the function, so the case without a server needs its own
    // answer before front() is used.
    return servers.empty() ? std::vector<pid_t>{} : ChildrenOf(servers.front());
}

std::string WriteDrawing(const test::ScratchDir& folder, const std::string& name, const std::string& colour) {
    const std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">)"
                             R"(<rect width="40" height="30" fill=")" + colour + R"("/></svg>)";
    const std::string path = folder.File(name);
    test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    return path;
}

TEST(SvgRenderServer, EachDrawingHasOneRendererHoldingOnlyItsOwnSocketUntilItGoes) {
    StartRenderServer();
    test::ScratchDir folder;
    std::shared_ptr<const TScalableDrawing> first, second;
    LoadSvgFile(WriteDrawing(folder, "a.svg", "#ff0000"), nullptr, &first);
    LoadSvgFile(WriteDrawing(folder, "b.svg", "#0000ff"), nullptr, &second);
    std::vector<pid_t> renderers = Renderers();
    // Two loads, two renderers: the shared pointers are still held, and each keeps its renderer
    // alive after the loading itself is done.
    ASSERT_EQ(renderers.size(), 2u);
    // Each hears of the end of its own drawing alone: it holds no socket but its own.
    for (const pid_t renderer : renderers) EXPECT_EQ(SocketsOf(renderer), 1) << renderer;
    first.reset();
    // Counted at once, without waiting or retrying: the renderer has to be gone by the time the
    // release of its drawing returns.
    EXPECT_EQ(Renderers().size(), 1u);
    second.reset();
    EXPECT_TRUE(Renderers().empty());
}

TEST(SvgRenderServer, AServerThatDiedIsReplaced) {
    StartRenderServer();
    test::ScratchDir folder;
    const std::string path = WriteDrawing(folder, "a.svg", "#00ff00");
    std::shared_ptr<const TScalableDrawing> drawing;
    LoadSvgFile(path, nullptr, &drawing);
    const std::vector<pid_t> servers = ChildrenOf(::getpid());
    ASSERT_EQ(servers.size(), 1u);
    // The size check above must come first: it guarantees that front() is the server's own process
    // number and not read from an empty list.
    ASSERT_EQ(::kill(servers.front(), SIGKILL), 0);
    // Its renderers go with it; the drawing's next rendering and the next drawing get new ones.
    TRgbaImage straight;
    EXPECT_EQ(LoadSvgFile(path, &straight).Width(), 40);
    ASSERT_EQ(straight.Pixels.size(), 40u * 30u * 4u);
    // Byte 1 is the green of the first pixel, full in this drawing, so the replacement really
    // rendered the file and did not return a blank picture.
    EXPECT_EQ(straight.Pixels[1], 0xFF);
    // This drawing was loaded before the kill and its renderer is lost, so it has to get a new one
    // without the caller noticing.
    const TRgbaImage icon = drawing->Render(16, 16);
    ASSERT_EQ(icon.Pixels.size(), 16u * 16u * 4u);
    EXPECT_EQ(icon.Pixels[1], 0xFF);
    const std::vector<pid_t> now = ChildrenOf(::getpid());
    ASSERT_EQ(now.size(), 1u);
    // Exactly one child, with another process number: the server was replaced once, and the load
    // and the older drawing share the new one.
    EXPECT_NE(now.front(), servers.front());
}

// The renderers come from a process forked before the program chose its language (the
// window sets LANGUAGE): they draw in the language of the moment all the same.
TEST(SvgRenderServer, RenderersDrawInTheLanguageSetAfterTheServerStarted) {
    StartRenderServer();
    test::ScratchDir folder;
    // A switch draws the first child whose conditions hold: red when the language is German,
    // otherwise the blue one, which has no condition.
    const std::string text =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><switch>)"
        R"(<rect systemLanguage="de" width="10" height="10" fill="#ff0000"/>)"
        R"(<rect width="10" height="10" fill="#0000ff"/></switch></svg>)";
    const std::string path = folder.File("switch.svg");
    test::WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    const char* before = std::getenv("LANGUAGE");
    // Copied at once, because the setenv calls below may overwrite or release the text that getenv
    // points to. Afterwards the pointer serves only to tell whether the variable was set.
    const std::string saved = before != nullptr ? before : "";
    // Two languages in a row from the same server: a language taken once, at its start or at the
    // first drawing, would fail one of the rounds. Blue has no red part, hence the 0 for French.
    for (const auto& [language, red] : {std::pair{"de", 0xFF}, std::pair{"fr", 0}}) {
        ::setenv("LANGUAGE", language, 1);
        TRgbaImage straight;
        LoadSvgFile(path, &straight);
        ASSERT_EQ(straight.Pixels.size(), 10u * 10u * 4u);
        EXPECT_EQ(straight.Pixels[0], red) << language;
    }
    // A variable that was not set is removed again rather than left empty, so that later tests
    // find the environment as it was.
    if (before != nullptr) {
        ::setenv("LANGUAGE", saved.c_str(), 1);
    } else {
        ::unsetenv("LANGUAGE");
    }
}

// Renderers forked while other threads hold the allocator's lock or a library's: none may
// wait for them.
TEST(SvgRenderServer, DrawingsLoadFromSeveralThreadsWhileOthersAllocate) {
    StartRenderServer();
    test::ScratchDir folder;
    const std::vector<std::string> colours{"#ff0000", "#00ff00", "#0000ff", "#ffffff"};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < colours.size(); ++i)
        paths.push_back(WriteDrawing(folder, std::to_string(i) + ".svg", colours[i]));

    std::atomic<bool> stop{false};
    std::vector<std::thread> allocators;
    for (int t = 0; t < 4; ++t) {
        allocators.emplace_back([&stop, t] {
            // Storing into a slot frees the block it held before, so each thread keeps both
            // allocating and freeing while renderers are being forked.
            std::vector<std::unique_ptr<char[]>> held(64);
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                // Sizes run from 16 to 100015 bytes and jump about: in thread 0 they start with
                // 16, 7935 and 15854. The term with t gives each thread a different sequence.
                const std::size_t size = 16 + (i * 7919 + std::size_t(t) * 104729) % 100000;
                held[i % held.size()] = std::make_unique<char[]>(size);
            }
        });
    }
    std::atomic<int> failures{0};
    // One slot per loader, so the threads need no lock: each writes its own, and they are read
    // after all have been joined.
    std::vector<std::string> messages(colours.size());
    std::vector<std::thread> loaders;
    for (std::size_t t = 0; t < colours.size(); ++t) {
        // t is captured by value, since the loop changes it while the thread is already running.
        // The rest is captured by reference and outlives the threads, which are joined below.
        loaders.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round) {
                // An exception that leaves a thread's function ends the whole program, so it is
                // turned into a message and a count here.
                try {
                    TRgbaImage straight;
                    // Declared inside the loop, so each round lets go of its drawing, and with it
                    // the renderer, before the next one begins.
                    std::shared_ptr<const TScalableDrawing> drawing;
                    LoadSvgFile(paths[t], &straight, &drawing);
                    const TRgbaImage icon = drawing->Render(24, 24);
                    // The character after '#' is enough to tell: 'f' in "#ff0000" and "#ffffff"
                    // means full red, '0' in the other two means none.
                    const std::uint8_t red = colours[t][1] == 'f' ? 0xFF : 0;
                    if (straight.Pixels.size() != 40u * 30u * 4u || straight.Pixels[0] != red ||
                        icon.Pixels.size() != 24u * 24u * 4u || icon.Pixels[0] != red) {
                        messages[t] = "wrong pixels";
                        ++failures;
                    }
                } catch (const std::exception& e) {
                    messages[t] = e.what();
                    ++failures;
                }
            }
        });
    }
    // The loaders are joined before the flag is set, so the allocating threads stay busy during
    // all 32 loads.
    for (std::thread& loader : loaders) loader.join();
    stop = true;
    for (std::thread& allocator : allocators) allocator.join();
    EXPECT_EQ(failures.load(), 0);
    for (const std::string& message : messages) EXPECT_EQ(message, "");
    // All the drawings were released within their rounds, so a renderer still alive here would be
    // one that got stuck or was never told of its drawing's end.
    EXPECT_TRUE(Renderers().empty());
}

}  // namespace
}  // namespace pictavo
