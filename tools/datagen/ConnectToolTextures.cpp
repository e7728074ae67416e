/*
 * Draws the connect tool's square markers in memory and writes each one as a TGA or a PNG, as the
 * extension in its name says. The list of names drives everything: generate walks it, pixels
 * accepts only names found in it, and picture chooses what to draw from the name's text. A new
 * marker therefore needs both an entry in the list and a branch in picture, or it comes out as an
 * untouched canvas. Shapes are sized as fractions of Size, and nothing is kept between calls.
 */
#include "ConnectToolTextures.h"

#include "Canvas.h"
#include "PngWriter.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace ConnectToolTextures {

namespace {

constexpr Rgba White{255, 255, 255, 255};
constexpr Rgba Black{0, 0, 0, 255};
constexpr Rgba Rim{110, 110, 110, 255};

// A quarter-open ring turning with growing image angle (clockwise on the picture, whose rows run
// downwards), ending in an arrow head.
void drawTurnArrow(Canvas& canvas) {
    const float centre = Size * 0.5f;
    const float radius = Size * 0.34f;
    const float thickness = Size * 0.1f;
    // Rows run downwards, so -90 degrees is the top of the picture. The sweep of 1.45 pi is 261
    // degrees, which ends the arc at 171 degrees: on the left, just below the centre.
    const float start = -0.5f * std::numbers::pi_v<float>;
    const float end = start + 1.45f * std::numbers::pi_v<float>;
    constexpr int Steps = 48;
    for (int i = 0; i < Steps; ++i) {
        const float a = start + (end - start) * float(i) / Steps;
        const float b = start + (end - start) * float(i + 1) / Steps;
        canvas.drawLine({centre + radius * std::cos(a), centre + radius * std::sin(a)},
                        {centre + radius * std::cos(b), centre + radius * std::sin(b)}, thickness, White);
    }
    const Point2 tip{centre + radius * std::cos(end), centre + radius * std::sin(end)};
    // The tangent in the direction of growing angle, so the head points the way the arc was drawn.
    const Point2 along{-std::sin(end), std::cos(end)};
    const Point2 out{std::cos(end), std::sin(end)};
    const float length = Size * 0.18f;
    // Half the head's base, about 16.6 pixels against a stroke 12.8 wide. The base reaches 43.5 +
    // 16.6, about 60 pixels from the centre, and so stays inside the 64 available.
    const float half = Size * 0.13f;
    canvas.fillPolygon({{tip.x + along.x * length, tip.y + along.y * length},
                        {tip.x + out.x * half, tip.y + out.y * half},
                        {tip.x - out.x * half, tip.y - out.y * half}},
                       White);
}

// The picture mirrored left to right.
Canvas mirrored(const Canvas& canvas) {
    Canvas flipped(canvas.width(), canvas.height());
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            flipped.set(canvas.width() - 1 - x, y, canvas.at(x, y));
        }
    }
    return flipped;
}

