/*
 * Checks the output's extension and the input, lets MendIconEntries build the entries in memory,
 * then has WriteIconEntries write them. The output is not touched until all entries are made.
 */
#include "cli/icon_mending.h"

#include "cli/batch.h"
#include "core/icon_mending.h"
#include "icons/ico_file.h"
#include "icons/icon_results.h"
#include "pictures/picture_decoders.h"
#include "platform/system_error.h"

#include <cerrno>

namespace pictavo {

int WriteMendedIcon(const TBitmap& image, const TPictureExtras& extras, const std::string& input,
                    const std::string& output, const TIconOptions& options) {
    const std::string cannot = "pictavo-convert: cannot write " + output + ": ";
    if (LowerExtension(output) != ".ico") {
        ReportLine(cannot + "--keep-entries writes an icon (.ico)");
        return 2;
    }
    if (!extras.Icon) {
        ReportLine(cannot + "--keep-entries needs an icon or cursor as input, and " + input + " is none");
        return 2;
    }
    std::vector<TIconEntry> entries;
    const std::int32_t made = MendIconEntries(*extras.Icon, image, extras, options, entries);
    if (made <= 0) {
        // Having nothing to keep is the input's fault and ends as a usage error, 2; other failures
        // of making the entries end as 3.
        ReportLine(cannot + (made == cvNoIcon ? input + " has no entry that can be kept" : IconResultText(made)));
        return made == cvNoIcon ? 2 : 3;
    }
    const std::int32_t result = WriteIconEntries(output, entries);
    if (result > 0) return 0;
    // Saved at once, because building the message may change errno.
    const int osError = errno;
    std::string message = cannot + IconResultText(result);
    // Other results do not come with a system error, so errno might be left from an earlier call.
    if (result == icoCreateFailed || result == icoWriteFailed) message += " (" + SystemErrorText(osError) + ")";
    ReportLine(message);
    return 3;
}

}  // namespace pictavo
