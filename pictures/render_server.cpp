// The render server: a process that does nothing but fork renderers on request. It is
// forked while the program is single-threaded, and stays so: it never runs librsvg, GLib
// or anything else that takes locks or starts threads, only recvmsg, fork and sendmsg, and
// allocates nothing. A renderer forked from it therefore finds every lock free.
//
// A request is one byte on the server's socket with the renderer's end of a socket pair
// (SCM_RIGHTS); the answer is the renderer's process id, or the fork's error, with a pidfd
// of it. The renderer leads a process group of its own; the caller kills that group and
// waits on the pidfd, and the server reaps it.

#include "pictures/render_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pictures/render_server_client.h"
#include "pictures/svg_drawing.h"
#include "pictures/svg_libraries.h"
#include "platform/exception.h"
#include "platform/system_error.h"
#include "platform/translation.h"

namespace pictavo {

namespace {

struct TLaunchAnswer {
    std::int32_t error;  // errno of the fork, 0 when it worked
    std::int32_t process;
};

int OpenProcessHandle(pid_t process) { return int(::syscall(SYS_pidfd_open, process, 0)); }

// Sends data, with fd attached when it is not negative.
bool SendWithDescriptor(int socket, const void* data, std::size_t size, int fd) {
    iovec part{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        return sent == ssize_t(size);
    }
}

// Receives one message of exactly size bytes; fd gets the descriptor attached (close-on-exec),
// or -1. 0 when the other end has gone, -1 on any other failure.
int ReceiveWithDescriptor(int socket, void* data, std::size_t size, int& fd) {
    fd = -1;
    iovec part{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); got >= 0 && header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof received);
            if (fd < 0) {
                fd = received;
            } else {
                ::close(received);
            }
        }
    }
    if (got == 0) return 0;
    if (got != ssize_t(size) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        return -1;
    }
    return 1;
}

// Every renderer that has ended, reaped as it ends.
void ReapRenderers(int) {
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

[[noreturn]] void RunServer(int socket) {
    const pid_t server = ::getpid();
    struct sigaction reap {};
    reap.sa_handler = ReapRenderers;
    reap.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigemptyset(&reap.sa_mask);
    ::sigaction(SIGCHLD, &reap, nullptr);
    sigset_t childSignal;
    ::sigemptyset(&childSignal);
    ::sigaddset(&childSignal, SIGCHLD);
    for (;;) {
        char request = 0;
        int rendererSocket = -1;
        const int received = ReceiveWithDescriptor(socket, &request, 1, rendererSocket);
        if (received <= 0) ::_exit(0);  // the program has gone
        TLaunchAnswer answer{EBADF, -1};
        int handle = -1;
        if (rendererSocket >= 0) {
            // Held back until the pidfd is open, so that the renderer cannot be reaped first.
            sigset_t before;
            ::sigprocmask(SIG_BLOCK, &childSignal, &before);
            const pid_t renderer = ::fork();
            if (renderer == 0) {
                ::signal(SIGCHLD, SIG_DFL);
                ::sigprocmask(SIG_SETMASK, &before, nullptr);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != server) ::_exit(1);
                ::close(socket);
                ::setpgid(0, 0);
                ServeSvgRenderer(rendererSocket);
            }
            if (renderer < 0) {
                answer.error = errno;
            } else {
                ::setpgid(renderer, renderer);  // as the renderer does itself, whichever runs first
                handle = OpenProcessHandle(renderer);
                if (handle < 0) {
                    answer.error = errno;
                    ::kill(renderer, SIGKILL);
                } else {
                    answer = {0, std::int32_t(renderer)};
                }
            }
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            ::close(rendererSocket);
        }
        const bool sent = SendWithDescriptor(socket, &answer, sizeof answer, handle);
        if (handle >= 0) ::close(handle);
        if (!sent) ::_exit(0);
    }
}

// This process's side of the server; guarded by ServerMutex().
struct TServer {
    pid_t process = -1;
    int socket = -1;
    bool late = false;  // forked on first use, maybe with other threads running
    pid_t owner = -1;   // the process that forked it
};

