#include "audio/backend/SoundLibraryOutput.h"

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace {

// The shape of ALSA's snd_lib_error_handler_t.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void discardAlsaError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void quietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A value of the user's stays: whoever sets it wants the library's log.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        // Kept loaded for the life of the process, so that the handler stays in place.
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) {
            return;
        }
        if (auto setHandler =
                reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
            setHandler(&discardAlsaError);
        }
    });
}
