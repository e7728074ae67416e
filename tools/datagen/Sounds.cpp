/*
 * Synthesises the game's sounds from sines and noise and describes the events that play them.
 * Small functions pass signals, vectors of float samples, from one to the next; soundTable
 * combines them into one recipe per file, and bankTable lists events that point to those files by
 * name. generate runs each recipe through normalise and pcm into a WAV file, then writes each bank
 * as JSON. The tables meet only in the file names, so a renamed sound has to be changed in both.
 * Noise comes from fixed seeds, which keeps runs repeatable.
 */
#include "Sounds.h"

#include "WavWriter.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>

namespace {

constexpr float pi = 3.14159265358979f;
// The sample rate as a float, so that the divisions by it below are not integer divisions.
constexpr float rate = float(Sounds::sampleRate);

using Signal = std::vector<float>;

// A fixed pseudo-random sequence, so that every run writes the same files.
class Noise {
public:
    // The multiplication spreads neighbouring seeds such as 11 and 12 far apart. The added 1 keeps
    // seed 0 from giving state 0, which the shifts in next would never leave.
    explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
    // Three xor-shifts step the state, which is then mapped from 32 bits to about -1 to 1: a state
    // of 2147483648 gives 0. The order and sizes of the shifts define the sequence, so changing
    // them changes every noise-based file.
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) / 2147483648.0f - 1.0f;
    }

private:
    std::uint32_t state;
};

// Rounds to the nearest sample instead of cutting off, since a length like 0.3f is not exact in
// binary. Seconds must not be negative: the result is unsigned.
size_t frames(float seconds) {
    return size_t(std::lround(seconds * rate));
}

// The same seed gives the same samples, and a shorter signal is the beginning of a longer one.
// Each seed in soundTable is used once, so no two sounds share their noise; a new entry needs a
// seed of its own.
Signal noise(float seconds, std::uint32_t seed) {
    Noise n(seed);
    Signal s(frames(seconds));
    for (float& v : s)
        v = n.next();
    return s;
}

// One-pole low-pass at the cut-off frequency.
Signal lowPass(Signal s, float cutoff) {
    // The share of the gap to the input that the output closes per sample. A cut-off at a tenth of
    // the sample rate gives 1 - exp(-0.628), about 0.47; a higher one comes closer to 1 and lets
    // more through.
    const float a = 1.0f - std::exp(-2.0f * pi * cutoff / rate);
    // The filter starts from silence, so the first samples climb towards the input.
    float y = 0.0f;
    for (float& v : s) {
        y += a * (v - y);
        v = y;
    }
    return s;
}

// What the low-pass keeps is taken away from the input, leaving the rest. The signal goes into
// lowPass as a copy, so s is still the unfiltered input when the subtraction runs.
Signal highPass(Signal s, float cutoff) {
    const Signal low = lowPass(s, cutoff);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] -= low[i];
    return s;
}

// Harmonic tone: amplitudes of harmonics 1, 2, 3...
Signal tone(float frequency, float seconds, const std::vector<float>& harmonics) {
    // Harmonic h + 1 sounds at that multiple of the frequency, and a 0 in the list skips one. The
    // sum may exceed 1, which normalise settles later. The result loops without a seam only when
    // frequency times seconds is a whole number, as with 55 Hz for 2 s: 110 cycles.
    Signal s(frames(seconds));
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / rate;
        float v = 0.0f;
        for (size_t h = 0; h < harmonics.size(); ++h)
            v += harmonics[h] * std::sin(2.0f * pi * frequency * float(h + 1) * t);
        s[i] = v;
    }
    return s;
}

// A sine gliding from f0 to f1.
Signal sweep(float f0, float f1, float seconds) {
    // The phase is summed sample by sample because the frequency changes. Putting the current
    // frequency straight into sin(2 * pi * f * t) would make the pitch run ahead, ending near f0 +
    // 2 * (f1 - f0). From 120 to 45 Hz the halfway point is 82.5 Hz; f1 is approached but not
    // quite reached.
    Signal s(frames(seconds));
    float phase = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / float(s.size());
        phase += 2.0f * pi * (f0 + (f1 - f0) * t) / rate;
        s[i] = std::sin(phase);
    }
    return s;
}

// Inharmonic partials (frequency, amplitude, decay per second) of a struck object.
Signal partials(const std::vector<std::array<float, 3>>& list, float seconds) {
    // Each partial fades at its own speed, so the timbre changes while the sound dies away: with a
    // decay of 5 per second a partial is down to exp(-1), about 37 percent, after 0.2 s. All start
    // at phase 0, hence from silence.
    Signal s(frames(seconds));
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / rate;
        float v = 0.0f;
        for (const auto& p : list)
            v += p[1] * std::exp(-p[2] * t) * std::sin(2.0f * pi * p[0] * t);
        s[i] = v;
    }
    return s;
}

Signal mix(const Signal& a, const Signal& b, float gainB = 1.0f) {
    // The result is as long as the longer input, with the shorter one followed by silence. Two
    // loops therefore need equal lengths, or the shorter drops out before the end. gainB scales
    // only b, and nothing is limited here.
    Signal s(std::max(a.size(), b.size()), 0.0f);
    for (size_t i = 0; i < a.size(); ++i)
        s[i] += a[i];
    for (size_t i = 0; i < b.size(); ++i)
        s[i] += gainB * b[i];
    return s;
}

