#pragma once
// The process that starts the SVG renderers. A renderer forked from a process with several
// threads can inherit a lock (the allocator's, a library's) that another thread held at
// the fork, and wait for it for good; so renderers are forked by a small process of their
// own, itself forked while the program is still single-threaded.

namespace pictavo {

// Forks that process: to be called first thing in main(), before any thread starts. A
// program that never calls it gets one when its first drawing opens. Nothing is reported:
// when the fork fails, the first drawing tries again.
void StartRenderServer();

}  // namespace pictavo