// Seven segments a to g of a digit in the box (left, top, width, height): which are lit.
constexpr std::array<uint8_t, 10> SegmentsOfDigit{0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

void drawDigit(Canvas& canvas, int digit, float left, float top, float width, float height, float thickness,
               Rgba colour) {
    const float right = left + width;
    const float middle = top + height * 0.5f;
    const float bottom = top + height;
    const std::array<std::array<Point2, 2>, 7> segments{{
        {{{left, top}, {right, top}}},
        {{{right, top}, {right, middle}}},
        {{{right, middle}, {right, bottom}}},
        {{{left, bottom}, {right, bottom}}},
        {{{left, middle}, {left, bottom}}},
        {{{left, top}, {left, middle}}},
        {{{left, middle}, {right, middle}}},
    }};
    for (size_t s = 0; s < segments.size(); ++s) {
        // Bit s of the digit's mask switches segments[s], so the order of the segments above must
        // match the masks. The digit indexes the table directly and must be 0 to 9.
        if ((SegmentsOfDigit[size_t(digit)] >> s) & 1) {
            canvas.drawLine(segments[s][0], segments[s][1], thickness, colour);
        }
    }
}

// The number (1 to 10) centred, white over a black outline.
Canvas numberPicture(int number) {
    Canvas canvas(Size, Size);
    const std::string text = std::to_string(number);
    const float height = Size * 0.6f;
    const float width = Size * 0.26f;
    const float gap = Size * 0.1f;
    // For "10" this is 2 * 33.28 + 12.8 = 79.36 pixels, so the first digit starts at 24.32.
    const float total = float(text.size()) * width + float(text.size() - 1) * gap;
    const float top = (Size - height) * 0.5f;
    const float thickness = Size * 0.09f;
    // All digits are drawn in black before any in white. The digits of "10" stand 12.8 pixels
    // apart and a black stroke reaches 10.24 to each side, so finishing one digit at a time would
    // let the second's outline cut into the first's white.
    for (const auto& [colour, extra] : {std::pair{Black, Size * 0.07f}, std::pair{White, 0.0f}}) {
        float left = (Size - total) * 0.5f;
        for (const char c : text) {
            drawDigit(canvas, c - '0', left, top, width, height, thickness + extra, colour);
            left += width + gap;
        }
    }
    return canvas;
}

Canvas picture(const std::string& name) {
    Canvas canvas(Size, Size);
    if (name == "cw.tga" || name == "ccw.tga" || name == "controlled.tga" || name == "controlled_ccw.tga") {
        drawTurnArrow(canvas);
        if (name.rfind("controlled", 0) == 0) {
            canvas.fillCircle(Size * 0.5f, Size * 0.5f, Size * 0.12f, White);
        }
        // Mirroring reverses the arrow's turn, while the dot in the middle looks the same.
        return name == "ccw.tga" || name == "controlled_ccw.tga" ? mirrored(canvas) : canvas;
    }
    if (name == "motorpoint.png") {
        canvas.fillCircle(Size * 0.5f, Size * 0.5f, Size * 0.46f, Rim);
        canvas.fillCircle(Size * 0.5f, Size * 0.5f, Size * 0.36f, White);
        return canvas;
    }
    if (name.size() == 8 && name.rfind("j_", 0) == 0) {
        // "j_07.png" has eight characters; the two after "j_" are "07", which gives 7.
        return numberPicture(std::stoi(name.substr(2, 2)));
    }
    return canvas;
}

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

std::vector<std::string> names() {
    std::vector<std::string> list{"transparent.tga",    "cw.tga",        "ccw.tga", "controlled.tga",
                                  "controlled_ccw.tga", "motorpoint.png"};
    for (int n = 1; n <= 10; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "j_%02d.png", n);
        list.emplace_back(name);
    }
    return list;
}

std::vector<std::uint8_t> pixels(const std::string& name) {
    for (const std::string& known : names()) {
        // Checking the list first means picture only parses numbers out of names that names()
        // built.
        if (known == name) {
            return picture(name).pixels();
        }
    }
    return {};
}

std::vector<std::uint8_t> encodeTga(int width, int height, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out(18 + std::size_t(width) * std::size_t(height) * 4);
    out[2] = 2; // uncompressed true colour
    out[12] = std::uint8_t(width & 0xFF);
    out[13] = std::uint8_t(width >> 8);
    out[14] = std::uint8_t(height & 0xFF);
    out[15] = std::uint8_t(height >> 8);
    out[16] = 32;
    out[17] = 0x28; // eight alpha bits, first row at the top
    // TGA stores blue, green, red, alpha, so red and blue change places. The two bounds stop the
    // copy at the shorter buffer; pixels missing from rgba stay zero.
    for (std::size_t i = 0; i + 3 < rgba.size() && 18 + i + 3 < out.size(); i += 4) {
        out[18 + i] = rgba[i + 2];
        out[18 + i + 1] = rgba[i + 1];
        out[18 + i + 2] = rgba[i];
        out[18 + i + 3] = rgba[i + 3];
    }
    return out;
}

bool generate(const std::filesystem::path& dataDir) {
    const std::filesystem::path folder = dataDir / "Game";
    std::error_code error;
    // The error is not looked at here: without the folder, the writes below fail and are reported
    // one by one.
    std::filesystem::create_directories(folder, error);
    bool ok = true;
    for (const std::string& name : names()) {
        const std::vector<std::uint8_t> rgba = pixels(name);
        const std::filesystem::path path = folder / name;
        const bool written = path.extension() == ".tga" ? writeFile(path, encodeTga(Size, Size, rgba))
                                                        : writePng(path, Size, Size, rgba);
        if (!written) {
            std::fprintf(stderr, "datagen: cannot write %s\n", path.string().c_str());
            // The loop goes on after a failure, so one run names every file that could not be
            // written.
            ok = false;
        }
    }
    return ok;
}

} // namespace ConnectToolTextures