// Exponential decay with a short attack (no click at the start).
Signal decay(Signal s, float perSecond, float attack = 0.003f) {
    // The first sample is multiplied by 0 and the gain climbs in a straight line for the attack
    // time, while the exponential is already falling.
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / rate;
        s[i] *= std::exp(-perSecond * t) * std::min(1.0f, t / attack);
    }
    // The last 5 ms fade to zero.
    const size_t tail = std::min(s.size(), frames(0.005f));
    // Counts back from the end, so the last sample becomes exactly 0. The exponential alone does
    // not get there: at 60 per second a click of 0.05 s still has about 5 percent left, and
    // cutting it there would be heard. An empty signal has an empty tail, so nothing is divided by
    // zero.
    for (size_t i = 0; i < tail; ++i)
        s[s.size() - 1 - i] *= float(i) / float(tail);
    return s;
}

// Amplitude modulation by 1 - depth/2 + depth/2 * sin (a whole number of cycles keeps loops seamless).
Signal tremolo(Signal s, float frequency, float depth) {
    // The gain moves between 1 - depth and 1 and starts in the middle. A depth of 0.5 stays
    // between 0.5 and 1; a depth of 1 reaches silence once per cycle. For loops, call this after
    // seamless: that shortens the signal, and the cycles have to fit the final length.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] *= 1.0f - depth * 0.5f + depth * 0.5f * std::sin(2.0f * pi * frequency * float(i) / rate);
    return s;
}

// Makes a noise-like signal loop without a seam: its last quarter second is cross-faded into
// its beginning and dropped.
Signal seamless(Signal s) {
    // A 1.25 s input gives a 1 s loop. The quarter-length limit keeps the cross-fade inside the
    // output for short signals, as the part kept is then at least three times the overlap.
    const size_t overlap = std::min(s.size() / 4, frames(0.25f));
    const size_t length = s.size() - overlap;
    Signal out(s.begin(), s.begin() + std::ptrdiff_t(length));
    for (size_t i = 0; i < overlap; ++i) {
        const float w = float(i) / float(overlap);
        // At i = 0 the weight is 0, so the loop starts with s[length], the sample that originally
        // followed its last one. By the end of the overlap the weight is almost 1 and the signal
        // runs on into s[overlap] without a jump.
        out[i] = s[i] * w + s[length + i] * (1.0f - w);
    }
    return out;
}

// Scales the signal so that its largest sample, of either sign, lands on peak. Amplitudes in a
// recipe therefore only set the balance inside that sound, not its loudness. An entirely silent
// signal is returned as it is, avoiding a division by zero.
Signal normalise(Signal s, float peak) {
    float top = 0.0f;
    for (const float v : s)
        top = std::max(top, std::fabs(v));
    if (top > 0.0f) {
        for (float& v : s)
            v *= peak / top;
    }
    return s;
}

// Clamping comes before the conversion because a larger value would not fit 16 bits. The range is
// symmetric: 1 becomes 32767 and -1 becomes -32767, while 0.5 becomes 16384 after rounding.
std::vector<std::int16_t> pcm(const Signal& s) {
    std::vector<std::int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = std::int16_t(std::lround(std::clamp(s[i], -1.0f, 1.0f) * 32767.0f));
    return out;
}

// The decay is fixed, not tied to the length: 0.05 s ends at about 5 percent, and the 0.2 s used
// by "reload" falls practically to nothing.
Signal click(float frequency, float seconds) {
    return decay(tone(frequency, seconds, {1.0f, 0.4f}), 60.0f);
}
// Dividing by the length makes a blip of any duration end at exp(-4), about 2 percent. For 0.1 s
// that is 40 per second.
Signal blip(float f0, float f1, float seconds) {
    return decay(sweep(f0, f1, seconds), 4.0f / seconds, 0.005f);
}
// Dull noise gives the impact and a sine sinking to 0.6 of its frequency gives the body: 60 Hz
// ends near 36 Hz. The decay follows the length and ends at exp(-5), under 1 percent. A lower
// cutoff also weakens the noise, leaving more of the sine.
Signal thud(float cutoff, float frequency, float seconds, std::uint32_t seed) {
    return decay(
        mix(lowPass(noise(seconds, seed), cutoff), sweep(frequency, frequency * 0.6f, seconds), 0.8f),
        5.0f / seconds);
}
// Noise between two cut-offs, the lower one given first. Both filters are one-pole, so the edges
// are gentle slopes and some sound remains outside the band.
Signal hiss(float low, float high, float seconds, std::uint32_t seed) {
    return highPass(lowPass(noise(seconds, seed), high), low);
}

// Sound files: name (without ".wav") and how it is made. Peak levels are set per sound.
struct SoundFile {
    const char* name;
    // A function and not a finished signal, so that listing the names in soundFiles costs no
    // synthesis; generate calls it once per run.
    std::function<Signal()> make;
    // The largest sample after normalise, from 0 to 1. Anything above 1 would be clipped by pcm.
    float peak;
};

