#pragma once
// pictavo-convert --bundle: every platform's icons of the inputs in one folder, written
// complete or not at all, also when the run is interrupted.

#include "core/icon_bundle.h"
#include "core/icon_options.h"

#include <string>
#include <vector>

namespace pictavo {

struct TBundleRequest {
    std::vector<std::string> Inputs;
    std::string Folder;
    std::string Name;  // empty: the first input's name without its extension
    std::string Only;  // the parts, "windows,macos,linux,web" or some of them
    std::string Background = "ffffff";
    int InsetPercent = 0;
    bool Replace = false;  // a folder with content is replaced as a whole
    bool ListSources = false;
    std::string Transparency = "alpha";
    TIconOptions Icon;  // scaling, fit (sides and format are the bundle's)
};

// Why the text of --only is no list of parts; empty when it is one.
std::string CheckBundleParts(const std::string& text);

// Makes the bundle; the exit status: 0 written, 1 an input cannot be loaded, 2 a usage
// error (a folder with content without --overwrite, a bad name), 3 not written. Failures
// are reported on standard error; SIGINT, SIGTERM and SIGHUP end the program only once the
// new folder is gone again (or the bundle is in place).
int RunBundle(const TBundleRequest& request);

}  // namespace pictavo
