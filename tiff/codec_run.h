#pragma once
// How the loader and the writer run one operation on TTiffImage's directory: every
// failure leaves as the codec's load or save error, and the directory goes with the
// operation. Internal to the codec.

#include <cerrno>
#include <exception>
#include <new>
#include <stdexcept>

#include "tiff/tiff_directory.h"
#include "tiff/tiff_error.h"

namespace pictavo {

enum class TTiffOperation { Load, Save };

template <class Operation>
void RunOnDirectory(TIFD& ifd, TTiffOperation kind, Operation&& operation) {
    struct DropDirectory {
        TIFD& ifd;
        ~DropDirectory() { ifd = TIFD(); }
    } drop{ifd};
    const bool saving = kind == TTiffOperation::Save;
    try {
        operation();
    } catch (const ETiffError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw saving ? ETiffError::Saving(ENOMEM) : ETiffError::Reading(ENOMEM);
    } catch (const std::length_error&) {
        throw saving ? ETiffError::Saving(ENOMEM) : ETiffError::Reading(ENOMEM);
    } catch (const std::exception& error) {
        throw saving ? ETiffError::SavingWithReason(error.what())
                     : ETiffError::ReadingWithReason(error.what());
    }
}

}  // namespace pictavo