// Built on the first call and kept; its order is the writing order and the order of soundFiles.
// Whether a sound loops is decided in bankTable, so a recipe used there with loop set has to close
// on itself: whole cycles for tones and tremolo, seamless for noise.
const std::vector<SoundFile>& soundTable() {
    static const std::vector<SoundFile> table = {
        // Engines: a harmonic loop whose fundamental dominates, so pitch follows the rate.
        {"engine_gas",
         [] {
             // The tremolo runs at half the fundamental, giving every second cycle another
             // strength. One second would hold 27.5 of its cycles and jump at the seam; two
             // seconds hold 55.
             return tremolo(tone(55.0f, 2.0f, {1.0f, 0.45f, 0.3f, 0.15f, 0.1f}), 27.5f, 0.5f);
         },
         0.7f},
        {"engine_electric",
         [] {
             // 660 Hz is also the third harmonic of 220 Hz. Both start at phase 0, so they add up
             // to an amplitude of 0.2 there.
             return mix(tone(220.0f, 1.0f, {1.0f, 0.2f, 0.1f}), tone(660.0f, 1.0f, {0.1f}));
         },
         0.5f},
        {"brake", [] { return seamless(hiss(2000.0f, 6000.0f, 1.25f, 11)); }, 0.4f},
        {"thruster", [] { return seamless(lowPass(noise(1.25f, 12), 700.0f)); }, 0.7f},
        {"thruster_tail", [] { return decay(lowPass(noise(0.6f, 13), 700.0f), 7.0f); }, 0.6f},
        {"horn",
         [] {
             // 220 and 275 Hz stand 4 to 5, a major third. The zeros leave out the even harmonics,
             // and both tones complete whole cycles in one second.
             return mix(tone(220.0f, 1.0f, {1.0f, 0.0f, 0.33f, 0.0f, 0.2f}),
                        tone(275.0f, 1.0f, {0.8f, 0.0f, 0.25f}));
         },
         0.6f},
        {"horn_tail",
         [] {
             // Keeps the two pitches of the loop it follows, and is down to about 1.5 percent
             // after its 0.3 s.
             return decay(mix(tone(220.0f, 0.3f, {1.0f, 0.0f, 0.33f}), tone(275.0f, 0.3f, {0.8f})), 14.0f);
         },
         0.6f},
        {"servo",
         [] {
             // The hiss is made 1.25 s long because seamless removes 0.25 s; it then matches the
             // one-second tone, and both wrap together.
             return mix(tone(100.0f, 1.0f, {1.0f, 0.5f, 0.4f}), seamless(hiss(800.0f, 3000.0f, 1.25f, 14)),
                        0.2f);
         },
         0.4f},
        {"radio_track",
         [] {
             // Eight seconds of a little tune, each note dying away before the next.
             const float notes[] = {262, 330, 392, 523, 392, 330, 294, 349, 440, 349, 294,
                                    247, 262, 330, 392, 262, 220, 262, 330, 440, 330, 262,
                                    294, 392, 494, 392, 294, 247, 262, 196, 262, 0};
             // The 32 entries of a quarter second each make up the eight seconds, so adding or
             // removing one changes the length of the loop.
             Signal s;
             for (const float f : notes) {
                 // The closing 0 is a rest and becomes plain silence. A note has faded to about 10
                 // percent after its quarter second, and the 5 ms fade in decay takes it to zero,
                 // so neighbouring notes join without a click.
                 const Signal note = f > 0.0f ? decay(tone(f, 0.25f, {1.0f, 0.3f, 0.15f}), 9.0f)
                                              : Signal(frames(0.25f), 0.0f);
                 s.insert(s.end(), note.begin(), note.end());
             }
             return s;
         },
         0.5f},
        {"suspension", [] { return tremolo(seamless(lowPass(noise(1.25f, 15), 400.0f)), 3.0f, 0.8f); }, 0.4f},
        {"lift_up",
         [] {
             // The quiet 450 Hz tone is three times the base. "lift_down" is built the same way at
             // two thirds of the pitch, so the two directions can be told apart by ear.
             return mix(tone(150.0f, 1.0f, {1.0f, 0.3f}), tone(450.0f, 1.0f, {0.1f}));
         },
         0.4f},
        {"lift_down",
         [] {
             return mix(tone(100.0f, 1.0f, {1.0f, 0.3f}), tone(300.0f, 1.0f, {0.1f}));
         },
         0.4f},
        {"tone_synth",
         [] {
             // The amplitudes follow 1, 1/2, 1/3, 1/4, 1/5, the start of a sawtooth wave.
             // "tone_synth_tail" repeats the list, so the timbre does not change when the loop
             // gives way to it; change both together.
             return tone(440.0f, 1.0f, {1.0f, 0.5f, 0.33f, 0.25f, 0.2f});
         },
         0.5f},
        {"tone_synth_tail",
         [] {
             return decay(tone(440.0f, 0.5f, {1.0f, 0.5f, 0.33f, 0.25f, 0.2f}), 9.0f);
         },
         0.5f},
        {"tone_bass",
         [] {
             return tone(110.0f, 1.0f, {1.0f, 0.6f, 0.2f});
         },
         0.6f},
        {"tone_bass_tail",
         [] {
             return decay(tone(110.0f, 0.5f, {1.0f, 0.6f, 0.2f}), 9.0f);
         },
         0.6f},
        {"tone_chime",
         [] {
             return tone(880.0f, 1.0f, {1.0f, 0.0f, 0.2f});
         },
         0.4f},
        {"tone_chime_tail",
         [] {
             // Twice as long as the synth and bass tails and with a slower decay, so the chime
             // rings on after its loop.
             return decay(tone(880.0f, 1.0f, {1.0f, 0.0f, 0.2f}), 4.0f);
         },
         0.4f},
        {"drum_kick", [] { return decay(sweep(120.0f, 45.0f, 0.4f), 9.0f); }, 0.9f},
        {"drum_snare",
         [] { return decay(mix(hiss(1000.0f, 8000.0f, 0.3f, 21), tone(200.0f, 0.3f, {0.6f})), 14.0f); },
         0.8f},
        {"drum_hihat", [] { return decay(hiss(6000.0f, 11000.0f, 0.12f, 22), 35.0f); }, 0.5f},
        {"drum_tom", [] { return decay(sweep(200.0f, 120.0f, 0.35f), 10.0f); }, 0.8f},
        {"click_on", [] { return click(1500.0f, 0.05f); }, 0.6f},
        {"click_off", [] { return click(1000.0f, 0.05f); }, 0.6f},
        {"seat_enter", [] { return thud(300.0f, 90.0f, 0.3f, 31); }, 0.6f},
        {"seat_exit", [] { return thud(500.0f, 120.0f, 0.25f, 32); }, 0.5f},
        {"block_placed", [] { return thud(800.0f, 150.0f, 0.15f, 41); }, 0.7f},
        {"block_joint",
         [] {
             // The outer decay multiplies with that of each partial, so the rates add up: the 880
             // Hz partial falls at 12 + 3 = 15 per second.
             return decay(partials({{880, 1, 12}, {2150, 0.5f, 18}, {3400, 0.3f, 25}}, 0.3f), 3.0f);
         },
         0.6f},
        {"resize", [] { return blip(400.0f, 800.0f, 0.1f); }, 0.4f},
        {"destroyed",
         [] { return decay(mix(lowPass(noise(0.5f, 42), 2500.0f), tone(70.0f, 0.5f, {0.6f})), 7.0f); }, 0.8f},
        {"destroy_resize", [] { return blip(800.0f, 400.0f, 0.1f); }, 0.4f},
        {"lift_placed", [] { return thud(400.0f, 80.0f, 0.3f, 43); }, 0.7f},
        {"lift_pickup", [] { return blip(200.0f, 500.0f, 0.25f); }, 0.5f},
        // Impacts by material (the "Material" parameter picks one).
        {"impact_ground", [] { return thud(300.0f, 60.0f, 0.25f, 51); }, 0.8f},
        {"impact_plastic",
         [] { return decay(mix(lowPass(noise(0.15f, 52), 3000.0f), tone(600.0f, 0.15f, {0.5f})), 30.0f); },
         0.7f},
        {"impact_wood",
         [] {
             // The main partial falls at 30 + 5 = 35 per second and is gone well before the 0.2 s
             // are over, which makes a dry knock. Compare the metal below, whose main partial
             // falls at only 6 per second and rings for most of its 0.7 s.
             return decay(partials({{420, 1, 30}, {1130, 0.5f, 45}, {1900, 0.25f, 60}}, 0.2f), 5.0f);
         },
         0.8f},
        {"impact_metal",
         [] {
             return decay(partials({{523, 1, 5}, {1370, 0.7f, 7}, {2460, 0.5f, 9}, {3810, 0.3f, 12}}, 0.7f),
                          1.0f);
         },
         0.7f},
        {"impact_rock",
         [] { return decay(mix(hiss(500.0f, 5000.0f, 0.2f, 53), tone(180.0f, 0.2f, {0.5f})), 25.0f); }, 0.8f},
        {"impact_glass",
         [] {
             return decay(partials({{1800, 1, 9}, {4100, 0.6f, 12}, {6300, 0.4f, 15}}, 0.5f), 2.0f);
         },
         0.5f},
        {"impact_hammer",
         [] {
             return decay(partials({{700, 1, 20}, {1650, 0.6f, 30}}, 0.25f), 4.0f);
         },
         0.8f},
        {"impact_rubber", [] { return thud(200.0f, 90.0f, 0.2f, 54); }, 0.7f},
        {"impact_vehicle",
         [] {
             // Both inputs last 0.6 s. The partials already fade by themselves, so the outer decay
             // mainly shapes the noise.
             return decay(
                 mix(lowPass(noise(0.6f, 55), 600.0f), partials({{240, 1, 8}, {610, 0.5f, 12}}, 0.6f)), 5.0f);
         },
         0.9f},
        {"rolling", [] { return tremolo(seamless(lowPass(noise(1.25f, 56), 250.0f)), 6.0f, 0.4f); }, 0.5f},
        {"sliding", [] { return seamless(hiss(600.0f, 2500.0f, 1.25f, 57)); }, 0.4f},
        // Tools and interface.
        {"equip", [] { return mix(blip(500.0f, 700.0f, 0.12f), blip(700.0f, 900.0f, 0.12f), 0.5f); }, 0.4f},
        {"unequip", [] { return mix(blip(700.0f, 500.0f, 0.12f), blip(500.0f, 350.0f, 0.12f), 0.5f); }, 0.4f},
        {"paint", [] { return decay(hiss(2000.0f, 9000.0f, 0.3f, 61), 8.0f, 0.03f); }, 0.4f},
        {"erase", [] { return decay(hiss(800.0f, 4000.0f, 0.3f, 62), 8.0f, 0.03f); }, 0.4f},
        {"colorpick", [] { return blip(900.0f, 1200.0f, 0.08f); }, 0.4f},
        {"ui_open", [] { return mix(click(1200.0f, 0.05f), blip(600.0f, 900.0f, 0.15f), 0.5f); }, 0.4f},
        {"ui_close", [] { return mix(click(900.0f, 0.05f), blip(900.0f, 600.0f, 0.15f), 0.5f); }, 0.4f},
        {"reload", [] { return mix(click(1300.0f, 0.2f), click(1600.0f, 0.2f), 0.7f); }, 0.5f},
        {"connect_idle",
         [] {
             // 330 cycles of tone and 2 of tremolo fit in the second, so this pulse can loop.
             return tremolo(tone(330.0f, 1.0f, {1.0f, 0.2f}), 2.0f, 0.5f);
         },
         0.2f},
        {"connect_released", [] { return blip(660.0f, 440.0f, 0.15f); }, 0.4f},
        {"connect_selected", [] { return blip(660.0f, 990.0f, 0.12f); }, 0.4f},
        {"weld",
         [] { return decay(mix(hiss(1500.0f, 9000.0f, 0.6f, 63), tone(120.0f, 0.6f, {0.3f})), 3.0f); }, 0.5f},
        {"sparks", [] { return tremolo(decay(hiss(3000.0f, 10000.0f, 0.4f, 64), 6.0f), 40.0f, 1.0f); }, 0.4f},
        // The weld tool's holds: a crackling hiss while two static creations are held for a merge,
        // a lower hum under it while a creation is carried; both end in a short fizzle.
        {"weld_merge", [] { return tremolo(seamless(hiss(2500.0f, 8000.0f, 1.25f, 74)), 8.0f, 0.6f); }, 0.3f},
        {"weld_carry",
         [] {
             // The hum and the shortened hiss are both one second long, and 4 Hz fits that length.
             // The hiss enters at half strength, under the hum.
             return mix(tone(90.0f, 1.0f, {1.0f, 0.4f}),
                        tremolo(seamless(hiss(1200.0f, 5000.0f, 1.25f, 75)), 4.0f, 0.5f), 0.5f);
         },
         0.3f},
        {"weld_hold_end", [] { return decay(hiss(2000.0f, 8000.0f, 0.4f, 76), 8.0f); }, 0.35f},
        {"error",
         [] {
             // Only odd harmonics, at roughly 1 divided by their number: the start of a square
             // wave, heard as a harsh buzz.
             return decay(tone(120.0f, 0.3f, {1.0f, 0.0f, 0.33f, 0.0f, 0.2f, 0.0f, 0.14f}), 3.0f);
         },
         0.4f},
        {"swing", [] { return tremolo(hiss(300.0f, 1500.0f, 0.35f, 65), 1.43f, 1.0f); }, 0.5f},
        {"page_turn", [] { return decay(hiss(1000.0f, 6000.0f, 0.25f, 66), 10.0f, 0.04f); }, 0.3f},
        {"highlight", [] { return blip(1200.0f, 1400.0f, 0.06f); }, 0.3f},
        {"ui_select", [] { return click(1800.0f, 0.06f); }, 0.4f},
        {"ui_confirm", [] { return mix(blip(600.0f, 600.0f, 0.1f), blip(900.0f, 900.0f, 0.15f), 0.8f); },
         0.4f},
        {"ui_delete", [] { return blip(500.0f, 200.0f, 0.2f); }, 0.4f},
        {"ui_camera", [] { return decay(hiss(2000.0f, 8000.0f, 0.1f, 67), 30.0f); }, 0.4f},
        // Footsteps by material.
        {"step_ground", [] { return decay(lowPass(noise(0.15f, 71), 900.0f), 25.0f, 0.01f); }, 0.4f},
        {"step_plastic",
         [] { return decay(mix(lowPass(noise(0.1f, 72), 2500.0f), tone(500.0f, 0.1f, {0.4f})), 35.0f); },
         0.4f},
        {"step_wood",
         [] {
             return decay(partials({{300, 1, 35}, {800, 0.4f, 50}}, 0.15f), 6.0f);
         },
         0.4f},
        {"step_metal",
         [] {
             return decay(partials({{650, 1, 15}, {1700, 0.5f, 20}}, 0.25f), 4.0f);
         },
         0.35f},
        {"step_rock", [] { return decay(hiss(400.0f, 4000.0f, 0.1f, 73), 40.0f); }, 0.4f},
        // Ambience: long seamless loops.
        {"wind", [] { return tremolo(seamless(lowPass(noise(4.25f, 81), 350.0f)), 0.5f, 0.6f); }, 0.35f},
        {"trees", [] { return tremolo(seamless(hiss(1500.0f, 6000.0f, 4.25f, 82)), 0.75f, 0.7f); }, 0.25f},
    };
    return table;
}

