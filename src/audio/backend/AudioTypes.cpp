/*
 * Maps each result code to a fixed English sentence for logs or messages. The strings are
 * literals, so the caller may keep the pointer and must not free it.
 */
#include "audio/backend/AudioTypes.h"

const char* audioResultText(AudioResult result) {
    switch (result) {
    case AudioResult::Ok:
        return "No errors.";
    case AudioResult::InvalidHandle:
        return "An invalid object handle was used.";
    case AudioResult::NotInitialised:
        return "The sound system has not been initialised.";
    case AudioResult::AlreadyInitialised:
        return "The sound system has already been initialised.";
    case AudioResult::OutputFailed:
        return "No sound output device could be opened.";
    case AudioResult::FileNotFound:
        return "File not found.";
    case AudioResult::FileBad:
        return "Error loading file.";
    case AudioResult::EventNotFound:
        return "The requested event, bus or parameter could not be found.";
    case AudioResult::BusNotFound:
        return "The requested bus could not be found.";
    case AudioResult::ParameterNotFound:
        return "The requested parameter could not be found.";
    case AudioResult::InvalidParameter:
        return "An invalid parameter was passed to this function.";
    case AudioResult::BankLoaded:
        return "The bank is already loaded.";
    }
    // Reached only by a value outside the enumerators, such as 12 cast to AudioResult when
    // BankLoaded is 11. With no default label, compilers can warn when a new enumerator lacks a
    // case.
    return "Unknown error.";
}
