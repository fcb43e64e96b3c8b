#pragma once
// Internal to the SVG code: renderers forked by the render server.

#include <sys/types.h>

#include "platform/file_descriptor.h"

namespace pictavo {

// A renderer just forked: this process's end of its socket, its process id (the leader of
// its own process group) and a pidfd of it, to wait for its end.
struct TLaunchedRenderer {
    FileDescriptor Socket;
    FileDescriptor ProcessHandle;
    pid_t Process;
};

// Asks the render server for a renderer, starting a server when there is none or the one
// there was has gone. Throws pictavo::Exception with the system's reason when neither works.
TLaunchedRenderer LaunchRenderer();

// Ends the server when its renderers may have inherited a lock taken for good, that is when
// it was forked from this process late, with several threads running; the next renderer
// comes from a new one.
void DiscardLateRenderServer();

// The renderer's work, in the process the server forked; defined with the SVG code.
[[noreturn]] void ServeSvgRenderer(int socket);

}  // namespace pictavo