// Bank manifests.
Json::Value sound(const std::string& file, bool loop = false, const std::string& tail = "") {
    // The path is relative to the folder of the bank files, while soundFiles starts at dataDir and
    // so puts "Audio/Banks/" in front. "loop" and "tail" are written only when set; a plain
    // one-shot has neither key.
    Json::Value s;
    s["file"] = "Sounds/" + file + ".wav";
    if (loop)
        s["loop"] = true;
    if (!tail.empty())
        s["tail"] = "Sounds/" + tail + ".wav";
    return s;
}

// Adds a condition to a layer made by sound. It works on its own copy, so the calls can be nested,
// as in the "Lift usage" event, where 0.5 divides the two directions.
Json::Value when(Json::Value s, const std::string& parameter, float min, float max) {
    s["when"]["parameter"] = parameter;
    s["when"]["min"] = min;
    s["when"]["max"] = max;
    return s;
}

Json::Value pair(float a, float b) {
    Json::Value v(Json::arrayValue);
    v.append(a);
    v.append(b);
    return v;
}

// A parameter; a zero pair leaves pitch or volume alone.
Json::Value parameter(const std::string& name, float min, float max, std::array<float, 2> pitch = {0, 0},
                      std::array<float, 2> volume = {0, 0}) {
    Json::Value p;
    p["name"] = name;
    p["min"] = min;
    p["max"] = max;
    // Only the first value is tested, so a pitch pair has to start above 0 or it is left out.
    if (pitch[0] > 0.0f)
        p["pitch"] = pair(pitch[0], pitch[1]);
    // Either end may be 0 here, because a fade such as {0, 1} starts at silence; only a pair of
    // zeros counts as not given. Passing {} for pitch gives that pair, which is how an event sets
    // the volume alone.
    if (volume[0] > 0.0f || volume[1] > 0.0f)
        p["volume"] = pair(volume[0], volume[1]);
    return p;
}

