#pragma once

// Standard error carries the game's own lines only. The libraries under OpenAL Soft write
// their own: OpenAL Soft its "AL lib: (EE)" log (ALSOFT_LOGLEVEL), and the ALSA library, which
// OpenAL Soft's ALSA backend loads at run time, a dozen "ALSA lib ..." lines on a machine
// without a sound card (its error handler).
//
// quietSoundLibraries sets ALSOFT_LOGLEVEL to 0 unless the user set it (OpenAL Soft reads it
// when the first device is opened), and, when the ALSA library is installed, loads it and
// gives it an error handler that discards: OpenAL Soft's backend later loads that same
// library, handler and all. Nothing is linked: without ALSA there is nothing to quiet. Call it
// before the first OpenAL call, on one thread while no other reads the environment; calls
// after the first do nothing.
void quietSoundLibraries();