std::mutex& ServerMutex() {
    static std::mutex mutex;
    return mutex;
}

// A process forked from the one that started the server (a test's death test, say) has a
// copy of its socket, whose answers could reach either: it starts a server of its own.
TServer& Server() {
    static TServer server;
    if (server.process > 0 && server.owner != ::getpid()) {
        ::close(server.socket);
        server = {};
    }
    return server;
}

void Discard(TServer& server);

// The server, ended with the program rather than just after it: the end of its socket ends it.
void EndServerAtExit() {
    const std::lock_guard lock(ServerMutex());
    TServer& server = Server();
    if (server.process <= 0) return;
    ::close(server.socket);
    while (::waitpid(server.process, nullptr, 0) < 0 && errno == EINTR) {
    }
    server = {};
}

// Forks the server; false when the system refuses. A server forked at the program's start
// dies with it (the parent's death signal is tied to the thread that forks, so a late one
// relies on its socket ending instead).
bool Start(TServer& server, bool late) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
    const pid_t parent = ::getpid();
    const pid_t process = ::fork();
    if (process < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (process == 0) {
        if (!late) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
        }
        // Nothing of the program's but the standard streams: no other renderer's socket,
        // no file being written.
        const int socket = fds[1];
        if (socket > 3) ::close_range(3, unsigned(socket - 1), 0);
        ::close_range(unsigned(socket + 1), ~0U, 0);
        RunServer(socket);
    }
    ::close(fds[1]);
    server = {process, fds[0], late, parent};
    static const bool endsAtExit = std::atexit(EndServerAtExit) == 0;
    (void)endsAtExit;
    return true;
}

void Discard(TServer& server) {
    if (server.process <= 0) return;
    ::close(server.socket);
    ::kill(server.process, SIGKILL);
    while (::waitpid(server.process, nullptr, 0) < 0 && errno == EINTR) {
    }
    server = {};
}

// One request to a running server; false when the server has gone or does not answer.
bool Request(const TServer& server, int rendererSocket, TLaunchAnswer& answer, int& handle) {
    const char request = 1;
    if (!SendWithDescriptor(server.socket, &request, 1, rendererSocket)) return false;
    // A late server can hang in its fork on a lock it inherited taken.
    pollfd wait{server.socket, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&wait, 1, int(kSvgRenderTimeLimit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    if (ReceiveWithDescriptor(server.socket, &answer, sizeof answer, handle) <= 0) return false;
    if (answer.error == 0 && (handle < 0 || answer.process <= 0)) {
        if (handle >= 0) ::close(handle);
        return false;
    }
    return true;
}

}  // namespace

void StartRenderServer() {
    const std::lock_guard lock(ServerMutex());
    if (Server().process <= 0) Start(Server(), false);
}

TLaunchedRenderer LaunchRenderer() {
    const std::lock_guard lock(ServerMutex());
    TServer& server = Server();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (server.process <= 0) {
            // What GLib and gdk-pixbuf would do under their locks in every renderer is done
            // here once, before the fork, so that no renderer waits for a lock another thread
            // of this process held then.
            PrepareSvgLibrariesForChildren();
            if (!Start(server, true)) throw Exception(SystemErrorText(errno));
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw Exception(SystemErrorText(errno));
        FileDescriptor ours(fds[0]);
        const FileDescriptor theirs(fds[1]);
        TLaunchAnswer answer{};
        int handle = -1;
        if (!Request(server, theirs.Get(), answer, handle)) {
            Discard(server);  // a new one next time round
            continue;
        }
        if (answer.error != 0) throw Exception(SystemErrorText(answer.error));
        return TLaunchedRenderer{std::move(ours), FileDescriptor(handle), pid_t(answer.process)};
    }
    throw Exception(Tr("the renderer stopped unexpectedly"));
}

void DiscardLateRenderServer() {
    const std::lock_guard lock(ServerMutex());
    if (Server().late) Discard(Server());
}

}  // namespace pictavo