// Filled by position in bankTable, so the order of the fields matters: a new one belongs at the
// end, with a default, or every entry shifts.
struct EventSpec {
    std::string name;
    std::string bus;
    bool is3D;
    // The two distances are written only for 3D events.
    float minDistance;
    float maxDistance;
    std::vector<Json::Value> sounds;
    std::vector<Json::Value> parameters;
    // Used by the entries that stop after their parameters, such as the drums and buttons.
    float fadeOut = 0.25f;
};

// Turns one spec into the JSON of a bank's event. "sounds" is written even when empty, while
// "parameters" appears only when there are some, so a reader has to accept events without that
// key.
Json::Value event(const EventSpec& spec) {
    Json::Value e;
    e["name"] = spec.name;
    e["bus"] = spec.bus;
    e["is3D"] = spec.is3D;
    if (spec.is3D) {
        e["minDistance"] = spec.minDistance;
        e["maxDistance"] = spec.maxDistance;
    }
    e["fadeOut"] = spec.fadeOut;
    e["sounds"] = Json::Value(Json::arrayValue);
    for (const Json::Value& s : spec.sounds)
        e["sounds"].append(s);
    if (!spec.parameters.empty()) {
        e["parameters"] = Json::Value(Json::arrayValue);
        for (const Json::Value& p : spec.parameters)
            e["parameters"].append(p);
    }
    return e;
}

// The material layers of an impact or footstep: "Material" is a physics material's audio id
// (Data/Audio/Database/materials.json).
std::vector<Json::Value> materialLayers(const std::string& prefix, const std::vector<std::string>& names) {
    std::vector<Json::Value> layers;
    // Nine edges bound eight ranges, each centred on a whole id apart from the two outer ones: 4
    // falls in 3.5 to 4.5, the fourth name. The first range takes in both 0 and 1, the last runs
    // from 7.5 to 10.
    const float edges[] = {0.0f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 10.0f};
    // Stops at whichever list ends first: five names end at edge 5.5, and a ninth name would get
    // no range. More materials need more edges.
    for (size_t i = 0; i < names.size() && i + 1 < std::size(edges); ++i)
        layers.push_back(when(sound(prefix + names[i]), "Material", edges[i], edges[i + 1]));
    return layers;
}

struct BankSpec {
    std::string name;
    // Filled for the "Master" bank only; events elsewhere refer to these buses by name.
    std::vector<std::string> buses;
    std::vector<EventSpec> events;
};

// Built on the first call and kept. Its order decides the order of the bank files and of
// eventNames.
const std::vector<BankSpec>& bankTable() {
    static const std::vector<BankSpec> banks = [] {
        const std::string fx = "bus:/Effect";
        const std::string gui = "bus:/GUI";
        const std::string amb = "bus:/Ambient";
        std::vector<BankSpec> b;
        // Holds no events, just the four buses; a bus used by an event below has to be listed
        // here.
        b.push_back({"Master", {"bus:/Ambient", "bus:/Effect", "bus:/GUI", "bus:/Music"}, {}});

        BankSpec parts{"Parts", {}, {}};
        // Shared by the horn and the three tones, running from half to double pitch, an octave
        // either way. The drums have a narrower pair of their own.
        const auto pitch01 = parameter("pitch", 0.0f, 1.0f, {0.5f, 2.0f});
        parts.events = {
            {"GasEngine",
             fx,
             true,
             3,
             80,
             {sound("engine_gas", true)},
             {parameter("rpm", 0, 1, {0.6f, 2.6f}), parameter("load", 0, 1, {}, {0.6f, 1.0f})},
             0.3f},
            {"ElectricEngine",
             fx,
             true,
             3,
             60,
             {sound("engine_electric", true)},
             {parameter("rpm", 0, 1, {0.5f, 2.5f}, {0.4f, 1.0f}), parameter("load", 0, 1, {}, {0.7f, 1.0f})},
             0.3f},
            {"Brake",
             fx,
             true,
             2,
             40,
             {sound("brake", true)},
             {parameter("strength", 0, 1, {}, {0.2f, 1.0f})},
             0.2f},
            {"Thruster",
             fx,
             true,
             3,
             80,
             {sound("thruster", true, "thruster_tail")},
             {parameter("velocity", 0, 50, {0.8f, 1.5f})},
             0.3f},
            {"Horn", fx, true, 5, 150, {sound("horn", true, "horn_tail")}, {pitch01}, 0.1f},
            {"SequenceController",
             fx,
             true,
             2,
             40,
             {sound("servo", true)},
             {parameter("velocity", 0, 10, {0.7f, 1.8f}, {0.3f, 1.0f}),
              parameter("load", 0, 1, {}, {0.7f, 1.0f})},
             0.2f},
            {"Radio", "bus:/Music", true, 3, 40, {sound("radio_track", true)}, {}, 0.5f},
            {"Suspension",
             fx,
             true,
             2,
             30,
             {sound("suspension", true)},
             {parameter("velocity", 0, 5, {}, {0.0f, 1.0f})},
             0.2f},
            {"Lift usage",
             fx,
             true,
             2,
             40,
             {when(sound("lift_down", true), "direction", 0.0f, 0.5f),
              when(sound("lift_up", true), "direction", 0.5f, 1.0f)},
             {parameter("direction", 0, 1), parameter("height", 0, 5, {0.8f, 1.3f})},
             0.2f},
            {"Tone - Synth",
             fx,
             true,
             3,
             60,
             {sound("tone_synth", true, "tone_synth_tail")},
             {pitch01},
             0.1f},
            {"Tone - Bass", fx, true, 3, 60, {sound("tone_bass", true, "tone_bass_tail")}, {pitch01}, 0.1f},
            {"Tone - Chime",
             fx,
             true,
             3,
             60,
             {sound("tone_chime", true, "tone_chime_tail")},
             {pitch01},
             0.1f},
            {"Drum - Kick", fx, true, 3, 60, {sound("drum_kick")}, {parameter("pitch", 0, 1, {0.7f, 1.4f})}},
            {"Drum - Snare",
             fx,
             true,
             3,
             60,
             {sound("drum_snare")},
             {parameter("pitch", 0, 1, {0.7f, 1.4f})}},
            {"Drum - Hihat",
             fx,
             true,
             3,
             60,
             {sound("drum_hihat")},
             {parameter("pitch", 0, 1, {0.7f, 1.4f})}},
            {"Drum - Tom", fx, true, 3, 60, {sound("drum_tom")}, {parameter("pitch", 0, 1, {0.7f, 1.4f})}},
            {"Button on", fx, true, 1, 20, {sound("click_on")}, {}},
            {"Button off", fx, true, 1, 20, {sound("click_off")}, {}},
            {"Lever on", fx, true, 1, 20, {sound("click_on")}, {}},
            {"Lever off", fx, true, 1, 20, {sound("click_off")}, {}},
            {"Sensor on", fx, true, 1, 20, {sound("click_on")}, {}},
            {"Sensor off", fx, true, 1, 20, {sound("click_off")}, {}},
            {"Seat - Enter", fx, true, 1, 20, {sound("seat_enter")}, {}},
            {"Seat - Exit", fx, true, 1, 20, {sound("seat_exit")}, {}},
        };
        // This copies the bank, so events must be filled in before this point; a later change to
        // parts would not reach the table.
        b.push_back(parts);

        // The order matters: materialLayers gives each name the id range at its position, so
        // swapping two names swaps their sounds.
        const std::vector<std::string> materials = {"ground", "plastic", "wood",   "metal",
                                                    "rock",   "glass",   "hammer", "rubber"};
        // Pitch falls from 1.3 to 0.6 as the size grows, so bigger things sound lower; the volume
        // is left alone.
        const auto size = parameter("Size", 0, 0.05f, {1.3f, 0.6f});
        // The {} skips the pitch, so speed only changes the volume, which starts at 0.15 and not
        // at silence.
        const auto velocity = parameter("Velocity", 0, 20, {}, {0.15f, 1.0f});
        // Has neither pitch nor volume: it exists for the "when" ranges of the layers, and its
        // span of 0 to 10 matches their outer edges.
        const auto material = parameter("Material", 0, 10);
        // A separate parameter from "Size" above, differing in upper and lower case and in range.
        // The names go into the JSON exactly as spelled here.
        const auto resize = parameter("size", 0, 1, {1.2f, 0.8f});
        BankSpec world{"World", {}, {}};
        world.events = {
            {"Construction - Block placed", fx, true, 2, 40, {sound("block_placed")}, {}},
            {"Construction - Block attached to joint", fx, true, 2, 40, {sound("block_joint")}, {}},
            // The building tools' drag boxes: "size" is the box's volume over 225 cells; a larger
            // box sounds lower.
            {"Construction - Resize", fx, true, 2, 30, {sound("resize")}, {resize}},
            {"Destruction - Block destroyed", fx, true, 2, 50, {sound("destroyed")}, {}},
            {"Destruction - Resize", fx, true, 2, 30, {sound("destroy_resize")}, {resize}},
            {"Lift placed", fx, true, 2, 40, {sound("lift_placed")}, {}},
            {"Lift - Pickup object", fx, true, 2, 30, {sound("lift_pickup")}, {}},
            {"Collision - Single",
             fx,
             true,
             2,
             60,
             materialLayers("impact_", materials),
             {material, size, velocity}},
            {"Collision - Vehicle",
             fx,
             true,
             3,
             80,
             {sound("impact_vehicle")},
             {parameter("parts", 0, 100, {1.1f, 0.7f}), parameter("size", 0, 0.05f, {1.2f, 0.7f}),
              parameter("velocity", 0, 20, {}, {0.15f, 1.0f})}},
            {"Collision - Rolling",
             fx,
             true,
             2,
             40,
             {sound("rolling", true)},
             {material, size, velocity},
             0.3f},
            {"Collision - Sliding",
             fx,
             true,
             2,
             40,
             {sound("sliding", true)},
             {material, size, velocity},
             0.3f},
            {"Character - Footstep",
             fx,
             true,
             1,
             25,
             materialLayers("step_", {"ground", "plastic", "wood", "metal", "rock"}),
             {material}},
            // A character's own footsteps, jump and landing; "surface" is the ground's audio id.
            {"Character movement", fx, true, 1, 25, {sound("step_ground")}, {parameter("surface", 0, 10)}},
            {"Character jump", fx, true, 1, 25, {sound("step_ground")}, {parameter("surface", 0, 10)}},
            {"Character land", fx, true, 1, 25, {sound("impact_ground")}, {parameter("surface", 0, 10)}},
            // The air rushing past the player: louder and higher the faster the body moves.
            {"Character wind",
             fx,
             true,
             1,
             30,
             {sound("wind", true)},
             {parameter("velocity", 0, 55, {0.8f, 1.6f}, {0.0f, 1.0f})},
             0.5f},
        };
        b.push_back(world);

        BankSpec tools{"Tools", {}, {}};
        // Shorthand for a 3D effect heard from 1 to 25, with one sound, no parameters and the
        // default fade. An event needing a tail or parameters is written out in full below, like
        // "ConnectTool".
        const auto tool = [&](const std::string& name, const std::string& file, bool loop = false) {
            return EventSpec{name, fx, true, 1, 25, {sound(file, loop)}, {}};
        };
        // Interface sounds have no position, so the two zero distances are placeholders that event
        // leaves out.
        const auto ui = [&](const std::string& name, const std::string& file) {
            return EventSpec{name, gui, false, 0, 0, {sound(file)}, {}};
        };
        // Several events share a file, "equip" and "unequip" above all, so changing one of those
        // recipes is heard with every tool that uses it.
        tools.events = {
            tool("PaintTool - Paint", "paint"),
            tool("PaintTool - Erase", "erase"),
            tool("PaintTool - ColorPick", "colorpick"),
            tool("PaintTool - Open", "ui_open"),
            tool("PaintTool - Close", "ui_close"),
            tool("PaintTool - Reload", "reload"),
            tool("PaintTool - Equip", "equip"),
            tool("PaintTool - Unequip", "unequip"),
            tool("ConnectTool - Equip", "equip"),
            tool("ConnectTool - Unequip", "unequip"),
            tool("ConnectTool - Idle", "connect_idle", true),
            tool("ConnectTool - Released", "connect_released"),
            tool("ConnectTool - Selected", "connect_selected"),
            // The drag of a link: held until cue 0, then the release's click.
            {"ConnectTool", fx, true, 1, 25, {sound("connect_idle", true, "connect_released")}, {}},
            tool("WeldTool - Equip", "equip"),
            tool("WeldTool - Unequip", "unequip"),
            tool("WeldTool - Weld", "weld"),
            tool("WeldTool - Sparks", "sparks"),
            tool("WeldTool - Error", "error"),
            // Held until cue 0: the loop then plays its end; "weld=1" raises the pitch when a weld
            // is made.
            {"WeldTool - Case 1",
             fx,
             true,
             1,
             25,
             {sound("weld_merge", true, "weld_hold_end")},
             {parameter("weld=1", 0, 1, {1.0f, 1.3f})}},
            {"WeldTool - Case 2",
             fx,
             true,
             1,
             25,
             {sound("weld_carry", true, "weld_hold_end")},
             {parameter("weld=1", 0, 1, {1.0f, 1.3f})}},
            tool("Sledgehammer - Equip", "equip"),
            tool("Sledgehammer - Unequip", "unequip"),
            tool("Sledgehammer - Swing", "swing"),
            tool("Handbook - Equip", "equip"),
            tool("Handbook - Unequip", "unequip"),
            ui("Handbook - Open", "ui_open"),
            ui("Handbook - Close", "ui_close"),
            ui("Handbook - Turn page", "page_turn"),
            ui("Handbook - Highlight", "highlight"),
            ui("Blueprint - Select", "ui_select"),
            ui("Blueprint - Build", "ui_confirm"),
            ui("Blueprint - Save", "ui_confirm"),
            ui("Blueprint - Share", "ui_confirm"),
            ui("Blueprint - Open", "ui_open"),
            ui("Blueprint - Close", "ui_close"),
            ui("Blueprint - Delete", "ui_delete"),
            ui("Blueprint - Camera", "ui_camera"),
            ui("GUI Inventory opened", "ui_open"),
            ui("GUI Inventory closed", "ui_close"),
            ui("GUI Shape rotate", "ui_select"),
            ui("GUI Item clicked", "click_on"),
            ui("GUI Item released", "click_off"),
            ui("GUI Inventory highlight", "highlight"),
            ui("SequenceController change rotation", "ui_select"),
        };
        b.push_back(tools);

        BankSpec ambience{"Ambience", {}, {}};
        // The wind is the same everywhere, while the trees have a place in the world. These fades,
        // 2 and 1.5 s, are the longest in the table. "wind" also serves "Character wind", so its
        // recipe affects both.
        ambience.events = {
            {"Ambience - Wind", amb, false, 0, 0, {sound("wind", true)}, {}, 2.0f},
            {"Ambience - Trees", amb, true, 8, 45, {sound("trees", true)}, {}, 1.5f},
        };
        b.push_back(ambience);
        return b;
    }();
    return banks;
}

} // namespace

namespace Sounds {

// These paths repeat what generate puts together from the same names; a change of folder or ending
// has to be made in both places.
std::vector<std::string> bankFiles() {
    std::vector<std::string> files;
    for (const BankSpec& bank : bankTable())
        files.push_back("Audio/Banks/" + bank.name + ".bank.json");
    return files;
}

// Reads only the names and makes no sound. As with the banks, the path has to agree with the one
// used in generate.
std::vector<std::string> soundFiles() {
    std::vector<std::string> files;
    for (const SoundFile& s : soundTable())
        files.push_back(std::string("Audio/Banks/Sounds/") + s.name + ".wav");
    return files;
}

// Runs bank by bank in table order, and "Master" adds nothing. A name listed twice would also
// appear twice here.
std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    for (const BankSpec& bank : bankTable()) {
        for (const EventSpec& e : bank.events)
            names.push_back(e.name);
    }
    return names;
}

// Sounds are written first, then the banks. A failure is remembered but does not stop the run, so
// the remaining files are still attempted and the result is false at the end.
bool generate(const std::filesystem::path& dataDir) {
    bool ok = true;
    for (const SoundFile& s : soundTable()) {
        // The synthesis happens here, one sound at a time, so only one signal is held in memory.
        const Signal signal = normalise(s.make(), s.peak);
        // The write stands before the && on purpose: with ok first, one failure would skip all
        // later files.
        ok = writeWav(dataDir / "Audio" / "Banks" / "Sounds" / (std::string(s.name) + ".wav"), sampleRate,
                      pcm(signal)) &&
             ok;
    }
    Json::StreamWriterBuilder writer;
    // Two spaces per level keep the files readable. Json::Value sorts its keys, so the order of
    // assignments in event does not affect the output.
    writer["indentation"] = "  ";
    for (const BankSpec& bank : bankTable()) {
        Json::Value root;
        root["bank"] = bank.name;
        root["buses"] = Json::Value(Json::arrayValue);
        for (const std::string& bus : bank.buses)
            root["buses"].append(bus);
        root["events"] = Json::Value(Json::arrayValue);
        for (const EventSpec& e : bank.events)
            root["events"].append(event(e));
        // Opening a stream creates no folders, so Audio/Banks has to exist by now. If the open
        // fails, the output below does nothing and the test after it gives false.
        std::ofstream out(dataDir / "Audio" / "Banks" / (bank.name + ".bank.json"), std::ios::trunc);
        out << Json::writeString(writer, root) << "\n";
        ok = bool(out) && ok;
    }
    return ok;
}

} // namespace Sounds
